// Build step: compresses every file of the pages folder with Brotli into a C++
// source holding the asset table, sorted by path for an exact lookup.
//   pelka_pack_assets DIST_DIR OUT.cpp
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string key;
    std::vector<uint8_t> packed;
    size_t size = 0;
};

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIST_DIR OUT.cpp\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    std::vector<Entry> entries;
    if (fs::exists(root)) {
        for (const auto& de : fs::recursive_directory_iterator(root)) {
            if (!de.is_regular_file()) continue;
            std::string data;
            if (!read_file(de.path(), data)) {
                std::fprintf(stderr, "cannot read %s\n", de.path().c_str());
                return 1;
            }
            Entry e;
            e.key = "/" + fs::relative(de.path(), root).generic_string();
            e.size = data.size();
            size_t cap = BrotliEncoderMaxCompressedSize(data.size());
            if (cap == 0) cap = data.size() + 1024;
            e.packed.resize(cap);
            size_t out_size = cap;
            if (!BrotliEncoderCompress(
                    BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                    reinterpret_cast<const uint8_t*>(data.data()), &out_size, e.packed.data())) {
                std::fprintf(stderr, "cannot compress %s\n", de.path().c_str());
                return 1;
            }
            e.packed.resize(out_size);
            entries.push_back(std::move(e));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });

    fs::path out_path = argv[2];
    fs::path tmp = out_path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "// Generated from the pages folder; do not edit.\n"
               "#include \"context/assets.h\"\n\n"
               "namespace pelka {\nnamespace {\n";
        for (size_t i = 0; i < entries.size(); ++i) {
            out << "const unsigned char kData" << i << "[] = {";
            for (size_t j = 0; j < entries[i].packed.size(); ++j) {
                if (j % 20 == 0) out << "\n";
                out << static_cast<unsigned>(entries[i].packed[j]) << ",";
            }
            out << "};\n";
        }
        out << "const AssetEntry kEntries[] = {\n";
        for (size_t i = 0; i < entries.size(); ++i) {
            out << "    {" << c_string(entries[i].key) << ", kData" << i << ", sizeof(kData" << i
                << "), " << entries[i].size << "u},\n";
        }
        if (entries.empty()) out << "    {\"\", nullptr, 0, 0},\n";
        out << "};\n}  // namespace\n\n"
               "AssetTable embedded_assets() {\n"
               "    return AssetTable(kEntries, "
            << entries.size()
            << ");\n}\n\n"
               "}  // namespace pelka\n";
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    fs::rename(tmp, out_path);
    return 0;
}
