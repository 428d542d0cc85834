// What a page of the real `pelka` may do on the test desktop: load nothing from
// outside our own scheme while its own files still load, follow no link to
// another host (not even as far as a name look-up or a connection), take the
// microphone (audio only), play sound without a click, and learn the user's language.
// The probes are written into the overlay page by the test hook's script; no
// probe page is shipped.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "desktop_fixture.h"
#include "dns_standin.h"
#include "http_standin.h"
#include "platform/linux/page_policy.h"
#include "target_support.h"

namespace {

using namespace pelka_desktop;

// Three modes share one script: "probe" checks loads, "media" checks sound and the microphone, and
// "lang" checks the language. Each report goes to the test hook and is read back with the page's
// name in front, such as "overlay settled image". Loads from the foreign server report "settled"
// on error and "arrived" on success. Loads of the page's own files report "own" or "own-failed".
// The iframe gets a 1500 ms fallback because a blocked frame may never fire onload, and frameDone
// keeps it to one report. In "lang" mode every page reports its language before the overlay check,
// so the menu page reports too.
const char* kProbeScript = R"JS((function () {
  var MODE = '@MODE@';
  var OUT = '@OUT@';
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  rep('loaded ' + typeof P + ' ' + P.version);
  if (MODE === 'lang') rep('lang ' + navigator.language);
  if (location.pathname !== '/overlay.html') return;

  if (MODE === 'probe') {
    document.addEventListener('securitypolicyviolation', function (e) {
      rep('csp ' + e.effectiveDirective);
    });
    var foreign = function (kind) { return OUT + '/' + kind; };
    var settled = function (kind) { return function () { rep('settled ' + kind); }; };
    var arrived = function (kind) { return function () { rep('arrived ' + kind); }; };
    var own = function (kind) { return function () { rep('own ' + kind); }; };
    var failed = function (kind) { return function () { rep('own-failed ' + kind); }; };

    var img = new Image();
    img.onload = arrived('image'); img.onerror = settled('image');
    img.src = foreign('image.png');
    var script = document.createElement('script');
    script.onload = arrived('script'); script.onerror = settled('script');
    script.src = foreign('script.js');
    document.head.appendChild(script);
    var style = document.createElement('link');
    style.rel = 'stylesheet'; style.onload = arrived('style'); style.onerror = settled('style');
    style.href = foreign('style.css');
    document.head.appendChild(style);
    new FontFace('probe', 'url(' + foreign('font.woff2') + ')').load()
      .then(arrived('font'), settled('font'));
    fetch(foreign('fetch')).then(arrived('fetch'), settled('fetch'));
    try {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', foreign('xhr'));
      xhr.onload = arrived('xhr'); xhr.onerror = settled('xhr');
      xhr.send();
    } catch (e) { rep('settled xhr'); }
    try {
      var ws = new WebSocket(foreign('socket').replace(/^http/, 'ws'));
      ws.onopen = arrived('websocket'); ws.onerror = settled('websocket');
    } catch (e) { rep('settled websocket'); }
    var frame = document.createElement('iframe');
    var frameDone = false;
    var frameSettled = function () { if (!frameDone) { frameDone = true; rep('settled iframe'); } };
    frame.onload = frameSettled;
    frame.src = foreign('frame.html');
    document.body.appendChild(frame);
    setTimeout(frameSettled, 1500);
    var audio = new Audio();
    audio.oncanplay = arrived('audio'); audio.onerror = settled('audio');
    audio.src = foreign('sound.wav');
    audio.load();

    var ownImage = new Image();
    ownImage.onload = own('image'); ownImage.onerror = failed('image');
    ownImage.src = 'icons/ui/mic.svg';
    var dataImage = new Image();
    dataImage.onload = own('data-image'); dataImage.onerror = failed('data-image');
    dataImage.src = 'data:image/svg+xml,' + encodeURIComponent(
      '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>');
    var ownScript = document.createElement('script');
    ownScript.onload = own('script'); ownScript.onerror = failed('script');
    ownScript.src = 'i18n.js';
    document.head.appendChild(ownScript);
    var ownStyle = document.createElement('link');
    ownStyle.rel = 'stylesheet'; ownStyle.onload = own('style'); ownStyle.onerror = failed('style');
    ownStyle.href = 'overlay.css';
    document.head.appendChild(ownStyle);
    new FontFace('own', 'url(fonts/dm-sans.woff2)').load().then(own('font'), failed('font'));
    fetch('index.html').then(function (r) {
      rep((r.ok ? 'own' : 'own-failed') + ' fetch');
      rep('policy ' + r.headers.get('content-security-policy'));
    }, failed('fetch'));
    var ownXhr = new XMLHttpRequest();
    ownXhr.open('GET', 'i18n.js');
    ownXhr.onload = own('xhr'); ownXhr.onerror = failed('xhr');
    ownXhr.send();
    var inline = document.createElement('script');
    inline.textContent = "window.__inlineRan = true;";
    document.head.appendChild(inline);
    setTimeout(function () { rep('inline ' + (window.__inlineRan === true)); }, 0);
    try { rep('eval ' + eval('1 + 1')); } catch (e) { rep('eval refused'); }
  }

