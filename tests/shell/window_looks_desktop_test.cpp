// How the real `pelka` looks on the test desktop, which has no compositor, read
// from the screen's own pixels over a desktop of one known colour: the overlay is
// cut to its pill there (and whole again while a compositor is announced), and a
// window shown before its page has drawn shows the page's dark background, never
// white or light grey.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "context/app_context.h"
#include "desktop_run.h"
#include "http_standin.h"
#include "screen_pixels.h"

namespace pelka {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::mapped;
using testing::Rgb;
using testing::ScreenRect;
using testing::sh;
using testing::Shot;
using testing::wait_until;

constexpr Rgb kDesktop = 0x336699;

// The overlay page reports its states and, whenever one changes size, the boxes
// of its dock and text line as they are drawn ("areas X Y W H [X Y W H]", in the
// window's pixels on the screen). WebKit gives a zoomed element's client rects
// divided by its zoom.
constexpr const char* kOverlayScript = R"JS((function () {
  if (!location.pathname.endsWith('overlay.html')) return;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var api = window.__PELKA__;
  var box = function (id) {
    var el = document.getElementById(id);
    if (getComputedStyle(el).display === 'none') return '';
    var r = el.getBoundingClientRect();
    var k = (parseFloat(getComputedStyle(el).zoom) || 1) * window.devicePixelRatio;
    return ' ' + [r.left * k, r.top * k, r.width * k, r.height * k].join(' ');
  };
  var tell = function () { rep('areas' + box('dock') + box('text')); };
  var watch = new ResizeObserver(tell);
  ['dock', 'text'].forEach(function (id) { watch.observe(document.getElementById(id)); });
  Promise.all([
    api.listen('pelka://state', function (e) { rep('state ' + e.payload); }),
    api.listen('pelka://error', function (e) { rep('error ' + e.payload); })
  ]).then(function () { rep('listening'); });
})();
)JS";

// Every page reports its own background once loaded. When the overlay shows
// "recording", its page asks for the main and onboarding windows and then holds
// the web process, which all pages share, for a while: no page can draw until it
// lets go, so what those windows show meanwhile is the shell's alone.
constexpr const char* kHoldScript = R"JS((function () {
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  window.addEventListener('load', function () {
    rep('background ' + getComputedStyle(document.documentElement).backgroundColor);
  });
  if (!location.pathname.endsWith('overlay.html')) return;
  var api = window.__PELKA__;
  api.listen('pelka://state', function (e) {
    if (e.payload !== 'recording') return;
    api.invoke('plugin:window|show', { label: 'menu' });
    api.invoke('plugin:window|show', { label: 'onboarding' });
    rep('holding');
    var end = Date.now() + 10000;
    while (Date.now() < end) {}
    rep('held');
  }).then(function () { rep('listening'); });
})();
)JS";

// The program's web process (its pages' one), 0 when there is none.
pid_t web_process(pid_t program) {
    std::map<pid_t, pid_t> parent;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    for (const auto& [pid, ppid] : parent) {
        if (testing::read_file("/proc/" + std::to_string(pid) + "/cmdline")
                .find("WebKitWebProcess") == std::string::npos)
            continue;
        for (pid_t p = ppid; p > 1 && parent.count(p); p = parent[p]) {
            if (p == program) return pid;
        }
    }
    return 0;
}

char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return '?';
    return line[line.rfind(')') + 2];
}

// "rgb(11, 9, 10)" as a colour.
std::optional<Rgb> css_rgb(const std::string& text) {
    int r = 0, g = 0, b = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "rgb(%d, %d, %d%c", &r, &g, &b, &end) != 4 || end != ')')
        return std::nullopt;
    return static_cast<Rgb>(r << 16 | g << 8 | b);
}

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

std::vector<Box> boxes_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<Box> out;
    for (Box b; in >> b.x >> b.y >> b.width >> b.height;) out.push_back(b);
    return out;
}

// How far the centre of pixel (px, py) lies from the box (0 inside it).
double distance(const Box& b, int px, int py) {
    const double cx = px + 0.5, cy = py + 0.5;
    const double dx = std::max({b.x - cx, 0.0, cx - (b.x + b.width)});
    const double dy = std::max({b.y - cy, 0.0, cy - (b.y + b.height)});
    return std::sqrt(dx * dx + dy * dy);
}

