// Synthetic key chords into whatever window has the keyboard focus.
// Linux: XTest on a connection of its own; a letter is the key that types it in
// the keyboard layout in effect. The chord's events never reach Keyboard listeners
// of this process.
// Thread safety: callable from any thread (calls are serialised inside).
#pragma once

#include <string>

#include "base/result.h"

namespace pelka::platform {

// Modifiers held around one key click. The key is a letter ('a'..'z') or Insert.
struct KeyChord {
    static constexpr char kInsert = 0;

    bool ctrl = false;
    bool shift = false;
    char key = kInsert;

    bool operator==(const KeyChord&) const = default;
};

inline KeyChord ctrl_key(char letter) {
    return {true, false, letter};
}

// "ctrl+shift+v", "shift+insert": for logs and tests.
inline std::string chord_name(const KeyChord& c) {
    std::string name;
    if (c.ctrl) name += "ctrl+";
    if (c.shift) name += "shift+";
    if (c.key == KeyChord::kInsert) {
        name += "insert";
    } else {
        name += c.key;
    }
    return name;
}

class KeyInjector {
  public:
    virtual ~KeyInjector() = default;
    // Press the chord's modifiers, click its key, release the modifiers. A failing
    // single key event does not stop the rest; an error only when nothing could be
    // sent, or when the key is neither a letter nor Insert.
    virtual Result<void> chord(const KeyChord& c) = 0;
    // Ctrl and the key that types `letter` ('a'..'z').
    Result<void> ctrl_chord(char letter) { return chord(ctrl_key(letter)); }
};

}  // namespace pelka::platform
