/*
 * Tests the audio capture side of dictation. These cover how raw samples of each format become
 * 16-bit values, how the capture callback forwards channel zero into a recorder slot, and how
 * input devices are listed and chosen. They also drive the recording thread over its command
 * channel on a fake audio input. The thread reports readiness once, writes the capture format into
 * a shared guarded value, answers each start with an acknowledgement, and streams sample blocks
 * until the take ends.
 */
#include "dictation/audio_thread.h"

#include <gtest/gtest.h>

#include <cmath>

#include <thread>

#include "platform/fake/fake_audio_input.h"

namespace pelka {
namespace {

using platform::FakeAudioInput;
using platform::InputFormat;
using std::chrono::milliseconds;

InputFormat fmt(uint32_t ch, uint32_t rate, SampleFormat f) {
    return InputFormat{ch, rate, f};
}

// Unsigned 16-bit input is shifted by 32768 (0 to -32768, 65535 to 32767). Floats are scaled by
// 32767 and cut toward zero, so 0.5 gives 16383, not 16384. Anything beyond ±1 is clamped to
// ±32767, never -32768, and NaN becomes 0.
TEST(SampleConversion, EachAcceptedType) {
    EXPECT_EQ(sample_to_i16(int16_t{-5}), -5);
    struct U {
        uint16_t in;
        int16_t out;
    } us[] = {{0, -32768}, {32768, 0}, {65535, 32767}};
    for (auto c : us) EXPECT_EQ(sample_to_i16(c.in), c.out) << c.in;
    struct F {
        float in;
        int16_t out;
    } fs[] = {{1.0f, 32767}, {-1.0f, -32767},    {0.5f, 16383},  {-2.0f, -32767},
              {7.0f, 32767}, {std::nanf(""), 0}, {-0.5f, -16383}};
    for (auto c : fs) EXPECT_EQ(sample_to_i16(c.in), c.out) << c.in;
}

std::vector<int16_t> take_all(Receiver<SampleBlock>& rx) {
    std::vector<int16_t> out;
    while (auto b = rx.try_recv()) out.insert(out.end(), b->begin(), b->end());
    return out;
}

// Only the first sample of each frame is sent. With two channels, {0.5, -1, -2, 0.25} makes frames
// (0.5, -1) and (-2, 0.25), giving 16383 and -32767. Seven samples over three channels start
// frames at 0, 3 and 6, giving 1, 4 and 7, so an incomplete last frame still yields its first
// sample. A channel count of zero is handled like mono.
TEST(CaptureCallback, SendsChannelZeroOfEveryFrame) {
    RecorderSlot slot;
    auto [tx, rx] = make_channel<SampleBlock>();
    slot.samples = std::move(tx);
    std::vector<float> stereo{0.5f, -1.0f, -2.0f, 0.25f};
    capture_callback(slot, 2, {SampleFormat::F32, stereo.data(), stereo.size()});
    EXPECT_EQ(take_all(rx), (std::vector<int16_t>{16383, -32767}));
    std::vector<uint16_t> mono{0, 32768, 65535};
    capture_callback(slot, 1, {SampleFormat::U16, mono.data(), mono.size()});
    EXPECT_EQ(take_all(rx), (std::vector<int16_t>{-32768, 0, 32767}));
    std::vector<int16_t> partial{1, 2, 3, 4, 5, 6, 7};  // three channels, last frame incomplete
    capture_callback(slot, 3, {SampleFormat::I16, partial.data(), partial.size()});
    EXPECT_EQ(take_all(rx), (std::vector<int16_t>{1, 4, 7}));
    std::vector<int16_t> zero_channels{9, 8};
    capture_callback(slot, 0, {SampleFormat::I16, zero_channels.data(), zero_channels.size()});
    EXPECT_EQ(take_all(rx), (std::vector<int16_t>{9, 8}));
}

// The callback must not wait for a slot someone else holds: it drops the block instead. Once the
// slot's sender is reset, a call sends nothing and the receiver sees the disconnect.
TEST(CaptureCallback, SkipsABusySlotAndAnEndedTake) {
    RecorderSlot slot;
    auto [tx, rx] = make_channel<SampleBlock>();
    slot.samples = std::move(tx);
    std::vector<int16_t> buf{1, 2};
    {
        std::lock_guard held(slot.mutex);
        // The join runs while this thread still holds the lock, so it would never return if
        // capture_callback blocked on the mutex.
        std::thread([&] { capture_callback(slot, 1, {SampleFormat::I16, buf.data(), 2}); }).join();
    }
    EXPECT_EQ(take_all(rx), std::vector<int16_t>{});
    slot.samples.reset();
    capture_callback(slot, 1, {SampleFormat::I16, buf.data(), 2});
    EXPECT_TRUE(rx.disconnected());
}

// Listing keeps each name once, in device order, and leaves out the nameless device. A name is
// matched exactly, and the first device with it wins ("A" gives a1). Empty, blank, unknown or
// space-prefixed names fall back to the default device "b", so names are not trimmed. When listing
// fails, the default is still returned, and with no devices and no default nothing is found.
TEST(Devices, FindAndList) {
    FakeAudioInput audio;
    audio.set_devices({{"a1", "A", fmt(1, 16000, SampleFormat::I16)},
                       {"b", "B", fmt(1, 16000, SampleFormat::I16)},
                       {"a2", "A", fmt(1, 16000, SampleFormat::I16)},
                       {"x", std::nullopt, fmt(1, 16000, SampleFormat::I16)}},
                      "b");
    EXPECT_EQ(list_input_device_names(audio), (std::vector<std::string>{"A", "B"}));
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {{"A", "a1"}, {"", "b"}, {"  ", "b"}, {"nobody", "b"}, {" A", "b"}};
    for (auto c : cases) {
        auto d = find_input_device(audio, c.name);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->id, c.id) << "'" << c.name << "'";
    }
    audio.set_listing_fails(true);
    EXPECT_EQ(list_input_device_names(audio), std::vector<std::string>{});
    EXPECT_EQ(find_input_device(audio, "A")->id, "b");
    audio.set_devices({}, std::nullopt);
    EXPECT_FALSE(find_input_device(audio, ""));
}

// The audio thread on fakes, with a fast retry pause.
class AudioThreadTest : public ::testing::Test {
  protected:
    FakeAudioInput audio;
    // Shared with the recording thread, which stores the capture format here; current() reads it
    // under the same mutex.
    std::shared_ptr<Guarded<CaptureFormat>> format = std::make_shared<Guarded<CaptureFormat>>();
    // Closing this sender is what ends recording_thread, so TearDown resets it before joining.
    Sender<RecorderCommand> control;
    std::thread thread;
    std::mutex m;
    // Filled from the recording thread through the report callbacks, so every access goes through
    // m.
    std::vector<std::string> log, errors;

