/*
 * Runs the whole update cycle for one user installation. The constructor decides once whether
 * updating is offered and keeps the public key. check fetches the release record and registers a
 * numbered Entry for the page; download, install or download_and_install then claim that entry, do
 * the network or disk work and release it. One mutex guards the entry map, the id counter and the
 * working flag, while the network and file work runs outside it on the caller's thread. Only one
 * claimed entry works at a time, and a package is kept for install only after its signature
 * verifies.
 */
#include "shell/updater/updater.h"

#include "core/http.h"
#include "core/log.h"
#include "recognition/archive_unpack.h"
#include "shell/updater/installer.h"
#include "shell/updater/package_download.h"
#include "shell/updater/semver.h"
#include "shell/updater/update_address.h"

namespace pelka::updater {

namespace {

// Target name filled into the check address together with the architecture and the running
// version.
constexpr std::string_view kTarget = "linux";
// Name of the downloaded file inside the staging directory; install unpacks it into a "tree"
// directory beside it.
constexpr const char* kPackageFile = "package.tar.gz";

}  // namespace

// A downloaded, verified package kept for install.
struct Kept {
    // Staging directory under the installation root that holds the downloaded file and, at install
    // time, the unpacked tree.
    StagingDir staging;
    DownloadedPackage package;
};

// One update that a check handed to a page. rid keys it in entries_, and page limits every later
// call to the page that checked. busy marks it claimed, so close and eviction leave it alone. kept
// holds the verified package between download and install.
struct Updater::Entry {
    uint64_t rid = 0;
    std::string page;
    Release release;
    bool busy = false;
    std::unique_ptr<Kept> kept;
};

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
    // An empty arch means the build's own architecture, so tests may set another.
    if (config_.arch.empty()) config_.arch = std::string(build_arch());
    // The four conditions are checked in this order and the first failure becomes reason_. key_
    // and offered_ are set only when all pass, so later methods can rely on a readable key and a
    // parseable running version.
    if (config_.pubkey_base64.empty()) {
        reason_ = "the build carries no update key";
    } else if (auto key = read_public_key_base64(config_.pubkey_base64); !key) {
        reason_ = "the build's update key cannot be read: " + key.error().text;
    } else if (!parse_semver(config_.current_version)) {
        reason_ = "the running version is not a semantic version";
    } else if (config_.installation.kind != InstallKind::User) {
        reason_ = "the program does not run from a user installation";
    } else {
        key_ = *key;
        offered_ = true;
        // Left by an install that ended with the process; nobody else installs now.
        if (auto lock = InstallLock::acquire(config_.installation.root)) {
            remove_stale_staging(config_.installation.root);
        }
    }
}

Updater::~Updater() = default;

std::string Updater::check_address() const {
    return fill_endpoint(config_.endpoint, kTarget, config_.arch, config_.current_version);
}