  if (MODE === 'media') {
    var started = false;
    var go = function () {
      if (started || document.visibilityState !== 'visible') return;
      started = true;
      // Sound without a click: an oscillator started right away.
      var out = new AudioContext();
      var osc = out.createOscillator();
      var gain = out.createGain();
      gain.gain.value = 0.05;
      osc.connect(gain).connect(out.destination);
      osc.start();
      setTimeout(function () { rep('sound ' + out.state); }, 300);

      navigator.mediaDevices.getUserMedia({ audio: true }).then(function (stream) {
        var tracks = stream.getAudioTracks();
        rep('mic tracks ' + tracks.length + ' ' + (tracks[0] ? tracks[0].readyState : '-'));
        var ctx = new AudioContext();
        var analyser = ctx.createAnalyser();
        ctx.createMediaStreamSource(stream).connect(analyser);
        var buf = new Float32Array(analyser.fftSize);
        var looks = 0;
        (function look() {
          analyser.getFloatTimeDomainData(buf);
          var peak = 0;
          for (var i = 0; i < buf.length; i++) peak = Math.max(peak, Math.abs(buf[i]));
          if (peak > 0.05) rep('mic hears');
          else if (++looks < 300) setTimeout(look, 50);
          else rep('mic silent');
        })();
      }, function (e) { rep('mic refused ' + e.name); });
      navigator.mediaDevices.getUserMedia({ video: true }).then(
        function () { rep('video granted'); }, function (e) { rep('video refused'); });
      navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
        function () { rep('audio+video granted'); },
        function (e) { rep('audio+video refused'); });
    };
    document.addEventListener('visibilitychange', go);
    P.invoke('plugin:window|show', {}).then(go);
  }
})();
)JS";

// Replaces the first "@MODE@" (6 characters) and then the first "@OUT@" (5 characters). Both sit
// inside single quotes in the script, so a value with a quote in it would break the script. With
// no out given, OUT becomes '' and the foreign URLs are bare paths such as "/image.png".
std::string probe_script(const std::string& mode, const std::string& out = "") {
    std::string s = kProbeScript;
    s.replace(s.find("@MODE@"), 6, mode);
    s.replace(s.find("@OUT@"), 5, out);
    return s;
}

