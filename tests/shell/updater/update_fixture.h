// Throw-away minisign keys and signatures made by Debian's `minisign` at test
// time (no secret key is ever committed), and update packages laid out as
// scripts/make-update-package makes them.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelka::testing {

namespace upd_fs = std::filesystem;

inline std::string slurp(const upd_fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const upd_fs::path& p, const std::string& bytes) {
    upd_fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string quoted(const upd_fs::path& p) {
    return "'" + p.string() + "'";  // our own temporary paths: no quotes inside
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A temporary folder, removed with its contents.
class TempDir {
  public:
    TempDir() {
        std::string t = (upd_fs::temp_directory_path() / "pelka-upd.XXXXXX").string();
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) upd_fs::remove_all(path_, ec);
    }
    const upd_fs::path& path() const { return path_; }

  private:
    upd_fs::path path_;
};

// A minisign key pair in `dir`: key.pub and key.key (no password).
struct MinisignKey {
    upd_fs::path pub, sec;
    std::string pub_text() const { return slurp(pub); }
    std::string pub_base64() const { return base64(slurp(pub)); }
};

inline MinisignKey make_key(const upd_fs::path& dir, const std::string& name = "key") {
    MinisignKey k{dir / (name + ".pub"), dir / (name + ".key")};
    std::string cmd =
        "minisign -G -W -f -p " + quoted(k.pub) + " -s " + quoted(k.sec) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "needs Debian's minisign";
    return k;
}

// Signs `file` into `file`.minisig ("ED", or "Ed" when `legacy`) and answers
// the signature file's text. `comment` replaces the trusted comment when set.
inline std::string sign(const MinisignKey& k, const upd_fs::path& file, bool legacy = false,
                        const std::string& comment = "") {
    upd_fs::path sig = file;
    sig += ".minisig";
    std::error_code ec;
    upd_fs::remove(sig, ec);
    std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(k.sec) +
                      " -m " + quoted(file) + " -x " + quoted(sig);
    if (!comment.empty()) cmd += " -t '" + comment + "'";
    cmd += " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return slurp(sig);
}

// An installed tree of `version` (bin/pelka says its version), packed and
// signed as scripts/make-update-package does, into `out`. Answers the
// package's path; the signature is beside it (.minisig).
inline upd_fs::path make_update_package(const upd_fs::path& work, const MinisignKey& key,
                                        const std::string& version, const std::string& arch,
                                        bool legacy = false) {
    upd_fs::path tree = work / ("tree-" + version);
    spit(tree / "bin" / "pelka", "#!/bin/sh\necho pelka " + version + "\n");
    upd_fs::permissions(tree / "bin" / "pelka", upd_fs::perms(0755));
    spit(tree / "share" / "pelka" / "legal" / "LICENSE.txt", "licence " + version + "\n");
    upd_fs::path out = work / "out";
    std::string cmd = std::string(PELKA_SOURCE_DIR) + "/scripts/make-update-package " +
                      (legacy ? "--legacy " : "") + quoted(tree) + " " + version + " " + arch +
                      " " + quoted(key.sec) + " " + quoted(out) + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out / ("pelka-" + version + "-linux-" + arch + ".tar.gz");
}

// A file of a hand-made archive; a sparse one declares `sparse_size` bytes and
// holds `data` at its start, the rest a hole.
struct TarFile {
    std::string name;
    std::string data;
    unsigned mode = 0644;
    int64_t sparse_size = -1;  // -1: a plain file of `data`
};

// Writes `files` as a gzip-compressed tar archive (pax, which has sparse files)
// to `out`, made the way no packer on disk would: a sparse file of 64 GiB costs
// nothing here.
inline void write_tar_gz(const upd_fs::path& out, const std::vector<TarFile>& files) {
    upd_fs::create_directories(out.parent_path());
    archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    archive_write_add_filter_gzip(a);
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& f : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, f.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, f.mode);
        if (f.sparse_size >= 0) {
            archive_entry_set_size(e, f.sparse_size);
            archive_entry_sparse_add_entry(e, 0, static_cast<la_int64_t>(f.data.size()));
        } else {
            archive_entry_set_size(e, static_cast<la_int64_t>(f.data.size()));
        }
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        EXPECT_EQ(archive_write_data(a, f.data.data(), f.data.size()),
                  static_cast<la_ssize_t>(f.data.size()));
        archive_entry_free(e);
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// A user installation of `version` under `root` (versions/<v>, current).
inline void make_user_installation(const upd_fs::path& root, const std::string& version) {
    upd_fs::path v = root / "versions" / version;
    spit(v / "bin" / "pelka", "#!/bin/sh\necho pelka " + version + "\n");
    upd_fs::permissions(v / "bin" / "pelka", upd_fs::perms(0755));
    spit(v / "share" / "pelka" / "legal" / "LICENSE.txt", "licence\n");
    upd_fs::create_symlink("versions/" + version, root / "current");
}

}  // namespace pelka::testing
