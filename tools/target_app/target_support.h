// Helpers for tests and benchmarks on the test desktop: the target application as
// a child process, xterm as a terminal target, a GTK main loop on a thread of its
// own (the clipboard needs one), the virtual microphone, and running a helper
// program such as xdotool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"

namespace pelka::testing {

// Runs `argv` (looked up on PATH) and answers its exit code, -1 when it could not run.
int run_program(const std::vector<std::string>& argv);

// The GTK main loop on a thread; `run_on_ui` queues work onto it.
class GtkLoopThread {
  public:
    GtkLoopThread();
    ~GtkLoopThread();
    void run_on_ui(std::function<void()> fn);
    // Runs `fn` on the loop thread and waits for it.
    void run_and_wait(std::function<void()> fn);

  private:
    std::thread thread_;
};

class TargetApp {
  public:
    // Starts the target and waits for its READY line; `ok()` tells whether it came.
    explicit TargetApp(std::chrono::milliseconds ready_timeout = std::chrono::seconds(10));
    ~TargetApp();
    bool ok() const { return pid_ > 0 && ready_; }
    pid_t pid() const { return pid_; }
    void send(const std::string& line);
    // The next line that starts with `prefix` (earlier other lines are skipped).
    std::optional<std::string> wait_line(const std::string& prefix,
                                         std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    bool ready_ = false;
    Receiver<std::string> lines_;
    std::thread reader_;
};

// xterm as the target: what reaches its terminal is recorded byte for byte (raw
// mode, no echo) in a file, as the program running there would read it.
class XtermTarget {
  public:
    // Starts xterm in a UTF-8 locale, `shown` on its first line (something to
    // select), and waits until its recorder runs.
    explicit XtermTarget(const std::string& shown = "",
                         std::chrono::milliseconds ready_timeout = std::chrono::seconds(10));
    ~XtermTarget();
    XtermTarget(const XtermTarget&) = delete;
    XtermTarget& operator=(const XtermTarget&) = delete;
    bool ok() const { return pid_ > 0 && ready_; }
    pid_t pid() const { return pid_; }
    // The bytes the terminal has delivered so far.
    std::string received() const;
    // Whether what it delivered comes to contain `text` within `limit`.
    bool receives(const std::string& text, std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string dir_;
    std::string file_;
};

// Writes s16le 16 kHz mono samples into the virtual microphone ($PELKA_TEST_MIC_FIFO).
class MicFeed {
  public:
    MicFeed();  // opens the pipe for writing
    ~MicFeed();
    bool ok() const { return fd_ >= 0; }
    // A sine of `amplitude` (0..1 of full scale) at `hz`, paced in real time.
    void tone(double hz, double amplitude, std::chrono::milliseconds length);

  private:
    int fd_ = -1;
};

}  // namespace pelka::testing
