/*
 * Runs the program's web-page windows on GTK and WebKitGTK. GtkShell::create initialises GTK,
 * compiles the content rules, builds every window from the options and starts a load-limit timer;
 * run then enters the GTK main loop. Each page is served from kPageScheme by options.serve, gets a
 * script injected at document start, and posts commands to a script message handler. on_message
 * turns those commands into Invocations for options.on_invoke, whose replies return to the page
 * through settle. Public methods may be called from other threads: window operations and page
 * calls are posted to the UI thread, and queries wait up to kUiQueryTimeout for its answer.
 */
#include "platform/linux/gtk_shell.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/page_api.h"
#include "platform/linux/page_background.h"
#include "platform/linux/page_policy.h"
#include "platform/linux/page_shape.h"
#include "platform/linux/signal_loop.h"
#include "platform/linux/web_engine_env.h"
#include "test_hooks.h"

namespace pelka::platform::gtk {

namespace {

// How long a query from another thread waits for the UI thread before it gives up
// (the loop may already have ended).
constexpr auto kUiQueryTimeout = std::chrono::seconds(5);
// Work waiting for the pages' first load runs after this long even if a page never
// finishes (its web process died): a window shown then is still better than none.
constexpr auto kPagesLoadedLimit = std::chrono::seconds(15);

// One shell window: its spec, the GTK toplevel, the web view inside it, and a back-pointer to
// Impl. GTK signal handlers receive only this Window, so they use the back-pointer to reach shared
// state. Impl::windows owns it, so its address stays fixed for signal data and posted lambdas.
struct Window {
    WindowSpec def;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    GtkShell::Impl* impl = nullptr;
    std::unique_ptr<PageShape> shape;  // transparent windows only
};

// Returns the text after the last dot of the final path component, or empty when that component
// has no dot. Example: "a.b/c" gives empty because the dot sits before the last slash, while
// "ui/app.js" gives "js".
std::string_view ext_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

// GVariant strings must be UTF-8; an error text from the system might not be.
std::string valid_utf8(const std::string& s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
    // g_utf8_make_valid replaces invalid sequences, so the result can be inserted as a GVariant s
    // value.
    char* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

}  // namespace

// The extension is matched case-sensitively. Anything unlisted, including an uppercase extension
// such as "PNG" or no extension at all, gets application/octet-stream.
std::string mime_for_path(std::string_view path) {
    static const std::map<std::string_view, std::string_view> kTypes = {
        {"html", "text/html"},   {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},     {"json", "application/json"}, {"svg", "image/svg+xml"},
        {"png", "image/png"},    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},    {"webp", "image/webp"},       {"ico", "image/x-icon"},
        {"woff2", "font/woff2"}, {"woff", "font/woff"},        {"ttf", "font/ttf"},
        {"txt", "text/plain"},   {"wav", "audio/wav"},         {"mp3", "audio/mpeg"},
    };
    auto it = kTypes.find(ext_of(path));
    return std::string(it == kTypes.end() ? "application/octet-stream" : it->second);
}

namespace {

// Builds a size×size RGBA pixbuf from tightly packed rows of size*4 bytes; for example, size 16
// needs exactly 1024 bytes. Returns null for a non-positive size or a vector of any other length.
// The caller owns the returned reference.
GdkPixbuf* pixbuf_of(const std::vector<uint8_t>& rgba, int size) {
    if (size <= 0 || rgba.size() != static_cast<size_t>(size) * size * 4) return nullptr;
    // The pixbuf borrows the pixels; a copy owns them for as long as it lives.
    GdkPixbuf* view = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size,
                                               size * 4, nullptr, nullptr);
    if (!view) return nullptr;
    GdkPixbuf* copy = gdk_pixbuf_copy(view);
    g_object_unref(view);
    return copy;
}

}  // namespace

