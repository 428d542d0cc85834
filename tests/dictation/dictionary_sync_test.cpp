/*
 * Checks dictionary_upload_for, which decides from stored state whether a dictionary upload is due
 * and what it carries. A token that is empty or only whitespace, Unicode spaces included, gives
 * nothing. Otherwise the result holds the backend address without trailing slashes, the token
 * untrimmed, and the dictionary as stored, blank entries included.
 */
#include "dictation/dictionary_sync.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/state.h"

namespace pelka {
namespace {

// Each test builds its own fresh state with only these three fields set.
std::shared_ptr<PelkaState> state_with(std::string backend_url, std::string token,
                                       std::vector<DictEntry> dictionary) {
    auto state = std::make_shared<PelkaState>();
    state->config->value.backend_url = std::move(backend_url);
    state->config->value.auth_token = std::move(token);
    state->dictionary->value = std::move(dictionary);
    return state;
}

TEST(DictionarySync, NothingWithoutAToken) {
    for (const char* token : {"", "   ", "\u00A0\t"}) {
        auto state = state_with("https://example.invalid", token, {{"a", "b"}});
        EXPECT_FALSE(dictionary_upload_for(*state).has_value()) << token;
    }
}

TEST(DictionarySync, TakesAddressTokenAndACopy) {
    auto state = state_with("https://api.example//", " tok ", {{"Novak", "Novák"}, {"", "AI"}});
    const auto upload = dictionary_upload_for(*state);
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(upload->base, "https://api.example");
    EXPECT_EQ(upload->token, " tok ");  // sent exactly as stored
    EXPECT_EQ(upload->dictionary, state->dictionary->value);
}

}  // namespace
}  // namespace pelka
