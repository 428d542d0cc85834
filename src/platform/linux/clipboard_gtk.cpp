/*
 * Reads and writes clipboard or PRIMARY text by posting each GTK call to the UI thread, then
 * waiting with a time-out on a future that the posted work fulfils. Writes give GTK a heap copy of
 * the text; serve_text answers requests from that copy and drop_text frees it. Reads use GTK's
 * asynchronous request and fulfil the promise from its callback.
 */
#include "platform/linux/clipboard_gtk.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace pelka::platform::gtk {

namespace {

// All targets go to the same text handler, which ignores the info field, so each entry carries 0.
const GtkTargetEntry kTextTargets[] = {
    {const_cast<gchar*>("UTF8_STRING"), 0, 0},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
    {const_cast<gchar*>("text/plain"), 0, 0},
    {const_cast<gchar*>("STRING"), 0, 0},
    {const_cast<gchar*>("TEXT"), 0, 0},
};

void serve_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer owned) {
    const auto* text = static_cast<const std::string*>(owned);
    gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void drop_text(GtkClipboard*, gpointer owned) {
    delete static_cast<std::string*>(owned);
}

template <class T>
std::optional<T> wait_for(std::future<T>& f, std::chrono::milliseconds timeout) {
    // On a time-out the future is abandoned unfulfilled; the shared promise stays valid for posted
    // work that runs later.
    if (f.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return f.get();
}

GtkClipboard* selection(bool primary) {
    return gtk_clipboard_get(primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}

}  // namespace

Result<void> GtkClipboardText::set_text(const std::string& text) {
    return put(false, text);
}

std::optional<std::string> GtkClipboardText::text() {
    return read(false);
}

Result<void> GtkClipboardText::set_primary_text(const std::string& text) {
    return put(true, text);
}

std::optional<std::string> GtkClipboardText::primary_text() {
    return read(true);
}

Result<void> GtkClipboardText::put(bool primary, const std::string& text) {
    // The promise is shared and the text is copied into the lambda, because the work may run after
    // this call has timed out and returned.
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    run_on_ui_([done, text, primary] {
        GtkClipboard* cb = selection(primary);
        auto* owned = new std::string(text);
        bool ok = gtk_clipboard_set_with_data(cb, kTextTargets, G_N_ELEMENTS(kTextTargets),
                                              serve_text, drop_text, owned);
        // When GTK refuses ownership it never calls drop_text, so the copy is freed here.
        if (!ok) delete owned;
        done->set_value(ok);
    });
    auto ok = wait_for(result, kReplyTimeout);
    if (!ok) return Error(ErrorKind::Timeout, "the UI thread did not take the clipboard");
    if (!*ok) return Error("the clipboard could not be taken");
    return pelka::ok();
}

std::optional<std::string> GtkClipboardText::read(bool primary) {
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto result = done->get_future();
    run_on_ui_([done, primary] {
        GtkClipboard* cb = selection(primary);
        // Asynchronous, so the UI thread never spins a nested loop for a slow owner.
        gtk_clipboard_request_text(
            cb,
            [](GtkClipboard*, const gchar* text, gpointer ud) {
                auto* p =
                    static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(ud);
                (*p)->set_value(text ? std::optional<std::string>(text) : std::nullopt);
                // The heap-allocated shared_ptr passed as user data keeps the promise alive until
                // GTK answers, and is freed by the callback that uses it.
                delete p;
            },
            new std::shared_ptr<std::promise<std::optional<std::string>>>(done));
    });
    auto text = wait_for(result, kReplyTimeout);
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace pelka::platform::gtk
