// Shared helpers of the core record tests: fresh temporary folders, and the log
// file of the test process (APPDATA points into a temporary folder for the
// whole run, so the program's log lands there).
#pragma once

#include <filesystem>
#include <string>

namespace pelka::testing_env {

std::filesystem::path fresh_dir();
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);
std::string log_text();

}  // namespace pelka::testing_env
