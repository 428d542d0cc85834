#include "platform/linux/page_background.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pelka::platform::gtk {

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
    return true;
}

}  // namespace pelka::platform::gtk
