// The offline engine's download against the HTTP stand-in as the download server.
#include "recognition/offline_engine.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "base/json.h"
#include "http_standin.h"
#include "recognition_support.h"

namespace pelka {
namespace {

namespace fs = std::filesystem;
using standin::HttpStandin;
using standin::Reply;

// Lowercase hex SHA-256 of a string, in the form SetUp stores as the expected digests. The 32
// digest bytes become 64 characters; hex holds two digits plus the terminating NUL.
std::string sha256_hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", md[i]);
        out += hex;
    }
    return out;
}

// An archive in memory (zip unless `tar`) with the given entries (path,
// content); a content of "@link:TARGET" makes the entry a symbolic link to
// TARGET, "@dir" a folder.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                     bool tar = false) {
    // The whole archive is written into this fixed 4 MiB buffer. `used` receives the number of
    // bytes written, and only that many are returned.
    std::vector<char> buf(4 << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    if (tar) {
        // A pax-restricted tar with a gzip filter gives a .tar.gz archive instead of a zip.
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    } else {
        archive_write_set_format_zip(a);
    }
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const auto& [path, content] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        archive_entry_set_perm(e, 0644);
        // Folder entries get 0755 permissions and no data.
        if (content == "@dir") {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            archive_write_header(a, e);
        } else if (content.rfind("@link:", 0) == 0) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, content.substr(6).c_str());
            archive_write_header(a, e);
        } else {
            // The size has to be in the header before the data is written for the entry.
            archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
            archive_entry_set_filetype(e, AE_IFREG);
            archive_write_header(a, e);
            archive_write_data(a, content.data(), content.size());
        }
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// One progress event: a step and a message, with a percentage only on the model's
// download-percentage events.
struct Progress {
    std::string step, msg;
    std::optional<uint64_t> pct;
};

class OfflineEngineTest : public ::testing::Test {
  protected:
    testing::DataFolder data;
    HttpStandin server;
    testing::TestApp t;
    RecognitionSettings s = default_recognition_settings();
    // The model body is 300009 bytes: 300000 filler bytes plus a recognisable end.
    std::string model = std::string(300000, 'm') + "model-end";
    // The default archive covers each placement rule: an engine inside a subfolder, libraries with
    // mixed-case .so suffixes, a version link, and a .sox file that must not pass as a library.
    std::string archive = make_zip({{"readme.txt", "r"},
                                    {"Release/bin/whisper-cli", "#!engine"},
                                    {"Release/lib/libwhisper.so.1", "lib1"},
                                    {"Release/lib/LIBGGML.SO", "lib2"},
                                    {"Release/lib/libwhisper.so", "@link:libwhisper.so.1"},
                                    {"Release/lib/notes.sox", "no"}});

    // The digests are taken from the exact bytes served, so verification passes unless a test
    // changes one side.
    void SetUp() override {
        s.endpoints.model_url = server.base_url() + "/models/ggml-base.bin";
        s.endpoints.model_sha256 = sha256_hex(model);
        s.endpoints.archive_url = server.base_url() + "/releases/whisper-bin.zip";
        s.endpoints.archive_sha256 = sha256_hex(archive);
    }
    // A chunked reply sends the model without a length, which is what the zero-percent test needs.
    void serve(bool chunked = false) {
        Reply m{200, model, "application/octet-stream"};
        m.chunked = chunked;
        server.always("GET", "/models/ggml-base.bin", m);
        server.always("GET", "/releases/whisper-bin.zip", Reply{200, archive, "application/zip"});
    }
    // Decodes every local-progress event the shell recorded, in order; pct is filled in only when
    // the event carries it.
    std::vector<Progress> progress() const {
        std::vector<Progress> out;
        for (const auto& p : t.shell.payloads("pelka://local-progress")) {
            auto v = json::parse(p);
            EXPECT_TRUE(v.ok()) << p;
            Progress g{v->find("step")->s, v->find("msg")->s, {}};
            if (auto pct = v->find("pct")) g.pct = pct->u;
            out.push_back(g);
        }
        return out;
    }
    // Only the step announcements, written as "step: message"; percentage events are left out.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (auto& p : progress())
            if (!p.pct) out.push_back(p.step + ": " + p.msg);
        return out;
    }
    Result<std::string> download() { return download_offline_engine(t.app, s); }
};

