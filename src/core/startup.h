// Start-up: the data files are read (or created), the audio and hotkey threads
// are started, the application context is built, and the one PelkaState is
// assembled for the shell to own.
//
// The threads that later subsystems own are reached through StartupSeams, so
// the core needs none of their code: `stand_in_seams` starts stand-ins that
// report ready at once and otherwise do nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/config.h"
#include "core/state.h"
#include "core/stores.h"

namespace pelka {

namespace platform {
class SecretStore;
}

// The audio thread's ready message.
struct AudioReady {};

// What the audio thread receives: the input device as configured at start, the
// receiving end of the recorder control channel, the ready channel's sending
// end and a second handle to the shared capture format.
struct AudioThreadStart {
    std::string input_device;
    Receiver<RecorderCommand> control_rx;
    Sender<AudioReady> ready_tx;
    std::shared_ptr<Guarded<CaptureFormat>> capture_format;
};

// The threads and the step that other subsystems supply. Each answers an error
// only when its thread could not be created.
struct StartupSeams {
    // Starts the (detached) audio thread, which sends AudioReady once it has
    // stored the device's format, or drops the sender when it ends early.
    std::function<Result<void>(AudioThreadStart)> start_audio_thread;
    // The hotkey controller thread gets the hook channel's receiving end, the
    // keyboard-hook thread its sending end.
    std::function<Result<void>(Receiver<bool>)> start_hotkey_controller;
    std::function<Result<void>(Sender<bool>)> start_keyboard_hook;
    // Builds the application context; runs on a thread with an 8 MiB stack.
    std::function<Result<void>()> build_app_context;
};

// Stand-ins until the real audio, hotkey and context code arrives.
StartupSeams stand_in_seams();

struct StartupOutcome {
    std::shared_ptr<PelkaState> state;  // empty when start-up failed
    std::string fatal;                  // why it failed
    int exit_code = 0;                  // the process's exit code after a failure
};

inline constexpr size_t kAppContextStackBytes = 8 * 1024 * 1024;
inline constexpr int kAppContextFailedExitCode = 101;

// The whole start-up up to the shell: paths, settings, device id, lists,
// history ids, the audio thread (waited for), PelkaState, the hook channel and
// hotkey threads, and the application context (waited for).
StartupOutcome start_up(platform::SecretStore* secrets, StartupSeams seams);

// ---- The steps, one by one -------------------------------------------------

// Reads config.json; a missing file or one that cannot be read as a whole
// gives the default record. A file that exists but cannot be read is first
// kept as "config.json.bad" (replacing an older one). A blank device id gets a
// fresh one, and then the file is written (a failed write is ignored; the file
// is not replaced when it could not be kept).
Config load_config_at_start(const std::filesystem::path& config_path,
                            platform::SecretStore* secrets);

// 16 bytes from the system's random source as 32 lower-case hexadecimal digits.
std::string new_device_id();

// A list file: a missing or unreadable file, or one with any bad record, gives
// an empty list and is left untouched.
std::vector<DictEntry> load_dictionary(const std::filesystem::path& path);
std::vector<Snippet> load_snippets(const std::filesystem::path& path);
// As above; entries with an empty id get a fresh one, and then the file is rewritten.
std::vector<HistEntry> load_history(const std::filesystem::path& path);

// Runs `fn` on a thread with a stack of `stack_bytes` and waits for it; an
// error when the thread cannot be created.
Result<void> run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn);

}  // namespace pelka
