/*
 * Runs the whisper command-line program as a child process with posix_spawn. Its stdout and stderr
 * go to pipes that are both drained until closed, and then the child is reaped. The environment is
 * copied from this process, with LD_LIBRARY_PATH rebuilt when libraries_beside is set. After a
 * zero exit code, the text file the program wrote beside the WAV is read, deleted and trimmed; any
 * other ending answers an error carrying stderr.
 */
#include "recognition/whisper_cli.h"
#include "base/child_start.h"
#include "base/text.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace pelka {

namespace fs = std::filesystem;

namespace {

// Reads both pipes until each is closed; keeps stderr, discards stdout.
std::string drain(int out_fd, int err_fd) {
    std::string err;
    // Both pipes are polled together, so a child that fills one pipe's buffer never blocks while
    // the other is being waited on. A slot whose fd is set to -1 is ignored by poll.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        // A poll failure other than EINTR ends draining with the stderr gathered so far.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, so the end of file is seen (read returns 0)
            // and the slot closes.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                if (i == 1) err.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return err;
}

}  // namespace

Result<std::string> run_whisper_cli(const fs::path& exe, const fs::path& model,
                                    const std::string& language, const fs::path& wav,
                                    bool libraries_beside) {
    // -of takes the output path without its extension, and the program adds ".txt". For example,
    // /tmp/a.wav gives -of /tmp/a, and the text is read from /tmp/a.txt below.
    fs::path out_base = wav;
    out_base.replace_extension();
    std::vector<std::string> args = {exe.string(), "-m",  model.string(),   "-l",
                                     language,     "-nt", "-otxt",          "-f",
                                     wav.string(), "-of", out_base.string()};
    std::vector<char*> argv;
    // argv points into args' strings, so args must outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A downloaded engine's shared libraries lie beside it.
    std::vector<std::string> env_store;
    const std::string lib_dir = exe.parent_path().string();
    std::string ld = "LD_LIBRARY_PATH=" + lib_dir;
    for (char** e = environ; *e; ++e) {
        // An existing LD_LIBRARY_PATH is left out of the copy and appended after the engine's
        // folder. For example, "LD_LIBRARY_PATH=/usr/lib" becomes "LD_LIBRARY_PATH=<exe
        // folder>:/usr/lib", and an empty value adds no colon.
        if (libraries_beside && std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) {
            if ((*e)[16]) ld += std::string(":") + (*e + 16);
            continue;
        }
        env_store.emplace_back(*e);
    }
    if (libraries_beside) env_store.push_back(ld);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of other children. The dup2 file actions give the child
    // copies at 1 and 2 without that flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return Error(ErrorKind::Io, std::string("spawn whisper: ") + std::strerror(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        return Error(ErrorKind::Io, std::string("spawn whisper: ") + std::strerror(e));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);

    pid_t pid = 0;
    CleanSpawnAttributes attr;
    int rc =
        attr.get() ? posix_spawn(&pid, argv[0], &fa, attr.get(), argv.data(), envp.data()) : EINVAL;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write ends so that drain sees end of file once the child exits;
    // otherwise read would never return 0.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return Error(ErrorKind::Io, std::string("spawn whisper: ") + std::strerror(rc));
    }
    std::string err = drain(out_pipe[0], err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code; it counts as -1.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0)
        return Error("whisper exit code " + std::to_string(code) + ": " + text::to_valid_utf8(err));

    fs::path txt = wav;
    txt.replace_extension(".txt");
    std::string text;
    {
        std::ifstream f(txt, std::ios::binary);
        if (f) text.assign(std::istreambuf_iterator<char>(f), {});
        // A read error other than reaching the end empties the text.
        if (!f.good() && !f.eof()) text.clear();
    }
    std::error_code ec;
    fs::remove(txt, ec);
    // Text that is not valid UTF-8 is answered as an empty text, not as an error.
    if (!text::is_valid_utf8(text)) return std::string();
    return std::string(text::trim(text));
}

}  // namespace pelka