Result<std::optional<UpdateInfo>> Updater::check(std::string_view page) {
    if (!offered_) return Error("the updater is not available: " + reason_);
    const std::string url = check_address();
    // The address is vetted before any connection; allow_loopback_http lets tests use a local
    // plain-HTTP server.
    if (auto r = check_fetch_address(url, config_.allow_loopback_http); !r) return r.take_error();
    auto client = http_client();
    if (!client) return client.take_error();
    // The reply is read with a byte cap and both timeouts from the limits, so a large or slow
    // reply ends in an error instead of holding the caller.
    auto reply = fetch_small(*client, url, config_.limits.record_bytes,
                             config_.limits.check_timeout, config_.limits.connect_timeout);
    if (!reply) return reply.take_error();
    // 204 means the server has no update. That is success with no value, unlike the error for any
    // other status outside 2xx.
    if (reply->status == 204) return std::optional<UpdateInfo>();
    if (reply->status < 200 || reply->status >= 300) {
        return Error(ErrorKind::Status,
                     "the update server answered HTTP " + std::to_string(reply->status));
    }
    // The record is read for this architecture's platform key.
    auto release = read_release(reply->body, platform_key(config_.arch));
    if (!release) return release.take_error();
    // Dereferenced without a check: the constructor offers the updater only when this version
    // parses, and the method returned above when it is not offered.
    auto running = parse_semver(config_.current_version);
    // A release counts only when is_offered accepts it against the running version; otherwise the
    // check reports nothing new.
    if (!is_offered(release->version, *running)) return std::optional<UpdateInfo>();
    // The package address is vetted now, so a check never hands out an update whose download
    // address would be refused.
    if (auto r = check_fetch_address(release->url, config_.allow_loopback_http); !r)
        return r.take_error();

    UpdateInfo info;
    info.version = release->version.text();
    info.current_version = config_.current_version;
    info.date = release->pub_date;
    info.body = release->notes;
    auto entry = std::make_shared<Entry>();
    entry->page = std::string(page);
    entry->release = std::move(*release);

    // The lock is taken only here, so the network work above does not block other pages' calls.
    std::lock_guard lk(m_);
    // A page that never closes its updates keeps only the newest few.
    size_t held = 0;
    // Counts the entries this page already holds.
    for (const auto& [rid, e] : entries_) held += e->page == page;
    // entries_ is ordered by rid and rids only grow, so walking from the beginning drops this
    // page's oldest idle entries first until there is room. For example, with a limit of 3 and
    // idle rids 4, 7 and 9, rid 4 is erased and held becomes 2.
    for (auto it = entries_.begin();
         held >= config_.limits.open_updates_per_page && it != entries_.end();) {
        if (it->second->page == page && !it->second->busy) {
            it = entries_.erase(it);
            --held;
        } else {
            ++it;
        }
    }
    // Reached when the entries still counted are busy ones, which eviction never drops.
    if (held >= config_.limits.open_updates_per_page)
        return Error("too many updates are open in this page");
    // Ids start at 1 and are never reused, so a closed or evicted rid stays unknown.
    entry->rid = next_rid_++;
    info.rid = entry->rid;
    entries_.emplace(entry->rid, std::move(entry));
    return std::optional<UpdateInfo>(std::move(info));
}

// Finds rid for this page and, under the mutex, marks the entry busy and the updater working.
// Every successful claim must be paired with release, as the three public work methods do, or no
// later download or install can start.
Result<std::shared_ptr<Updater::Entry>> Updater::claim(std::string_view page, uint64_t rid) {
    if (!offered_) return Error("the updater is not available: " + reason_);
    std::lock_guard lk(m_);
    auto it = entries_.find(rid);
    // A rid belonging to another page is answered exactly like an unknown one.
    if (it == entries_.end() || it->second->page != page)
        return Error("no update " + std::to_string(rid) + " is open in this page");
    if (working_) return Error("another update is being installed");
    working_ = true;
    it->second->busy = true;
    return it->second;
}

// Clears both flags set by claim. The callers run it whether or not the work succeeded.
void Updater::release(const std::shared_ptr<Entry>& e) {
    std::lock_guard lk(m_);
    working_ = false;
    e->busy = false;
}

// Downloads the release into a fresh staging directory and verifies its signature, storing the
// result in e.kept only when every step succeeds. Any earlier package is dropped first, so a
// failed attempt leaves nothing to install.
Result<void> Updater::fetch_verified(Entry& e, const UpdateEventSink& on_event) {
    e.kept.reset();
    const auto& root = config_.installation.root;
    // The install lock is held for the whole download and verification.
    auto lock = InstallLock::acquire(root);
    if (!lock) return lock.take_error();
    // The signature text is parsed before any network use, so a malformed record fails without
    // downloading.
    auto sig = read_signature_base64(e.release.signature);
    if (!sig) return Error("the update's signature cannot be read: " + sig.error().text);
    if (auto r = check_fetch_address(e.release.url, config_.allow_loopback_http); !r)
        return r.take_error();
    auto staging = StagingDir::create(root);
    if (!staging) return staging.take_error();
    auto client = http_client();
    if (!client) return client.take_error();

    DownloadProgress progress;
    // These callbacks capture on_event by reference and are used only during download_package
    // below. Each does nothing when the caller gave no sink.
    progress.started = [&](std::optional<uint64_t> length) {
        if (on_event) on_event({UpdateEvent::Kind::Started, length});
    };
    progress.chunk = [&](uint64_t n) {
        if (on_event) on_event({UpdateEvent::Kind::Progress, n});
    };
    auto pkg = download_package(*client, e.release.url, staging->path() / kPackageFile,
                                config_.limits, progress);
    if (!pkg) return pkg.take_error();
    if (on_event) on_event({UpdateEvent::Kind::Finished, std::nullopt});

    // Expected package file name for this version and architecture, passed to signature
    // verification.
    const std::string file_name = package_file_name(e.release.version.text(), config_.arch);
    std::optional<MappedFile> whole;
    // Only the legacy algorithm needs the whole file, so only then is it mapped. Otherwise the
    // digest computed during download is verified and empty bytes are passed.
    if (sig->algorithm == SigAlgorithm::Legacy) {
        auto mapped = MappedFile::map(pkg->file.get(), pkg->size);
        if (!mapped) return mapped.take_error();
        whole.emplace(std::move(*mapped));
    }
    if (auto v = verify_signature(key_, *sig, pkg->digest, whole ? whole->bytes() : "", file_name);
        !v) {
        return v.take_error();
    }
    // The staging directory moves into kept together with the package, so the file stays available
    // until install.
    e.kept = std::make_unique<Kept>(Kept{std::move(*staging), std::move(*pkg)});
    return ok();
}

