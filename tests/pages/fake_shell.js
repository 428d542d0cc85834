// A stand-in of the shell's page API for page tests. `fakeShell(options)` gives the
// script to install in a page before its own scripts run (window.__PELKA__ as the
// shell injects it) and helpers that drive it from the test:
//   - commands answer from a script per command: a value, an error text, a queue of
//     answers consumed in order, or "hold" (the call stays pending until the test
//     releases it); a command without a script fails as the real dispatcher does;
//   - every call is logged with its arguments;
//   - events are sent on demand to the page's listeners;
//   - `updater` is null (no self-update offered) or a scripted updater whose
//     check and install the test decides, with every notice the page received;
//   - a microphone (getUserMedia + the Web Audio nodes a page uses) whose level the
//     test sets, and which records open and closed streams and contexts;
//   - page visibility, as a window being hidden or shown changes it;
//   - the system language the web view reports (navigator.language), when given;
//   - tones the page plays are recorded (frequency ramps, stop times);
//   - what a page tells of the areas it paints (setShape) is recorded.
// `open(context, url, options)` opens a page with the stand-in and collects every
// console error and uncaught exception; `errors()` on the result lists them.
'use strict';

function inPage(init) {
  const state = {
    answers: init.answers,  // cmd -> {value} | {error} | {queue: [...]} | {hold: true}
    calls: [],
    held: [],
    listeners: new Map(),
    nextListener: 1,
    tones: [],
    shapes: [],
    audio: { latencyHint: undefined, contexts: [] },
    mic: { grant: init.mic.grant, level: init.mic.level, requests: [], streams: [] },
    updater: init.updater,  // null or { check, install: [...] }
    afterNotice: null,      // set by a test: called after each updater notice reached the page
    updaterLog: [],
    visible: true,
  };
  const notFound = (cmd) => `Command ${cmd} not found`;
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));

  function answer(cmd, args) {
    let script = state.answers[cmd];
    if (script && script.queue) {
      script = script.queue.length > 1 ? script.queue.shift() : script.queue[0];
    }
    if (!script) return Promise.reject(notFound(cmd));
    if (script.hold) {
      return new Promise((resolve, reject) => state.held.push({ cmd, args, resolve, reject }));
    }
    if ('error' in script) return Promise.reject(script.error);
    return Promise.resolve(clone(script.value));
  }

  function invoke(cmd, args) {
    const a = args === undefined || args === null ? {} : clone(args);
    state.calls.push({ cmd: String(cmd), args: a });
    return answer(String(cmd), a);
  }

  function listen(event, handler) {
    const id = state.nextListener++;
    if (!state.listeners.has(event)) state.listeners.set(event, new Map());
    state.listeners.get(event).set(id, handler);
    state.calls.push({ cmd: 'plugin:event|listen', args: { event } });
    return Promise.resolve(() => {
      const hs = state.listeners.get(event);
      if (hs) hs.delete(id);
    });
  }

  function emit(event, payload) {
    const hs = state.listeners.get(event);
    if (!hs) return 0;
    for (const [id, h] of Array.from(hs.entries())) h({ event, id, payload: clone(payload) });
    return hs.size;
  }

  function release(cmd, result, index = 0) {
    const waiting = state.held.filter((h) => h.cmd === cmd);
    const h = waiting[index];
    if (!h) throw new Error(`no held call of ${cmd} at ${index}`);
    state.held.splice(state.held.indexOf(h), 1);
    if ('error' in result) h.reject(result.error); else h.resolve(clone(result.value));
  }

  // ---- updater ----
  function makeUpdate(found) {
    let closed = false;
    return {
      available: true,
      version: found.version,
      currentVersion: found.currentVersion,
      date: found.date === undefined ? null : found.date,
      body: found.body === undefined ? null : found.body,
      downloadAndInstall(onEvent) {
        state.updaterLog.push({ op: 'downloadAndInstall', version: found.version });
        const plan = state.updater.install.length > 1 ? state.updater.install.shift()
                                                      : state.updater.install[0];
        if (!plan) return Promise.reject('no install scripted');
        const run = () => {
          if (plan.error && !plan.chunks) return Promise.reject(plan.error);
          const send = (e) => {
            state.updaterLog.push({ op: 'event', event: clone(e) });
            if (typeof onEvent === 'function') onEvent(e);
            // A test may look at the page after each notice, before the next one.
            if (typeof state.afterNotice === 'function') state.afterNotice(clone(e));
          };
          send({ event: 'Started', data: { contentLength: plan.contentLength ?? null } });
          for (const n of plan.chunks || []) send({ event: 'Progress', data: { chunkLength: n } });
          if (plan.error) return Promise.reject(plan.error);
          send({ event: 'Finished' });
          return Promise.resolve(null);
        };
        if (plan.hold) {
          return new Promise((resolve) => state.held.push({ cmd: 'updater:install', args: {},
            resolve: () => resolve(run()), reject: () => resolve(run()) }));
        }
        return run();
      },
      close() {
        if (!closed) state.updaterLog.push({ op: 'close', version: found.version });
        closed = true;
        return Promise.resolve(null);
      },
    };
  }
  function updaterApi() {
    if (!state.updater) return null;
    return Object.freeze({
      check() {
        state.updaterLog.push({ op: 'check' });
        const c = state.updater.check;
        if (c && c.hold) {
          return new Promise((resolve, reject) => state.held.push({ cmd: 'updater:check', args: {},
            resolve: (v) => resolve(v ? makeUpdate(v) : null), reject }));
        }
        if (c && 'error' in c) return Promise.reject(c.error);
        return Promise.resolve(c ? makeUpdate(c) : null);
      },
    });
  }

  // ---- microphone and Web Audio ----
  class Param {
    constructor(rec, key) { this.rec = rec; this.key = key; this.value = 0; }
    setValueAtTime(v) { this.rec[this.key] = v; this.value = v; }
    linearRampToValueAtTime(v) { this.rec[this.key + 'To'] = v; }
    exponentialRampToValueAtTime(v) { this.rec[this.key + 'To'] = v; }
    setTargetAtTime(v) { this.rec[this.key + 'To'] = v; }
    cancelScheduledValues() {}
  }
  const node = () => ({ connect() {}, disconnect() {} });
  class FakeAudioContext {
    constructor(opts) {
      this.currentTime = 0;
      this.destination = node();
      this.state = 'running';
      this.sampleRate = 48000;
      state.audio.latencyHint = opts && opts.latencyHint;
      state.audio.contexts.push(this);
    }
    createOscillator() {
      const rec = {};
      state.tones.push(rec);
      return { ...node(), type: 'sine', frequency: new Param(rec, 'f'), start() {},
               stop(t) { rec.stop = t; } };
    }
    createGain() { return { ...node(), gain: new Param({}, 'g') }; }
    createMediaStreamSource(stream) { return { ...node(), mediaStream: stream }; }
    createAnalyser() {
      return {
        ...node(), fftSize: 2048, smoothingTimeConstant: 0.8,
        get frequencyBinCount() { return this.fftSize / 2; },
        // A square wave of the set level: its root mean square is the level itself.
        getByteTimeDomainData(buf) {
          for (let i = 0; i < buf.length; i++) {
            buf[i] = Math.max(0, Math.min(255, Math.round(128 + (i % 2 ? 1 : -1) * state.mic.level * 128)));
          }
        },
        getFloatTimeDomainData(buf) {
          for (let i = 0; i < buf.length; i++) buf[i] = (i % 2 ? 1 : -1) * state.mic.level;
        },
        getByteFrequencyData(buf) { buf.fill(Math.round(state.mic.level * 255)); },
      };
    }
    resume() { if (this.state !== 'closed') this.state = 'running'; return Promise.resolve(); }
    suspend() { if (this.state !== 'closed') this.state = 'suspended'; return Promise.resolve(); }
    close() { this.state = 'closed'; return Promise.resolve(); }
  }
  window.AudioContext = FakeAudioContext;
  window.webkitAudioContext = FakeAudioContext;

  function getUserMedia(constraints) {
    state.mic.requests.push(clone(constraints));
    if (!state.mic.grant) {
      return Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    }
    const track = { kind: 'audio', readyState: 'live', enabled: true,
                    stop() { this.readyState = 'ended'; }, getSettings() { return {}; } };
    const stream = { id: 'mic' + state.mic.streams.length, active: true,
                     getTracks: () => [track], getAudioTracks: () => [track],
                     getVideoTracks: () => [] };
    state.mic.streams.push(stream);
    return Promise.resolve(stream);
  }
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getUserMedia, enumerateDevices: () => Promise.resolve([]),
             addEventListener() {}, removeEventListener() {} },
  });

  // ---- the system language ----
  if (init.language) {
    Object.defineProperty(Navigator.prototype, 'language', { configurable: true, get: () => init.language });
    Object.defineProperty(Navigator.prototype, 'languages', { configurable: true, get: () => [init.language] });
  }

  // ---- visibility ----
  Object.defineProperty(Document.prototype, 'visibilityState', {
    configurable: true, get: () => (state.visible ? 'visible' : 'hidden') });
  Object.defineProperty(Document.prototype, 'hidden', {
    configurable: true, get: () => !state.visible });
  function setVisible(v) {
    if (state.visible === v) return;
    state.visible = v;
    document.dispatchEvent(new Event('visibilitychange'));
  }

  window.__fakeShell = { state, emit, release, setVisible,
    liveStreams: () => state.mic.streams.filter((s) => s.getTracks().some((t) => t.readyState === 'live')).length,
    openContexts: () => state.audio.contexts.filter((c) => c.state !== 'closed').length };
  Object.defineProperty(window, '__PELKA__', {
    value: Object.freeze({
      version: init.version,
      invoke,
      listen,
      relaunch() { state.calls.push({ cmd: 'plugin:process|restart', args: {} }); return new Promise(() => {}); },
      updater: updaterApi(),
      setShape(areas) { state.shapes.push(clone(areas)); },
    }),
    writable: false,
    configurable: false,
  });
}