// Encodes the icon as PNG and writes it to path, truncating any existing file. The file is created
// with mode 0600, and O_NOFOLLOW refuses a symbolic link as the final component.
Result<void> write_icon_png(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
    GdkPixbuf* pb = pixbuf_of(rgba, size);
    if (!pb) return Error("icon size mismatch");
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* err = nullptr;
    bool encoded = gdk_pixbuf_save_to_buffer(pb, &png, &png_size, "png", &err, nullptr);
    g_object_unref(pb);
    if (!encoded) {
        std::string text = err ? err->message : "cannot encode the icon";
        if (err) g_error_free(err);
        return Error(text);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int e = errno;
        g_free(png);
        return Error(ErrorKind::Io, path + ": " + std::strerror(e));
    }
    std::string_view left(png, png_size);
    int e = 0;
    // Loops over partial writes and retries on EINTR. A zero-byte write is treated as EIO so that
    // the loop cannot spin.
    while (!left.empty()) {
        ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n < 0 ? errno : EIO;
            break;
        }
        left.remove_prefix(static_cast<size_t>(n));
    }
    g_free(png);
    // close can report a late write error. It replaces e only when the writes themselves
    // succeeded, so the first error is the one returned.
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) return Error(ErrorKind::Io, path + ": " + std::strerror(e));
    return ok();
}

struct GtkShell::Impl {
    GtkShellOptions options;
    std::thread::id ui_thread;
    // Windows by label. std::less<> lets find look up a string_view without building a string. The
    // map is filled only in create_windows.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
    // The same windows in creation order, used to broadcast events and to destroy them.
    std::vector<Window*> order;
    // The value run returns. exit sets it, and a restart request resets it to 0.
    int exit_code = 0;
    std::set<std::string> pages_loaded;           // UI thread only
    bool pages_ready = false;                     // every page loaded once, or the limit passed
    std::vector<std::function<void()>> on_ready;  // waiting for pages_ready
    guint ready_limit_source = 0;                 // the kPagesLoadedLimit timer
    // Set by request_restart and read by restart_requested after run returns.
    bool restart = false;
    bool loop_running = false;
    // Set by exit or a restart request even before the loop starts, so run can skip gtk_main when
    // the quit came first.
    bool quit_requested = false;
    FILE* test_out = nullptr;
    std::mutex test_mutex;
    WebKitUserContentFilter* rules = nullptr;

    // Removes a pending limit timer first, so it cannot fire into a destroyed Impl, and then
    // destroys every toplevel.
    ~Impl() {
        if (ready_limit_source) g_source_remove(ready_limit_source);
        for (auto* w : order) {
            if (w->widget) gtk_widget_destroy(w->widget);
        }
        if (rules) webkit_user_content_filter_unref(rules);
        if (test_out) fclose(test_out);
    }

    bool on_ui() const { return std::this_thread::get_id() == ui_thread; }

    // Clears the limit timer on every call but runs the waiting callbacks only once. When called
    // from the timer itself, ready_limit_source is already 0, so no removed source is removed
    // twice.
    void mark_pages_ready() {
        if (ready_limit_source) g_source_remove(ready_limit_source);
        ready_limit_source = 0;
        if (pages_ready) return;
        pages_ready = true;
        // The list is moved out before it is walked, so a callback may queue more work without
        // touching the vector being iterated.
        auto waiting = std::move(on_ready);
        on_ready.clear();
        for (auto& fn : waiting) fn();
    }

