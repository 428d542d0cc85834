#include "core/startup.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "core/file_store.h"
#include "core/http.h"
#include "core/paths.h"

namespace pelka {
namespace {

// Runs `fn` on a new detached thread; the only failure is a thread that cannot be created.
Result<void> spawn_detached(std::function<void()> fn) {
    try {
        std::thread(std::move(fn)).detach();
    } catch (const std::system_error& e) {
        return Error(ErrorKind::Other, std::string("failed to spawn thread: ") + e.what());
    }
    return ok();
}

template <class T, class Parse>
std::vector<T> load_list(const std::filesystem::path& path, Parse parse) {
    auto text = read_file_text(path);
    if (!text) return {};
    auto list = parse(text.value());
    if (!list) return {};
    return std::move(list.value());
}

// Keeps an unreadable settings file beside the new one, so that a stray byte
// never silently costs the sign-in and the keys.
bool keep_unreadable_config(const std::filesystem::path& config_path) {
    std::error_code ec;
    std::filesystem::path bad = config_path;
    bad += ".bad";
    std::filesystem::rename(config_path, bad, ec);
    return !ec;
}

void* thread_trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

std::string new_device_id() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // getrandom blocks until the pool is ready and never fails on a
            // supported kernel; without it, /dev/urandom is the same source.
            std::FILE* f = std::fopen("/dev/urandom", "rb");
            if (!f || std::fread(bytes + got, 1, sizeof bytes - got, f) != sizeof bytes - got)
                std::abort();
            std::fclose(f);
            break;
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char b : bytes) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 0xF]);
    }
    return id;
}

Config load_config_at_start(const std::filesystem::path& config_path,
                            platform::SecretStore* secrets) {
    std::error_code ec;
    bool replaceable = true;
    Config config = default_config();
    bool present = std::filesystem::symlink_status(config_path, ec).type() !=
                   std::filesystem::file_type::not_found;
    if (present) {
        auto text = read_file_text(config_path);
        Result<Config> parsed =
            text ? parse_config(text.value(), secrets) : Result<Config>(text.error());
        if (parsed)
            config = std::move(parsed.value());
        else
            replaceable = keep_unreadable_config(config_path);
    }
    if (text::is_blank(config.device_id)) {
        config.device_id = new_device_id();
        if (replaceable) (void)save_config_file(config_path, config, secrets);
    }
    return config;
}

std::vector<DictEntry> load_dictionary(const std::filesystem::path& path) {
    return load_list<DictEntry>(path, parse_dictionary);
}

std::vector<Snippet> load_snippets(const std::filesystem::path& path) {
    return load_list<Snippet>(path, parse_snippets);
}

std::vector<HistEntry> load_history(const std::filesystem::path& path) {
    auto history = load_list<HistEntry>(path, parse_history);
    bool filled = false;
    for (auto& entry : history) {
        if (entry.id.empty()) {
            entry.id = new_history_id();
            filled = true;
        }
    }
    if (filled) save_history_file(path, history);
    return history;
}

Result<void> run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return Error(ErrorKind::Other, "unable to create thread attributes");
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (rc == 0)
        rc = pthread_create(&thread, &attr, thread_trampoline,
                            const_cast<std::function<void()>*>(&fn));
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error(ErrorKind::Other, "unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return ok();
}

StartupSeams stand_in_seams() {
    StartupSeams seams;
    // Stand-in audio thread: reports ready at once and takes the recorder
    // commands without acting on them, so senders see a living receiver.
    seams.start_audio_thread = [](AudioThreadStart start) {
        return spawn_detached([start = std::make_shared<AudioThreadStart>(std::move(start))] {
            start->ready_tx.send(AudioReady{});
            start->ready_tx.reset();
            while (start->control_rx.recv()) {
            }
        });
    };
    // Stand-in hotkey controller: drains the hook channel.
    seams.start_hotkey_controller = [](Receiver<bool> events) {
        return spawn_detached([events = std::make_shared<Receiver<bool>>(std::move(events))] {
            while (events->recv()) {
            }
        });
    };
    // Stand-in keyboard hook: sends nothing; dropping the sending end lets the
    // stand-in controller end.
    seams.start_keyboard_hook = [](Sender<bool>) { return ok(); };
    seams.build_app_context = [] { return ok(); };
    return seams;
}

StartupOutcome start_up(platform::SecretStore* secrets, StartupSeams seams) {
    StartupOutcome out;
    auto fail = [&](std::string why, int code = 1) {
        out.state.reset();
        out.fatal = std::move(why);
        out.exit_code = code;
        return out;
    };

    // 1-4: paths, settings, device id. The folder holds transcripts and keys:
    // it is made private first, and what a write cut short left goes.
    const std::filesystem::path dir = data_dir();
    make_data_folder_private(dir);
    remove_stale_temp_files(dir);
    const std::filesystem::path config_path = dir / "config.json";
    Config config = load_config_at_start(config_path, secrets);
    set_device_id(config.device_id);

    // 5-6: the three lists.
    const auto dictionary_path = data_file_path("dictionary.json");
    const auto snippets_path = data_file_path("snippets.json");
    const auto history_path = data_file_path("history.json");
    auto dictionary = load_dictionary(dictionary_path);
    auto snippets = load_snippets(snippets_path);
    auto history = load_history(history_path);

    // 7-8: recorder channels, then the audio thread; wait for its ready message
    // (or for it to drop the sender), without a time-out.
    std::string input_device = config.input_device;
    auto [control_tx, control_rx] = make_channel<RecorderCommand>();
    auto capture_format = std::make_shared<Guarded<CaptureFormat>>();
    {
        auto [ready_tx, ready_rx] = make_channel<AudioReady>();
        if (auto started = seams.start_audio_thread({std::move(input_device), std::move(control_rx),
                                                     std::move(ready_tx), capture_format});
            !started)
            return fail(started.error().text);
        (void)ready_rx.recv();
    }

    // 9: the state.
    auto state = std::make_shared<PelkaState>();
    state->control_tx = std::move(control_tx);
    state->config_path = config_path;
    state->dictionary_path = dictionary_path;
    state->snippets_path = snippets_path;
    state->history_path = history_path;
    state->capture_format = capture_format;
    state->config->value = std::move(config);
    state->dictionary->value = std::move(dictionary);
    state->snippets->value = std::move(snippets);
    state->history->value = std::move(history);

    // 10-11: the hook channel and the two hotkey threads.
    auto [hook_tx, hook_rx] = make_channel<bool>();
    if (auto started = seams.start_hotkey_controller(std::move(hook_rx)); !started)
        return fail(started.error().text);
    if (auto started = seams.start_keyboard_hook(std::move(hook_tx)); !started)
        return fail(started.error().text);

    // 13: the application context, on a thread with a large stack.
    Result<void> built;
    auto ran =
        run_on_thread_with_stack(kAppContextStackBytes, [&] { built = seams.build_app_context(); });
    if (!ran) return fail(ran.error().text);
    if (!built)
        return fail("the application context failed during creation: " + built.error().text,
                    kAppContextFailedExitCode);

    out.state = std::move(state);
    return out;
}

}  // namespace pelka
