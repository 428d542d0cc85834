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
    "Nic jsem nezachytil. Zkontroluj mikrofon: nastavení zvuku → Vstup → správné zařízení a "
    "jeho hlasitost. A mluv během 4 s.";
// A take with sound whose recognition failed: the microphone is not to blame.
inline constexpr const char* kTestNet =
    "Mikrofon funguje, ale přepis se nepovedl: nepodařilo se spojit se serverem přepisu. "
    "Zkontroluj internet a zkus to znovu.";
inline constexpr const char* kTestLogin =
    "Mikrofon funguje, ale pro přepis se musíš přihlásit. Otevři okno Pelky a přihlas se.";
inline constexpr const char* kTestKey =
    "Mikrofon funguje, ale přepis se nepovedl: klíč pro přepis neplatí. Zkontroluj API klíč v "
    "Nastavení.";
inline constexpr const char* kTestService =
    "Mikrofon funguje, ale služba přepisu teď neodpovídá. Zkus to prosím za chvíli.";

// Sleeps the test length, then sends Stop (a failed send is ignored).
void test_record_stop_timer(Sender<RecorderCommand> control);

// The command body. Blocking for the test's length and its recognition.
Result<std::string> test_record(const AppHandle& app);

}  // namespace pelka