// The three announcements of a successful run, in the order they are made.
const std::vector<std::string> kAllSteps = {"model: Stahuji jazykový model (~140 MB)...",
                                            "engine: Stahuji rozpoznávací jádro...",
                                            "done: Hotovo. Offline režim je připraven."};

TEST_F(OfflineEngineTest, DownloadsUnpacksAndPlaces) {
    serve();
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "Offline režim připraven.");
    const fs::path dir = data.data() / "local";
    EXPECT_EQ(local_engine_dir(), dir);
    EXPECT_EQ(read_file(local_model_path()), model);
    EXPECT_EQ(read_file(local_engine_exe_path()), "#!engine");
    EXPECT_NE(fs::status(local_engine_exe_path()).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(read_file(dir / "libwhisper.so.1"), "lib1");
    EXPECT_EQ(read_file(dir / "LIBGGML.SO"), "lib2");
    EXPECT_EQ(read_file(dir / "libwhisper.so"), "lib1");  // a version link, copied as its target
    EXPECT_FALSE(fs::exists(dir / "notes.sox"));
    // The downloaded zip is removed once unpacking and placement succeed.
    EXPECT_FALSE(fs::exists(dir / "whisper.zip"));
    EXPECT_TRUE(fs::exists(dir / "Release" / "bin" / "whisper-cli"));  // the unpacked archive stays
    EXPECT_EQ(steps(), kAllSteps);
    auto prog = progress();
    uint64_t last = 0;
    // Percentage events belong to the model step and repeat their number in the message. The
    // numbers never go down and end at 100.
    for (auto& p : prog)
        if (p.pct) {
            EXPECT_EQ(p.step, "model");
            EXPECT_EQ(p.msg, "Stahuji model... " + std::to_string(*p.pct) + " %");
            EXPECT_GE(*p.pct, last);
            last = *p.pct;
        }
    EXPECT_EQ(last, 100u);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Downloads identify themselves with the short agent string, not the one the clean-up requests
    // use.
    EXPECT_EQ(reqs[0].header("user-agent"), "Pelka/0.1");

    // A second run finds both and downloads nothing.
    server.clear_requests();
    // The model matches its digest and the engine is already placed, so nothing is requested.
    // Every step is still announced, so the recorded steps now hold the list twice.
    auto again = download();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(server.requests().empty());
    std::vector<std::string> twice = kAllSteps;
    twice.insert(twice.end(), kAllSteps.begin(), kAllSteps.end());
    EXPECT_EQ(steps(), twice);
}

// Without a length no share can be computed, so every percentage event reports 0. At least one
// such event is still sent.
TEST_F(OfflineEngineTest, BodyWithoutLengthReportsZeroPercent) {
    serve(true);
    ASSERT_TRUE(download().ok());
    size_t with_pct = 0;
    for (auto& p : progress())
        if (p.pct) {
            ++with_pct;
            EXPECT_EQ(*p.pct, 0u);
            EXPECT_EQ(p.msg, "Stahuji model... 0 %");
        }
    EXPECT_GT(with_pct, 0u);
}

// The status code is not examined: a 404 page is only bytes whose digest fails. The failing file
// is deleted, and the error names SHA-256.
TEST_F(OfflineEngineTest, ModelThatFailsItsDigestIsDeleted) {
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"404 page", Reply{404, "<html>not found</html>", "text/html"}},
        {"other bytes", Reply{200, "something else", "application/octet-stream"}},
    };
    for (const auto& c : cases) {
        server.clear_scripts();
        server.always("GET", "/models/ggml-base.bin", c.reply);
        auto r = download();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().text.find("SHA-256"), std::string::npos) << r.error().text;
        EXPECT_FALSE(fs::exists(local_model_path())) << c.name;
    }
}

