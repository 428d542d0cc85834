/*
 * Tests the level meter that counts samples and keeps the peak across callbacks, and
 * mic_check_task, which walks a fake audio input's device chain and returns a Czech text report.
 * Each meter case feeds the same four-sample buffer twice. The MicCheck fixture runs the check
 * with a short listening time and report callbacks that discard their text, while run_feeding
 * pushes buffers into live streams from a second thread. Every device case ends by checking that
 * no stream is left open.
 */
#include "dictation/mic_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include <thread>

#include "platform/fake/fake_audio_input.h"

namespace pelka {
namespace {

using platform::FakeAudioInput;
using platform::InputFormat;

// Peaks are absolute and scaled to full range. For F32, NaN is skipped and |-0.7| wins. For I16,
// -16384/32768 = 0.5. For U16, 0 sits 32768 below the midpoint, giving 1.0. Two calls of 4 samples
// count 8.
TEST(LevelMeter, CountsAllChannelsAndKeepsThePeak) {
    struct Case {
        SampleFormat format;
        std::vector<float> f32;
        std::vector<int16_t> i16;
        std::vector<uint16_t> u16;
        float peak;
    } cases[] = {
        {SampleFormat::F32, {0.1f, -0.7f, std::nanf(""), 0.2f}, {}, {}, 0.7f},
        {SampleFormat::I16, {}, {0, -16384, 8192, 1}, {}, 0.5f},
        {SampleFormat::U16, {}, {}, {32768, 0, 40000, 1}, 1.0f},
    };
    for (auto& c : cases) {
        LevelMeter m;
        // Only the vector that matches the format holds samples; the other two are empty.
        const void* data = c.format == SampleFormat::F32   ? static_cast<const void*>(c.f32.data())
                           : c.format == SampleFormat::I16 ? static_cast<const void*>(c.i16.data())
                                                           : static_cast<const void*>(c.u16.data());
        level_meter_callback(m, {c.format, data, 4});
        level_meter_callback(m, {c.format, data, 4});
        EXPECT_EQ(m.count.load(), 8u);
        EXPECT_FLOAT_EQ(m.peak, c.peak);
    }
}

// Feeds a steady signal into every live stream while the check listens.
class MicCheck : public ::testing::Test {
  protected:
    FakeAudioInput audio;
    // The check listens for 150 ms here, yet the report still labels its window "Za 2 s", as the
    // Verdicts test expects.
    MicCheckTimings fast{std::chrono::milliseconds(150)};
    AudioReport quiet{[](std::string_view) {}, [](std::string_view) {}};

    // The feeder pushes one buffer every 5 ms until the check returns. done is set before the join
    // so the loop can exit; a null feed means no samples ever arrive.
    std::string run_feeding(const std::string& device, std::function<void()> feed) {
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            while (!done) {
                if (feed) feed();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::string report = mic_check_task(audio, device, fast, quiet);
        done = true;
        feeder.join();
        return report;
    }
};

TEST_F(MicCheck, NoDeviceAtAll) {
    // With no devices and an empty name, the report shows the system default and stops at the
    // missing device.
    EXPECT_EQ(mic_check_task(audio, "", fast, quiet),
              "Vstupní zařízení: ❌ ŽÁDNÉ\n"
              "Systémový výchozí: —\n"
              "Pelka používá: (systémový výchozí)\n"
              "\n❌ Nenalezeno žádné vstupní zařízení.");
}

// Each case breaks the chain at a later step: no format, an I32 format the check refuses, a
// creation error, and a start error.
TEST_F(MicCheck, EarlyEndsOfTheDeviceChain) {
    struct Case {
        FakeAudioInput::Device device;
        std::string ending;
    } cases[] = {
        {{"m", "A", std::nullopt},
         "\n❌ default_input_format selhal: format not available\n→ Vyber v Nastavení jiný "
         "mikrofon."},
        {{"m", "A", InputFormat{2, 48000, SampleFormat::I32}},
         "Konfigurace: 48000 Hz · 2 kanál(ů) · I32\n\n❌ Nepodporovaný formát vzorků: I32"},
        {{"m", "A", InputFormat{1, 16000, SampleFormat::I16}, "busy"},
         "Konfigurace: 16000 Hz · 1 kanál(ů) · I16\n\n❌ Stream se NEVYTVOŘIL: busy\n→ TOHLE je "
         "příčina. PulseAudio nedokázal otevřít mikrofon (zkus jiné zařízení / restart)."},
        {{"m", "A", InputFormat{1, 16000, SampleFormat::I16}, "", "denied"},
         "Konfigurace: 16000 Hz · 1 kanál(ů) · I16\n\n❌ stream.start selhal: denied"},
    };
    for (auto& c : cases) {
        // The unknown name "Nikdo" is echoed in the report while the configuration shown is
        // default "m"'s. The two devices named "A" appear once in the list.
        audio.set_devices({c.device, {"b", "B"}, {"m2", "A"}}, "m");
        std::string r = mic_check_task(audio, "Nikdo", fast, quiet);
        EXPECT_EQ(
            r, "Vstupní zařízení: A · B\nSystémový výchozí: A\nPelka používá: Nikdo\n" + c.ending);
        EXPECT_EQ(audio.live_streams(), 0);
    }
}

// The buffer's peak is the level itself, since -level/2 is smaller. 0.001 still reads as silence
// and 0.002 as working, so the threshold lies between them.
TEST_F(MicCheck, Verdicts) {
    struct Case {
        bool feed;
        float level;
        std::string verdict;
    } cases[] = {
        {false, 0, "❌ ŽÁDNÉ vzorky nedorazily"},
        {true, 0.0f, "⚠️ Vzorky chodí, ale je TICHO"},
        {true, 0.001f, "⚠️ Vzorky chodí, ale je TICHO"},
        {true, 0.002f, "✅ Mikrofon SNÍMÁ správně!"},
        {true, 0.5f, "✅ Mikrofon SNÍMÁ správně!"},
    };
    audio.set_devices({{"m", "Mic", InputFormat{2, 48000, SampleFormat::F32}}}, "m");
    for (auto& c : cases) {
        std::vector<float> buf{c.level, 0.0f, -c.level / 2, 0.0f};
        std::string r = run_feeding(
            "",
            c.feed ? std::function<void()>([&] { audio.feed(SampleFormat::F32, buf); }) : nullptr);
        EXPECT_NE(r.find("Konfigurace: 48000 Hz · 2 kanál(ů) · F32\n\n📊 Za 2 s: "),
                  std::string::npos)
            << r;
        EXPECT_NE(r.find(c.verdict), std::string::npos) << r;
        if (!c.feed) {
            EXPECT_NE(r.find("📊 Za 2 s: 0 vzorků · špička 0.000\n"), std::string::npos);
        }
        EXPECT_EQ(audio.live_streams(), 0);
    }
}

}  // namespace
}  // namespace pelka