// The overlay's probes aim at a local HTTP server that records every request. The test passes only
// if every foreign load fails and the server sees nothing, while every load of the program's own
// files still succeeds.
TEST_F(PelkaDesktop, APageLoadsNothingFromOutsideOurScheme) {
    pelka::standin::HttpStandin outside;
    write_config(true, "signed-in");
    start_with(probe_script("probe", outside.base_url()));

    // Nine foreign kinds, each matching one settled(...) or try/catch report in the script. The
    // expected line is exactly the prefix, so any text after the kind would fail the check.
    const char* kinds[] = {"image", "script",    "style",  "font", "fetch",
                           "xhr",   "websocket", "iframe", "audio"};
    for (const char* kind : kinds) {
        EXPECT_EQ(line_starting(std::string("overlay settled ") + kind),
                  std::string("overlay settled ") + kind)
            << report();
    }
    // The seven kinds of the page's own loads, which include a data: image. Each must report
    // "own", proving the policy does not block the program's own files.
    for (const char* kind : {"image", "data-image", "script", "style", "font", "fetch", "xhr"}) {
        EXPECT_EQ(line_starting(std::string("overlay own ") + kind),
                  std::string("overlay own ") + kind)
            << report();
    }
    // Nothing reached the server, and no foreign load succeeded.
    EXPECT_TRUE(outside.requests().empty()) << outside.requests().front().path;
    // A single "arrived" line means one foreign load got through, whichever kind it was.
    for (const auto& l : lines()) EXPECT_EQ(l.find(" arrived "), std::string::npos) << l;
    for (const auto& l : lines()) EXPECT_EQ(l.find(" own-failed "), std::string::npos) << l;

    // The policy came with the answer and refused each kind itself.
    EXPECT_EQ(line_starting("overlay policy "),
              "overlay policy " + std::string(pelka::platform::gtk::kContentSecurityPolicy));
    // The directive name starts after "overlay csp ", which is 12 characters. A set is used
    // because one directive can be reported several times.
    std::set<std::string> refused;
    for (const auto& l : lines()) {
        if (l.rfind("overlay csp ", 0) == 0) refused.insert(l.substr(12));
    }
    // Under CSP, fetch, XHR and WebSocket are all governed by connect-src, so seven directives
    // cover the nine foreign kinds. The script element and the stylesheet link fall under the
    // -elem variants.
    for (const char* directive : {"img-src", "script-src-elem", "style-src-elem", "font-src",
                                  "connect-src", "frame-src", "media-src"}) {
        EXPECT_TRUE(refused.count(directive)) << directive << "\n" << report();
    }
    // Script runs only from our files.
    EXPECT_EQ(line_starting("overlay inline "), "overlay inline false");
    // "refused" means eval threw, so the policy forbids string evaluation as well as inline
    // script.
    EXPECT_EQ(line_starting("overlay eval "), "overlay eval refused");
}

