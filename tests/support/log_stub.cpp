// Stand-in for the program's log while src/core/log.cpp is not in this tree:
// appends "[secs] message\n" to $APPDATA/Pelka/pelka-log.txt like the real one.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pelka {

void append_log(std::string_view message) {
    const char* appdata = std::getenv("APPDATA");
    std::filesystem::path dir =
        std::filesystem::path(appdata && *appdata ? appdata : ".") / "Pelka";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::ofstream(dir / "pelka-log.txt", std::ios::app) << "[" << secs << "] " << message << "\n";
}

}  // namespace pelka