    // Waits up to two seconds for AudioReady, so the format the thread stores at startup is in
    // place before a test reads it. A failed ASSERT here returns only from start, not from the
    // test.
    void start(const std::string& device = "") {
        AudioThreadEnv env;
        env.audio = &audio;
        env.timings.retry_pause = milliseconds(20);
        env.report.log = [this](std::string_view l) {
            std::lock_guard lk(m);
            log.emplace_back(l);
        };
        env.report.error_line = [this](std::string_view l) {
            std::lock_guard lk(m);
            errors.emplace_back(l);
        };
        auto [tx, rx] = make_channel<RecorderCommand>();
        control = std::move(tx);
        auto [ready_tx, ready_rx] = make_channel<AudioReady>();
        thread =
            std::thread(recording_thread, env, device, format, std::move(rx), std::move(ready_tx));
        ASSERT_TRUE(ready_rx.recv_for(std::chrono::seconds(2)));
    }
    // The order matters: joining before the channel is closed would wait forever on a thread still
    // reading commands.
    void TearDown() override {
        control.reset();
        if (thread.joinable()) thread.join();
    }
    struct Take {
        Receiver<SampleBlock> samples;
        Receiver<bool> ack;
    };
    // Each take gets its own sample channel and acknowledgement channel, so one take's end shows
    // as a disconnect on its own receiver only.
    Take begin() {
        auto [stx, srx] = make_channel<SampleBlock>();
        auto [atx, arx] = make_channel<bool>();
        control.send(RecorderStart{std::move(stx), std::move(atx)});
        return {std::move(srx), std::move(arx)};
    }
    std::vector<std::string> logged() {
        std::lock_guard lk(m);
        return log;
    }
    std::vector<std::string> errored() {
        std::lock_guard lk(m);
        return errors;
    }
    CaptureFormat current() {
        std::lock_guard lk(format->mutex);
        return format->value;
    }
};

TEST_F(AudioThreadTest, TakeDeliversSamplesUntilStop) {
    audio.set_devices({{"mic", "Mic", fmt(2, 44100, SampleFormat::F32)}}, "mic");
    start();
    EXPECT_EQ(current().sample_rate, 44100u);
    EXPECT_EQ(current().channels, 2u);
    auto take = begin();
    EXPECT_EQ(take.ack.recv_for(std::chrono::seconds(2)), true);
    // feed returns how many live streams took the data: one here, and zero after the stop.
    EXPECT_EQ(audio.feed(SampleFormat::F32, std::vector<float>{0.5f, 0.1f, -1.0f, 0.1f}), 1u);
    control.send(RecorderStop{});
    // Drains whatever blocks arrived until the wait runs out, then checks that the thread dropped
    // the take's sender.
    while (take.samples.recv_for(std::chrono::seconds(2))) {
    }
    EXPECT_TRUE(take.samples.disconnected());
    // The slot is emptied first, then the stream is released.
    for (int i = 0; i < 2000 && audio.live_streams() > 0; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(audio.live_streams(), 0);
    EXPECT_EQ(audio.feed(SampleFormat::F32, std::vector<float>{0.5f}), 0u);
    EXPECT_EQ(logged(), std::vector<std::string>{});
}

// A second start ends the first take before opening the next: the first receiver closes without
// data, new samples reach only the second, and just one stream is alive.
TEST_F(AudioThreadTest, StartDuringATakeClosesTheOldTakeFirst) {
    audio.set_devices({{"mic", "Mic", fmt(1, 16000, SampleFormat::I16)}}, "mic");
    start();
    auto first = begin();
    ASSERT_EQ(first.ack.recv_for(std::chrono::seconds(2)), true);
    auto second = begin();
    ASSERT_EQ(second.ack.recv_for(std::chrono::seconds(2)), true);
    EXPECT_FALSE(first.samples.recv_for(std::chrono::seconds(2)));
    EXPECT_TRUE(first.samples.disconnected());
    audio.feed(SampleFormat::I16, std::vector<int16_t>{5, 6});
    auto block = second.samples.recv_for(std::chrono::seconds(2));
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, (SampleBlock{5, 6}));
    EXPECT_EQ(audio.live_streams(), 1);
}

// Selecting a device closes the running take, and the next start builds its stream on the new
// device: built_on lists m1 then m2, and its 48000 rate replaces the stored one.
TEST_F(AudioThreadTest, SelectDeviceEndsTheTakeAndAppliesToTheNextStart) {
    audio.set_devices({{"m1", "One", fmt(1, 16000, SampleFormat::I16)},
                       {"m2", "Two", fmt(1, 48000, SampleFormat::F32)}},
                      "m1");
    start("One");
    auto take = begin();
    ASSERT_EQ(take.ack.recv_for(std::chrono::seconds(2)), true);
    control.send(RecorderSelectDevice{"Two"});
    EXPECT_FALSE(take.samples.recv_for(std::chrono::seconds(2)));
    auto next = begin();
    ASSERT_EQ(next.ack.recv_for(std::chrono::seconds(2)), true);
    EXPECT_EQ(audio.built_on(), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(audio.live_streams(), 1);
    EXPECT_EQ(current().sample_rate, 48000u);
}

// With no device the startup reports one error line and leaves the stored rate at its default of
// 48000. A later start logs the lookup failure twice, for the first try and the one retry, then
// the start failure, and acknowledges false with no samples.
TEST_F(AudioThreadTest, NoDeviceRetriesOnceThenAcknowledgesFalse) {
    audio.set_devices({}, std::nullopt);
    start();
    EXPECT_EQ(errored(), std::vector<std::string>{"Pelka: vstupní zařízení nedostupné"});
    EXPECT_EQ(current().sample_rate, 48000u);  // kept
    auto take = begin();
    EXPECT_EQ(take.ack.recv_for(std::chrono::seconds(2)), false);
    EXPECT_FALSE(take.samples.recv_for(std::chrono::seconds(2)));
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "audio: žádné vstupní zařízení", "audio: žádné vstupní zařízení",
                            "audio: start nahrávání selhal — mikrofon nedostupný"}));
}

