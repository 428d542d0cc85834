// Uploading a whole list to the account: the blocking request, and the
// background snippet upload that a saved snippet list starts.
//
// Thread safety: callable from any thread; the inputs are the caller's copies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/stores.h"

namespace pelka {

// POST base + path with the bearer token and the body; the outcome (status,
// reply, transport failure) is of no interest to anyone and is dropped.
void upload_list(const std::string& base, const std::string& token, std::string_view path,
                 const std::string& body);

// Starts the snippet upload in the background through the snippets' upload lane.
void push_snippets(std::string base, std::string token, std::vector<Snippet> list);

}  // namespace pelka
