// Learning the user's word corrections after a dictation: the focused field is
// watched for a while and a settled edit of the pasted text teaches the dictionary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/stores.h"
#include "dictation/corrections.h"

namespace pelka {

namespace platform {
class FocusedText;
}

// The reader the watchers use; set once at start-up (none: no watching).
void set_focused_text_reader(platform::FocusedText* reader);

// The focused field of the foreground window's program, trimmed; nothing when
// it cannot be read or is empty.
std::optional<std::string> read_focused_text(const AppHandle& app);

// Adds the pairs to the dictionary, writes it and uploads it when anything was
// learned, and sends "pelka://learned". Answers the learned entries.
std::vector<DictEntry> learn_pairs(const AppHandle& app, const std::vector<CorrectionPair>& pairs);

// "Naučeno: a → b, c → d".
std::string learned_message(const std::vector<DictEntry>& learned);

// The watcher's body. Blocking (for up to the watch time and a little more).
void autolearn_watch(const AppHandle& app, const std::string& inserted);

// Starts autolearn_watch on a thread of its own; false when none could be made.
bool start_autolearn_watch(const AppHandle& app, const std::string& inserted);

}  // namespace pelka