// A TCP port on 127.0.0.1 that counts the connections made to it and closes each.
class ConnectionCounter {
  public:
    // Binding to port 0 (sin_port stays zero from sa{}) lets the kernel choose a free port, which
    // getsockname then reads back. If any step fails, the constructor returns early with port_
    // still 0 and no thread, which the test checks.
    ConnectionCounter() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        port_ = ntohs(sa.sin_port);
        ::pipe2(stop_, O_CLOEXEC);
        // The thread blocks in poll on both the listener and the stop pipe's read end. It exits
        // when poll fails or the destructor writes to the pipe.
        thread_ = std::thread([this] {
            for (;;) {
                pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                // The stop pipe is checked before accepting, so a pending connection is not
                // counted once shutdown has begun.
                if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
                // Each accepted connection is counted and closed at once, and no bytes are read.
                // count_ is atomic because the test thread reads it while this thread writes it.
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    ++count_;
                    ::close(c);
                }
            }
        });
    }
    // The thread only exists when set-up succeeded. Writing one byte wakes its poll, and the join
    // must come before the close so the thread never polls a closed descriptor.
    ~ConnectionCounter() {
        if (thread_.joinable()) {
            (void)::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    int port() const { return port_; }
    int count() const { return count_; }
    // Connects once, as a check that connections are seen.
    bool knock() const {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(port_));
        // connect can return before the accept thread has run, so count() may still be 0 just
        // after a successful knock. The caller therefore waits for the count.
        bool ok = c >= 0 && ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        if (c >= 0) ::close(c);
        return ok;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Pipe used only to wake the accept thread: index 0 is polled by the thread and index 1 is
    // written by the destructor.
    int stop_[2] = {-1, -1};
    std::atomic<int> count_{0};
    std::thread thread_;
};

// Links to other hosts, followed every way a script can: a link in the page, one
// never put into it, a click event of the page's own, and an image-map area.
// Then a link of our own, which must still work.
const char* kLinkScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  if (location.search === '?after') { rep('own link followed'); return; }
  rep('loaded ' + typeof P + ' ' + P.version);
  if (location.pathname !== '/overlay.html') return;
  @TARGETS@.forEach(function (url) {
    var a = document.createElement('a');
    a.href = url;
    a.textContent = url;
    document.body.appendChild(a);
    a.addEventListener('click', function (e) { rep('stopped ' + e.defaultPrevented + ' ' + url); });
    a.click();
    var loose = document.createElement('a');
    loose.href = url;
    loose.click();
    var b = document.createElement('a');
    b.href = url;
    document.body.appendChild(b);
    b.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    var area = document.createElement('area');
    area.href = url;
    document.body.appendChild(area);
    area.click();
  });
  rep('clicked');
  var own = document.createElement('a');
  own.href = 'overlay.html?after';
  document.body.appendChild(own);
  own.addEventListener('click', function (e) { rep('own stopped ' + e.defaultPrevented); });
  own.click();
})();
)JS";

// The test proves that clicking a link to another host causes neither a DNS query nor a TCP
// connection, while a link to the page's own file still navigates.
TEST_F(PelkaDesktop, ALinkClickReachesNoOtherHost) {
    // A name that only our own name server knows; the program is made to ask
    // that server alone.
    const std::string name = "probe-" + std::to_string(::getpid()) + ".pelka-test";
    // The process id makes the name unique to this run, so a query for it can only come from this
    // test.
    pelka::standin::DnsStandin dns(name);
    ASSERT_TRUE(dns.ok());
    auto resolver = pelka::standin::use_only_this_resolver(dns.address(), root_.string());
    ASSERT_TRUE(resolver) << resolver.error().text;
    ConnectionCounter port;
    ASSERT_NE(port.port(), 0);
    // The set-up works: the name is asked of our server, and it leads to the port.
    const std::string p = std::to_string(port.port());
    ASSERT_EQ(sh("getent ahostsv4 " + name + " | head -n1 | cut -d' ' -f1"), "127.0.0.1");
    ASSERT_GT(dns.asked_about(name), 0u);
    ASSERT_TRUE(port.knock());
    ASSERT_TRUE(wait_until([&] { return port.count() > 0; }));
    // Queries made during the set-up checks are cleared, so any later query can only come from the
    // program.
    dns.clear();
    // The baseline includes the knock, so only connections made after this point count against the
    // program.
    const int before = port.count();

    std::string script = kLinkScript;
    // Four targets cover both schemes and both a literal IP and a name needing a look-up, all
    // aimed at the counting port.
    const std::string targets = "['http://127.0.0.1:" + p + "/a', 'https://127.0.0.1:" + p +
                                "/b', 'http://" + name + ":" + p + "/c', 'https://" + name + ":" +
                                p + "/d']";
    // 9 is the length of "@TARGETS@".
    script.replace(script.find("@TARGETS@"), 9, targets);
    write_config(true, "signed-in");
    start_with(script);
    EXPECT_TRUE(line_comes("overlay clicked")) << report();
    // Our own page has loaded again after the clicks: whatever they set off
    // has reached the network by then.
    EXPECT_TRUE(line_comes("overlay own link followed")) << report();
    // The page's own script found each link in the page stopped, ours not.
    EXPECT_EQ(count("overlay own stopped false"), 1u) << report();
    // Only the first link of each target has a click listener, so four targets give exactly four
    // "stopped true" lines. The loose link, the dispatched event and the area report nothing.
    size_t stopped = 0;
    for (const auto& l : lines()) stopped += l.rfind("overlay stopped true ", 0) == 0;
    EXPECT_EQ(stopped, 4u) << report();
    // Equal to the baseline means no connection attempt reached the port at all, not even one that
    // failed later.
    EXPECT_EQ(port.count(), before) << "a connection reached the port";
    EXPECT_EQ(dns.asked_about(name), 0u) << "the name was looked up";
}

