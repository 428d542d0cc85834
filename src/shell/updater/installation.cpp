#include "shell/updater/installation.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pelka::updater {

namespace fs = std::filesystem;

namespace {

bool has_legal(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "legal" / "LICENSE.txt", ec);
}

// Ours and writable: an installation someone else owns is not ours to replace.
bool owned_and_writable(const fs::path& dir) {
    struct stat st {};
    // lstat does not follow links, so a symlink standing in for the folder fails the directory
    // check. Execute permission is needed as well as write to create entries inside it.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == ::geteuid() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

fs::path find_resource_dir(const fs::path& program_file) {
    const fs::path bin = program_file.parent_path();
    if (bin.empty()) return {};
    const fs::path shared = bin.parent_path() / "share" / "pelka";
    if (has_legal(shared)) return shared;
    if (has_legal(bin)) return bin;
    return {};
}

Installation find_installation(const fs::path& program_file) {
    Installation inst;
    inst.program = program_file;
    inst.resource_dir = find_resource_dir(program_file);
    const fs::path bin = program_file.parent_path();
    const fs::path version_dir = bin.parent_path();
    const fs::path versions = version_dir.parent_path();
    const fs::path root = versions.parent_path();
    std::error_code ec;
    if (bin.filename() == "bin" && versions.filename() == "versions" && !root.empty() &&
        fs::is_symlink(fs::symlink_status(root / "current", ec)) && owned_and_writable(root) &&
        owned_and_writable(versions)) {
        inst.kind = InstallKind::User;
        inst.root = root;
        inst.program = root / "current" / "bin" / program_file.filename();
        return inst;
    }
    if (bin.filename() == "bin" && inst.resource_dir == version_dir / "share" / "pelka") {
        inst.kind = InstallKind::System;
    }
    return inst;
}

}  // namespace pelka::updater
