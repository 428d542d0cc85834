/*
 * Sends lists to the account. upload_list makes one blocking POST with the bearer token and drops
 * its outcome. push_snippets moves its copies into a job on the snippet lane, so the body is built
 * on the lane's thread.
 */
#include "account/snippet_upload.h"

#include "account/account_http.h"
#include "account/list_forms.h"
#include "account/upload_lane.h"
#include "core/http.h"

namespace pelka {

void upload_list(const std::string& base, const std::string& token, std::string_view path,
                 const std::string& body) {
    auto client = http_client();
    // Without a client, nothing is sent and nothing is reported.
    if (!client) return;
    HttpRequest req = json_request("POST", base + std::string(path), body);
    add_bearer(req, token);
    (void)client->send(req);
}

void push_snippets(std::string base, std::string token, std::vector<Snippet> list) {
    (void)snippet_uploads().submit(
        [base = std::move(base), token = std::move(token), list = std::move(list)] {
            upload_list(base, token, kSnippetsPath, snippets_upload_body(list));
        });
}

}  // namespace pelka
