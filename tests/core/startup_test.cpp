/*
 * Tests start-up inside the test process. load_config_at_start turns a missing or unreadable
 * config into defaults with a new device id, moving an unreadable file to config.json.bad first.
 * The list loaders give an empty list for unreadable files and leave those files alone. start_up
 * assembles the shared state through seams, which the tests replace to capture each thread's
 * channel ends. Other tests check the folder's permissions and the removal of stale temporary
 * files. Each test points APPDATA at its own temporary folder, so start_up reads and writes only
 * there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "core/config.h"
#include "core/http.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/stores.h"
#include "fresh_process.h"
#include "platform/fake/fake_secret_store.h"
#include "temp_dir.h"

using pelka::testing::read_file;
using pelka::testing::ScopedEnv;
using pelka::testing::TempDir;
using pelka::testing::write_file;

namespace {

// regex_match must match the whole string, so the id must be exactly 32 lower-case hex digits with
// nothing before or after.
bool is_device_id(const std::string& s) {
    return std::regex_match(s, std::regex("[0-9a-f]{32}"));
}

// The exact text a freshly written config should have: the defaults with the given id, serialised
// by the same function start-up uses. The tests compare whole files against it, so the layout must
// match byte for byte.
std::string fresh_file_text(const std::string& device_id) {
    auto c = pelka::default_config();
    c.device_id = device_id;
    pelka::platform::FakeSecretStore secrets;
    return pelka::config_file_text(c, &secrets).value();
}

}  // namespace

// Two calls are compared so that an id which never changes fails; 32 hex digits carry the 16
// bytes.
TEST(DeviceId, SixteenRandomBytesAsLowerCaseHex) {
    auto a = pelka::new_device_id(), b = pelka::new_device_id();
    EXPECT_TRUE(is_device_id(a)) << a;
    EXPECT_NE(a, b);
}

// Every case starts with an older config.json.bad in place. An unreadable file replaces it, while
// a missing file leaves it alone. In all cases the result is the defaults (hotkey F8) with a new
// id, and the config is rewritten.
TEST(ConfigAtStart, UnreadableFilesAreKeptAndReplaced) {
    const std::string minimal =
        R"({"hotkey":"F9","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":""})";
    // One start-up situation: the config text (or no file at all) and whether that text should end
    // up in config.json.bad.
    struct Case {
        const char* name;
        std::optional<std::string> text;  // nullopt: no file
        bool kept_as_bad;
    };
    // Only the missing file is not kept as bad. A byte order mark, a dropped required field
    // ("cleanup"), trailing text, non-JSON and empty text all count as unreadable.
    for (const auto& c : std::vector<Case>{
             {"missing", std::nullopt, false},
             {"byte_order_mark", "\xEF\xBB\xBF" + minimal, true},
             {"required_field_missing",
              R"({"hotkey":"F9","language":"cs","soniox_key":"","anthropic_key":""})", true},
             {"text_after_the_record", minimal + " {}", true},
             {"not_json", "hotkey=F9", true},
             {"empty", "", true},
         }) {
        TempDir tmp;
        auto path = tmp / "Pelka/config.json";
        if (c.text) write_file(path, *c.text);
        // Shows that an unreadable file overwrites an earlier bad copy rather than being skipped.
        write_file(tmp / "Pelka/config.json.bad", "an older bad file");
        pelka::platform::FakeSecretStore secrets;

        auto config = pelka::load_config_at_start(path, &secrets);
        EXPECT_TRUE(is_device_id(config.device_id)) << c.name;
        EXPECT_EQ(config.hotkey, "F8") << c.name;
        EXPECT_EQ(read_file(path), fresh_file_text(config.device_id)) << c.name;
        // *c.text is read only when kept_as_bad is true, and that is false exactly for the case
        // with no file.
        EXPECT_EQ(read_file(tmp / "Pelka/config.json.bad"),
                  c.kept_as_bad ? *c.text : "an older bad file")
            << c.name;
    }
}

// An id of only spaces counts as blank. A new id is made and the file rewritten with its other
// fields kept (hotkey F9). Because the file was readable, nothing is moved to .bad.
TEST(ConfigAtStart, ABlankDeviceIdIsReplacedAndTheFileRewritten) {
    TempDir tmp;
    auto path = tmp / "Pelka/config.json";
    write_file(
        path,
        R"({"hotkey":"F9","language":"en","cleanup":false,"soniox_key":"","anthropic_key":"","device_id":"   "})");
    pelka::platform::FakeSecretStore secrets;
    auto config = pelka::load_config_at_start(path, &secrets);
    EXPECT_TRUE(is_device_id(config.device_id));
    // Reading the rewritten file back proves the id on disk is the one returned, not a second
    // fresh one.
    auto again = pelka::parse_config(read_file(path), &secrets);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->hotkey, "F9");
    EXPECT_EQ(again->device_id, config.device_id);
    EXPECT_FALSE(std::filesystem::exists(tmp / "Pelka/config.json.bad"));
}

// "abc" is not in the new-id form, yet it is kept: any non-blank id is accepted, and the file
// stays byte-identical.
TEST(ConfigAtStart, AReadableFileWithAnIdIsNotWritten) {
    TempDir tmp;
    auto path = tmp / "Pelka/config.json";
    const std::string text =
        R"({"hotkey":"F9","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"","device_id":"abc"})";
    write_file(path, text);
    pelka::platform::FakeSecretStore secrets;
    auto config = pelka::load_config_at_start(path, &secrets);
    EXPECT_EQ(config.device_id, "abc");
    EXPECT_EQ(config.hotkey, "F9");
    EXPECT_EQ(read_file(path), text);
}

// write_file makes config.json.bad a folder, so the bad copy cannot be saved. The unreadable
// original is then left untouched, while the returned config still gets a fresh id.
TEST(ConfigAtStart, AFileThatCannotBeKeptIsNotReplaced) {
    TempDir tmp;
    auto path = tmp / "Pelka/config.json";
    write_file(path, "\xEF\xBB\xBF{}");
    write_file(tmp / "Pelka/config.json.bad/occupied", "x");  // a folder in the way
    pelka::platform::FakeSecretStore secrets;
    auto config = pelka::load_config_at_start(path, &secrets);
    EXPECT_TRUE(is_device_id(config.device_id));
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBF{}");
}

// Each text is unreadable: an object instead of a list, an entry missing "to", trailing text, or a
// byte order mark. The loader answers an empty list and neither rewrites nor renames the file. A
// missing snippets file also gives an empty list.
TEST(ListsAtStart, AnUnreadableListIsEmptyAndLeftAlone) {
    TempDir tmp;
    for (const char* text :
         {R"({"from":"a","to":"b"})", R"([{"from":"a"}])", R"([] x)", "\xEF\xBB\xBF[]"}) {
        write_file(tmp / "dictionary.json", text);
        EXPECT_TRUE(pelka::load_dictionary(tmp / "dictionary.json").empty()) << text;
        EXPECT_EQ(read_file(tmp / "dictionary.json"), text);
    }
    EXPECT_TRUE(pelka::load_snippets(tmp / "missing.json").empty());
    write_file(tmp / "snippets.json", R"([{"trigger":"a","expansion":"b"}])");
    EXPECT_EQ(pelka::load_snippets(tmp / "snippets.json").size(), 1u);
}

// Entries without an id get fresh, distinct "h…" ids, and the list is written back once. An id of
// a single space is present, so it is kept, unlike the config's blank device id. The file then
// parses to exactly the list returned.
TEST(ListsAtStart, HistoryEntriesWithoutAnIdGetOneAndTheFileIsRewrittenOnce) {
    TempDir tmp;
    auto path = tmp / "history.json";
    write_file(
        path,
        R"([{"text":"a","ts":1},{"id":"h1","text":"b","ts":2},{"text":"c","ts":3},{"id":" ","text":"d","ts":4}])");
    auto history = pelka::load_history(path);
    ASSERT_EQ(history.size(), 4u);
    // "h" plus at least two characters, as format_history_id gives at least one digit for the time
    // and one for the counter.
    EXPECT_TRUE(history[0].id.starts_with("h") && history[0].id.size() > 2);
    EXPECT_EQ(history[1].id, "h1");
    EXPECT_NE(history[2].id, history[0].id);
    EXPECT_EQ(history[3].id, " ");  // an id of spaces is kept
    auto stored = pelka::parse_history(read_file(path));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value(), history);

    const std::string text = R"([{"id":"h1","text":"b","ts":2}])";
    write_file(path, text);
    (void)pelka::load_history(path);
    EXPECT_EQ(read_file(path), text);  // nothing to fill: not written
}

// The audio, hotkey and context seams are replaced so the test can check what start_up hands each
// thread and how the ends connect.
TEST(StartUp, AssemblesTheStateAndHandsEachThreadItsEnds) {
    // Start-up fills the once-only device id slot: in a process of its own, where
    // no other test can have filled it first.
    pelka::testing::in_fresh_process([] {
        TempDir tmp;
        ScopedEnv appdata("APPDATA", tmp.path().c_str());
        write_file(
            tmp / "Pelka/config.json",
            R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"",)"
            R"("input_device":"USB Mic","device_id":"0123"})");
        write_file(tmp / "Pelka/dictionary.json", R"([{"from":"a","to":"b"}])");

        pelka::platform::FakeSecretStore secrets;
        auto seams = pelka::stand_in_seams();
        std::string audio_device;
        std::shared_ptr<pelka::Receiver<pelka::RecorderCommand>> control;
        // Receives the input device named in the config and the recorder's control receiver. The
        // shared_ptr keeps the receiver alive after the seam returns, so control_tx can still
        // deliver to it later.
        seams.start_audio_thread = [&](pelka::AudioThreadStart start) {
            audio_device = start.input_device;
            control = std::make_shared<pelka::Receiver<pelka::RecorderCommand>>(
                std::move(start.control_rx));
            // Ends early without a ready message: start-up must go on.
            return pelka::ok();
        };
        std::shared_ptr<pelka::Receiver<bool>> hook_events;
        // Keeps the hotkey controller's receiver so the test can see whether the keyboard hook's
        // events reach it.
        seams.start_hotkey_controller = [&](pelka::Receiver<bool> rx) {
            hook_events = std::make_shared<pelka::Receiver<bool>>(std::move(rx));
            return pelka::ok();
        };
        // The hook sends true at once; it arriving at the controller's receiver shows start_up
        // joined the hook's sender to that receiver.
        seams.start_keyboard_hook = [&](pelka::Sender<bool> tx) {
            tx.send(true);
            return pelka::ok();
        };
        size_t context_stack = 0;
        // Records the stack size of the thread the context is built on; the check further down
        // needs it to be at least kAppContextStackBytes.
        seams.build_app_context = [&] {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &context_stack);
            pthread_attr_destroy(&attr);
            return pelka::ok();
        };

        auto started = pelka::start_up(&secrets, seams);
        ASSERT_TRUE(started.state) << started.fatal;
        auto& st = *started.state;
        EXPECT_EQ(audio_device, "USB Mic");
        // The non-blank "0123" from the file becomes the process-wide device id unchanged.
        EXPECT_EQ(pelka::device_id(), "0123");
        EXPECT_EQ(st.config_path, tmp / "Pelka/config.json");
        EXPECT_EQ(st.history_path, tmp / "Pelka/history.json");
        EXPECT_EQ(st.dictionary->value.size(), 1u);
        EXPECT_FALSE(st.busy->load());
        // The audio seam sends no ready message, so this is the capture format start_up holds on
        // its own, 48000 Hz.
        EXPECT_EQ(st.capture_format->value.sample_rate, 48000u);
        // The send succeeds only while the receiver exists, which the shared_ptr taken in the
        // audio seam ensures.
        ASSERT_TRUE(st.control_tx.send(pelka::RecorderStop{}));
        EXPECT_TRUE(control->try_recv().has_value());
        EXPECT_EQ(hook_events->try_recv(), std::optional<bool>(true));
        EXPECT_GE(context_stack, pelka::kAppContextStackBytes);
    });
}

// A context that cannot be built leaves no state and exit code 101, and fatal carries the
// context's own error text.
TEST(StartUp, AFailingContextEndsWithExitCode101) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", tmp.path().c_str());
    pelka::platform::FakeSecretStore secrets;
    auto seams = pelka::stand_in_seams();
    seams.build_app_context = [] { return pelka::Result<void>(pelka::Error("no windows")); };
    auto started = pelka::start_up(&secrets, seams);
    EXPECT_FALSE(started.state);
    EXPECT_EQ(started.exit_code, 101);
    EXPECT_NE(started.fatal.find("no windows"), std::string::npos);
}

// The spawn error becomes the fatal text word for word, with a non-zero exit code.
TEST(StartUp, AThreadThatCannotBeStartedIsFatal) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", tmp.path().c_str());
    pelka::platform::FakeSecretStore secrets;
    auto seams = pelka::stand_in_seams();
    seams.start_hotkey_controller = [](pelka::Receiver<bool>) {
        return pelka::Result<void>(pelka::Error("failed to spawn thread"));
    };
    auto started = pelka::start_up(&secrets, seams);
    EXPECT_FALSE(started.state);
    EXPECT_EQ(started.fatal, "failed to spawn thread");
    EXPECT_NE(started.exit_code, 0);
}

namespace {

// lstat reads a link's own mode, not its target's. The mask keeps the permission, setuid, setgid
// and sticky bits, and a path that cannot be read gives 0.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace

// Files left by an older run with open permissions are tightened: folders to 0700, plain files to
// 0600. The engine keeps its execute bit as 0700, and a link's target outside the folder is not
// changed.
TEST(StartUp, TheDataFolderAndItsFilesArePrivate) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", tmp.path().c_str());
    const auto dir = tmp / "Pelka";
    // What an older run left: everything readable by all, the engine executable.
    write_file(dir / "history.json", "[]");
    write_file(dir / "pelka-log.txt", "[1] line\n");
    write_file(dir / "failed" / "1700000000.wav", "RIFF");
    write_file(dir / "local" / "whisper-cli", "#!engine");
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "history.json").c_str(), 0644);
    ::chmod((dir / "pelka-log.txt").c_str(), 0666);
    ::chmod((dir / "failed").c_str(), 0755);
    ::chmod((dir / "failed" / "1700000000.wav").c_str(), 0644);
    ::chmod((dir / "local" / "whisper-cli").c_str(), 0755);
    // A link in the folder points at a file that is not ours to change.
    write_file(tmp / "elsewhere.txt", "keep");
    ::chmod((tmp / "elsewhere.txt").c_str(), 0644);
    // The link lets the test check that tightening does not follow links out of the folder.
    std::filesystem::create_symlink(tmp / "elsewhere.txt", dir / "link.txt");

    pelka::platform::FakeSecretStore secrets;
    auto started = pelka::start_up(&secrets, pelka::stand_in_seams());
    ASSERT_TRUE(started.state) << started.fatal;
    // An empty name is the Pelka folder itself. config.json is listed because this start writes it
    // to add the device id.
    const std::pair<const char*, unsigned> expected[] = {
        {"", 0700},
        {"config.json", 0600},  // written by this start (the device id)
        {"history.json", 0600},
        {"pelka-log.txt", 0600},
        {"failed", 0700},
        {"failed/1700000000.wav", 0600},
        {"local/whisper-cli", 0700},
    };
    for (const auto& [name, mode] : expected)
        EXPECT_EQ(mode_of(dir / name), mode) << std::oct << name << " " << mode_of(dir / name);
    // The link's target keeps its original 0644.
    EXPECT_EQ(mode_of(tmp / "elsewhere.txt"), 0644u);

    // Files written from now on are private from the start.
    pelka::save_snippets_file(dir / "snippets.json", {});
    // A newly saved store file is 0600 already when it is written.
    EXPECT_EQ(mode_of(dir / "snippets.json"), 0600u);
    // Removing the log makes append_log create it anew, so the check covers the mode given at
    // creation.
    std::filesystem::remove(dir / "pelka-log.txt");
    pelka::append_log("a new log");
    EXPECT_EQ(mode_of(dir / "pelka-log.txt"), 0600u);
}

// A folder created by start_up is 0700 and the config it writes is 0600.
TEST(StartUp, AFreshDataFolderIsPrivate) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", tmp.path().c_str());
    pelka::platform::FakeSecretStore secrets;
    auto started = pelka::start_up(&secrets, pelka::stand_in_seams());
    ASSERT_TRUE(started.state) << started.fatal;
    EXPECT_EQ(mode_of(tmp / "Pelka"), 0700u);
    EXPECT_EQ(mode_of(tmp / "Pelka" / "config.json"), 0600u);
}

// The leftovers of the program's own stores (dictionary.json.tmp, history.json.tmp) are removed. A
// foreign notes.tmp is left, and so is a .tmp that another process holds locked. The
// 100000-character broken dictionary.json.tmp has no effect on the real dictionary, which still
// loads one entry.
TEST(StartUp, StaleTemporaryFilesAreRemoved) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", tmp.path().c_str());
    const auto dir = tmp / "Pelka";
    write_file(dir / "dictionary.json", R"([{"from":"a","to":"b"}])");
    write_file(dir / "dictionary.json.tmp", std::string(100000, '['));  // a write cut short
    write_file(dir / "history.json.tmp", "[");
    write_file(dir / "notes.tmp", "not one of ours");
    // A write still running in another copy of the program holds its file.
    write_file(dir / "snippets.json.tmp", "[");
    // A read-only descriptor is enough for flock; the lock is held until close, after start_up has
    // run.
    int held = ::open((dir / "snippets.json.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    pelka::platform::FakeSecretStore secrets;
    auto started = pelka::start_up(&secrets, pelka::stand_in_seams());
    ::close(held);
    ASSERT_TRUE(started.state) << started.fatal;
    EXPECT_FALSE(std::filesystem::exists(dir / "dictionary.json.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "history.json.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "snippets.json.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.tmp"));
    ASSERT_EQ(started.state->dictionary->value.size(), 1u);
}