    Window* find(std::string_view label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // Queues fn on the default main context. The function object lives on the heap until GLib's
    // destroy notify deletes it, even if it never runs. On the thread that owns the context,
    // g_main_context_invoke_full may run fn at once.
    void post(std::function<void()> fn) {
        auto* heap = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    // Runs `fn` on the UI thread and waits for its answer.
    template <class T>
    Result<T> query(std::function<Result<T>()> fn) {
        // On the UI thread fn runs directly, because waiting there for a posted task would block
        // the very loop that must run it.
        if (on_ui()) return fn();
        // The promise is shared so it outlives this call: after a timeout the posted task may
        // still run and set a value that nobody reads.
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto future = promise->get_future();
        post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
        if (future.wait_for(kUiQueryTimeout) != std::future_status::ready) {
            return Error("the UI thread did not answer");
        }
        return future.get();
    }

    // A window operation on the UI thread; from another thread it is queued and
    // reported as done (window operations ignore their failures anyway).
    Result<void> window_op(std::string_view label, std::function<void(Window&)> fn) {
        // The label is looked up on the calling thread. The Window pointer stays valid because
        // windows are only added during creation and are removed only with the shell.
        Window* w = find(label);
        if (!w) return Error("no window " + std::string(label));
        if (on_ui()) {
            fn(*w);
        } else {
            post([w, fn = std::move(fn)] { fn(*w); });
        }
        return ok();
    }

    void call_page(Window& w, const char* body, GVariant* args) {
        // Fire and forget: no callback is given, so a script error in the page is not reported
        // back.
        webkit_web_view_call_async_javascript_function(w.view, body, -1, args, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    }

    // Settles the page's pending call id with ok and text. The values travel as a vardict, so the
    // script sees id, ok and text as named arguments.
    void settle(Window* w, double id, bool ok, const std::string& text) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "id", "d", id);
        g_variant_dict_insert(&dict, "ok", "d", ok ? 1.0 : 0.0);  // no booleans here
        g_variant_dict_insert(&dict, "text", "s", valid_utf8(text).c_str());
        call_page(*w, "if (window.__PELKA__) window.__PELKA__.__settle(id, ok !== 0, text);",
                  g_variant_dict_end(&dict));
    }

    void on_message(Window* w, WebKitJavascriptResult* result) {
        JSCValue* v = webkit_javascript_result_get_js_value(result);
        // Only an object shaped {id, cmd, args}, with cmd and args as strings, becomes an
        // Invocation. Any other shape is dropped without a reply.
        if (!jsc_value_is_object(v)) return;
        JSCValue* id_v = jsc_value_object_get_property(v, "id");
        JSCValue* cmd_v = jsc_value_object_get_property(v, "cmd");
        JSCValue* args_v = jsc_value_object_get_property(v, "args");
        // The id is passed back unchanged in the reply so that the page can match the answer to
        // its call.
        double id = jsc_value_to_double(id_v);
        char* cmd = jsc_value_is_string(cmd_v) ? jsc_value_to_string(cmd_v) : nullptr;
        char* args = jsc_value_is_string(args_v) ? jsc_value_to_string(args_v) : nullptr;
        g_object_unref(id_v);
        g_object_unref(cmd_v);
        g_object_unref(args_v);
        if (cmd && args) {
            Invocation inv;
            inv.window = w->def.label;
            inv.command = cmd;
            inv.args_json = args;
            // The answer may come from any thread; it is carried back to the page
            // on the UI thread. A window lives as long as the shell.
            inv.reply = Reply([this, w, id](bool ok, std::string text) {
                if (on_ui()) {
                    settle(w, id, ok, text);
                } else {
                    post([this, w, id, ok, text = std::move(text)] { settle(w, id, ok, text); });
                }
            });
            if (options.on_invoke) {
                options.on_invoke(std::move(inv));
            } else {
                // Without a handler every command is rejected at once, so the page's call still
                // settles.
                inv.reply.reject("Command " + inv.command + " not found");
            }
        }
        g_free(cmd);
        g_free(args);
    }

    void on_test_report(Window* w, WebKitJavascriptResult* result) {
        JSCValue* v = webkit_javascript_result_get_js_value(result);
        char* s = jsc_value_to_string(v);
        // The reported value is converted to a string and logged under the window's label.
        if (s) write_test_line(w->def.label, s);
        g_free(s);
    }

    // Writes one line per report and flushes it at once. test_mutex serialises writers from any
    // thread, and nothing is written when no test file is open.
    void write_test_line(const std::string& who, const std::string& text) {
        std::lock_guard lk(test_mutex);
        if (!test_out) return;
        fprintf(test_out, "%s %s\n", who.c_str(), text.c_str());
        fflush(test_out);
    }

    // Answers a kPageScheme request with the bytes from options.serve. It sends a plain-text 404
    // when there is no path, no serve callback, or no file. An empty mime from serve falls back to
    // mime_for_path; for example, /index.html becomes text/html.
    void serve(WebKitURISchemeRequest* request) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<ServedFile> file;
        if (path && options.serve) file = options.serve(path);
        std::string bytes;
        std::string mime;
        int status = 200;
        if (file) {
            bytes = std::move(file->bytes);
            mime = file->mime.empty() ? mime_for_path(path) : file->mime;
        } else {
            bytes = "Not found";
            mime = "text/plain";
            status = 404;
        }
        gsize size = bytes.size();
        // The bytes are copied into GBytes, so the local string may go when this returns. The
        // stream takes its own reference, so data can be unreffed here.
        GBytes* data = g_bytes_new(bytes.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
        g_bytes_unref(data);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
        add_response_headers(response);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    Result<void> create_windows();
    Window* make_window(const WindowSpec& def, WebKitWebView* related);
};

namespace {

// The close button only reports the label to on_close_request; what happens next is up to the
// handler.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const auto& handler = w->impl->options.on_close_request;
    if (handler) handler(w->def.label);
    return TRUE;  // windows live as long as the program; never destroy one
}

// Records the label of each window whose page finishes loading. Once the set is as large as the
// window map, the pending work runs. A page that loads again reports on_page_loaded again but is
// counted once.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* w = static_cast<Window*>(data);
    if (w->impl->options.on_page_loaded) w->impl->options.on_page_loaded(w->def.label);
    w->impl->pages_loaded.insert(w->def.label);
    if (w->impl->pages_loaded.size() >= w->impl->windows.size()) w->impl->mark_pages_ready();
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->impl->on_message(w, result);
}

#if PELKA_TEST_HOOKS
void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->impl->on_test_report(w, result);
}
#endif

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    // Registered with the Impl as its data, so every scheme request reaches Impl::serve.
    static_cast<GtkShell::Impl*>(data)->serve(request);
}

