// The language-model clean-up: the style of the foreground application's
// category, the system prompt, and one of three providers (Anthropic, Groq, the
// backend). It never fails: whatever goes wrong, the dictated text comes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "core/stores.h"
#include "recognition/settings.h"

namespace pelka {

namespace platform {
class Foreground;
}

struct CleanupStyle {
    std::string tone;
    std::string length;
};

// The lower-cased file name of the foreground window's executable; empty when
// there is no foreground window or its executable is unknown.
std::string foreground_exe_name(platform::Foreground* foreground);

// "verbatim" for every application, else the StylePref of the foreground category.
CleanupStyle cleanup_style(const Config& cfg, platform::Foreground* foreground);

enum class CleanupProvider { Anthropic, Groq, Backend };
CleanupProvider cleanup_provider(const Config& cfg);

// Blocking: waits for the provider's answer.
std::string llm_cleanup(const Config& cfg, const std::vector<DictEntry>& dictionary,
                        std::string_view text, platform::Foreground* foreground,
                        const RecognitionSettings& s = recognition_settings());
// The same with the foreground window of the application's desktop services.
std::string llm_cleanup(const AppHandle& app, const Config& cfg,
                        const std::vector<DictEntry>& dictionary, std::string_view text);

}  // namespace pelka
