// The program's entry point. Until the core's start-up is in this tree this is
// a small stand-in: it reads config.json when present and hands over to the
// desktop shell.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/config.h"
#include "core/state.h"
#include "shell/run_app.h"

int main(int argc, char** argv) {
    const char* appdata = std::getenv("APPDATA");
    auto dir = std::filesystem::path(appdata && *appdata ? appdata : ".") / "Pelka";
    auto state = std::make_shared<pelka::PelkaState>();
    state->config_path = dir / "config.json";
    state->config->value = pelka::default_config();
    std::ifstream in(state->config_path, std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto c = pelka::parse_config(text, nullptr)) state->config->value = *c;
    }
    pelka::AppHandle app;
    app.state = state;
    auto context = pelka::build_app_context(pelka::embedded_assets());
    return pelka::shell::run_app(app, context, std::vector<std::string>(argv, argv + argc));
}
