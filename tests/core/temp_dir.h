// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelka::testing {

// Owns one folder made by mkdtemp in the system temporary directory, and deletes it with
// everything inside when the object goes out of scope.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelka-test.XXXXXX").string();
        // mkdtemp swaps the trailing XXXXXX of the buffer in place for unique characters and makes
        // the folder readable only by its owner, so each TempDir gets its own folder.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights are added back to the folder before deletion, so a test that took them away
        // can still have it removed; the error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Reads in binary mode, so the bytes come back exactly, with no newline translation.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    // Missing parent folders are made first, so a test can write straight into a new subfolder;
    // trunc replaces any older content.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into old_ before setenv runs, because setenv may invalidate the
        // pointer getenv returned; had_ tells an unset variable apart from one set to an empty
        // string.
        if (const char* old = ::getenv(name)) old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the value seen at construction, or removes the variable if it was unset then.
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

  private:
    std::string name_, old_;
    bool had_ = false;
};

}  // namespace pelka::testing
