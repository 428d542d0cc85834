// A name server stand-in for tests: answers DNS questions over UDP on port 53 of
// a loopback address of its own (127.x.y.z, so it can run beside another one),
// records every question, and knows exactly one name, which it resolves to
// 127.0.0.1. Every other name does not exist. A test points the resolver of a
// private mount namespace at it (see use_only_this_resolver) to learn whether the
// program looked a name up at all.
//
// Thread safety: all members may be called from any thread while it runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace pelka::standin {

struct DnsQuestion {
    std::string name;  // lower case, without the final dot
    int type = 0;      // 1 A, 28 AAAA, ...
};

class DnsStandin {
  public:
    // `known_name`: the one name it answers (with 127.0.0.1).
    explicit DnsStandin(std::string known_name);
    ~DnsStandin();
    DnsStandin(const DnsStandin&) = delete;
    DnsStandin& operator=(const DnsStandin&) = delete;

    bool ok() const;              // listening
    std::string address() const;  // "127.x.y.z"
    std::vector<DnsQuestion> questions() const;
    // The questions about `name` (any type).
    size_t asked_about(const std::string& name) const;
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Puts the calling thread into a mount namespace of its own in which
// /etc/resolv.conf names only `server` and /etc/nsswitch.conf looks names up in
// /etc/hosts and then DNS. Programs started from this thread afterwards resolve
// through `server`. Needs root; files are written into `scratch_dir`.
Result<void> use_only_this_resolver(const std::string& server, const std::string& scratch_dir);

}  // namespace pelka::standin