// Unpacks the kept package into a tree inside its staging directory, checks the tree, switches the
// installation to the new version, prunes old versions and logs the change.
Result<void> Updater::install_kept(Entry& e) {
    // After any install attempt, successful or not, this error comes back until download runs
    // again.
    if (!e.kept) return Error("the update has not been downloaded");
    std::unique_ptr<Kept> kept = std::move(e.kept);  // used once, whatever happens
    const auto& root = config_.installation.root;
    auto lock = InstallLock::acquire(root);
    if (!lock) return lock.take_error();
    const auto tree = kept->staging.path() / "tree";
    UnpackLimits limits;
    // Unpacking is capped in total bytes and entry count, and special files are refused.
    limits.max_bytes = config_.limits.unpacked_bytes;
    limits.max_entries = config_.limits.unpacked_entries;
    limits.refuse_special_files = true;
    std::error_code ec;
    std::filesystem::create_directory(tree, ec);
    if (ec) return Error(ErrorKind::Io, tree.string() + ": " + ec.message());
    if (auto r = unpack_archive_fd(kept->package.file.get(), tree, limits); !r)
        return Error(ErrorKind::Io, "the update package cannot be unpacked: " + r.error().text);
    if (auto r = check_unpacked_tree(tree); !r) return r.take_error();
    // Read before the switch, so the log and pruning can name the version that was running.
    const std::string previous = current_version(root);
    const std::string name = e.release.version.text();
    if (auto r = switch_version(root, tree, name, kept->staging.path()); !r) return r.take_error();
    // The outcome of pruning is not checked, so the install counts as done once switch_version
    // succeeded.
    prune_versions(root, versions_to_prune(previous, name, installed_versions(root)));
    append_log("updater: installed " + name + " (previous " + previous + ")");
    return ok();
}

Result<void> Updater::download(std::string_view page, uint64_t rid,
                               const UpdateEventSink& on_event) {
    auto e = claim(page, rid);
    if (!e) return e.take_error();
    // release runs whatever fetch_verified returned, so a failure never leaves the updater marked
    // working.
    auto r = fetch_verified(**e, on_event);
    release(*e);
    return r;
}

Result<void> Updater::install(std::string_view page, uint64_t rid) {
    auto e = claim(page, rid);
    if (!e) return e.take_error();
    auto r = install_kept(**e);
    release(*e);
    return r;
}

Result<void> Updater::download_and_install(std::string_view page, uint64_t rid,
                                           const UpdateEventSink& on_event) {
    auto e = claim(page, rid);
    if (!e) return e.take_error();
    auto r = fetch_verified(**e, on_event);
    // Installs only after a successful download, under the same claim, so no other download or
    // install can start in between.
    if (r) r = install_kept(**e);
    (*e)->kept.reset();
    release(*e);
    return r;
}

// Needs neither the offered check nor a claim. It refuses a busy entry so that running work keeps
// its entry; erasing an idle one also drops any package kept for it.
Result<void> Updater::close(std::string_view page, uint64_t rid) {
    std::lock_guard lk(m_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second->page != page)
        return Error("no update " + std::to_string(rid) + " is open in this page");
    if (it->second->busy) return Error("the update is being installed");
    entries_.erase(it);
    return ok();
}

}  // namespace pelka::updater
