/*
 * Finds and unpacks embedded page files. find binary-searches the sorted entry array, read
 * decompresses the matched Brotli stream on each call, and brotli_decompress accepts only a stream
 * that yields exactly the recorded size.
 */
#include "context/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace pelka {

const AssetEntry* AssetTable::find(std::string_view key) const {
    const AssetEntry* end = entries_ + count_;
    // lower_bound needs the entries sorted ascending by key under the same byte ordering;
    // pack_assets sorts its std::string keys, which compare the same way. A default-constructed
    // table has a null pointer and zero count, so begin equals end and the lookup gives nullptr.
    const AssetEntry* it = std::lower_bound(
        entries_, end, key,
        [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
    // lower_bound returns the first key that is not less than the one sought, so equality must be
    // checked. Example: asking for "/menu" lands on "/menu.html", which differs, so the result is
    // nullptr.
    if (it == end || std::string_view(it->key) != key) return nullptr;
    return it;
}

std::vector<std::string_view> AssetTable::keys() const {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < count_; ++i) out.emplace_back(entries_[i].key);
    return out;
}

Result<std::optional<std::string>> AssetTable::read(std::string_view key) const {
    const AssetEntry* e = find(key);
    // An unknown key is a success holding an empty optional, which callers can tell apart from a
    // decode error.
    if (!e) return std::optional<std::string>();
    auto bytes = brotli_decompress(e->data, e->packed_size, e->size);
    if (!bytes) return Error(ErrorKind::Decode, "asset " + std::string(key), bytes.take_error());
    return std::optional<std::string>(std::move(*bytes));
}

Result<std::string> brotli_decompress(const unsigned char* data, size_t packed_size, size_t size) {
    std::string out(size, '\0');
    size_t out_size = size;
    BrotliDecoderResult r = BrotliDecoderDecompress(packed_size, data, &out_size,
                                                    reinterpret_cast<uint8_t*>(out.data()));
    // Any result other than success, including a stream too large for the size-byte buffer, is
    // rejected. So is a stream that decodes to fewer bytes than recorded.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) {
        return Error(ErrorKind::Decode, "damaged Brotli stream");
    }
    return out;
}

}  // namespace pelka
