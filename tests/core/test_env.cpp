/*
 * Backs the shared test helpers with one temporary root folder, made on the first call to root(),
 * which also points APPDATA at an appdata folder inside it so the program's log lands there.
 * fresh_dir hands out numbered subfolders d1, d2 and so on under that root, and log_text reads the
 * log back from its fixed place under appdata.
 */
#include "test_env.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelka::testing_env {
namespace {

std::filesystem::path make_temp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelka-test-XXXXXX").string();
    // A failed mkdtemp throws, so no test runs on a root that was never made.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Removed when the test process ends.
struct TempRoot {
    std::filesystem::path path;
    TempRoot() : path(make_temp()) { setenv("APPDATA", (path / "appdata").c_str(), 1); }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& root() {
    // Built once on first use and destroyed at process exit, when its destructor removes the whole
    // root.
    static const TempRoot r;
    return r.path;
}

// Before any test runs, so the log never goes anywhere else.
const bool kRootReady = !root().empty();

}  // namespace

std::filesystem::path fresh_dir() {
    static int n = 0;
    // The counter goes up on every call, so each call gets a folder no earlier call returned.
    auto p = root() / ("d" + std::to_string(++n));
    std::filesystem::create_directories(p);
    return p;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string log_text() {
    (void)kRootReady;
    return read_file(root() / "appdata" / "Pelka" / "pelka-log.txt");
}

}  // namespace pelka::testing_env
