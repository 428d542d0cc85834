// A stand-in for the offline engine's command-line program: checks that it was
// started the way the program starts whisper-cli, then behaves as the test asks
// through FAKE_WHISPER_MODE:
//   ok (default)  writes FAKE_WHISPER_TEXT (or " ahoj světe \n") to OUT.txt, exit 0
//   fail          "error: failed to open model" on stderr, exit 3
//   notxt         exit 0 without writing OUT.txt
//   noisy         floods stdout and stderr (256 KiB each), then as ok
//   badutf8       writes bytes that are not UTF-8 to OUT.txt, exit 0
//   linger        writes its process id to FAKE_WHISPER_PID_FILE, then waits up
//                 to 30 s for a signal to end it; exit 0 if none did
// Wrong arguments, a stdin that is not empty, or LD_LIBRARY_PATH not starting with
// the program's own folder: a message on stderr and exit 64. With
// FAKE_WHISPER_SYSTEM=1 it stands in for a system program instead, whose
// environment is left as it is: LD_LIBRARY_PATH must then not name its folder.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int bad(const std::string& why) {
    std::fprintf(stderr, "fake whisper-cli: %s\n", why.c_str());
    return 64;
}

std::string env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv, argv + argc);
    if (const std::string log = env("FAKE_WHISPER_ARGS_FILE"); !log.empty()) {
        std::ofstream f(log);
        for (size_t i = 1; i < a.size(); ++i) f << a[i] << "\n";
    }
    if (a.size() != 11 || a[1] != "-m" || a[3] != "-l" || a[5] != "-nt" || a[6] != "-otxt" ||
        a[7] != "-f" || a[9] != "-of")
        return bad("bad arguments");
    const std::string& wav = a[8];
    const std::string& out = a[10];
    const auto dot = wav.rfind('.');
    if (dot == std::string::npos || wav.substr(0, dot) != out)
        return bad("-of is not the WAV path without its extension");

    pollfd p{0, POLLIN, 0};
    char c;
    if (poll(&p, 1, 0) == 1 && read(0, &c, 1) != 0) return bad("stdin is not empty");
    const std::string ld = env("LD_LIBRARY_PATH");
    const bool beside = ld.rfind(folder_of(a[0]), 0) == 0;
    if (beside != (env("FAKE_WHISPER_SYSTEM") != "1")) return bad("LD_LIBRARY_PATH is " + ld);

    const std::string mode = env("FAKE_WHISPER_MODE", "ok");
    if (mode == "fail") {
        std::fprintf(stderr, "error: failed to open model");
        return 3;
    }
    if (mode == "notxt") return 0;
    if (mode == "linger") {
        {
            std::ofstream pid(env("FAKE_WHISPER_PID_FILE"));
            pid << getpid() << "\n";
        }
        for (int i = 0; i < 300; ++i) usleep(100 * 1000);
        return 0;
    }
    if (mode == "noisy") {
        std::string chunk(4096, 'x');
        for (int i = 0; i < 64; ++i) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
            std::fwrite(chunk.data(), 1, chunk.size(), stderr);
        }
        std::fflush(stdout);
    }
    std::ofstream f(out + ".txt", std::ios::binary);
    if (mode == "badutf8")
        f << "\xff\xfe ok";
    else
        f << env("FAKE_WHISPER_TEXT", " ahoj světe \n");
    return 0;
}