// What is wrong with how the overlay at `win` shows `boxes` (window pixels): ""
// when every pixel of the window's area `slack` or more away from every box shows
// the desktop, the middle row of every box shows none of it, and the dock's
// corners (its first box, a pill) show the desktop.
std::string shape_fault(const Shot& shot, const ScreenRect& win, const std::vector<Box>& boxes,
                        double slack) {
    std::ostringstream fault;
    int outside_wrong = 0;
    for (int y = 0; y < win.height; ++y) {
        for (int x = 0; x < win.width; ++x) {
            bool away = true;
            for (const auto& b : boxes) away = away && distance(b, x, y) >= slack;
            const Rgb c = shot.at(win.x + x, win.y + y);
            if (away && !testing::near(c, kDesktop) && outside_wrong++ == 0)
                fault << "(" << x << "," << y << ") outside the pill is " << testing::hex(c)
                      << "; ";
        }
    }
    if (outside_wrong) fault << outside_wrong << " such pixels; ";
    for (const auto& b : boxes) {
        const int y = static_cast<int>(b.y + b.height / 2);
        for (int x = static_cast<int>(b.x + b.height / 2); x < b.x + b.width - b.height / 2; ++x) {
            if (testing::near(shot.at(win.x + x, win.y + y), kDesktop)) {
                fault << "(" << x << "," << y << ") inside a box shows the desktop; ";
                break;
            }
        }
    }
    if (!boxes.empty()) {
        const Box& dock = boxes.front();
        const int corners[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& k : corners) {
            const int x = static_cast<int>(dock.x + (k[0] ? dock.width - 2 : 1));
            const int y = static_cast<int>(dock.y + (k[1] ? dock.height - 2 : 1));
            const Rgb c = shot.at(win.x + x, win.y + y);
            if (!testing::near(c, kDesktop))
                fault << "the dock's corner (" << x << "," << y << ") is " << testing::hex(c)
                      << "; ";
        }
    }
    return fault.str();
}

