// Where the running program is installed, and what follows from that: the path
// that starts it again, the folder of its legal documents, and whether it may
// update itself.
//
// A user installation (made by scripts/install-user or by the updater) is
//   ROOT/versions/<version>/bin/pelka   one folder per installed version
//   ROOT/current -> versions/<version>  the version that runs, switched by rename
// and ROOT/current/bin/pelka is its stable path. The Debian package (/usr) and
// a build tree never update themselves.
#pragma once

#include <filesystem>

namespace pelka::updater {

enum class InstallKind { BuildTree, System, User };

struct Installation {
    InstallKind kind = InstallKind::BuildTree;
    // What starts the program again (relaunch, start at login, desktop entry).
    std::filesystem::path program;
    // The folder that holds legal/; empty when none was found.
    std::filesystem::path resource_dir;
    // A user installation's ROOT; empty otherwise.
    std::filesystem::path root;
};

// The program file's folder's "../share/pelka" when it holds legal/, else the
// program file's own folder when it does, else empty.
std::filesystem::path find_resource_dir(const std::filesystem::path& program_file);

// `program_file` is the running program's real path (links resolved). A user
// installation also needs ROOT to be ours and writable; anything else under
// a prefix with share/pelka is a system installation.
Installation find_installation(const std::filesystem::path& program_file);

}  // namespace pelka::updater