GtkWindow* gwin(Window& w) {
    return GTK_WINDOW(w.widget);
}

}  // namespace

// Builds one window and starts its page load; the window stays unmapped until it is shown. Each
// view gets its own user content manager, which carries the page API script at document start and
// the bridge message handler, with this Window as signal data.
Window* GtkShell::Impl::make_window(const WindowSpec& def, WebKitWebView* related) {
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->def = def;
    w->impl = this;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string api = page_api_script(options.version, options.updater);
    WebKitUserScript* script =
        webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    g_signal_connect(ucm, "script-message-received::pelka", G_CALLBACK(on_script_message), w);
    webkit_user_content_manager_register_script_message_handler(ucm, kBridgeHandler);
#if PELKA_TEST_HOOKS
    // The test script runs at document end, after the page API, and is added only when a test
    // output file is open.
    if (test_out && !options.test_script.empty()) {
        WebKitUserScript* test = webkit_user_script_new(
            options.test_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, test);
        webkit_user_script_unref(test);
        g_signal_connect(ucm, "script-message-received::pelkaTest", G_CALLBACK(on_test_message), w);
        webkit_user_content_manager_register_script_message_handler(ucm, "pelkaTest");
    }
#endif

    // Related views share the first view's web process: one process for all
    // four windows instead of one each.
    GObject* view_obj;
    WebKitWebsitePolicies* policies = new_website_policies();
    if (related) {
        view_obj =
            G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm,
                                  "website-policies", policies, "related-view", related, nullptr));
    } else {
        view_obj = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm,
                                         "website-policies", policies, "web-context",
                                         webkit_web_context_get_default(), nullptr));
    }
    // The view holds its own references to the policies and the content manager, so the creation
    // references are dropped here.
    g_object_unref(policies);
    g_object_unref(ucm);
    w->view = WEBKIT_WEB_VIEW(view_obj);
    configure_view(w->view, rules);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->widget = win;
    GtkWindow* gw = GTK_WINDOW(win);
    if (def.title) gtk_window_set_title(gw, def.title->c_str());
    gtk_window_set_role(gw, def.label.c_str());  // WM_WINDOW_ROLE names the window
    gtk_window_set_default_size(gw, def.width, def.height);
    gtk_window_set_resizable(gw, def.resizable);
    if (!def.resizable) {
        // A fixed window takes its size from what it holds.
        gtk_widget_set_size_request(GTK_WIDGET(w->view), def.width, def.height);
    }
    // The minimum size applies only when both min_width and min_height are set.
    if (def.min_width && def.min_height) {
        GdkGeometry geo{};
        geo.min_width = *def.min_width;
        geo.min_height = *def.min_height;
        gtk_window_set_geometry_hints(gw, nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    if (def.centred) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(gw, def.decorations);
    gtk_window_set_keep_above(gw, def.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, def.skip_taskbar);
    // skip_taskbar hides the window from the pager as well as the taskbar.
    gtk_window_set_skip_pager_hint(gw, def.skip_taskbar);
    if (!def.focused) {
        // Never take the focus: the application the user types in keeps it.
        gtk_window_set_accept_focus(gw, FALSE);
        gtk_window_set_focus_on_map(gw, FALSE);
    }
    if (def.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win);
        // When the screen offers no RGBA visual, the default visual stays; the window is still
        // made app-paintable.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(win, visual);
        }
        gtk_widget_set_app_paintable(win, TRUE);
    }
    if (!def.background.empty()) paint_page_background(win, w->view, def.background);
    if (def.transparent) {
        // PageShape is given the view's content manager and is kept in the Window, so it lives as
        // long as the window does.
        w->shape =
            std::make_unique<PageShape>(win, webkit_web_view_get_user_content_manager(w->view));
    }
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));  // the window itself stays hidden
    // Realized now, so every window exists on the display from the start, unmapped.
    gtk_widget_realize(win);

    // Example: the page "main.html" loads <kPageScheme>://localhost/main.html, which serve
    // receives with the path /main.html.
    std::string uri = std::string(kPageScheme) + "://localhost/" + def.page;
    webkit_web_view_load_uri(w->view, uri.c_str());

    // The window is recorded only after setup. If create_windows later stops on a duplicate label,
    // the windows made so far are still owned and destroyed by Impl.
    order.push_back(w);
    windows.emplace(def.label, std::move(owned));
    return w;
}

