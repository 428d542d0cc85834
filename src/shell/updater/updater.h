// The updater: checks the update server for a newer signed package, downloads
// it, verifies its minisign signature, and installs it into the user
// installation the program runs from. Offered only where the build carries a
// public key and the program runs from a user installation.
//
// Updates found by a check are kept per page as numbered objects until the
// page closes them (at most `limits.open_updates_per_page`; the oldest idle
// one goes first). One download or install runs at a time.
//
// Thread safety: every member may be called from any thread; the network and
// file work runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/updater/installation.h"
#include "shell/updater/minisign.h"
#include "shell/updater/release_record.h"
#include "shell/updater/update_limits.h"

namespace pelka::updater {

struct UpdaterConfig {
    std::string endpoint;       // with the "{{…}}" placeholders
    std::string pubkey_base64;  // the build setting; empty: no updater
    std::string current_version;
    std::string arch;                  // build_arch() unless a test says otherwise
    bool allow_loopback_http = false;  // the test hook's loopback server
    Installation installation;
    UpdateLimits limits;
};

// What a check hands the page.
struct UpdateInfo {
    uint64_t rid = 0;
    std::string version;
    std::string current_version;
    std::string date;  // the record's pub_date; empty when it has none
    std::string body;  // the release notes; empty when there are none
};

// Download notices, in order: Started (the announced length, if any), one
// Progress per piece, Finished when the whole package is there.
struct UpdateEvent {
    enum class Kind { Started, Progress, Finished } kind = Kind::Started;
    std::optional<uint64_t> length;  // Started: content length; Progress: chunk length
};
using UpdateEventSink = std::function<void(const UpdateEvent&)>;

class Updater {
  public:
    explicit Updater(UpdaterConfig config);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Whether pages get an updater at all.
    bool offered() const { return offered_; }
    // Why not, when it is not offered (for the log).
    const std::string& not_offered_reason() const { return reason_; }
    // The address a check fetches.
    std::string check_address() const;

    // Nothing when the server has no update (204) or nothing newer; else a new
    // update object of `page`.
    Result<std::optional<UpdateInfo>> check(std::string_view page);
    // Downloads and verifies the package of update `rid`, keeping it for install.
    Result<void> download(std::string_view page, uint64_t rid, const UpdateEventSink& on_event);
    // Installs the package that download kept.
    Result<void> install(std::string_view page, uint64_t rid);
    Result<void> download_and_install(std::string_view page, uint64_t rid,
                                      const UpdateEventSink& on_event);
    // Forgets update `rid` (and a package kept for it).
    Result<void> close(std::string_view page, uint64_t rid);

    struct Entry;

  private:
    Result<std::shared_ptr<Entry>> claim(std::string_view page, uint64_t rid);
    void release(const std::shared_ptr<Entry>& e);
    Result<void> fetch_verified(Entry& e, const UpdateEventSink& on_event);
    Result<void> install_kept(Entry& e);

    UpdaterConfig config_;
    bool offered_ = false;
    std::string reason_;
    PublicKey key_{};
    std::mutex m_;
    uint64_t next_rid_ = 1;
    std::map<uint64_t, std::shared_ptr<Entry>> entries_;
    bool working_ = false;  // a download or install runs
};

}  // namespace pelka::updater
