/* A small GTK application for the desktop tests: a window titled "Pelka Target"
 * with a text entry that has the focus, a second entry and a password entry
 * below it. It reports on stdout, one line each:
 *   READY <pid>                     once the window is shown
 *   ENTRY <has_focus 0|1> <text>    after every change of the entry
 *   SELECTED <text>                 after a SELECT command
 *   TEXT-READ                       whenever another program reads the entry's
 *                                   text through the accessibility interface
 * and takes commands on stdin, one per line:
 *   SELECT <text>                   put <text> in the entry and select all of it
 *   CLEAR                           empty the entry
 *   OTHER <text>                    put <text> in the second entry and move the
 *                                   focus there (answers OTHER-FOCUSED)
 *   SECRET <text>                   the same with the password entry below
 *                                   (answers SECRET-FOCUSED) */
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The entry's accessible reports every read of its text, so that a test can
 * wait for the program's first look at the field instead of guessing how long
 * an accessibility round trip takes on a loaded machine. */
typedef struct {
    GtkEntryAccessible parent;
} TargetEntryAccessible;
typedef struct {
    GtkEntryAccessibleClass parent;
} TargetEntryAccessibleClass;
static AtkTextIface* parent_text_iface;

static gchar* target_get_text(AtkText* text, gint start, gint end) {
    gchar* out = parent_text_iface->get_text(text, start, end);
    /* The accessibility bridge reads the text itself to announce a change;
     * those reads happen inside the change signal and are not reported. */
    if (!g_signal_get_invocation_hint(text)) {
        printf("TEXT-READ\n");
        fflush(stdout);
    }
    return out;
}

static void target_text_iface_init(AtkTextIface* iface) {
    parent_text_iface = g_type_interface_peek_parent(iface);
    iface->get_text = target_get_text;
}

G_DEFINE_TYPE_WITH_CODE(TargetEntryAccessible, target_entry_accessible, GTK_TYPE_ENTRY_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, target_text_iface_init))
static void target_entry_accessible_class_init(TargetEntryAccessibleClass* c) {
    (void)c;
}
static void target_entry_accessible_init(TargetEntryAccessible* a) {
    (void)a;
}

typedef struct {
    GtkEntry parent;
} TargetEntry;
typedef struct {
    GtkEntryClass parent;
} TargetEntryClass;
G_DEFINE_TYPE(TargetEntry, target_entry, GTK_TYPE_ENTRY)
static void target_entry_class_init(TargetEntryClass* c) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(c), target_entry_accessible_get_type());
}
static void target_entry_init(TargetEntry* e) {
    (void)e;
}

static GtkWidget* window;
static GtkWidget* entry;
static GtkWidget* other;
static GtkWidget* secret;

static void report_entry(void) {
    printf("ENTRY %d %s\n", gtk_widget_has_focus(entry) && gtk_window_is_active(GTK_WINDOW(window)),
           gtk_entry_get_text(GTK_ENTRY(entry)));
    fflush(stdout);
}

static void on_changed(GtkEditable* e, gpointer ud) {
    (void)e;
    (void)ud;
    report_entry();
}

static gboolean on_stdin(GIOChannel* ch, GIOCondition cond, gpointer ud) {
    (void)ud;
    if (cond & (G_IO_HUP | G_IO_ERR)) {
        gtk_main_quit();
        return FALSE;
    }
    gchar* line = NULL;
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
        GtkEditable* editable = GTK_EDITABLE(entry);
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
    } else if (strncmp(line, "OTHER ", 6) == 0) {
        gtk_entry_set_text(GTK_ENTRY(other), line + 6);
        gtk_widget_grab_focus(other);
        printf("OTHER-FOCUSED\n");
        fflush(stdout);
    } else if (strncmp(line, "SECRET ", 7) == 0) {
        gtk_entry_set_text(GTK_ENTRY(secret), line + 7);
        gtk_widget_grab_focus(secret);
        printf("SECRET-FOCUSED\n");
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

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Pelka Target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 120);
    entry = g_object_new(target_entry_get_type(), NULL);
    other = gtk_entry_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), other, FALSE, FALSE, 0);
    secret = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(secret), FALSE);
    gtk_box_pack_start(GTK_BOX(box), secret, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(in, NULL, NULL);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_window_present(GTK_WINDOW(window));
    g_timeout_add(300, ready, NULL);
    gtk_main();
    return 0;
}