// Registers the page scheme on the default web context before any view exists, compiles the
// content rules, and sets the default icon. It then builds the windows in option order, and the
// first view becomes the related view of all the others.
Result<void> GtkShell::Impl::create_windows() {
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, std::string(kPageScheme).c_str(), serve_request,
                                           this, nullptr);
    configure_web_context(ctx);
    std::string rules_dir = options.rules_dir;
    // Without rules_dir, the rules go in a pelka folder under the user cache folder, for example
    // ~/.cache/pelka when XDG_CACHE_HOME is unset.
    if (rules_dir.empty()) rules_dir = std::string(g_get_user_cache_dir()) + "/pelka";
    auto compiled = compile_content_rules(rules_dir);
    if (!compiled) {
        // A cache folder that cannot be written must not keep the program from
        // starting: a private folder of this run takes its place.
        gchar* run_dir = g_dir_make_tmp("pelka-rules-XXXXXX", nullptr);
        // When even the temporary folder cannot be made, the error from the first compile is
        // returned.
        if (!run_dir) return compiled.take_error();
        compiled = compile_content_rules(run_dir);
        g_free(run_dir);
        if (!compiled) return compiled.take_error();
    }
    rules = *compiled;
    // The icon is optional: a size mismatch or empty pixels simply leave GTK's default icon in
    // place.
    if (GdkPixbuf* icon = pixbuf_of(options.icon_rgba, options.icon_size)) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    WebKitWebView* first = nullptr;
    for (const auto& def : options.windows) {
        // A repeated label stops creation with an error, and the windows built before it remain.
        if (windows.count(def.label)) return Error("window label used twice: " + def.label);
        Window* w = make_window(def, first);
        if (!first) first = w->view;
    }
    return ok();
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkShell::~GtkShell() = default;

