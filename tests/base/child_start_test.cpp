// The program relaunching itself starts as clean as any child: no signal left
// ignored, none held back.
#include "base/child_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace pelka {
namespace {

// The SigBlk and SigIgn lines of a program that replaced itself with
// exec_clean after `prepare` ran.
std::string signal_state_after_exec(void (*prepare)()) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        prepare();
        ::dup2(out[1], 1);
        char grep[] = "grep", pattern[] = "^Sig\\(Blk\\|Ign\\)", status[] = "/proc/self/status";
        char* argv[] = {grep, pattern, status, nullptr};
        exec_clean("/bin/grep", argv);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST(ExecClean, NoSignalStaysIgnoredOrBlocked) {
    auto ignore_and_block = [] {
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &held, nullptr);
    };
    EXPECT_EQ(signal_state_after_exec(ignore_and_block),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
}  // namespace pelka
