// The first-run window: interface language, sign-in (it cannot be skipped), then the
// microphone and the dictation hotkey; finishing stores the hotkey and `onboarded`.
(function () {
  'use strict';

  var I18n = window.PelkaI18n;
  var api = window.__PELKA__ || null;

  var DEFAULT_HOTKEY = 'F9';
  var AUTO_ADVANCE_MS = 800;  // from a verified sign-in to the setup step
  var MIC_READY_COLOUR = '#4ADE80';
  var MIC_ERROR_COLOUR = '#FF6B72';
  var ANALYSER_SIZE = 256;
  var RING_PERIOD_MS = 1800;

  var STATUS = {
    noEmail: 'Zadej e-mail.',
    linkSent: 'Odkaz odeslán — zkontroluj e-mail.',
    waiting: 'Čekám na přihlášení…',
    signedIn: '✓ Přihlášeno: '
  };

  var $ = function (id) { return document.getElementById(id); };
  var root = document.documentElement;
  var hotkeyBtn = $('hotkey');
  var accStatus = $('onb-acc-status');
  var continueBtn = $('onb-continue');
  var micStatus = $('mic-status');
  var micCircle = $('mic-circle');
  var rings = [$('ring1'), $('ring2')];
  var finishBtn = $('finish');
  var finishError = $('finish-error');

  var step = 's0';
  var hotkeyValue = DEFAULT_HOTKEY;
  var advanceTimer = null;
  var finished = false;
  var finishing = false;

  // The microphone: `opening` is the pending request, `active` is micActive.
  var mic = { stream: null, context: null, analyser: null, samples: null, opening: null, active: false };
  var level = 0;
  var prevFrame = null;
  var frameId = null;

  function invoke(cmd, args) {
    if (!api) return Promise.reject('');
    try {
      return Promise.resolve(api.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

  // An element whose text the script switches keeps its current key in data-t, so a
  // later language switch translates it along with the rest of the page.
  function setKeyed(el, key) {
    el.setAttribute('data-t', key);
    el.textContent = I18n.t(key);
  }

  function setPlain(el, text) {
    el.removeAttribute('data-t');
    el.textContent = text;
  }

  // ---- accent ----

  // WCAG relative luminance of "#rgb" / "#rrggbb"; NaN when the colour cannot be read.
  function luminance(colour) {
    var hex = String(colour).trim().replace(/^#/, '');
    if (/^[0-9a-fA-F]{3}$/.test(hex)) hex = hex.replace(/(.)/g, '$1$1');
    if (!/^[0-9a-fA-F]{6}$/.test(hex)) return NaN;
    var ch = [0, 2, 4].map(function (k) {
      var c = parseInt(hex.substr(k, 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  }

  function applyAccent(colour) {
    if (typeof colour !== 'string' || colour === '') return;
    root.style.setProperty('--accent', colour);
    root.style.setProperty('--on-accent', luminance(colour) > 0.6 ? '#1A0E0E' : '#ffffff');
  }

  // ---- hotkey ----

  function showHotkey() {
    setPlain(hotkeyBtn, window.PelkaHotkey.displayName(hotkeyValue));
  }

  function takeStoredHotkey(cfg) {
    if (!isObject(cfg) || typeof cfg.hotkey !== 'string' || cfg.hotkey === '') return;
    hotkeyValue = cfg.hotkey;
    if (!capture.capturing) showHotkey();
  }

  var capture = window.PelkaHotkey.createCapture({
    onStart: function () {
      hotkeyBtn.classList.add('capturing');
      setKeyed(hotkeyBtn, 'onb.hk_press');
    },
    onPending: function (combo) {
      setPlain(hotkeyBtn, window.PelkaHotkey.displayName(combo));
    },
    onFinish: function (combo) {
      hotkeyValue = combo;
      hotkeyBtn.classList.remove('capturing');
      showHotkey();
    }
  });

  // ---- navigation ----

  function go(target) {
    step = target;
    var steps = document.querySelectorAll('.step');
    for (var i = 0; i < steps.length; i++) steps[i].classList.toggle('active', steps[i].id === target);
    var dots = document.querySelectorAll('#dots .dot');
    for (var j = 0; j < dots.length; j++) {
      dots[j].classList.toggle('active', dots[j].getAttribute('data-step') === target);
    }
    if (target === 's1') openMic();
  }

  // ---- language ----

  var langButtons = {};
  var userChose = false;
  var offer = null;  // the language offered first, a promise once the page knows it

  function markChosen(code) {
    Object.keys(langButtons).forEach(function (c) {
      langButtons[c].classList.toggle('chosen', c === code);
      langButtons[c].setAttribute('aria-pressed', c === code ? 'true' : 'false');
    });
  }

  function buildGrid() {
    var grid = $('lang-grid');
    I18n.available.forEach(function (code) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'lang';
      b.setAttribute('data-lang', code);
      var img = document.createElement('img');
      img.alt = '';
      img.loading = 'lazy';
      img.width = 26;
      img.height = 19;
      var name = document.createElement('span');
      name.textContent = I18n.names[code];
      b.appendChild(img);
      b.appendChild(name);
      b.addEventListener('click', function () { chooseLanguage(code); });
      grid.appendChild(b);
      langButtons[code] = b;
    });
    showFlags();
  }

  // Every flag is a picture document of its own, and a hidden page fetches even lazy
  // images: the flags come only once the window is shown, as most starts never show it.
  function showFlags() {
    if (document.visibilityState !== 'visible') return;
    Object.keys(langButtons).forEach(function (code) {
      var img = langButtons[code].querySelector('img');
      if (!img.hasAttribute('src')) img.setAttribute('src', 'icons/flags/' + I18n.flags[code] + '.svg');
    });
  }

  function chooseLanguage(code) {
    userChose = true;
    markChosen(code);
    I18n.setLang(code);
    invoke('get_config').then(function (cfg) {
      if (!isObject(cfg)) throw new Error('no settings');
      cfg.ui_language = code;
      if (code !== 'cs' && cfg.language === 'cs') cfg.language = code;
      return invoke('save_config', { cfg: cfg }).then(function () { return cfg; });
    }).then(takeStoredHotkey, function () {
      // Not saved: the page stays in the chosen language, the settings as they were.
    });
  }

  // The stored language, or for Czech (the default) the system's language when we have it.
  function offeredLanguage(stored) {
    var code = typeof stored === 'string' && stored !== '' ? stored : 'cs';
    if (code !== 'cs') return code;
    var sys = String(navigator.language || '').slice(0, 2).toLowerCase();
    return sys !== '' && sys !== 'cs' && I18n.available.indexOf(sys) !== -1 ? sys : code;
  }

  // ---- sign-in ----

  function showStatus(text) { accStatus.textContent = text; }

  var poller = window.PelkaSignIn.createPoller(invoke, {
    onVerified: function (answer) {
      var email = answer && typeof answer.email === 'string' ? answer.email : '';
      showStatus(STATUS.signedIn + email);
      continueBtn.disabled = false;
      setKeyed(continueBtn, 'welcome.cont');
      clearTimeout(advanceTimer);
      advanceTimer = setTimeout(function () { go('s1'); }, AUTO_ADVANCE_MS);
    },
    onExpired: function () { showStatus(''); },
    onGiveUp: function () { showStatus(''); },
    // As a refused request: its text, and the buttons ask again.
    onFailed: function (text) { showStatus(text); }
  });

  function startPolling(sessionId) {
    poller.start(sessionId);
    showStatus(STATUS.waiting);
  }

  function signInWithGoogle() {
    invoke('auth_google_start').then(startPolling, function (e) { showStatus(errorText(e)); });
  }

  function sendLink() {
    var email = $('onb-email').value.trim();
    if (email === '') {
      showStatus(STATUS.noEmail);
      return;
    }
    invoke('auth_request_magic_link', { email: email }).then(function (sessionId) {
      startPolling(sessionId);
      showStatus(STATUS.linkSent);
    }, function (e) { showStatus(errorText(e)); });
  }

  // ---- microphone ----

  function setMicStatus(key, colour) {
    setKeyed(micStatus, key);
    micStatus.style.color = colour || '';
  }

  function stopTracks(stream) {
    if (!stream) return;
    stream.getTracks().forEach(function (t) { try { t.stop(); } catch (e) { /* already ended */ } });
  }

  // The microphone stays open only while the window is shown and the onboarding runs:
  // a hidden window must not keep listening for the rest of the session.
  function micWanted() {
    return !finished && document.visibilityState !== 'hidden';
  }

  function openMic() {
    if (mic.stream || mic.opening || !micWanted()) return;
    setMicStatus('onb.mic_starting');
    var request;
    try {
      request = navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true }
      });
    } catch (e) {
      request = Promise.reject(e);
    }
    var pending = mic.opening = Promise.resolve(request).then(function (stream) {
      if (mic.opening !== pending || !micWanted()) {
        stopTracks(stream);  // closed or hidden while the request was under way
        return;
      }
      mic.opening = null;
      try {
        listen(stream);
      } catch (e) {
        stopTracks(stream);
        setMicStatus('onb.mic_err', MIC_ERROR_COLOUR);
      }
    }, function () {
      if (mic.opening !== pending) return;
      mic.opening = null;
      setMicStatus('onb.mic_err', MIC_ERROR_COLOUR);
    });
  }

  function listen(stream) {
    var Ctx = window.AudioContext || window.webkitAudioContext;
    var context = new Ctx();
    var analyser = context.createAnalyser();
    analyser.fftSize = ANALYSER_SIZE;
    context.createMediaStreamSource(stream).connect(analyser);
    // Created without a click (the step can open by itself): ask it to run anyway.
    if (context.state === 'suspended' && context.resume) context.resume().catch(function () {});
    mic.stream = stream;
    mic.context = context;
    mic.analyser = analyser;
    mic.samples = new Uint8Array(ANALYSER_SIZE);
    mic.active = true;
    setMicStatus('onb.mic_ready', MIC_READY_COLOUR);
  }

  function closeMic() {
    stopTracks(mic.stream);
    if (mic.context) mic.context.close().catch(function () {});
    mic.stream = null;
    mic.context = null;
    mic.analyser = null;
    mic.samples = null;
    mic.active = false;
    // A request still under way is dropped; its stream is stopped when it arrives.
    mic.opening = null;
  }

  // ---- visualiser ----

  function micLevel() {
    if (!mic.active || !mic.analyser) return 0;
    mic.analyser.getByteTimeDomainData(mic.samples);
    var sum = 0;
    for (var i = 0; i < mic.samples.length; i++) {
      var v = (mic.samples[i] - 128) / 128;
      sum += v * v;
    }
    return Math.min(1, Math.sqrt(sum / mic.samples.length) * 3.2);
  }

  function frame(T) {
    var dt = prevFrame === null ? 0 : Math.max(0, (T - prevFrame) / 1000);
    prevFrame = T;
    level += (micLevel() - level) * Math.min(1, 8 * dt);
    micCircle.style.transform = 'scale(' + (1 + 0.18 * level).toFixed(3) + ')';
    for (var i = 0; i < rings.length; i++) {
      var phase = ((T + i * RING_PERIOD_MS / 2) % RING_PERIOD_MS) / RING_PERIOD_MS;
      var opacity = mic.active ? 0.5 * (1 - phase) * (0.5 + level) : 0;
      rings[i].style.transform = 'scale(' + (1 + phase * (0.4 + 0.5 * level)).toFixed(3) + ')';
      rings[i].style.opacity = opacity.toFixed(3);
    }
    frameId = requestAnimationFrame(frame);
  }

  function startFrames() {
    if (frameId !== null) return;
    prevFrame = null;
    frameId = requestAnimationFrame(frame);
  }

  function stopFrames() {
    if (frameId !== null) cancelAnimationFrame(frameId);
    frameId = null;
  }

  // Hidden, the page lays nothing out (theme.css): most starts never show it.
  function followVisibility() {
    document.documentElement.classList.toggle('asleep', document.visibilityState !== 'visible');
    showFlags();
  }
  followVisibility();
  document.addEventListener('visibilitychange', function () {
    followVisibility();
    if (document.visibilityState === 'hidden') {
      stopFrames();
      closeMic();
    } else {
      startFrames();
      if (step === 's1') openMic();
    }
  });

  // ---- finishing ----

  function finish() {
    if (finishing || finished) return;
    finishing = true;
    finishBtn.disabled = true;
    finishError.hidden = true;
    invoke('get_config').then(function (cfg) {
      if (!isObject(cfg)) throw new Error('get_config');
      cfg.hotkey = hotkeyValue;
      cfg.onboarded = true;
      return invoke('save_config', { cfg: cfg });
    }).then(function () {
      finished = true;
      finishing = false;
      closeMic();
      return invoke('close_onboarding').catch(function () {});
    }, function (e) {
      // Nothing was stored: the window stays so the user sees why and can try again.
      finishing = false;
      finishBtn.disabled = false;
      finishError.textContent = '⚠ ' + errorText(e);
      finishError.hidden = false;
    });
  }

  // ---- start ----

  // Going on from the language step keeps the language the page shows: it is stored
  // just as a click on it would store it, so the other windows follow it too.
  function leaveLanguageStep() {
    if (offer) {
      offer.then(function (code) {
        if (!userChose) chooseLanguage(code);
      });
    }
    go('sLogin');
  }

  function wire() {
    $('s0-next').addEventListener('click', leaveLanguageStep);
    $('sLogin-back').addEventListener('click', function () { go('s0'); });
    $('s1-back').addEventListener('click', function () { go('s0'); });
    continueBtn.addEventListener('click', function () { if (!continueBtn.disabled) go('s1'); });
    $('onb-google').addEventListener('click', signInWithGoogle);
    $('onb-magic').addEventListener('click', sendLink);
    hotkeyBtn.addEventListener('click', function () { capture.start(); });
    finishBtn.addEventListener('click', finish);
  }

  var i18nReady = I18n.init();
  if (api) {
    Promise.resolve(api.listen('pelka://ui-language', function (e) {
      var code = e && typeof e.payload === 'string' && e.payload !== '' ? e.payload : 'cs';
      I18n.setLang(code);
    })).catch(function () {});
  }
  buildGrid();
  wire();
  showHotkey();

  var stored = invoke('get_config').then(function (cfg) {
    if (!isObject(cfg)) return 'cs';
    applyAccent(cfg.accent);
    takeStoredHotkey(cfg);
    return cfg.ui_language;
  }, function () { return 'cs'; });

  // After the translation module's own start, which would otherwise put the stored
  // language back over the offered one.
  offer = Promise.all([stored, i18nReady]).then(function (r) { return offeredLanguage(r[0]); });
  offer.then(function (code) {
    if (userChose) return;
    markChosen(code);
    I18n.setLang(code);
  });

  if (document.visibilityState !== 'hidden') startFrames();
})();