// Needs the virtual microphone named by $PELKA_TEST_MIC_FIFO. The test checks that audio capture
// is granted, that video is never granted, and that sound plays without any user gesture.
TEST_F(PelkaDesktop, OurPageGetsTheMicrophoneAndPlaysSoundWithoutAClick) {
    pelka::testing::MicFeed mic;
    ASSERT_TRUE(mic.ok()) << "needs the virtual microphone ($PELKA_TEST_MIC_FIFO)";
    write_config(true, "signed-in");
    start_with(probe_script("media"));
    EXPECT_EQ(line_starting("overlay mic tracks "), "overlay mic tracks 1 live") << report();
    // The tone spoken into the virtual microphone reaches the page.
    for (int i = 0; i < 40 && !has_line("overlay mic hears") && !has_line("overlay mic silent");
         ++i)
        mic.tone(440, 0.5, std::chrono::milliseconds(250));
    // The feeding loop plays up to 40 tones of 250 ms each, about 10 s. It stops early once the
    // page reports hearing or giving up; the page gives up after 300 checks 50 ms apart, about 15
    // s.
    EXPECT_TRUE(has_line("overlay mic hears")) << report();
    // Video, alone or with audio, is never granted.
    EXPECT_EQ(line_starting("overlay video "), "overlay video refused");
    EXPECT_EQ(line_starting("overlay audio+video "), "overlay audio+video refused");

    // "running" means the AudioContext, started with no click, was not left suspended 300 ms
    // later.
    EXPECT_EQ(line_starting("overlay sound "), "overlay sound running");
    // The web process plays into PulseAudio.
    EXPECT_TRUE(wait_until([] {
        // The sound must reach PulseAudio as a sink input owned by the web process, not just a
        // running context inside the page.
        return sh("pactl list sink-inputs").find("WebKitWebProcess") != std::string::npos;
    })) << sh("pactl list sink-inputs");
}

// Each case starts the program under a different locale, reads the language the menu page reports,
// and then ends the program.
TEST_F(PelkaDesktop, PagesLearnTheLanguageOfTheLocale) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* expected;
    };
    // First case: "de_DE.UTF-8" becomes "de-DE", with the underscore turned into a hyphen and the
    // encoding dropped. Second case: the LANGUAGE list "sk:en_GB" wins over LANG, and its first
    // entry "sk" is expected.
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}}, "de-DE"},
        {{{"LANG", "cs_CZ.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", "sk:en_GB"}},
         "sk"},
    };
    // Written once, because both runs share the same data folder.
    write_config(true, "signed-in");
    for (const auto& c : cases) {
        // The whole map is replaced per case, so no variable from the previous case carries over.
        // LC_ALL, LC_MESSAGES and LANGUAGE are set blank unless the case names a value.
        extra_env_ = c.env;
        start_with(probe_script("lang"));
        // The menu page reports its language before the overlay-only check returns, so "menu lang"
        // is available.
        EXPECT_EQ(line_starting("menu lang "), std::string("menu lang ") + c.expected);
        ::kill(program_->pid(), SIGTERM);
        EXPECT_TRUE(ends_with(0));
        // The next case then reads its reports from a fresh file rather than finding the previous
        // run's line first.
        fs::remove(out_file());
    }
}

}  // namespace
