/*
 * Turns the configured clean-up choice for a transcript into a yes or no, and announces any spoken
 * translation target to the overlay as a JSON object of its code, names and flag.
 */
#include "dictation/cleanup_decision.h"

#include "core/events.h"

namespace pelka {

json::Value translation_target_value(const TranslationTarget& target) {
    json::Value v = json::Value::object();
    v.set("code", json::Value::string(target.code));
    v.set("name", json::Value::string(target.name));
    v.set("name_en", json::Value::string(target.name_en));
    v.set("flag", json::Value::string(target.flag));
    return v;
}

bool decide_cleanup(const AppHandle& app, const Config& config, std::string_view transcript) {
    const CleanupChoice choice = choose_cleanup(config.cleanup, transcript);
    // The overlay only shows the target; a failed event changes nothing here.
    if (choice.target)
        (void)emit_json(app, "pelka://translate", translation_target_value(*choice.target));
    return choice.clean_up;
}

}  // namespace pelka
