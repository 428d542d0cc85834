// The embedded pages: every file of the pages folder, Brotli-compressed at build
// time, under its absolute path ("/menu.html"). Read-only and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelka {

struct AssetEntry {
    const char* key;            // "/icons/ui/mic.svg"
    const unsigned char* data;  // one Brotli stream
    size_t packed_size;
    size_t size;  // the file's own size
};

// A view of entries sorted by key; lookups compare keys exactly.
class AssetTable {
  public:
    AssetTable() = default;
    AssetTable(const AssetEntry* entries, size_t count) : entries_(entries), count_(count) {}

    size_t size() const { return count_; }
    const AssetEntry* find(std::string_view key) const;
    std::vector<std::string_view> keys() const;
    // The file's bytes, decompressed now; nothing when the key is unknown, an
    // error when the stored stream is damaged.
    Result<std::optional<std::string>> read(std::string_view key) const;

  private:
    const AssetEntry* entries_ = nullptr;
    size_t count_ = 0;
};

// The table built into the program from dist/.
AssetTable embedded_assets();

// Decompresses one Brotli stream whose result has `size` bytes.
Result<std::string> brotli_decompress(const unsigned char* data, size_t packed_size, size_t size);

}  // namespace pelka
