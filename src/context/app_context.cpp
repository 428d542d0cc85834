/*
 * Builds the application's fixed description: the four window specs, the package identity and the
 * updater settings. Each piece is created lazily and either kept in a function-local static or
 * rebuilt on each call, and build_app_context copies all of them into one AppContext together with
 * the given asset table. The build can define the three macros to override the update base
 * address, the updater public key and the version; otherwise the defaults here apply. Each window
 * sets only the fields it needs, and the rest keep WindowSpec's own defaults.
 */
#include "context/app_context.h"

#ifndef PELKA_UPDATE_BASE_URL
#define PELKA_UPDATE_BASE_URL "https://api.pelka.app"
#endif
#ifndef PELKA_UPDATER_PUBKEY
#define PELKA_UPDATER_PUBKEY ""
#endif
#ifndef PELKA_VERSION
#define PELKA_VERSION "0.6.6"
#endif

namespace pelka {

const std::vector<platform::WindowSpec>& window_table() {
    // An immediately invoked lambda builds the table once, on the first call; C++ makes that
    // static initialisation thread-safe, and the returned reference stays valid for the life of
    // the program. The indexes 0 to 3 follow the order the header promises: overlay, settings,
    // onboarding, menu.
    static const std::vector<platform::WindowSpec> kWindows = [] {
        std::vector<platform::WindowSpec> w(4);
        auto& overlay = w[0];
        overlay.label = "overlay";
        overlay.page = "overlay.html";
        overlay.width = 360;
        overlay.height = 108;
        overlay.resizable = false;
        overlay.focused = false;
        overlay.transparent = true;
        overlay.decorations = false;
        overlay.always_on_top = true;
        overlay.skip_taskbar = true;
        overlay.shadow = false;

        auto& settings = w[1];
        settings.label = "settings";
        settings.page = "settings.html";
        settings.width = 760;
        settings.height = 600;
        settings.min_width = 500;
        settings.min_height = 420;
        settings.title = "Pelka — Nastavení";
        settings.background = kPageBackground;

        auto& onboarding = w[2];
        onboarding.label = "onboarding";
        onboarding.page = "onboarding.html";
        onboarding.width = 640;
        onboarding.height = 760;
        onboarding.title = "Vítej ve Pelce";
        onboarding.centred = true;
        onboarding.resizable = false;
        onboarding.background = kPageBackground;

        auto& menu = w[3];
        menu.label = "menu";
        menu.page = "menu.html";
        menu.width = 860;
        menu.height = 600;
        menu.min_width = 560;
        menu.min_height = 440;
        menu.title = "Pelka";
        menu.centred = true;
        menu.background = kPageBackground;
        return w;
    }();
    return kWindows;
}

const PackageInfo& package_info() {
    // The version comes from the build when it defines PELKA_VERSION, and is otherwise the
    // fallback above.
    static const PackageInfo kInfo{"Pelka", PELKA_VERSION, "cz.pelka.app",
                                   "Pelka — mluv a piš. Česká voice-to-text appka pro Linux.",
                                   "pelka"};
    return kInfo;
}

UpdaterSettings updater_settings() {
    UpdaterSettings u;
    // The {{target}}, {{arch}} and {{current_version}} placeholders stay as literal text in the
    // string; only the base address is spliced in.
    u.endpoints.push_back(std::string(PELKA_UPDATE_BASE_URL) +
                          "/api/pelka/update/{{target}}/{{arch}}/{{current_version}}");
    u.pubkey = PELKA_UPDATER_PUBKEY;
    return u;
}

// AssetTable holds only a pointer and a count, so taking it by value copies neither the entries
// nor their data. The package, window and updater parts are fresh copies on each call.
AppContext build_app_context(AssetTable assets) {
    AppContext c;
    c.package = package_info();
    c.windows = window_table();
    c.updater = updater_settings();
    c.assets = assets;
    return c;
}

}  // namespace pelka
