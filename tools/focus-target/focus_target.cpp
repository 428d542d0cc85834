// A plain application window for desktop tests: a text field that takes the
// focus, titled by the first argument ("pelka-focus-target" by default).
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), argc > 1 ? argv[1] : "pelka-focus-target");
    gtk_window_set_default_size(GTK_WINDOW(win), 400, 120);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(win), entry);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(win);
    gtk_window_present(GTK_WINDOW(win));
    gtk_main();
    return 0;
}