class WindowLooks : public testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_TRUE(screen.ok()) << "run under scripts/desktop-session";
        screen.set_desktop_colour(kDesktop);
        testing::TestConfig c;
        c.backend_url = backend.base_url();
        c.auth_token = "tok-looks";
        c.auth_email = "t@example.org";
        write_config(c);
        // The overlay goes to the monitor under the pointer.
        sh("xdotool mousemove 640 400");
    }

    void TearDown() override {
        sh("xdotool keyup F8");
        DesktopTest::TearDown();
    }

    // Holds the hotkey until the overlay shows "recording".
    void start_recording() {
        const size_t from = lines().size();
        ASSERT_EQ(sh("xdotool keydown F8; echo $?"), "0");
        ASSERT_TRUE(line_comes("overlay state recording", from)) << report();
        ASSERT_TRUE(wait_until([&] { return mapped(window("overlay")); })) << report();
    }

    // Whether the overlay comes to show `count` boxes (dock, then text line) cut
    // out of the desktop; `fault` says what was last wrong.
    bool overlay_cut_to(size_t count, std::string& fault) {
        return wait_until([&] {
            auto win = screen.area_of(window("overlay"));
            auto shot = win ? screen.grab(*win) : std::nullopt;
            auto boxes = boxes_of(latest("overlay areas").value_or(""));
            if (!shot || shot->rect.width != win->width || shot->rect.height != win->height) {
                fault = "the overlay is not on the screen";
                return false;
            }
            if (boxes.size() != count) {
                fault = "the page reports " + std::to_string(boxes.size()) + " boxes";
                return false;
            }
            // The shape is made of whole logical pixels.
            fault = shape_fault(*shot, *win, boxes, 1.5 * device_scale);
            return fault.empty();
        });
    }

    // One look at the own area of window `id`: how many of its pixels do not show
    // `colour`, the first of them and the first white or light grey one. The
    // overlay (the recording's) stays above every window until it hides and does
    // not come back: its pixels are not the window's. Nothing when the look must
    // be taken again, as the overlay or the window changed meanwhile.
    struct Look {
        size_t wrong = 0;
        std::string first_wrong, first_light;  // "#rrggbb at (x,y)", window pixels
    };
    std::optional<Look> look_at(const std::string& id, Rgb colour) {
        const std::string overlay_id = window("overlay");
        auto overlay_area = [&] {
            return mapped(overlay_id) ? screen.area_of(overlay_id) : std::nullopt;
        };
        const auto overlay = overlay_area();
        const auto area = screen.area_of(id);
        const auto shot = area ? screen.grab(*area) : std::nullopt;
        if (!shot || shot->rect != *area || overlay_area() != overlay || screen.area_of(id) != area)
            return std::nullopt;
        Look look;
        for (int y = area->y; y < area->y + area->height; ++y) {
            for (int x = area->x; x < area->x + area->width; ++x) {
                if (overlay && x >= overlay->x && x < overlay->x + overlay->width &&
                    y >= overlay->y && y < overlay->y + overlay->height)
                    continue;
                const Rgb c = shot->at(x, y);
                if (testing::near(c, colour)) continue;
                const std::string where = testing::hex(c) + " at (" + std::to_string(x - area->x) +
                                          "," + std::to_string(y - area->y) + ")";
                if (look.wrong++ == 0) look.first_wrong = where;
                if (testing::light(c) && look.first_light.empty()) look.first_light = where;
            }
        }
        return look;
    }

    // What is wrong with what window `label` shows before its page has drawn: ""
    // when the window, shown afresh while the program cannot draw, shows `colour`
    // (what the X server paints on its own), and what the program then draws
    // there is `colour` too, never white or light grey.
    std::string first_look_fault(const std::string& label, Rgb colour) {
        const std::string id = window(label);
        if (!wait_until([&] { return mapped(id); })) return label + " was not shown";
        // The program may have drawn the window by now: stopped, it cannot draw
        // again, and a window laid over ours and taken away shows it as at its
        // map, over the white that window leaves behind.
        const pid_t program = program_->pid();
        if (::kill(program, SIGSTOP) != 0) return "the program could not be stopped";
        wait_until([&] { return process_state(program) == 't' || process_state(program) == 'T'; });
        std::optional<Look> afresh, marked;
        if (auto area = screen.area_of(id)) screen.cover_and_uncover(*area, 0xffffff);
        wait_until([&] { return (afresh = look_at(id, colour)).has_value(); });
        // What the program draws: the X server fills the window with a marker that
        // stays until the program draws over it.
        constexpr Rgb kMarker = 0x00ff00;
        screen.refill(id, kMarker);
        wait_until([&] { return (marked = look_at(id, kMarker)).has_value(); });
        ::kill(program, SIGCONT);
        if (!afresh || !marked) return label + " could not be looked at";
        if (afresh->wrong)
            return label + " shown afresh shows " + afresh->first_wrong + " and " +
                   std::to_string(afresh->wrong - 1) + " more pixels not " + testing::hex(colour);
        if (marked->wrong) return label + " did not show the marker: " + marked->first_wrong;

        std::string light, last;
        const bool drawn = wait_until([&] {
            auto look = look_at(id, colour);
            if (!look) return false;
            if (light.empty()) light = look->first_light;
            last = look->wrong ? look->first_wrong + " and " + std::to_string(look->wrong - 1) +
                                     " more pixels not " + testing::hex(colour)
                               : "";
            return look->wrong == 0;
        });
        if (!light.empty()) return label + " drew " + light;
        return drawn ? "" : label + " still shows " + last;
    }

    // Closes window `label` as its close button does (the program hides it).
    void close(const std::string& label) {
        const std::string id = window(label);
        sh("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
        EXPECT_TRUE(wait_until([&] { return !mapped(id); })) << label;
    }

    // The colour of the overlay's top left pixel, far from its pill.
    std::optional<Rgb> overlay_corner() {
        auto win = screen.area_of(window("overlay"));
        auto shot = win ? screen.grab({win->x, win->y, 1, 1}) : std::nullopt;
        if (!shot) return std::nullopt;
        return shot->pixels.front();
    }

    testing::Screen screen;
    standin::HttpStandin backend;
    int device_scale = 1;
};

// The overlay's own scale setting and the screen's scale factor (GDK_SCALE).
struct Scales {
    double overlay = 1;
    int device = 1;
};

void PrintTo(const Scales& s, std::ostream* os) {
    *os << "overlay scale " << s.overlay << ", screen scale " << s.device;
}