Result<std::unique_ptr<GtkShell>> GtkShell::create(GtkShellOptions options) {
    // The program name and the environment are set before gtk_init_check, so that GTK and the web
    // engine see them.
    g_set_prgname("pelka");
    set_web_engine_environment();
    if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->ui_thread = std::this_thread::get_id();
#if PELKA_TEST_HOOKS
    if (!impl->options.test_out.empty()) {
        // Never through a link, and readable by the user alone.
        int fd = ::open(impl->options.test_out.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A failed open or fdopen only leaves test output off and does not fail start-up; when
        // fdopen fails, the descriptor is closed.
        if (fd >= 0 && !(impl->test_out = fdopen(fd, "a"))) ::close(fd);
    }
#endif
    if (auto r = impl->create_windows(); !r) return r.take_error();
    // The limit timer gets the raw Impl pointer. ~Impl removes the timer, so it never fires after
    // the shell is gone.
    impl->ready_limit_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT,
        static_cast<guint>(std::chrono::milliseconds(kPagesLoadedLimit).count()),
        [](gpointer p) -> gboolean {
            auto* self = static_cast<Impl*>(p);
            self->ready_limit_source = 0;  // removed by returning, not by us
            self->mark_pages_ready();
            return G_SOURCE_REMOVE;
        },
        impl.get(), nullptr);
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

// Runs on_ready first; if it fails, its error is printed and 1 is returned before the loop starts.
// Otherwise returns exit_code once gtk_main ends through exit or request_restart.
int GtkShell::run(const std::function<Result<void>()>& on_ready) {
    if (on_ready) {
        if (auto r = on_ready(); !r) {
            fprintf(stderr, "pelka: %s\n", r.error().text.c_str());
            return 1;
        }
    }
    // SIGINT and SIGTERM end the program as "Konec" does, also one that
    // arrived during start-up.
    on_stop_signal([this] { exit(0); });
    // An exit or restart requested on the UI thread before the loop, for example from on_ready,
    // only sets quit_requested, because gtk_main_quit needs a running loop. This check then skips
    // the loop.
    if (!impl_->quit_requested) {
        impl_->loop_running = true;
        gtk_main();
        impl_->loop_running = false;
    }
    // The handler captures this, so it is cleared before run returns.
    on_stop_signal(nullptr);
    return impl_->exit_code;
}

void GtkShell::request_restart() {
    run_on_ui([this] {
        impl_->restart = true;
        // Any earlier exit code is cleared, so a restart always reports 0.
        impl_->exit_code = 0;
        impl_->quit_requested = true;
        if (impl_->loop_running) gtk_main_quit();
    });
}

bool GtkShell::restart_requested() const {
    return impl_->restart;
}

void GtkShell::test_report(const std::string& who, const std::string& text) {
    impl_->write_test_line(who, text);
}

// Callable from any thread. If the loop is not running yet, only the code and the flag are
// recorded.
void GtkShell::exit(int code) {
    run_on_ui([this, code] {
        impl_->exit_code = code;
        impl_->quit_requested = true;
        if (impl_->loop_running) gtk_main_quit();
    });
}

void GtkShell::run_on_ui(std::function<void()> fn) {
    // On the UI thread fn runs synchronously, within the caller. From another thread it is queued,
    // and it runs later.
    if (impl_->on_ui()) {
        fn();
    } else {
        impl_->post(std::move(fn));
    }
}

// The timer is armed on the UI thread, so it joins the default context there. fn runs once after
// the delay and is freed by the destroy notify.
void GtkShell::run_on_ui_later(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    auto arm = [heap, delay] {
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    };
    run_on_ui(arm);
}

// fn runs at once when the pages are already ready, and otherwise from mark_pages_ready; either
// way it runs on the UI thread.
void GtkShell::when_pages_loaded(std::function<void()> fn) {
    run_on_ui([impl = impl_.get(), fn = std::move(fn)]() mutable {
        if (impl->pages_ready) {
            fn();
        } else {
            impl->on_ready.push_back(std::move(fn));
        }
    });
}

// Sends the event to every window in creation order. Each page receives name and payload as
// strings through __event, and a page without the API ignores it. Always returns ok.
Result<void> GtkShell::emit(std::string_view event, std::string payload_json) {
    auto send = [impl = impl_.get(), event = std::string(event),
                 payload = std::move(payload_json)] {
        for (Window* w : impl->order) {
            GVariantDict dict;
            g_variant_dict_init(&dict, nullptr);
            g_variant_dict_insert(&dict, "name", "s", valid_utf8(event).c_str());
            g_variant_dict_insert(&dict, "payload", "s", valid_utf8(payload).c_str());
            impl->call_page(*w, "if (window.__PELKA__) window.__PELKA__.__event(name, payload);",
                            g_variant_dict_end(&dict));
        }
    };
    run_on_ui(std::move(send));
    return ok();
}

Result<void> GtkShell::message_page(std::string_view label, uint64_t channel,
                                    std::string payload_json) {
    // Only the label is checked on the calling thread; the page call itself is made on the UI
    // thread.
    Window* w = impl_->find(label);
    if (!w) return Error("no window " + std::string(label));
    run_on_ui([impl = impl_.get(), w, channel, payload = std::move(payload_json)] {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "id", "d", static_cast<double>(channel));
        g_variant_dict_insert(&dict, "payload", "s", valid_utf8(payload).c_str());
        impl->call_page(*w, "if (window.__PELKA__) window.__PELKA__.__channel(id, payload);",
                        g_variant_dict_end(&dict));
    });
    return ok();
}

