#include <gtest/gtest.h>

#include "core/paths.h"
#include "temp_dir.h"

using pelka::testing::ScopedEnv;

struct DataDirCase {
    const char* name;
    const char* appdata;
    const char* xdg_data_home;
    const char* home;
    const char* expected;
};

void PrintTo(const DataDirCase& c, std::ostream* os) {
    *os << c.name;
}

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, FollowsTheLinuxOrder) {
    const auto& c = GetParam();
    ScopedEnv a("APPDATA", c.appdata), x("XDG_DATA_HOME", c.xdg_data_home), h("HOME", c.home);
    EXPECT_EQ(pelka::data_dir(), std::filesystem::path(c.expected));
    EXPECT_EQ(pelka::data_file_path("history.json"),
              std::filesystem::path(c.expected) / "history.json");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDir,
    ::testing::Values(DataDirCase{"appdata_wins", "/tmp/x", "/xdg", "/home/u", "/tmp/x/Pelka"},
                      DataDirCase{"empty_appdata_is_unset", "", "/xdg", "/home/u", "/xdg/Pelka"},
                      DataDirCase{"appdata_not_utf8", "/tmp/\xff", "/xdg", "/home/u", "/xdg/Pelka"},
                      DataDirCase{"xdg_data_home", nullptr, "/xdg", "/home/u", "/xdg/Pelka"},
                      DataDirCase{"relative_xdg_ignored", nullptr, "rel/data", "/home/u",
                                  "/home/u/.local/share/Pelka"},
                      DataDirCase{"home", nullptr, nullptr, "/home/u",
                                  "/home/u/.local/share/Pelka"},
                      DataDirCase{"nothing_set", nullptr, nullptr, nullptr, "./Pelka"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataDir, TouchesNothing) {
    pelka::testing::TempDir tmp;
    ScopedEnv a("APPDATA", tmp.path().c_str());
    (void)pelka::data_file_path("config.json");
    EXPECT_FALSE(std::filesystem::exists(tmp / "Pelka"));
}