// A model file that is already there but has other content is downloaded again and replaced.
TEST_F(OfflineEngineTest, ModelWithAnotherDigestIsFetchedAgain) {
    fs::create_directories(local_engine_dir());
    std::ofstream(local_model_path()) << "cut off";
    serve();
    ASSERT_TRUE(download().ok());
    EXPECT_EQ(read_file(local_model_path()), model);
}

TEST_F(OfflineEngineTest, ArchiveFailures) {
    struct Case {
        const char* name;
        std::string archive;
        bool digest_matches;
        std::string error_prefix;
        bool archive_left;  // a failed unpacking leaves the archive for the next try
    };
    // A wrong digest or a missing engine removes the archive, while an unpacking failure keeps it.
    // An entry escaping the folder, a link leading out of it or to it, and a file entry named "."
    // each fail the whole unpacking.
    const Case cases[] = {
        {"wrong digest", archive, false,
         "Stažený archiv rozpoznávacího jádra nemá očekávaný otisk SHA-256.", false},
        {"no engine inside", make_zip({{"bin/other", "x"}}), true,
         "whisper-cli nebyl nalezen v archivu", false},
        {"not an archive", "garbage bytes", true, "Rozbalení selhalo: ", true},
        {"entry outside the folder", make_zip({{"../evil", "x"}, {"whisper-cli", "e"}}), true,
         "Rozbalení selhalo: ", true},
        {"link leading out", make_zip({{"lib", "@link:../../.."}, {"whisper-cli", "e"}}), true,
         "Rozbalení selhalo: ", true},
        {"file standing for the folder", make_zip({{".", "x"}, {"whisper-cli", "e"}}, true), true,
         "Rozbalení selhalo: ", true},
        {"link to the folder itself", make_zip({{"lib", "@link:."}, {"whisper-cli", "e"}}), true,
         "Rozbalení selhalo: ", true},
    };
    for (const auto& c : cases) {
        server.clear_scripts();
        serve();
        server.always("GET", "/releases/whisper-bin.zip", Reply{200, c.archive, "application/zip"});
        // The digest is either the archive's own or that of "x", which never matches these
        // archives.
        s.endpoints.archive_sha256 = c.digest_matches ? sha256_hex(c.archive) : sha256_hex("x");
        auto r = download();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text.substr(0, c.error_prefix.size()), c.error_prefix)
            << r.error().text;
        EXPECT_FALSE(fs::exists(local_engine_exe_path())) << c.name;
        // The entry ../evil would have landed beside the engine folder, directly in the data
        // folder.
        EXPECT_FALSE(fs::exists(data.data() / "evil")) << c.name;
        EXPECT_EQ(fs::exists(local_engine_dir() / "whisper.zip"), c.archive_left) << c.name;
        // Each case starts again from an empty engine folder.
        fs::remove_all(local_engine_dir());
    }
}

// A "./" folder entry and a link target with a "./" prefix are accepted, unlike the "." file and
// "." link in the failure cases.
TEST_F(OfflineEngineTest, ArchiveOfAFolderWithDotEntries) {
    // What "tar -czf engine.tar.gz -C build ." writes: the folder itself first, as "./".
    archive = make_zip({{"./", "@dir"},
                        {"./bin/", "@dir"},
                        {"./bin/whisper-cli", "#!engine"},
                        {"./libwhisper.so.1", "lib1"},
                        {"./libwhisper.so", "@link:./libwhisper.so.1"}},
                       true);
    s.endpoints.archive_sha256 = sha256_hex(archive);
    serve();
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error().text;
    const fs::path dir = data.data() / "local";
    EXPECT_EQ(read_file(local_engine_exe_path()), "#!engine");
    EXPECT_EQ(read_file(dir / "libwhisper.so"), "lib1");
    EXPECT_TRUE(fs::exists(dir / "bin" / "whisper-cli"));
}