bool GtkShell::has_window(std::string_view label) {
    return impl_->find(label) != nullptr;
}

Result<void> GtkShell::show(std::string_view label) {
    return impl_->window_op(label, [](Window& w) { gtk_widget_show(w.widget); });
}

Result<void> GtkShell::hide(std::string_view label) {
    return impl_->window_op(label, [](Window& w) { gtk_widget_hide(w.widget); });
}

Result<bool> GtkShell::is_visible(std::string_view label) {
    Window* w = impl_->find(label);
    if (!w) return Error("no window " + std::string(label));
    // Visibility is read on the UI thread; after kUiQueryTimeout an error comes back instead.
    return impl_->query<bool>([w]() -> Result<bool> { return gtk_widget_get_visible(w->widget); });
}

Result<void> GtkShell::unminimize(std::string_view label) {
    return impl_->window_op(label, [](Window& w) { gtk_window_deiconify(gwin(w)); });
}

Result<void> GtkShell::focus(std::string_view label) {
    return impl_->window_op(label, [](Window& w) {
        if (!w.def.focused) return;  // the overlay never takes the focus
        gtk_window_present(gwin(w));
    });
}

Result<void> GtkShell::set_size(std::string_view label, double width, double height) {
    // Sizes are rounded and clamped to at least 1; for example, 0.4 becomes 1 and 99.6 becomes
    // 100.
    int wi = std::max(1, static_cast<int>(std::lround(width)));
    int hi = std::max(1, static_cast<int>(std::lround(height)));
    return impl_->window_op(label, [wi, hi](Window& w) {
        // A fixed window takes its size from the view's size request, so the request must change
        // too, or the resize would not hold.
        if (!w.def.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), wi, hi);
        gtk_window_resize(gwin(w), wi, hi);
    });
}

