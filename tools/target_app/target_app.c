/* A small GTK application for the desktop tests: a window titled "Pelka Target"
 * with one text entry that has the focus. It reports on stdout, one line each:
 *   READY <pid>                     once the window is shown
 *   ENTRY <has_focus 0|1> <text>    after every change of the entry
 *   SELECTED <text>                 after a SELECT command
 * and takes commands on stdin, one per line:
 *   SELECT <text>                   put <text> in the entry and select all of it
 *   CLEAR                           empty the entry */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static GtkWidget *window;
static GtkWidget *entry;

static void report_entry(void) {
    printf("ENTRY %d %s\n", gtk_widget_has_focus(entry) && gtk_window_is_active(GTK_WINDOW(window)),
           gtk_entry_get_text(GTK_ENTRY(entry)));
    fflush(stdout);
}

static void on_changed(GtkEditable *e, gpointer ud) {
    (void)e;
    (void)ud;
    report_entry();
}

static gboolean on_stdin(GIOChannel *ch, GIOCondition cond, gpointer ud) {
    (void)ud;
    if (cond & (G_IO_HUP | G_IO_ERR)) {
        gtk_main_quit();
        return FALSE;
    }
    gchar *line = NULL;
    gsize len = 0;
    GIOStatus st = g_io_channel_read_line(ch, &line, &len, NULL, NULL);
    if (st == G_IO_STATUS_EOF) {
        gtk_main_quit();
        return FALSE;
    }
    if (st != G_IO_STATUS_NORMAL || !line) return TRUE;
    /* only the line break goes: spaces at the ends are part of the text */
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (strncmp(line, "SELECT ", 7) == 0) {
        /* The new text goes in before the old one is taken out, as when a person
         * retypes a word: the field never reads as empty in between (an empty
         * field ends the program's correction watcher). */
        GtkEditable *editable = GTK_EDITABLE(entry);
        gint old_length = gtk_entry_get_text_length(GTK_ENTRY(entry));
        gint position = old_length;
        g_signal_handlers_block_by_func(entry, on_changed, NULL);
        gtk_editable_insert_text(editable, line + 7, -1, &position);
        gtk_editable_delete_text(editable, 0, old_length);
        g_signal_handlers_unblock_by_func(entry, on_changed, NULL);
        gtk_widget_grab_focus(entry);
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
        printf("SELECTED %s\n", line + 7);
        fflush(stdout);
    } else if (strcmp(line, "CLEAR") == 0) {
        g_signal_handlers_block_by_func(entry, on_changed, NULL);
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        g_signal_handlers_unblock_by_func(entry, on_changed, NULL);
        printf("CLEARED\n");
        fflush(stdout);
    }
    g_free(line);
    return TRUE;
}

static gboolean ready(gpointer ud) {
    (void)ud;
    printf("READY %d\n", (int)getpid());
    fflush(stdout);
    return FALSE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Pelka Target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 120);
    entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(in, NULL, NULL);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_window_present(GTK_WINDOW(window));
    g_timeout_add(300, ready, NULL);
    gtk_main();
    return 0;
}