// Each failing step is logged once per attempt, two attempts in all, followed by the start failure
// line. The recording thread runs right on the test thread: the command channel is closed after
// the one start, so the call returns after handling it. Afterward the acknowledgement is false,
// the take's sender is dropped and no stream remains.
TEST_F(AudioThreadTest, FailuresOfEachStepAreLoggedPerAttempt) {
    struct Case {
        FakeAudioInput::Device device;
        std::vector<std::string> log;
    } cases[] = {
        {{"m", "M", fmt(1, 16000, SampleFormat::I32)},
         {"audio: build_stream selhal (pokus 1): nepodporovaný formát vzorků: I32",
          "audio: build_stream selhal (pokus 2): nepodporovaný formát vzorků: I32"}},
        {{"m", "M", std::nullopt},
         {"audio: default_input_format selhal (zařízení v přechodu?)",
          "audio: default_input_format selhal (zařízení v přechodu?)"}},
        {{"m", "M", fmt(1, 16000, SampleFormat::I16), "device busy"},
         {"audio: build_stream selhal (pokus 1): device busy",
          "audio: build_stream selhal (pokus 2): device busy"}},
        {{"m", "M", fmt(1, 16000, SampleFormat::I16), "", "refused"},
         {"audio: stream.start selhal", "audio: stream.start selhal"}},
    };
    for (auto& c : cases) {
        FakeAudioInput fresh;
        fresh.set_devices({c.device}, "m");
        AudioThreadEnv env;
        env.audio = &fresh;
        env.timings.retry_pause = milliseconds(1);
        std::vector<std::string> lines;
        env.report.log = [&](std::string_view l) { lines.emplace_back(l); };
        env.report.error_line = [](std::string_view) {};
        auto [tx, rx] = make_channel<RecorderCommand>();
        auto [ready_tx, ready_rx] = make_channel<AudioReady>();
        auto [stx, srx] = make_channel<SampleBlock>();
        auto [atx, arx] = make_channel<bool>();
        tx.send(RecorderStart{std::move(stx), std::move(atx)});
        tx.reset();  // the thread ends after the one command
        recording_thread(env, "", format, std::move(rx), std::move(ready_tx));
        c.log.push_back("audio: start nahrávání selhal — mikrofon nedostupný");
        EXPECT_EQ(lines, c.log);
        // try_recv suffices because recording_thread has already returned.
        EXPECT_EQ(arx.try_recv(), false);
        EXPECT_TRUE(srx.disconnected());
        EXPECT_EQ(fresh.live_streams(), 0);
    }
}

