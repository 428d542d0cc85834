/*
 * Builds a GTK menu from a TraySpec and attaches it to an AppIndicator, routing each item's
 * activation back to the spec's on_item with that item's id. check_host answers separately whether
 * any tray host is present: first through the XEmbed selection, then asynchronously over D-Bus.
 * Impl owns the item id strings and the indicator reference and frees them with the tray, and the
 * menu handlers reach the spec through a pointer to Impl.
 */
#include "platform/linux/tray_indicator.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pelka::platform::gtk {

// def lives here because the menu callbacks read on_item from it after install returns; ids are
// heap strings whose addresses are attached to the menu items, freed only in ~Impl.
struct IndicatorTray::Impl {
    TraySpec def;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<std::string*> ids;

    ~Impl() {
        for (auto* id : ids) delete id;
        if (indicator) g_object_unref(indicator);
    }
};

namespace {

// Reads the id stored on the item under "pelka-id"; an item without one, or a spec without
// on_item, does nothing.
void on_activate(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<IndicatorTray::Impl*>(data);
    auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "pelka-id"));
    if (id && impl->def.on_item) impl->def.on_item(*id);
}

// How long the StatusNotifier watcher may take to say whether a host is there.
constexpr int kWatcherAnswerMs = 2000;

// A tray exists when some client owns _NET_SYSTEM_TRAY_S<n> for the default screen n, e.g.
// _NET_SYSTEM_TRAY_S0 on screen 0. A display that is not X11 always answers false here.
bool xembed_tray_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != None;
}

using HostAnswer = std::function<void(bool)>;

// Takes back ownership of the callback passed as data, so it is deleted after its one call; an
// error reply, a missing value or a non-boolean value all count as no host.
void on_watcher_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HostAnswer> done(static_cast<HostAnswer*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    bool present = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            present = g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    (*done)(present);
}

}  // namespace

// done runs at once when an XEmbed tray is found or the session bus cannot be reached; otherwise
// it runs later, when the D-Bus reply or the timeout arrives.
void IndicatorTray::check_host(std::function<void(bool present)> done) {
    if (xembed_tray_present()) {
        done(true);
        return;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        done(false);
        return;
    }
    // Asked without starting a watcher: one that is not running has no host.
    g_dbus_connection_call(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherAnswerMs, nullptr,
        on_watcher_answer, new HostAnswer(std::move(done)));
    g_object_unref(bus);
}

IndicatorTray::IndicatorTray() : impl_(std::make_unique<Impl>()) {}
IndicatorTray::~IndicatorTray() = default;

Result<void> IndicatorTray::install(TraySpec def) {
    // A second install is refused before def is replaced, because the existing menu's handlers
    // read def through impl_.
    if (impl_->indicator) return Error("the tray icon is already installed");
    impl_->def = std::move(def);
    const auto& s = impl_->def;
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : s.items) {
        GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
        auto* id = new std::string(item.id);
        impl_->ids.push_back(id);
        g_object_set_data(G_OBJECT(mi), "pelka-id", id);
        g_signal_connect(mi, "activate", G_CALLBACK(on_activate), impl_.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    gtk_widget_show_all(menu);
    impl_->menu = menu;

    // AppIndicator takes an icon by name from a theme folder: the folder of the
    // PNG and its file name without the extension.
    std::filesystem::path icon(s.icon_path);
    // E.g. /usr/share/pelka/tray.png gives the name "tray" and the theme folder /usr/share/pelka;
    // with no path, a stock theme icon name is used and no theme folder is set.
    std::string name = icon.empty() ? "audio-input-microphone" : icon.stem().string();
    AppIndicator* ind =
        app_indicator_new("pelka", name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!ind) return Error("cannot create the tray icon");
    if (!icon.empty()) {
        app_indicator_set_icon_theme_path(ind, icon.parent_path().c_str());
        app_indicator_set_icon_full(ind, name.c_str(), s.tooltip.c_str());
    }
    app_indicator_set_title(ind, s.tooltip.c_str());
    app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(ind, GTK_MENU(menu));
    // A middle click is the one click the StatusNotifier hosts hand over.
    if (!s.items.empty()) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        if (children) app_indicator_set_secondary_activate_target(ind, GTK_WIDGET(children->data));
        g_list_free(children);
    }
    impl_->indicator = ind;
    return ok();
}

}  // namespace pelka::platform::gtk
