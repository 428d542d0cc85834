// What the program the opener starts finds in its environment: the user's own
// values, never what our web engine was told.
#include "platform/linux/gio_opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/linux/web_engine_env.h"

namespace pelka::platform::gtk {
namespace {

namespace fs = std::filesystem;

// The environment a handler of `pelka-env-test:` addresses wrote, as name → value.
std::map<std::string, std::string> read_env(const fs::path& file) {
    std::map<std::string, std::string> env;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

TEST(GioOpener, TheStartedProgramGetsTheUsersEnvironmentNotTheEnginesSettings) {
    char tmpl[] = "/tmp/pelka-opener.XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    // A handler of our own for a scheme of our own, found before GIO first looks.
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    const fs::path out = root / "env.txt";
    const fs::path handler = root / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nenv > '" << out.string() << ".part'\nmv '" << out.string()
                           << ".part' '" << out.string() << "'\n";
    ::chmod(handler.c_str(), 0700);
    std::ofstream(root / "data" / "applications" / "pelka-env-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=Env\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/pelka-env-test;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/pelka-env-test=pelka-env-test.desktop\n";
    g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (root / "none").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), TRUE);

    // The user chose one of the engine's settings; the other is ours alone.
    g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    g_setenv("JSC_useDFGJIT", "true", TRUE);
    set_web_engine_environment();
    EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_STREQ(g_getenv("JSC_useDFGJIT"), "true");

    GioOpener opener;
    ASSERT_TRUE(opener.open("pelka-env-test:x"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
    ASSERT_TRUE(fs::exists(out)) << "the handler did not run";

    const auto env = read_env(out);
    EXPECT_EQ(env.count("WEBKIT_DISABLE_DMABUF_RENDERER"), 0u);
    ASSERT_EQ(env.count("JSC_useDFGJIT"), 1u);
    EXPECT_EQ(env.at("JSC_useDFGJIT"), "true");
    EXPECT_EQ(env.count("XDG_CONFIG_HOME"), 1u) << "the rest of the environment is passed on";
    fs::remove_all(root);
}

}  // namespace
}  // namespace pelka::platform::gtk
