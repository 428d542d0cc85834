// PelkaState: the one managed state of the program, and the application handle
// through which commands, handlers and tasks reach it and the platform.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "core/config.h"
#include "core/stores.h"

namespace pelka {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

struct CaptureFormat {
    uint32_t channels = 1;
    uint32_t sample_rate = 48000;
    SampleFormat sample_format = SampleFormat::F32;
};

// The sample channel carries blocks of 16-bit mono samples, in capture order.
using SampleBlock = std::vector<int16_t>;

struct RecorderStart {
    Sender<SampleBlock> samples;
    Sender<bool> ack;
};
struct RecorderStop {};
struct RecorderSelectDevice {
    std::string name;  // empty: the system's default input
};
using RecorderCommand = std::variant<RecorderStart, RecorderStop, RecorderSelectDevice>;

template <class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

struct PelkaState {
    Sender<RecorderCommand> control_tx;
    std::filesystem::path config_path;
    std::filesystem::path dictionary_path;
    std::filesystem::path snippets_path;
    std::filesystem::path history_path;
    std::shared_ptr<Guarded<CaptureFormat>> capture_format = std::make_shared<Guarded<CaptureFormat>>();
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Guarded<Config>> config = std::make_shared<Guarded<Config>>();
    std::shared_ptr<Guarded<std::vector<DictEntry>>> dictionary =
        std::make_shared<Guarded<std::vector<DictEntry>>>();
    std::shared_ptr<Guarded<std::vector<Snippet>>> snippets =
        std::make_shared<Guarded<std::vector<Snippet>>>();
    std::shared_ptr<Guarded<std::vector<HistEntry>>> history =
        std::make_shared<Guarded<std::vector<HistEntry>>>();
    std::shared_ptr<Guarded<std::string>> last_text = std::make_shared<Guarded<std::string>>();
};

namespace platform {
class Shell;
class SecretStore;
class Autostart;
struct Desktop;  // the desktop services bundle (platform/desktop.h)
}  // namespace platform

// Services that later subsystems hand to the core, so the core needs none of
// their code: each is optional and does nothing when empty.
struct Hooks {
    std::function<void(const std::string& hotkey)> rearm_hotkey;  // new key slots, held keys cleared
    std::function<void()> place_overlay;
};

// The application handle: cheap to copy, valid for the life of the process.
struct AppHandle {
    std::shared_ptr<PelkaState> state;
    platform::Shell* shell = nullptr;
    platform::SecretStore* secrets = nullptr;
    platform::Autostart* autostart = nullptr;
    platform::Desktop* desktop = nullptr;
    Hooks* hooks = nullptr;
};

}  // namespace pelka
