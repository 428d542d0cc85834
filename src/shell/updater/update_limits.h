// Every time-out, size cap and bound of the updater in one place. Tests hand in
// smaller ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelka::updater {

struct UpdateLimits {
    // The release record is small; anything bigger is not one.
    size_t record_bytes = 64 * 1024;
    // The update package; its announced length must also match what arrives.
    uint64_t package_bytes = 256ull * 1024 * 1024;
    // What the unpacked package may take on disk, and how many entries it may hold.
    uint64_t unpacked_bytes = 1024ull * 1024 * 1024;
    size_t unpacked_entries = 20000;
    // A signature file is a few hundred bytes.
    size_t signature_bytes = 4096;
    std::chrono::milliseconds check_timeout{30000};
    std::chrono::milliseconds connect_timeout{15000};
    // The whole package download.
    std::chrono::milliseconds download_timeout{30 * 60 * 1000};
    // Update objects a page may hold open at once; the oldest idle one goes first.
    size_t open_updates_per_page = 8;
};

}  // namespace pelka::updater
