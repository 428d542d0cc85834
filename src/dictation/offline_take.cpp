/*
 * Hands a take's WAV bytes to the offline engine through a file in the engine folder. The file is
 * deleted only when the engine answers successfully.
 */
#include "dictation/offline_take.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "recognition/asr_error.h"
#include "recognition/engine_search.h"
#include "recognition/offline_engine.h"
#include "recognition/whisper_cli.h"

namespace pelka {

Result<std::string> run_offline_engine(const std::string& wav, const std::string& language,
                                       const std::string& file_name) {
    const auto engine = find_offline_engine();
    const auto model = local_model_path();
    std::error_code ec;
    // The error_code overload of exists does not throw, so a model path that cannot be checked
    // counts as missing.
    if (!engine || !std::filesystem::exists(model, ec))
        return asr_error("offline", kOfflineMissing);
    const auto wav_path = local_engine_dir() / file_name;
    {
        std::ofstream out(wav_path, std::ios::binary | std::ios::trunc);
        out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
        out.close();
        // Checking the stream after close catches both write and flush failures. errno gives the
        // message.
        if (!out)
            return Error(ErrorKind::Io,
                         "write WAV: " + std::error_code(errno, std::generic_category()).message());
    }
    // The last argument is true only for the downloaded engine.
    auto text = run_whisper_cli(engine->exe, model, language, wav_path, !engine->system);
    // Failures to remove the file are swallowed into ec.
    if (text.ok()) std::filesystem::remove(wav_path, ec);
    return text;
}

}  // namespace pelka
