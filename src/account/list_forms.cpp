/*
 * Connects the dictionary and snippet records to the generic JSON list helpers, so the fetches in
 * the first sync and the uploads share one form. The upload bodies place the list in an
 * order-keeping object under "pairs" or "items" and write it compactly.
 */
#include "account/list_forms.h"

namespace pelka {

json::Value dict_entries_to_json(const std::vector<DictEntry>& list) {
    return json::list_value(list, dict_entry_record());
}

json::Value snippets_to_json(const std::vector<Snippet>& list) {
    return json::list_value(list, snippet_record());
}

Result<std::vector<DictEntry>> dict_entries_from_json(const json::Value& v) {
    return json::read_list(v, dict_entry_record());
}

Result<std::vector<Snippet>> snippets_from_json(const json::Value& v) {
    return json::read_list(v, snippet_record());
}

std::string dictionary_upload_body(const std::vector<DictEntry>& list) {
    json::Value body = json::Value::object(/*keep_order=*/true);
    body.set("pairs", dict_entries_to_json(list));
    return json::write_compact(body);
}

std::string snippets_upload_body(const std::vector<Snippet>& list) {
    json::Value body = json::Value::object(/*keep_order=*/true);
    body.set("items", snippets_to_json(list));
    return json::write_compact(body);
}

}  // namespace pelka
