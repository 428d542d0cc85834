// The text steps that run on every dictation (target: the whole chain well
// under 1 ms for a 1,000-word dictation) and the correction diff of a watched
// field (target: under 50 ms for two 2,000-word texts).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "dictation/corrections.h"
#include "dictation/dictionary_replace.h"
#include "dictation/snippets.h"
#include "dictation/spoken_prefixes.h"
#include "dictation/transcript_filter.h"

namespace pelka {
namespace {

const std::vector<std::string> kVocabulary = {
    "dobrý",   "den",      "jak",     "se",     "máte",       "příliš",  "žluťoučký", "kůň",
    "úpěl",    "ďábelské", "ódy",     "v",      "Praze",      "zítra",   "ráno",      "pojedu",
    "vlakem",  "do",       "Brna",    "kde",    "budu",       "mít",     "schůzku",   "s",
    "panem",   "Novákem",  "a",       "paní",   "Dvořákovou", "potom",   "napíšu",    "zprávu",
    "kolegům", "že",       "projekt", "běží",   "podle",      "plánu",   "čtvrtletí", "rozpočet",
    "je",      "schválen", "ještě",   "musíme", "dořešit",    "smlouvu", "termín",    "předání",
};

const std::vector<std::string> kTriggerStems = {
    "adr",   "podpis", "mejl",    "tel",       "iban",   "faktura", "schuzka", "pozdrav", "web",
    "ico",   "dic",    "ucet",    "kontakt",   "omluva", "diky",    "termin",  "cenik",   "odkaz",
    "hesla", "kancl",  "nabidka", "reklamace", "vikend", "uvod",    "zaver",
};

std::string dictation(size_t words, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (size_t k = 0; k < words; ++k) {
        if (k) s += (k % 11 == 0) ? ". " : (k % 7 == 0 ? ", " : " ");
        s += kVocabulary[rng() % kVocabulary.size()];
        if (k % 97 == 0) s += " slovo" + std::to_string(k % 1000);  // dictionary hits
        if (k % 131 == 0)                                           // snippet hits
            s += " " + kTriggerStems[k % kTriggerStems.size()] + std::to_string(k % 4);
    }
    return s + ".";
}

std::vector<DictEntry> dictionary_1000() {
    std::vector<DictEntry> d;
    for (int k = 0; k < 1000; ++k)
        d.push_back({"slovo" + std::to_string(k), "Slovo-" + std::to_string(k)});
    return d;
}

// 100 snippets with triggers as users make them: different words, some with a number.
std::vector<Snippet> snippets_100() {
    std::vector<Snippet> s;
    for (int k = 0; k < 100; ++k)
        s.push_back({kTriggerStems[k % kTriggerStems.size()] + std::to_string(k / 25),
                     "Rozepsaný text číslo " + std::to_string(k)});
    return s;
}

void BM_HallucinationFilter(benchmark::State& state) {
    const std::string text = dictation(1000, 1);
    for (auto _ : state) benchmark::DoNotOptimize(is_silence_hallucination(text));
}
BENCHMARK(BM_HallucinationFilter)->Unit(benchmark::kMicrosecond);

void BM_CleanupDecision(benchmark::State& state) {
    const std::string text = dictation(1000, 2);
    for (auto _ : state) benchmark::DoNotOptimize(choose_cleanup(true, text));
}
BENCHMARK(BM_CleanupDecision)->Unit(benchmark::kMicrosecond);

void BM_ApplyDictionary1000Entries(benchmark::State& state) {
    const std::string text = dictation(1000, 3);
    const auto dict = dictionary_1000();
    for (auto _ : state) benchmark::DoNotOptimize(apply_dictionary(text, dict));
}
BENCHMARK(BM_ApplyDictionary1000Entries)->Unit(benchmark::kMicrosecond);

void BM_ExpandSnippets100(benchmark::State& state) {
    const std::string text = dictation(1000, 4);
    const auto snippets = snippets_100();
    for (auto _ : state) benchmark::DoNotOptimize(expand_snippets(text, snippets));
}
BENCHMARK(BM_ExpandSnippets100)->Unit(benchmark::kMicrosecond);

// Everything a 1,000-word dictation passes after recognition (target: well under 1 ms).
void BM_WholeChain1000Words(benchmark::State& state) {
    const std::string text = dictation(1000, 5);
    const auto dict = dictionary_1000();
    const auto snippets = snippets_100();
    for (auto _ : state) {
        if (is_silence_hallucination(text)) continue;
        benchmark::DoNotOptimize(parse_spoken_command(text));
        benchmark::DoNotOptimize(choose_cleanup(true, text));
        benchmark::DoNotOptimize(expand_snippets(apply_dictionary(text, dict), snippets));
    }
}
BENCHMARK(BM_WholeChain1000Words)->Unit(benchmark::kMicrosecond);

// Two 2,000-word texts with a few corrected words spread over them (target: under 50 ms).
void BM_ExtractCorrections2000Words(benchmark::State& state) {
    const std::string dictated = dictation(2000, 6);
    std::string corrected = dictated;
    for (size_t at : {dictated.size() / 10, dictated.size() / 2, dictated.size() * 9 / 10}) {
        const size_t start = corrected.find("Novákem", at);
        if (start != std::string::npos) corrected.replace(start, 7, "Novákém");
    }
    size_t pairs = 0;
    for (auto _ : state) {
        auto found = extract_corrections(diff_words(dictated, corrected), dictated, corrected, 0.5,
                                         kNoPairLimit);
        pairs = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_ExtractCorrections2000Words)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelka

BENCHMARK_MAIN();
