// What our web views may do: which loads, navigations and permissions a page of
// ours gets. Two walls keep a page to our own scheme: a content security policy
// sent with every response of the scheme, and a content rule list compiled into
// the views that refuses any other network load even where the policy would not.
// Our pages get the microphone (audio only), sound without a click, and the
// user's preferred languages. Everything here runs on the UI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/linux/gtk_shell.h"

namespace pelka::platform::gtk {

// Sent with every page and file of our scheme. Inline styles stay allowed (the
// pages set style attributes); scripts come only from our own files.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; media-src 'self' blob: mediastream:; "
    "connect-src 'self'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "object-src 'none'; manifest-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Where every page and file of ours lives: our scheme with its one host.
inline constexpr std::string_view kPageOrigin = "pelka-app://localhost/";
static_assert(kPageOrigin.substr(0, kPageScheme.size()) == kPageScheme);

// True for an address of our own pages: our scheme with its one host, nothing
// else (no other host, port or user).
bool uri_is_ours(const char* uri);

// The user's preferred languages as WebKit takes them ("de-DE"), most wanted
// first, from the locale variables as glibc reads them: LANGUAGE (a list
// separated by ":") unless the locale is C or POSIX, then the first set of
// LC_ALL, LC_MESSAGES and LANG. Encodings and modifiers are dropped; C and
// POSIX name no language.
struct LocaleVariables {
    std::optional<std::string> language, lc_all, lc_messages, lang;
};
std::vector<std::string> preferred_languages(const LocaleVariables& vars);
LocaleVariables locale_variables_from_environment();

// The content rule list source (WebKit's JSON rule format).
std::string content_rules_json();

// Compiles the rule list into `storage_dir` and waits for it (the views must
// not load a page before they have it).
Result<WebKitUserContentFilter*> compile_content_rules(const std::string& storage_dir);

// The web context: our scheme is secure, and the pages learn the user's languages.
void configure_web_context(WebKitWebContext* context);

// What a view of ours is created with: sound may start without a gesture.
WebKitWebsitePolicies* new_website_policies();

// Settings and handlers of a new view: navigation and new windows refused
// outside our scheme, the permission requests answered.
void configure_view(WebKitWebView* view, WebKitUserContentFilter* rules);

// The headers every response of our scheme carries.
void add_response_headers(WebKitURISchemeResponse* response);

}  // namespace pelka::platform::gtk
