/*
 * Prepares the offline engine folder: the language model is streamed to disk while it is hashed,
 * and, when no engine is found, the engine archive is fetched into memory, its SHA-256 checked,
 * unpacked, and whisper-cli and shared libraries placed at the folder's top.
 * download_offline_engine fixes the order: create the folder, look for an engine, fetch the model,
 * then fetch the engine only when none was found, emitting a progress event between steps. Digests
 * are compared against the expected hex from the settings, and an empty expected digest never
 * matches.
 */
#include "recognition/offline_engine.h"
#include "base/text.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/json.h"
#include "core/events.h"
#include "core/http.h"
#include "core/paths.h"
#include "recognition/archive_unpack.h"
#include "recognition/engine_search.h"

namespace pelka {

namespace fs = std::filesystem;

// These three only compute paths.
fs::path local_engine_dir() {
    return data_dir() / "local";
}
fs::path local_engine_exe_path() {
    return local_engine_dir() / kEngineExeName;
}
fs::path local_model_path() {
    return local_engine_dir() / kModelFileName;
}

namespace {

// Directory links are followed, but a link loop must not recurse for ever.
constexpr int kMaxListDepth = 32;
// Body caps of the two downloads. The base model is 142 MiB; a larger one
// chosen at build time still fits. The archive is held in memory until its
// digest has been checked.
constexpr uint64_t kModelMaxBytes = uint64_t{1} << 30;
constexpr uint64_t kArchiveMaxBytes = uint64_t{256} << 20;

// Depth first; a folder that cannot be listed is skipped, an error while iterating ends that
// folder's listing, and an entry whose type cannot be read is listed as a file. Depth starts at 0,
// so folders up to 32 levels down are entered.
void list_into(const fs::path& dir, int depth, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code tec;
        if (fs::is_directory(it->path(), tec)) {
            if (depth < kMaxListDepth) list_into(it->path(), depth + 1, out);
        } else {
            out.push_back(it->path());
        }
    }
}

// Wraps an OpenSSL EVP context; hex() finalises it, so it is called once, after every update.
class Sha256 {
  public:
    Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
    }
    void update(std::string_view d) { EVP_DigestUpdate(ctx_.get(), d.data(), d.size()); }
    std::string hex() {
        // n is 32 for SHA-256, giving 64 hex characters; each byte becomes its high then low
        // nibble, so 0x3f gives "3f".
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_.get(), md, &n);
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < n; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// got is already lower-case hex from hex(); only want is lower-cased, so an upper-case expected
// digest still matches.
bool digest_matches(const std::string& got, const std::string& want) {
    return !want.empty() && text::to_lower(want) == got;
}

// The event object always has "msg" and "step"; "pct" is present only when given. A failed emit is
// ignored.
void progress(const AppHandle& app, const char* step, std::string msg,
              std::optional<uint64_t> pct = {}) {
    json::Value v = json::Value::object();
    v.set("msg", json::Value::string(std::move(msg)));
    if (pct) v.set("pct", json::Value::uinteger(*pct));
    v.set("step", json::Value::string(step));
    (void)emit_json(app, "pelka://local-progress", std::move(v));
}

std::string errno_text() {
    return std::strerror(errno);
}

// Every ".so" in the name is tried, so "libx.so.1" matches at its ".so" followed by '.',
// "libwhisper.SO" matches after lower-casing, and "libx.sonic" does not.
bool is_shared_library(const fs::path& p) {
    // "libx.so", "libx.so.1", "libx.so.1.7.6" in any letter case.
    const std::string name = text::to_lower(p.filename().string());
    for (size_t at = name.find(".so"); at != std::string::npos; at = name.find(".so", at + 1)) {
        const size_t after = at + 3;
        if (after == name.size() || name[after] == '.') return true;
    }
    return false;
}

// An existing model whose digest matches is kept; any other file at that path is overwritten by
// the download.
Result<void> fetch_model(const AppHandle& app, const HttpClient& client,
                         const RecognitionSettings& s) {
    const fs::path model = local_model_path();
    std::error_code ec;
    if (fs::exists(model, ec) && digest_matches(file_sha256(model), s.endpoints.model_sha256))
        return ok();

    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, fclose);
    std::string write_error;
    bool opened = false;
    uint64_t received = 0;
    Sha256 sha;
    HttpRequest req;
    req.url = s.endpoints.model_url;
    req.timeout = s.timings.download_timeout;
    req.max_body = kModelMaxBytes;
    // The callback answers false to stop the download.
    auto resp = client.download(req, [&](std::string_view chunk, uint64_t total) {
        // The file is created once the server answers, as a transport failure
        // before that leaves any earlier file alone.
        if (!opened) {
            opened = true;
            file.reset(std::fopen(model.c_str(), "wb"));
            if (!file) {
                write_error = errno_text();
                return false;
            }
        }
        if (!chunk.empty() &&
            std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            write_error = errno_text();
            return false;
        }
        sha.update(chunk);
        received += chunk.size();
        // With an unknown length (total 0) the page shows 0; 71 MiB of 142 MiB gives 50.
        const uint64_t pct = total == 0 ? 0 : received * 100 / total;
        progress(app, "model", "Stahuji model... " + std::to_string(pct) + " %", pct);
        return true;
    });
    // A write failure is reported in preference to whatever the download answered.
    if (!write_error.empty()) return Error(ErrorKind::Io, write_error);
    if (!resp.ok()) return resp.take_error();
    if (!opened) {
        // An empty body: the file is still created (and then fails the digest).
        file.reset(std::fopen(model.c_str(), "wb"));
        if (!file) return Error(ErrorKind::Io, errno_text());
    }
    // release() hands the FILE to fclose so the unique_ptr does not close it a second time.
    if (std::fclose(file.release()) != 0) return Error(ErrorKind::Io, errno_text());
    // A mismatching file is deleted, so no unchecked model is left at the model path.
    if (!digest_matches(sha.hex(), s.endpoints.model_sha256)) {
        fs::remove(model, ec);
        return Error("Stažený jazykový model nemá očekávaný otisk SHA-256; soubor byl smazán.");
    }
    return ok();
}

