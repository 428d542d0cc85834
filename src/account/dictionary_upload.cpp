#include "account/dictionary_upload.h"

#include <utility>

#include "account/upload_lane.h"
#include "base/json.h"

namespace pelka {

HttpRequest dictionary_upload_request(std::string_view base, std::string_view token,
                                      const std::vector<DictEntry>& dictionary) {
    json::Value body = json::Value::object();
    body.set("pairs", json::list_value(dictionary, dict_entry_record()));
    HttpRequest req;
    req.method = "POST";
    req.url = std::string(base) + "/api/pelka/dictionary";
    req.headers = {{"authorization", "Bearer " + std::string(token)},
                   {"content-type", "application/json"}};
    req.body = json::write_compact(body);
    return req;
}

void push_dictionary(std::string base, std::string token, std::vector<DictEntry> dictionary) {
    HttpRequest req = dictionary_upload_request(base, token, dictionary);
    // One upload of the dictionary at a time, the newest waiting list replacing
    // an older one, so the account never ends with an older list.
    (void)dictionary_uploads().submit([req = std::move(req)] {
        Result<HttpClient> client = http_client();
        if (!client) return;
        // The server's answer changes nothing here; a failed upload is
        // repeated by the next change of the dictionary.
        (void)client->send(req);
    });
}

}  // namespace pelka