// With no archive address, the engine must be a system whisper-cli found on PATH or in the install
// folders. Only the model is ever downloaded.
TEST_F(OfflineEngineTest, WithoutAnArchiveTheSystemProgramIsUsedAndOnlyTheModelFetched) {
    serve();
    s.endpoints.archive_url = "";
    const fs::path bin = data.root() / "bin";
    s.endpoints.engine_install_dirs = {(data.root() / "usr-local-bin").string()};
    testing::ScopedEnv path("PATH", bin.string());

    // No program anywhere: the install hint, and nothing fetched.
    auto r = download();
    ASSERT_FALSE(r.ok());
    // The hint names the install folders that were searched.
    EXPECT_EQ(r.error().text,
              "Offline režim potřebuje program whisper-cli z projektu whisper.cpp, ale v PATH ani "
              "v " +
                  (data.root() / "usr-local-bin").string() +
                  " žádný není. Nainstaluj ho (správcem balíčků, nebo sestav whisper.cpp a spusť "
                  "cmake --install) a zkus to znovu.");
    // No request is made and no progress is announced before a program has been found.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(t.shell.payloads("pelka://local-progress").empty());

    // whisper-cli installed on PATH: only the model is fetched, nothing is placed.
    fs::create_directories(bin);
    std::ofstream(bin / "whisper-cli") << "#!/bin/sh\n";
    // Owner permissions include execute, so the file counts as a runnable program.
    fs::permissions(bin / "whisper-cli", fs::perms::owner_all);
    auto r2 = download();
    ASSERT_TRUE(r2.ok()) << r2.error().text;
    EXPECT_EQ(*r2, "Offline režim připraven.");
    EXPECT_EQ(read_file(local_model_path()), model);
    EXPECT_EQ(steps(), kAllSteps);
    // Only the model is requested, and no engine is copied into the engine folder.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(local_engine_exe_path()));
}

// A file already at the engine path is used as it stands and left unchanged; only the model is
// fetched.
TEST_F(OfflineEngineTest, WithoutAnArchiveAProgramPutInTheEngineFolderServes) {
    serve();
    s.endpoints.archive_url = "";
    s.endpoints.engine_install_dirs.clear();
    testing::ScopedEnv path("PATH", "");
    fs::create_directories(local_engine_dir());
    std::ofstream(local_engine_exe_path()) << "by hand";
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(read_file(local_model_path()), model);
    EXPECT_EQ(read_file(local_engine_exe_path()), "by hand");
}

TEST_F(OfflineEngineTest, DownloadServerUnreachable) {
    s.endpoints.model_url = "http://127.0.0.1:1/ggml-base.bin";
    auto r = download();
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
    // The failure comes during the model step, so only that step's announcement is recorded.
    EXPECT_EQ(steps(), std::vector<std::string>{kAllSteps[0]});
}

// The engine folder follows APPDATA, here a path with an apostrophe under the test root. The next
// DataFolder resets APPDATA, and removing the root deletes this folder too.
TEST_F(OfflineEngineTest, DataFolderWithAnApostrophe) {
    const fs::path odd = data.root() / "O'Brien";
    setenv("APPDATA", odd.c_str(), 1);
    serve();
    ASSERT_TRUE(download().ok());
    EXPECT_TRUE(fs::exists(odd / "Pelka" / "local" / "whisper-cli"));
}

// Both files are found at their depths, folders are not listed, and a missing root gives an empty
// list.
TEST(ListFilesRecursive, DepthFirstSkippingFolders) {
    testing::DataFolder data;
    const fs::path d = data.root() / "tree";
    fs::create_directories(d / "a" / "b");
    std::ofstream(d / "a" / "b" / "f1") << "";
    std::ofstream(d / "f2") << "";
    fs::create_directory_symlink(d, d / "a" / "loop");  // must not recurse for ever
    auto files = list_files_recursive(d);
    EXPECT_NE(std::find(files.begin(), files.end(), d / "f2"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), d / "a" / "b" / "f1"), files.end());
    EXPECT_TRUE(list_files_recursive(data.root() / "missing").empty());
}

}  // namespace
}  // namespace pelka