// Unlike the model, the archive is fetched whole with send, so its digest is checked before any
// byte reaches the disk.
Result<void> fetch_engine(const HttpClient& client, const RecognitionSettings& s) {
    const fs::path dir = local_engine_dir();
    const fs::path exe = local_engine_exe_path();
    std::error_code ec;

    HttpRequest req;
    req.url = s.endpoints.archive_url;
    req.timeout = s.timings.download_timeout;
    // A public file: it may be served from another https address.
    req.max_body = kArchiveMaxBytes;
    req.redirects = Redirects::HttpsOnly;
    auto resp = client.send(req);
    if (!resp.ok()) return resp.take_error();
    Sha256 sha;
    sha.update(resp->body);
    if (!digest_matches(sha.hex(), s.endpoints.archive_sha256))
        return Error("Stažený archiv rozpoznávacího jádra nemá očekávaný otisk SHA-256.");
    // The archive is written into the engine folder and unpacked there; it is removed only after
    // unpacking succeeds.
    const fs::path archive = dir / kArchiveFileName;
    {
        std::ofstream f(archive, std::ios::binary | std::ios::trunc);
        if (!f) return Error(ErrorKind::Io, errno_text());
        f.write(resp->body.data(), static_cast<std::streamsize>(resp->body.size()));
        f.close();
        if (!f) return Error(ErrorKind::Io, errno_text());
    }

    auto unpacked = unpack_archive(archive, dir);
    if (!unpacked.ok()) return Error("Rozbalení selhalo: " + unpacked.error().text);
    fs::remove(archive, ec);

    // When the archive did not put whisper-cli at the top, the first one listed anywhere below is
    // copied up, and every shared library is copied beside it, skipping files already at the top.
    // Copy errors are ignored; only the final exists check decides.
    if (!fs::exists(exe, ec)) {
        for (const auto& p : list_files_recursive(dir)) {
            if (p.filename() == kEngineExeName) {
                fs::copy_file(p, exe, fs::copy_options::overwrite_existing, ec);
                break;
            }
        }
        for (const auto& p : list_files_recursive(dir)) {
            if (!is_shared_library(p)) continue;
            const fs::path to = dir / p.filename();
            if (fs::equivalent(p, to, ec)) continue;
            fs::copy_file(p, to, fs::copy_options::overwrite_existing, ec);
        }
        if (!fs::exists(exe, ec)) return Error("whisper-cli nebyl nalezen v archivu");
    }
    // Whatever the archive said, the engine must be runnable by its owner.
    fs::permissions(exe, fs::perms::owner_exec | fs::perms::owner_read, fs::perm_options::add, ec);
    return ok();
}

// The install hint, naming the install folders from the settings.
std::string no_engine_text(const RecognitionSettings& s) {
    return "Offline režim potřebuje program whisper-cli z projektu whisper.cpp, ale v PATH ani v " +
           install_dirs_text(s) +
           " žádný není. Nainstaluj ho (správcem balíčků, nebo sestav whisper.cpp a spusť "
           "cmake --install) a zkus to znovu.";
}

}  // namespace

std::vector<fs::path> list_files_recursive(const fs::path& dir) {
    std::vector<fs::path> out;
    list_into(dir, 0, out);
    return out;
}

// Reads 64 KiB at a time; gcount counts the last partial read, end of file ends the loop, and a
// read error answers empty.
std::string file_sha256(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    Sha256 sha;
    std::vector<char> buf(1 << 16);
    while (f) {
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        sha.update(std::string_view(buf.data(), static_cast<size_t>(f.gcount())));
    }
    if (f.bad()) return {};
    return sha.hex();
}

Result<std::string> download_offline_engine(const AppHandle& app, const RecognitionSettings& s) {
    const fs::path dir = local_engine_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error(ErrorKind::Io, ec.message());
    // Without an archive address the engine is the system's whisper-cli. With
    // neither, nothing is downloaded at all (the model alone would be 140 MB of no use).
    const std::optional<OfflineEngine> engine = find_offline_engine(s);
    if (!engine && s.endpoints.archive_url.empty()) return Error(no_engine_text(s));
    progress(app, "model", "Stahuji jazykový model (~140 MB)...");

    HttpClient client;
    client.user_agent = kDownloadUserAgent;
    client.timeout = s.timings.download_timeout;

    if (auto m = fetch_model(app, client, s); !m.ok()) return m.take_error();
    progress(app, "engine", "Stahuji rozpoznávací jádro...");
    if (!engine)
        if (auto e = fetch_engine(client, s); !e.ok()) return e.take_error();
    progress(app, "done", "Hotovo. Offline režim je připraven.");
    return std::string("Offline režim připraven.");
}

// Uses the current process-wide settings.
Result<std::string> local_download(const AppHandle& app) {
    return download_offline_engine(app);
}

}  // namespace pelka
