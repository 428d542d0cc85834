// The fixed description of the application that start-up hands to the shell:
// package information, the window table, the updater settings, the page
// permissions (permissions.h) and the embedded pages (assets.h).
#pragma once

#include <string>
#include <vector>

#include "context/assets.h"
#include "platform/window_def.h"

namespace pelka {

struct PackageInfo {
    std::string name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
};

struct UpdaterSettings {
    bool active = true;
    bool dialog = false;
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file; a build setting
};

struct AppContext {
    PackageInfo package;
    std::vector<platform::WindowSpec> windows;
    UpdaterSettings updater;
    AssetTable assets;
};

// The background of the settings, onboarding and main pages (`--bg` of
// dist/theme.css), which their windows show until the page has drawn.
inline constexpr const char* kPageBackground = "#0B090A";

// The four windows, in order: overlay, settings, onboarding, menu.
const std::vector<platform::WindowSpec>& window_table();
const PackageInfo& package_info();
UpdaterSettings updater_settings();

AppContext build_app_context(AssetTable assets);

}  // namespace pelka