Result<void> GtkShell::set_position(std::string_view label, Position pos) {
    return impl_->window_op(label, [pos](Window& w) {
        // Positions arrive in device pixels, while GTK moves in logical ones, so they are divided
        // by the scale. With scale 2, x 300 moves to 150, and integer division drops an odd pixel.
        int scale = std::max(1, gtk_widget_get_scale_factor(w.widget));
        gtk_window_move(gwin(w), pos.x / scale, pos.y / scale);
    });
}

Result<Position> GtkShell::outer_position(std::string_view label) {
    Window* w = impl_->find(label);
    if (!w) return Error("no window " + std::string(label));
    // Multiplies by the scale to turn logical pixels back into device pixels, the inverse of
    // set_position.
    return impl_->query<Position>([w]() -> Result<Position> {
        int x = 0, y = 0;
        gtk_window_get_position(gwin(*w), &x, &y);
        int scale = std::max(1, gtk_widget_get_scale_factor(w->widget));
        return Position{x * scale, y * scale};
    });
}

Result<double> GtkShell::scale_factor(std::string_view label) {
    Window* w = impl_->find(label);
    if (!w) return Error("no window " + std::string(label));
    return impl_->query<double>([w]() -> Result<double> {
        return static_cast<double>(gtk_widget_get_scale_factor(w->widget));
    });
}

Result<void> GtkShell::set_transparent_background(std::string_view label) {
    return impl_->window_op(label, [](Window& w) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w.view, &clear);
    });
}

Result<void> GtkShell::raise_without_focus(std::string_view label) {
    return impl_->window_op(label, [](Window& w) {
        GtkWindow* gw = gwin(w);
        gtk_window_set_keep_above(gw, TRUE);
        // Mapping honours focus-on-map, which is off for windows that never
        // take the focus; gtk_window_present would activate, so it is not used.
        if (!gtk_widget_get_visible(w.widget)) gtk_widget_show(w.widget);
        // Raising needs the GdkWindow, which exists because every window was realized when it was
        // created.
        if (GdkWindow* gdk = gtk_widget_get_window(w.widget)) gdk_window_raise(gdk);
    });
}

namespace {

// GDK geometry is in logical pixels, and multiplying by the monitor's scale gives device pixels.
// For example, a 1920×1080 logical monitor at scale 2 reports 3840×2160.
Monitor monitor_of(GdkMonitor* m) {
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int scale = std::max(1, gdk_monitor_get_scale_factor(m));
    return Monitor{r.x * scale, r.y * scale, static_cast<uint32_t>(r.width * scale),
                   static_cast<uint32_t>(r.height * scale), static_cast<double>(scale)};
}

}  // namespace

Result<std::vector<Monitor>> GtkShell::monitors() {
    // Monitors that GDK returns as null are skipped, so the list can be shorter than
    // gdk_display_get_n_monitors.
    return impl_->query<std::vector<Monitor>>([]() -> Result<std::vector<Monitor>> {
        GdkDisplay* d = gdk_display_get_default();
        if (!d) return Error("no display");
        std::vector<Monitor> out;
        for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
            if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(monitor_of(m));
        }
        return out;
    });
}

std::optional<Monitor> GtkShell::primary_monitor() {
    auto r = impl_->query<Monitor>([]() -> Result<Monitor> {
        GdkDisplay* d = gdk_display_get_default();
        if (!d) return Error("no display");
        GdkMonitor* m = gdk_display_get_primary_monitor(d);
        if (!m) return Error("no primary monitor");
        return monitor_of(m);
    });
    // Any failure, including a timeout or no primary monitor being set, comes back as nullopt.
    if (!r) return std::nullopt;
    return *r;
}

std::optional<Point> GtkShell::cursor_position() {
    auto r = impl_->query<Point>([]() -> Result<Point> {
        GdkDisplay* d = gdk_display_get_default();
        if (!d) return Error("no display");
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return Error("no pointer");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
        // The pointer position is in logical pixels. It is scaled by the monitor under it, or by 1
        // when none is found, so that it matches the device-pixel values of the monitors.
        int scale = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
        return Point{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
    });
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace pelka::platform::gtk
