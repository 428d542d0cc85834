/*
 * Runs helper programs and test targets as child processes and drives them from a test: the target
 * application over a stdin/stdout pipe pair, xterm with a shell that records everything its
 * terminal delivers into a temporary file, and a FIFO fed with paced sine samples. GtkLoopThread
 * runs the GTK main loop on a thread of its own and marshals closures onto it. Each class starts
 * its child in the constructor, reports success through `ok()`, and in the destructor waits about
 * two seconds for the child to end before killing it.
 */
#include "target_support.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

extern char** environ;

namespace pelka::testing {

namespace {

// The pointers point into the strings of `args`, so the result is usable only while `args` lives
// unchanged; the trailing nullptr ends the list as the exec family requires.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

}  // namespace

// posix_spawnp searches PATH for `v[0]`; a failed spawn, a failed wait and a child ended by a
// signal all come back as -1.
int run_program(const std::vector<std::string>& argv) {
    auto v = argv_of(argv);
    pid_t pid;
    if (posix_spawnp(&pid, v[0], nullptr, nullptr, v.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

GtkLoopThread::GtkLoopThread() {
    // `up` lives on this stack frame; the reference capture is sound only because the constructor
    // waits on `started` until set_value has run, which also guarantees the context is owned
    // before any run_on_ui.
    std::promise<void> up;
    auto started = up.get_future();
    thread_ = std::thread([&up] {
        gtk_init(nullptr, nullptr);
        // The thread owns the default context, so invokes from here run inline.
        g_main_context_acquire(g_main_context_default());
        up.set_value();
        gtk_main();
        g_main_context_release(g_main_context_default());
    });
    started.wait();
}

GtkLoopThread::~GtkLoopThread() {
    // The quit is queued onto the loop thread because gtk_main_quit must run there; join then
    // waits for gtk_main to return.
    run_on_ui([] { gtk_main_quit(); });
    thread_.join();
}

void GtkLoopThread::run_on_ui(std::function<void()> fn) {
    // The callback receives only a pointer, so the closure moves to the heap; the destroy notify
    // deletes it once the source is done, and G_SOURCE_REMOVE makes it run exactly once.
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkLoopThread::run_and_wait(std::function<void()> fn) {
    std::promise<void> done;
    auto f = done.get_future();
    // Capturing by reference is sound because this frame blocks on `f`; called from the loop
    // thread, the invoke runs inline, so it does not deadlock.
    run_on_ui([&] {
        fn();
        done.set_value();
    });
    f.wait();
}

TargetApp::TargetApp(std::chrono::milliseconds ready_timeout) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's ends out of the child; dup2 onto 0 and 1 gives the child its
    // own copies without that flag.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::vector<std::string> args{PELKA_TARGET_APP};
    auto v = argv_of(args);
    if (posix_spawn(&pid_, v[0], &fa, nullptr, v.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's ends so that the reader sees end-of-file once the child exits,
    // and the child sees it once `stdin_fd_` is closed.
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    auto [tx, rx] = make_channel<std::string>();
    lines_ = std::move(rx);
    reader_ = std::thread([fd = out[0], tx = std::move(tx)] {
        std::string buf;
        char chunk[4096];
        ssize_t n;
        // Bytes accumulate until a newline; each complete line is sent without its newline, and a
        // last fragment with no newline at end-of-file is dropped.
        while ((n = read(fd, chunk, sizeof chunk)) > 0) {
            buf.append(chunk, static_cast<size_t>(n));
            size_t nl;
            while ((nl = buf.find('\n')) != std::string::npos) {
                tx.send(buf.substr(0, nl));
                buf.erase(0, nl + 1);
            }
        }
        close(fd);
    });
    // Lines before the READY line are consumed and lost to later wait_line calls.
    if (pid_ > 0) ready_ = wait_line("READY ", ready_timeout).has_value();
}

TargetApp::~TargetApp() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the target ends at the end of its input
    if (pid_ > 0) {
        int status;
        // Up to 200 polls 10 ms apart, about two seconds, before the child is killed.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // Joined only after the child is gone, because the reader ends only at end-of-file on the
    // pipe.
    if (reader_.joinable()) reader_.join();
}

void TargetApp::send(const std::string& line) {
    std::string l = line + "\n";
    (void)!write(stdin_fd_, l.data(), l.size());
}

// The time left is recomputed each round, so lines skipped for a wrong prefix still count against
// `timeout`; nullopt means the deadline passed or the channel disconnected.
std::optional<std::string> TargetApp::wait_line(const std::string& prefix,
                                                std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = lines_.recv_for(left);
        if (!line) {
            if (lines_.disconnected()) return std::nullopt;
            continue;
        }
        // rfind at position 0 is a starts-with test.
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

XtermTarget::XtermTarget(const std::string& shown, std::chrono::milliseconds ready_timeout) {
    char tmpl[] = "/tmp/pelka-xterm.XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure the object stays not ok with an empty
    // `dir_`.
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    file_ = dir_ + "/received";
    // Shows `shown`, makes the terminal raw, then creates the file as cat starts.
    const char* script = "printf '%s' \"$1\"; stty raw -echo; exec cat > \"$0\"";
    // With sh -c, the first argument after the script becomes $0 and the next $1, so the file path
    // is $0 and `shown` is $1.
    const std::vector<std::string> args{"xterm", "-e", "sh", "-c", script, file_, shown};
    std::vector<std::string> vars;
    // Any inherited LC_ALL is dropped and replaced so that xterm always runs in a UTF-8 locale.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) vars.emplace_back(*e);
    }
    vars.emplace_back("LC_ALL=C.UTF-8");
    auto v = argv_of(args);
    auto env = argv_of(vars);
    if (posix_spawnp(&pid_, v[0], nullptr, nullptr, v.data(), env.data()) != 0) {
        pid_ = -1;
        return;
    }
    const auto until = std::chrono::steady_clock::now() + ready_timeout;
    while (!ready_ && std::chrono::steady_clock::now() < until) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        // The file appearing means the shell reached `cat`, so the terminal is already raw.
        ready_ = std::filesystem::exists(file_);
        if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

XtermTarget::~XtermTarget() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string XtermTarget::received() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The file is reread in full on each check, every 20 ms; the text is checked at least once even
// when `limit` is zero.
bool XtermTarget::receives(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (received().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

MicFeed::MicFeed() {
    const char* path = std::getenv("PELKA_TEST_MIC_FIFO");
    // Opening a FIFO for writing blocks until some process opens it for reading; with the variable
    // unset `fd_` stays -1.
    if (path) fd_ = open(path, O_WRONLY | O_CLOEXEC);
}

MicFeed::~MicFeed() {
    if (fd_ >= 0) close(fd_);
}

void MicFeed::tone(double hz, double amplitude, std::chrono::milliseconds length) {
    constexpr int kRate = 16000;
    constexpr int kChunk = kRate / 50;  // 20 ms
    // The sample count is length × rate / 1000; for example 250 ms gives 4000 samples, written as
    // 12 full chunks of 320 plus one of 160.
    const long total = static_cast<long>(length.count()) * kRate / 1000;
    auto start = std::chrono::steady_clock::now();
    std::vector<int16_t> chunk;
    for (long at = 0; at < total; at += kChunk) {
        chunk.clear();
        // The sample index `i` runs across the whole tone, so the phase stays continuous from
        // chunk to chunk; amplitude 1 gives peaks of ±32767.
        for (long i = at; i < at + kChunk && i < total; ++i)
            chunk.push_back(static_cast<int16_t>(
                std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / kRate))));
        (void)!write(fd_, chunk.data(), chunk.size() * sizeof(int16_t));
        // Sleeps until the wall-clock time the written audio covers, for example 20 ms after start
        // once the first chunk is out, so pacing does not drift with write time.
        std::this_thread::sleep_until(start +
                                      std::chrono::milliseconds((at + kChunk) * 1000 / kRate));
    }
}

}  // namespace pelka::testing
