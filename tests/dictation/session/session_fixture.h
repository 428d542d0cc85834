// A whole application on fakes for the dictation road: a recording shell, the
// desktop fakes, a scripted audio thread, a data folder of its own and a
// stand-in server for the backend and Groq.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "core/state.h"
#include "dictation/dictation_timings.h"
#include "dictation/recording_control.h"
#include "http_standin.h"
#include "platform/desktop.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/fake_key_injector.h"
#include "platform/fake/fake_shell.h"
#include "recognition/settings.h"

namespace pelka::testing {

// The fake shell, also counting the overlay's raises.
class RecordingShell : public platform::FakeShell {
  public:
    // Only raises of the window labelled "overlay" are counted; any other label succeeds
    // uncounted, and every raise reports success.
    Result<void> raise_without_focus(std::string_view label) override {
        if (label == "overlay") raises.fetch_add(1);
        return ok();
    }
    // Atomic, so a test can read the count while another thread raises the overlay.
    std::atomic<int> raises{0};
};

// Stands in for the audio thread: answers each Start with `ack` and, when true,
// sends `take` in blocks and ends it (or keeps it open until Stop when `hold`).
struct ScriptedRecorder {
    // With no value, a Start is held unanswered; true answers and sends the take; false answers
    // with a refusal and sends no samples.
    std::optional<bool> ack = true;  // none: never acknowledges
    std::vector<int16_t> take;
    bool hold = false;
    std::atomic<int> starts{0}, stops{0};

