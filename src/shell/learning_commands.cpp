/*
 * Teaches the dictionary word corrections. The words of a dictated text and its corrected form are
 * diffed, the pairs are filtered with kTaughtMinSimilarity and no pair limit, and the result is
 * merged into the shared dictionary. The dictionary is synced only when something was learned, and
 * the learned entries are answered as JSON. The clipboard variant compares the last dictation with
 * the clipboard text, and each stage that yields nothing returns its own error.
 */
#include "shell/learning_commands.h"

#include "account/list_forms.h"
#include "base/text.h"
#include "dictation/corrections.h"
#include "dictation/dictionary_sync.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "shell/command_answers.h"
#include "core/command_args.h"

namespace pelka {

namespace {

// Adds the pairs to the dictionary and writes it when anything was learned.
std::vector<DictEntry> learn_pairs(const AppHandle& app, const std::vector<CorrectionPair>& pairs) {
    std::vector<DictEntry> learned;
    auto& dict = *app.state->dictionary;
    // One lock spans every merge and the file write, so no other writer can interleave with them.
    // The file is written only when at least one pair gave an entry.
    std::lock_guard lk(dict.mutex);
    for (const auto& p : pairs) {
        if (auto entry = add_correction(dict.value, p.from, p.to)) learned.push_back(*entry);
    }
    if (!learned.empty()) save_dictionary_file(app.state->dictionary_path, dict.value);
    return learned;
}

}  // namespace

Result<std::string> command_learn_correction(const AppHandle& app, const json::Value& args) {
    auto original = text_arg(args, "learn_correction", "original");
    if (!original) return original.take_error();
    auto corrected = text_arg(args, "learn_correction", "corrected");
    if (!corrected) return corrected.take_error();
    auto kept = extract_corrections(diff_words(*original, *corrected), *original, *corrected,
                                    kTaughtMinSimilarity, kNoPairLimit);
    auto learned = learn_pairs(app, kept);
    // Unlike the clipboard variant, learning nothing here is not an error: the answer is an empty
    // list.
    if (!learned.empty()) sync_dictionary(app);
    return value_answer(dict_entries_to_json(learned));
}

Result<std::string> command_learn_from_clipboard(const AppHandle& app, const json::Value&) {
    std::string dictated;
    {
        // Copies the text and releases the lock before reading the clipboard, which can be slow.
        std::lock_guard lk(app.state->last_text->mutex);
        dictated = app.state->last_text->value;
    }
    if (text::is_blank(dictated)) return Error("Zatím není co učit — nejdřív něco nadiktuj.");

    std::string clip;
    // A missing desktop, a missing clipboard or a failed read all become an empty string and fall
    // into the blank error.
    if (app.desktop && app.desktop->clipboard) clip = app.desktop->clipboard->text().value_or("");
    if (text::is_blank(clip))
        return Error("Schránka je prázdná. Oprav text, označ ho a zkopíruj (Ctrl+C).");

    auto pairs = diff_words(dictated, clip);
    if (pairs.empty()) return Error("Nenašel jsem žádnou změnu oproti diktovanému textu.");
    auto kept =
        extract_corrections(std::move(pairs), dictated, clip, kTaughtMinSimilarity, kNoPairLimit);
    if (kept.empty())
        return Error("Změny nevypadají jako oprava slov (jiná věta, nebo nesouvisející záměny).");
    auto learned = learn_pairs(app, kept);
    if (learned.empty())
        return Error(
            "Nenašel jsem žádnou novou opravu (slovo je již správné nebo by vzniklo řetězení).");
    sync_dictionary(app);
    return value_answer(dict_entries_to_json(learned));
}

}  // namespace pelka