class OverlayLooks : public WindowLooks, public ::testing::WithParamInterface<Scales> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowLooks::SetUp());
        Config c = read_config();
        c.overlay_scale = GetParam().overlay;
        std::ofstream(config_file()) << config_compact(c);
        device_scale = GetParam().device;
        extra_env_["GDK_SCALE"] = std::to_string(device_scale);
    }
};

TEST_P(OverlayLooks, WithoutACompositorTheOverlayShowsTheDesktopAroundItsPill) {
    set_page_script(kOverlayScript);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(line_comes("overlay listening")) << report();
    ASSERT_NO_FATAL_FAILURE(start_recording());
    std::string fault;
    EXPECT_TRUE(overlay_cut_to(1, fault)) << fault;

    // Let go: no sound reached the microphone, so the overlay shows an error text
    // below the dock, which moves up. Both are cut out, and nothing of the dock's
    // old place is left over.
    const size_t from = lines().size();
    sh("xdotool keyup F8");
    ASSERT_TRUE(line_comes("overlay error mic", from)) << report();
    EXPECT_TRUE(overlay_cut_to(2, fault)) << fault;
}

INSTANTIATE_TEST_SUITE_P(Scales, OverlayLooks,
                         ::testing::Values(Scales{1, 1}, Scales{1.4, 1}, Scales{0.6, 2}),
                         [](const auto& info) {
                             return "overlay" + std::to_string(int(info.param.overlay * 10)) +
                                    "_screen" + std::to_string(info.param.device);
                         });

TEST_F(WindowLooks, TheOverlayIsWholeWhileACompositorIsAnnounced) {
    set_page_script(kOverlayScript);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(line_comes("overlay listening")) << report();
    ASSERT_NO_FATAL_FAILURE(start_recording());
    std::string fault;
    ASSERT_TRUE(overlay_cut_to(1, fault)) << fault;

    // A compositor would draw the window's transparent pixels as such, so the
    // shape goes; none runs here for real, so X shows them black.
    screen.announce_compositor(true);
    EXPECT_TRUE(wait_until([&] {
        auto c = overlay_corner();
        return c && !testing::near(*c, kDesktop);
    })) << "the overlay is still cut to its pill";

    screen.announce_compositor(false);
    EXPECT_TRUE(overlay_cut_to(1, fault)) << fault;
}

TEST_F(WindowLooks, AWindowShowsItsPageBackgroundBeforeThePageHasDrawn) {
    set_page_script(kHoldScript);
    ASSERT_NO_FATAL_FAILURE(start());
    // The colour each window paints first is its page's own background.
    std::map<std::string, Rgb> colour;
    for (const auto& entry : window_table()) {
        if (entry.background.empty()) continue;
        auto painted = testing::parse_hex(entry.background);
        ASSERT_TRUE(painted) << entry.label << ": " << entry.background;
        colour[entry.label] = *painted;
        auto page = css_rgb(wait_latest(entry.label + " background "));
        ASSERT_TRUE(page) << report();
        EXPECT_EQ(testing::hex(*page), testing::hex(*painted)) << entry.label;
    }
    ASSERT_EQ(colour.size(), 3u);
    ASSERT_TRUE(line_comes("overlay listening")) << report();

    // The page holds the web process; stopped there, it cannot draw any page
    // until the test lets it go.
    ASSERT_EQ(sh("xdotool keydown F8; echo $?"), "0");
    ASSERT_TRUE(line_comes("overlay holding")) << report();
    const pid_t web = web_process(program_->pid());
    ASSERT_GT(web, 0);
    ASSERT_EQ(::kill(web, SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return process_state(web) == 't' || process_state(web) == 'T'; }));
    ASSERT_FALSE(has_line("overlay held")) << "the hold ended before the web process stopped";
    sh("xdotool keyup F8");

    // The windows come up one above the other; each is looked at while it is the
    // top one, then closed.
    EXPECT_EQ(first_look_fault("onboarding", colour["onboarding"]), "");
    close("onboarding");
    EXPECT_EQ(first_look_fault("menu", colour["menu"]), "");
    close("menu");
    ASSERT_NO_FATAL_FAILURE(second_start());
    EXPECT_EQ(first_look_fault("settings", colour["settings"]), "");

    EXPECT_FALSE(has_line("overlay held"));
    ::kill(web, SIGCONT);
    EXPECT_TRUE(line_comes("overlay held")) << report();
}

}  // namespace
}  // namespace pelka
