/*
 * Checks the asset table built into the program against the files of the dist directory in the
 * source tree, and checks the brotli helper that unpacks stored data. A key is "/" plus the file's
 * path relative to dist with forward slashes, and lookups match only that exact text. The last
 * test builds the application context from the same table and compares its window list field by
 * field against an expected table, then checks the update endpoint template.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "context/app_context.h"
#include "context/assets.h"

namespace pelka {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Comparing the counts afterwards ensures the table has no entries beyond the files on disk.
TEST(Assets, EveryFileOfDistIsServedByteForByte) {
    auto table = embedded_assets();
    std::filesystem::path dist = std::filesystem::path(PELKA_SOURCE_DIR) / "dist";
    size_t files = 0;
    for (const auto& de : std::filesystem::recursive_directory_iterator(dist)) {
        if (!de.is_regular_file()) continue;
        ++files;
        std::string key = "/" + std::filesystem::relative(de.path(), dist).generic_string();
        // The result is checked at two levels: the outer value must hold for every key, and the
        // inner one holds only for a stored key (KeysAreExact shows unknown keys give outer true
        // and inner false).
        auto bytes = table.read(key);
        ASSERT_TRUE(bytes) << key;
        ASSERT_TRUE(*bytes) << key;
        EXPECT_EQ(**bytes, read_file(de.path())) << key;
    }
    EXPECT_EQ(table.size(), files);
    ASSERT_TRUE(table.find("/index.html"));
}

// No normalisation is applied: a missing leading slash, case, a trailing or doubled slash, and
// ".." all miss.
TEST(Assets, KeysAreExact) {
    auto table = embedded_assets();
    for (const char* key : {"index.html", "/index.htm", "/INDEX.html", "/index.html/", "",
                            "/../index.html", "//index.html", "/nope.html"}) {
        auto bytes = table.read(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_FALSE(*bytes) << key;
    }
}

TEST(Assets, IndexPage) {
    auto page = embedded_assets().read("/index.html");
    ASSERT_TRUE(page && *page);
    const std::string& html = **page;
    for (const char* part : {"<!doctype html>", "lang=\"cs\"", "charset=\"utf-8\"",
                             "<title>Pelka</title>", "background:#0e0e10"}) {
        EXPECT_NE(html.find(part), std::string::npos) << part;
    }
}

// 5000 bytes from a fixed formula give data of every byte value, without depending on external
// input.
TEST(Assets, BinaryDataSurvivesAndDamageIsReported) {
    std::string data;
    for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>((i * 7919) & 0xff));
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(data.size()));
    size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      packed.data()));
    // The third argument is the expected unpacked size. Half the packed input and an expected size
    // one too large must both yield an empty result instead of partial data.
    auto back = brotli_decompress(packed.data(), size, data.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
    EXPECT_FALSE(brotli_decompress(packed.data(), size / 2, data.size()));
    EXPECT_FALSE(brotli_decompress(packed.data(), size, data.size() + 1));
}

// The window order is fixed: the rows are compared by index.
TEST(AppContext, WindowTable) {
    auto ctx = build_app_context(embedded_assets());
    ASSERT_EQ(ctx.windows.size(), 4u);
    struct Row {
        const char* label;
        const char* page;
        int w, h;
        std::optional<int> min_w, min_h;
        std::optional<std::string> title;
        bool centred, resizable, focused, transparent, decorations, on_top, skip_taskbar;
    };
    const Row rows[] = {
        {"overlay",
         "overlay.html",
         360,
         108,
         {},
         {},
         {},
         false,
         false,
         false,
         true,
         false,
         true,
         true},
        {"settings", "settings.html", 760, 600, 500, 420, "Pelka — Nastavení", false, true, true,
         false, true, false, false},
        {"onboarding",
         "onboarding.html",
         640,
         760,
         {},
         {},
         "Vítej ve Pelce",
         true,
         false,
         true,
         false,
         true,
         false,
         false},
        {"menu", "menu.html", 860, 600, 560, 440, "Pelka", true, true, true, false, true, false,
         false},
    };
    for (size_t i = 0; i < 4; ++i) {
        const auto& w = ctx.windows[i];
        const auto& r = rows[i];
        EXPECT_EQ(w.label, r.label);
        EXPECT_EQ(w.page, r.page);
        EXPECT_EQ(w.width, r.w);
        EXPECT_EQ(w.height, r.h);
        EXPECT_EQ(w.min_width, r.min_w);
        EXPECT_EQ(w.min_height, r.min_h);
        EXPECT_EQ(w.title, r.title);
        EXPECT_EQ(w.centred, r.centred) << r.label;
        EXPECT_EQ(w.resizable, r.resizable) << r.label;
        EXPECT_EQ(w.focused, r.focused) << r.label;
        EXPECT_EQ(w.transparent, r.transparent) << r.label;
        EXPECT_EQ(w.decorations, r.decorations) << r.label;
        EXPECT_EQ(w.always_on_top, r.on_top) << r.label;
        EXPECT_EQ(w.skip_taskbar, r.skip_taskbar) << r.label;
        // What a window shows before its page has drawn: the pages' dark background
        // (checked against each page's own in the desktop tests); the transparent
        // overlay shows nothing of its own.
        EXPECT_EQ(w.background, r.transparent ? "" : "#0B090A") << r.label;
    }
    EXPECT_EQ(ctx.package.version, "0.6.6");
    ASSERT_EQ(ctx.updater.endpoints.size(), 1u);
    // The placeholders in double braces must stay literal in the endpoint, because the test
    // searches for them as plain text.
    EXPECT_NE(
        ctx.updater.endpoints[0].find("/api/pelka/update/{{target}}/{{arch}}/{{current_version}}"),
        std::string::npos);
}

}  // namespace
}  // namespace pelka
