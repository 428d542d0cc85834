// The test dictation of the settings page: a few seconds from the microphone,
// recognised and processed like a dictation, answered to the page instead of pasted.
#pragma once

#include <string>

#include "base/channel.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka {

inline constexpr const char* kTestBusy = "Pelka už nahrává.";
inline constexpr const char* kTestNoStart = "Nepodařilo se spustit mikrofon.";
inline constexpr const char* kTestNoOpen =
    "Mikrofon se nepodařilo otevřít — zkontroluj připojení/oprávnění.";
inline constexpr const char* kTestNothing =
    "Nic jsem nezachytil. Zkontroluj mikrofon: Windows → Nastavení → Soukromí → Mikrofon → "
    "povol aplikacím přístup. A mluv během 4 s.";

// Sleeps the test length, then sends Stop (a failed send is ignored).
void test_record_stop_timer(Sender<RecorderCommand> control);

// The command body. Blocking for the test's length and its recognition.
Result<std::string> test_record(const AppHandle& app);

}  // namespace pelka
