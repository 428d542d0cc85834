#include "platform/linux/page_policy.h"

#include <libsoup/soup.h>

#include <chrono>
#include <cstdlib>

namespace pelka::platform::gtk {

namespace {

// Compiling the rule list takes milliseconds; past this something is wrong.
constexpr auto kCompileTimeout = std::chrono::seconds(10);
constexpr const char* kRulesIdentifier = "pelka-pages";

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

bool is_set(const std::optional<std::string>& v) {
    return v && !v->empty();
}

// "de_DE.UTF-8@euro" -> "de"; the part that names the language and territory.
std::string_view locale_name(std::string_view locale) {
    return locale.substr(0, locale.find_first_of(".@"));
}

bool names_no_language(std::string_view locale) {
    std::string_view name = locale_name(locale);
    return name.empty() || name == "C" || name == "POSIX";
}

// "de_DE.UTF-8" -> "de-DE"; nothing for C, POSIX or a name that is no language tag.
std::optional<std::string> language_tag(std::string_view locale) {
    if (names_no_language(locale)) return std::nullopt;
    std::string tag(locale_name(locale));
    for (char& c : tag) {
        if (c == '_') c = '-';
        bool fits =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!fits) return std::nullopt;
    }
    if (tag.front() == '-' || tag.back() == '-') return std::nullopt;
    return tag;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    // Our windows are fixed: no page opens another window, and no page or frame
    // leaves our own scheme.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        !uri_is_ours(webkit_uri_request_get_uri(req))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

// A page of ours may use the microphone; nothing else is granted to anyone.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
        uri_is_ours(webkit_web_view_get_uri(view))) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media)) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
    }
    webkit_permission_request_deny(request);
    return TRUE;
}

// WebKit looks up and connects to the hosts of links before a navigation is
// decided (and before the rule list sees a load), so a page could send data out
// in a host name. Our pages need no other host: none of that is wanted.
constexpr const char* kSpeculativeFeatures[] = {"LinkDNSPrefetch", "LinkPreconnect",
                                                "LinkPreconnectEarlyHints", "LinkPrefetch"};

void turn_off_speculative_connections(WebKitSettings* settings) {
    g_object_set(settings, "enable-dns-prefetching", FALSE, nullptr);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        for (const char* id : kSpeculativeFeatures)
            if (g_strcmp0(webkit_feature_get_identifier(f), id) == 0)
                webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
}

struct Compiling {
    GMainLoop* loop = nullptr;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
    bool done = false;
};

void on_compiled(GObject* store, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Compiling*>(data);
    GError* err = nullptr;
    c->filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &err);
    if (err) {
        c->error = err->message;
        g_error_free(err);
    }
    c->done = true;
    g_main_loop_quit(c->loop);
}

}  // namespace

bool uri_is_ours(const char* uri) {
    return uri && std::string_view(uri).substr(0, kPageOrigin.size()) == kPageOrigin;
}

std::vector<std::string> preferred_languages(const LocaleVariables& vars) {
    std::optional<std::string> locale;
    for (const auto* v : {&vars.lc_all, &vars.lc_messages, &vars.lang}) {
        if (is_set(*v)) {
            locale = *v;
            break;
        }
    }
    std::vector<std::string> out;
    auto add = [&out](std::string_view locale_text) {
        auto tag = language_tag(locale_text);
        if (!tag) return;
        for (const auto& have : out)
            if (have == *tag) return;
        out.push_back(std::move(*tag));
    };
    // As in glibc, LANGUAGE counts only while the locale names a language.
    if (locale && !names_no_language(*locale) && is_set(vars.language)) {
        std::string_view list = *vars.language;
        while (!list.empty()) {
            auto colon = list.find(':');
            add(list.substr(0, colon));
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    if (locale) add(*locale);
    return out;
}

LocaleVariables locale_variables_from_environment() {
    return {env_value("LANGUAGE"), env_value("LC_ALL"), env_value("LC_MESSAGES"),
            env_value("LANG")};
}

std::string content_rules_json() {
    // Everything is refused, then our own scheme is let through again. WebKit
    // applies rule lists to network loads (documents, subresources, fetch,
    // XHR, WebSocket, media); data: addresses are not matched by any rule.
    const std::string ours(kPageOrigin);
    return R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":"^)" +
           ours + R"("},"action":{"type":"ignore-previous-rules"}}])";
}

Result<WebKitUserContentFilter*> compile_content_rules(const std::string& storage_dir) {
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storage_dir.c_str());
    std::string rules = content_rules_json();
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    // WebKit finishes the compilation on the default main context, so that is
    // the one turned while we wait.
    auto* c = new Compiling;
    c->loop = g_main_loop_new(nullptr, FALSE);
    webkit_user_content_filter_store_save(store, kRulesIdentifier, source, nullptr, on_compiled, c);
    guint timeout = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(kCompileTimeout).count()),
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        c->loop);
    g_main_loop_run(c->loop);
    g_bytes_unref(source);
    if (!c->done) {
        // A late answer still finds its record (and the store): both are left.
        return Error("the page rules were not compiled in time");
    }
    g_source_remove(timeout);
    g_main_loop_unref(c->loop);
    g_object_unref(store);
    WebKitUserContentFilter* filter = c->filter;
    std::string error = std::move(c->error);
    delete c;
    if (!filter) return Error("cannot compile the page rules: " + error);
    return filter;
}

void configure_web_context(WebKitWebContext* context) {
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kPageScheme).c_str());
    auto languages = preferred_languages(locale_variables_from_environment());
    if (!languages.empty()) {
        std::vector<const char*> list;
        for (const auto& l : languages) list.push_back(l.c_str());
        list.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context, list.data());
    }
}

WebKitWebsitePolicies* new_website_policies() {
    return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

void configure_view(WebKitWebView* view, WebKitUserContentFilter* rules) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    turn_off_speculative_connections(settings);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    if (rules) {
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view),
                                               rules);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

void add_response_headers(WebKitURISchemeResponse* response) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(kContentSecurityPolicy).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
}

}  // namespace pelka::platform::gtk
