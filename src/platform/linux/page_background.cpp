#include "platform/linux/page_background.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pelka::platform::gtk {

namespace {

// GTK leaves a toplevel's X window without a background, so from its map until
// GTK has drawn it the X server shows whatever the screen held there before
// (another window's frame, an old page). GTK draws only when its main loop gets
// to it, and while a page loads that can wait a second or more on the web
// process. With the colour as the X window's own background the server fills
// the window the moment it is mapped, and any part exposed later, on its own.
void on_realize(GtkWidget* window, gpointer data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // Deprecated because GTK draws backgrounds itself; here the server must draw
    // before GTK can.
    gdk_window_set_background_rgba(gtk_widget_get_window(window),
                                   static_cast<const GdkRGBA*>(data));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

bool paint_page_background(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
    GdkRGBA rgba;
    if (colour.size() != 7 || colour[0] != '#' || !gdk_rgba_parse(&rgba, colour.c_str()))
        return false;
    webkit_web_view_set_background_color(view, &rgba);
    // The window's own provider: it reaches this window's node only, not its children.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_signal_connect_data(window, "realize", G_CALLBACK(on_realize), gdk_rgba_copy(&rgba),
                          reinterpret_cast<GClosureNotify>(+[](gpointer p, GClosure*) {
                              gdk_rgba_free(static_cast<GdkRGBA*>(p));
                          }),
                          G_CONNECT_AFTER);
    if (gtk_widget_get_realized(window)) on_realize(window, &rgba);
    return true;
}

}  // namespace pelka::platform::gtk