    // Moves `rx` into a new thread that handles commands until `recv` yields nothing; since
    // assigning to a still-joinable `std::thread` terminates the program, this may be called only
    // once per fixture.
    void serve(Receiver<RecorderCommand> rx) {
        thread = std::thread([this, rx = std::move(rx)]() mutable {
            // Holds a copy of a Start's sample sender, so that a held take stays open after its
            // command is dropped at the end of the loop pass.
            std::optional<Sender<SampleBlock>> open;
            std::optional<Sender<bool>> silent_ack;
            while (auto cmd = rx.recv()) {
                if (auto* s = std::get_if<RecorderStart>(&*cmd)) {
                    starts.fetch_add(1);
                    if (!ack) {
                        silent_ack = s->ack;  // kept alive: the wait must time out
                        continue;
                    }
                    (void)s->ack.send(*ack);
                    if (!*ack) continue;
                    // The take goes out in blocks of 4800 samples, 0.3 s at 16 kHz; for example,
                    // 16000 samples give blocks of 4800, 4800, 4800 and 1600.
                    for (size_t i = 0; i < take.size(); i += 4800)
                        (void)s->samples.send(SampleBlock(
                            take.begin() + i, take.begin() + std::min(take.size(), i + 4800)));
                    // Without `hold`, the only sender left is the one inside the Start command,
                    // which is dropped when the next command is read, so the take ends after its
                    // last block.
                    if (hold) open = s->samples;
                } else if (std::holds_alternative<RecorderStop>(*cmd)) {
                    stops.fetch_add(1);
                    // Dropping the held sender ends a held take; with none held, the Stop is only
                    // counted.
                    open.reset();
                }
            }
        });
    }
    std::thread thread;
};

// A sine tone loud enough to count as speech.
inline std::vector<int16_t> tone(double seconds, uint32_t rate = 16000) {
    // The length is truncated: tone(0.25) gives 4000 samples and tone(1.0) gives 16000.
    std::vector<int16_t> v(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    return v;
}

class SessionTest : public ::testing::Test {
  protected:
    // Each test gets its own folder, named by process id and counter, and APPDATA points there, so
    // the log and kept takes that the helpers below read sit under `dir / "Pelka"`.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("pelka-dictation-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir);
        ::setenv("APPDATA", dir.c_str(), 1);

        // Every session wait is cut to milliseconds, so that time-outs, messages and auto-learn
        // watching end quickly.
        DictationTimings t;
        t.ack_wait = std::chrono::milliseconds(200);
        t.error_show = std::chrono::milliseconds(30);
        t.saved_show = std::chrono::milliseconds(60);
        t.overlay_raise = std::chrono::milliseconds(5);
        t.level_tick = std::chrono::milliseconds(20);
        t.autolearn_first_read = std::chrono::milliseconds(10);
        t.autolearn_poll = std::chrono::milliseconds(10);
        t.autolearn_settle = std::chrono::milliseconds(30);
        t.autolearn_watch = std::chrono::milliseconds(2000);
        t.autolearn_message = std::chrono::milliseconds(10);
        t.test_length = std::chrono::milliseconds(50);
        t.insertion.before_paste = std::chrono::milliseconds(0);
        t.insertion.before_copy = std::chrono::milliseconds(0);
        t.insertion.after_copy = std::chrono::milliseconds(0);
        set_dictation_timings(t);

        RecognitionSettings rs = default_recognition_settings();
        rs.endpoints.groq_base = server.base_url();
        rs.endpoints.anthropic_base = server.base_url();
        rs.endpoints.stream_url = "ws://127.0.0.1:9/transcribe-websocket";
        // Retries and back-off pause for 1–2 ms; tests that need a long back-off set their own.
        for (auto& p : rs.timings.retry_pauses) p = std::chrono::milliseconds(1);
        rs.timings.backoff_base = std::chrono::milliseconds(1);
        rs.timings.backoff_cap = std::chrono::milliseconds(2);
        rs.timings.final_wait = std::chrono::milliseconds(10);
        rs.timings.reply_wait = std::chrono::milliseconds(10);
        rs.timings.stream_connect_timeout = std::chrono::milliseconds(200);
        set_recognition_settings(rs);

        // The state keeps the sender, while the receiver waits in `recorder_rx` until
        // start_recorder, so a test can set ack, take and hold first.
        auto [tx, rx] = make_channel<RecorderCommand>();
        state = std::make_shared<PelkaState>();
        state->control_tx = tx;
        state->config_path = dir / "config.json";
        state->dictionary_path = dir / "dictionary.json";
        state->snippets_path = dir / "snippets.json";
        state->history_path = dir / "history.json";
        state->capture_format->value = CaptureFormat{1, 16000, SampleFormat::I16};
        Config& c = state->config->value;
        c.backend_url = server.base_url() + "/";
        c.auth_token = "tok-1";
        // "batch" is none of the exact values soniox, groq or local, so it selects the batch road.
        c.asr = "batch";
        c.cleanup = false;
        c.auto_learn = false;
        recorder_rx = std::move(rx);

        shell.add_window("overlay");
        shell.add_window("menu");
        foreground.set_active(platform::WindowInfo{42, "Cíl", 4242, "/usr/bin/gedit"});
        desktop.foreground = &foreground;
        desktop.clipboard = &clipboard;
        desktop.keys = &keys;
        app.state = state;
        app.shell = &shell;
        app.desktop = &desktop;
    }

    // The command sender and the state are dropped first, so that the recorder's receive loop can
    // end before the join.
    void TearDown() override {
        state->control_tx.reset();
        app.state.reset();
        state.reset();
        if (recorder.thread.joinable()) recorder.thread.join();
        // With the error_code overload, a failed removal is ignored instead of thrown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Starts the scripted audio thread (once the test has set up its take).
    void start_recorder() { recorder.serve(std::move(recorder_rx)); }

    // What start_recording hands to the session, without the hotkey.
    DictationStart begin_take() {
        // Mimics starting a take: marks the state busy, bumps the session counter and sends a
        // Start whose sample and ack receivers go to the returned DictationStart; the config is
        // copied under its mutex, so later changes to config() do not reach this take.
        state->busy->store(true);
        SESSION_COUNTER.fetch_add(1);
        auto [stx, srx] = make_channel<SampleBlock>();
        auto [atx, arx] = make_channel<bool>();
        (void)state->control_tx.send(RecorderStart{std::move(stx), std::move(atx)});
        Config cfg;
        {
            std::lock_guard lk(state->config->mutex);
            cfg = state->config->value;
        }
        return DictationStart{app, std::move(arx), cfg, std::move(srx), foreground.active_window()};
    }

    // Gives the live config without locking, for setting up before a session runs.
    Config& config() { return state->config->value; }

    // The state events, in order.
    std::vector<std::string> states() const { return shell.payloads_of("pelka://state"); }
    std::vector<std::string> errors() const { return shell.payloads_of("pelka://error"); }

    // Reads the whole log; if the file is missing, the result is an empty string.
    std::string log_text() const {
        std::ifstream in(dir / "Pelka" / "pelka-log.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path failed_dir() const { return dir / "Pelka" / "failed"; }
    // Counts regular files only, and gives 0 when the folder does not exist; the error_code keeps
    // `exists` from throwing.
    size_t failed_count() const {
        std::error_code ec;
        if (!std::filesystem::exists(failed_dir(), ec)) return 0;
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(failed_dir())) n += e.is_regular_file();
        return n;
    }

    // One counter for every test in the process, so that the folders of successive tests differ.
    static int& counter() {
        static int n = 0;
        return n;
    }

    std::filesystem::path dir;
    standin::HttpStandin server;
    RecordingShell shell;
    platform::FakeForeground foreground;
    platform::FakeClipboard clipboard;
    platform::FakeKeyInjector keys;
    platform::Desktop desktop;
    std::shared_ptr<PelkaState> state;
    AppHandle app;
    ScriptedRecorder recorder;
    Receiver<RecorderCommand> recorder_rx;
};

// A Groq transcription reply.
inline standin::Reply groq_text(const std::string& text) {
    // For example, groq_text("z dávky") gives status 200 with the body {"text":"z dávky"}.
    return standin::Reply{200, "{\"text\":\"" + text + "\"}"};
}

}  // namespace pelka::testing