// Normalises the options into what the page-side script takes.
function scriptFor({ answers = {}, updater = null, mic = {}, version = '0.6.6', language = null } = {}) {
  const norm = {};
  for (const [cmd, a] of Object.entries(answers)) norm[cmd] = asScript(a);
  const init = {
    answers: norm,
    version,
    language,
    mic: { grant: mic.grant !== false, level: mic.level || 0 },
    updater: updater && { check: updater.check === undefined ? null : updater.check,
                          install: [].concat(updater.install || []) },
  };
  return `(${inPage.toString()})(${JSON.stringify(init)});`;
}

// A plain value answers as that value; {error}, {queue}, {hold} are scripts.
function asScript(a) {
  if (a && typeof a === 'object' && !Array.isArray(a) &&
      ('error' in a || 'queue' in a || 'hold' in a || 'value' in a) && Object.keys(a).length === 1) {
    if (a.queue) return { queue: a.queue.map(asScript) };
    return a;
  }
  return { value: a };
}

// Opens `url` in a new page of `context` with the stand-in installed. Options: the
// stand-in's (answers, updater, mic, version, language), `clock` (install Playwright's clock
// before the page loads, so timers run only when the test moves time), and
// `reducedMotion`.
async function open(context, url, options = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  if (options.reducedMotion !== undefined) {
    await page.emulateMedia({ reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference' });
  }
  if (options.clock) await page.clock.install(options.clock === true ? {} : options.clock);
  // `pauseAt` (with `clock`): from the page's first script on, time moves only when
  // the test moves it.
  if (options.clock && options.pauseAt !== undefined) await page.clock.pauseAt(options.pauseAt);
  await page.addInitScript(scriptFor(options));
  // `visible: false` loads the page hidden, as the program loads its windows.
  if (options.visible === false) {
    await page.addInitScript(() => { window.__fakeShell.state.visible = false; });
  }
  await page.goto(url);
  return Object.assign(page, { errors: () => problems.slice() });
}

// Drivers of a page opened with `open`.
const shell = {
  emit: (page, event, payload) =>
    page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload === undefined ? null : payload]),
  calls: (page, cmd) => page.evaluate((c) =>
    window.__fakeShell.state.calls.filter((x) => c === undefined || x.cmd === c), cmd),
  clearCalls: (page) => page.evaluate(() => { window.__fakeShell.state.calls.length = 0; }),
  answer: (page, cmd, a) => page.evaluate(([c, s]) => { window.__fakeShell.state.answers[c] = s; },
    [cmd, asScript(a)]),
  held: (page, cmd) => page.evaluate((c) =>
    window.__fakeShell.state.held.filter((h) => h.cmd === c).map((h) => h.args), cmd),
  release: (page, cmd, result, index = 0) =>
    page.evaluate(([c, r, i]) => window.__fakeShell.release(c, r, i), [cmd, result, index]),
  setVisible: (page, v) => page.evaluate((x) => window.__fakeShell.setVisible(x), v),
  setMic: (page, mic) => page.evaluate((m) => Object.assign(window.__fakeShell.state.mic, m), mic),
  mic: (page) => page.evaluate(() => ({
    requests: window.__fakeShell.state.mic.requests,
    opened: window.__fakeShell.state.mic.streams.length,
    live: window.__fakeShell.liveStreams(),
    contexts: window.__fakeShell.state.audio.contexts.length,
    openContexts: window.__fakeShell.openContexts(),
  })),
  setUpdater: (page, updater) => page.evaluate((u) => {
    const s = window.__fakeShell.state;
    s.updater.check = u.check === undefined ? s.updater.check : u.check;
    if (u.install !== undefined) s.updater.install = [].concat(u.install);
  }, updater),
  updaterLog: (page) => page.evaluate(() => window.__fakeShell.state.updaterLog),
  // After each updater notice, the text and the style width of each element of
  // `selectors` are kept; `looks(page)` gives them back, one array per notice.
  lookAfterNotices: (page, selectors) => page.evaluate((sels) => {
    window.__fakeShell.looks = [];
    window.__fakeShell.state.afterNotice = () => window.__fakeShell.looks.push(sels.map((sel) => {
      const el = document.querySelector(sel);
      return el ? { text: el.textContent, width: el.style.width } : null;
    }));
  }, selectors),
  looks: (page) => page.evaluate(() => window.__fakeShell.looks),
  tones: (page) => page.evaluate(() => window.__fakeShell.state.tones),
  shapes: (page) => page.evaluate(() => window.__fakeShell.state.shapes),
  latencyHint: (page) => page.evaluate(() => window.__fakeShell.state.audio.latencyHint),
  // Lets the page's pending promise reactions run: a few message-channel turns, which
  // Playwright's clock leaves real, so this works with the clock installed too.
  settle: (page, turns = 3) => page.evaluate((n) => new Promise((resolve) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => (--n <= 0 ? resolve() : ch.port2.postMessage(0));
    ch.port2.postMessage(0);
  }), turns),
};

module.exports = { open, shell, scriptFor };