// The device's format is stored even though the I32 sample format makes the start fail.
TEST_F(AudioThreadTest, UnsupportedFormatIsStoredAnyway) {
    audio.set_devices({{"m", "M", fmt(4, 96000, SampleFormat::I32)}}, "m");
    start();
    auto take = begin();
    EXPECT_EQ(take.ack.recv_for(std::chrono::seconds(2)), false);
    EXPECT_EQ(current().sample_format, SampleFormat::I32);
    EXPECT_EQ(current().sample_rate, 96000u);
}

// Stops with no take running log nothing and build no stream; the only build comes from the take.
TEST_F(AudioThreadTest, StopOutsideATakeDoesNothing) {
    audio.set_devices({{"m", "M", fmt(1, 16000, SampleFormat::I16)}}, "m");
    start();
    control.send(RecorderStop{});
    control.send(RecorderStop{});
    auto take = begin();
    EXPECT_EQ(take.ack.recv_for(std::chrono::seconds(2)), true);
    EXPECT_EQ(logged(), std::vector<std::string>{});
    EXPECT_EQ(audio.builds(), 1);
}

// A stream error is passed to the error line with an "audio stream error:" prefix, is not logged,
// and leaves the stream running.
TEST_F(AudioThreadTest, StreamErrorsGoToStandardErrorOnly) {
    audio.set_devices({{"m", "M", fmt(1, 16000, SampleFormat::I16)}}, "m");
    start();
    auto take = begin();
    ASSERT_EQ(take.ack.recv_for(std::chrono::seconds(2)), true);
    audio.report_error("overrun");
    EXPECT_EQ(errored(), std::vector<std::string>{"audio stream error: overrun"});
    EXPECT_EQ(audio.live_streams(), 1);
}

}  // namespace
}  // namespace pelka
