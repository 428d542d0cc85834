// The settings window: five tabs over one Config record (the account tab and the update
// card live in settings_account.js, the transcription tab's controls in
// settings_transcription.js). The page is loaded once at program start and lives as long
// as the program, hidden most of the time, so it reads the record again whenever its
// window is shown and refreshes every control the user has not touched since; a save
// reads it once more and writes it back whole, so a change made elsewhere meanwhile (a
// sign-in, the onboarding, the overlay size) is kept.
(function () {
  'use strict';

  var I18n = window.PelkaI18n;
  var Hotkey = window.PelkaHotkey;
  var Transcription = window.PelkaSettingsTranscription;
  var api = window.__PELKA__;

  var CLOSE_AFTER_SAVE_MS = 600;
  var TOAST_MS = 2200;

  var DEFAULT_ACCENT = '#D81E2B';
  // The program's built-in backend address: what an empty stored one is saved as.
  var DEFAULT_BACKEND_URL = 'https://api.pelka.app';

  var PRESETS = ['#D81E2B', '#E8590C', '#F08C00', '#2563EB', '#0EA5E9', '#0D9488',
                 '#16A34A', '#7C3AED', '#DB2777', '#475569'];

  var DICTATION_LANGUAGES = [
    ['cs', 'Čeština'], ['sk', 'Slovenčina'], ['en', 'English'], ['de', 'Deutsch'],
    ['es', 'Español'], ['fr', 'Français'], ['it', 'Italiano'], ['pt', 'Português'],
    ['pl', 'Polski'], ['nl', 'Nederlands'], ['ru', 'Русский'], ['uk', 'Українська'],
    ['ro', 'Română'], ['tr', 'Türkçe'], ['sv', 'Svenska'], ['da', 'Dansk'], ['fi', 'Suomi'],
    ['no', 'Norsk'], ['el', 'Ελληνικά'], ['bg', 'Български'], ['hr', 'Hrvatski'],
    ['sr', 'Српски'], ['hu', 'Magyar'], ['ja', '日本語'], ['ko', '한국어'], ['zh', '中文'],
    ['id', 'Bahasa Indonesia'], ['vi', 'Tiếng Việt'], ['th', 'ไทย'], ['hi', 'हिन्दी'],
    ['ar', 'العربية'], ['he', 'עברית'], ['ca', 'Català']
  ];

  var SCALE_MIN = 0.6, SCALE_MAX = 1.4, OPACITY_MIN = 0.45, OPACITY_MAX = 1;

  function $(id) { return document.getElementById(id); }
  function t(key) { return I18n.t(key); }

  function invoke(cmd, args) {
    if (!api || typeof api.invoke !== 'function') {
      return Promise.reject('the page API is missing');
    }
    return api.invoke(cmd, args || {});
  }

  // ---------------------------------------------------------------------------
  // Page state

  var state = {
    loadedCfg: {},
    loaded: false,            // a load has succeeded: Save is possible
    loadSeq: 0,               // numbers loads, so an older answer never overwrites a newer one
    appliedSeq: 0,
    hotkeyValue: 'F9',
    asrValue: 'groq',
    accentValue: DEFAULT_ACCENT,
    privacyValue: 'balanced',
    dockScale: 1,
    dockOpacity: 1,
    offlineReady: false,
    // Config fields the user changed since the last load or save; a refresh leaves them.
    edited: new Set(),
    loadErrorShown: false
  };

  var capture = null;  // the hotkey capture, made when the handlers are attached

  // ---------------------------------------------------------------------------
  // Status line

  function setStatus(text, isError) {
    var ok = $('ok');
    ok.style.color = isError ? 'var(--accent)' : 'var(--ok)';
    ok.textContent = text;
    state.loadErrorShown = false;
  }

  // A short message: the line is emptied TOAST_MS later, whatever it shows by then.
  function showToast(text) {
    var ok = $('ok');
    ok.textContent = text;
    setTimeout(function () { ok.textContent = ''; }, TOAST_MS);
  }

  // ---------------------------------------------------------------------------
  // Lists. A stored value that no entry offers (an unplugged microphone, a language
  // this version does not list) is kept as an extra entry, so a save leaves it as it is.

  function setListValue(select, value) {
    Array.prototype.slice.call(select.querySelectorAll('option[data-extra]')).forEach(function (o) {
      if (o.value !== value) o.remove();
    });
    var has = Array.prototype.some.call(select.options, function (o) { return o.value === value; });
    if (!has) {
      var extra = document.createElement('option');
      extra.value = value;
      extra.textContent = value;
      extra.setAttribute('data-extra', '');
      select.appendChild(extra);
    }
    select.value = value;
  }

  function fillDevices(names, wanted) {
    var select = $('input_device');
    if (names) {
      while (select.options.length > 1) select.remove(1);
      names.forEach(function (name) {
        var o = document.createElement('option');
        o.value = String(name);
        o.textContent = String(name);
        select.appendChild(o);
      });
    }
    setListValue(select, wanted);
  }

  // ---------------------------------------------------------------------------
  // Accent

  function applyAccent(color) {
    if (!color) return;
    var root = document.documentElement;
    root.style.setProperty('--accent', color);
    var hex = String(color).replace(/^#/, '');
    if (hex.length >= 6) {
      var r = parseInt(hex.slice(0, 2), 16);
      var g = parseInt(hex.slice(2, 4), 16);
      var b = parseInt(hex.slice(4, 6), 16);
      if (!isNaN(r) && !isNaN(g) && !isNaN(b)) {
        var light = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.62;
        root.style.setProperty('--on-accent', light ? '#1A0E0E' : '#ffffff');
      }
    }
  }

  function setAccent(color) {
    if (!color) return;
    state.accentValue = color;
    $('accent').value = color;
    applyAccent(color);
    var want = String(color).toLowerCase();
    Array.prototype.forEach.call($('palette').children, function (sw) {
      sw.classList.toggle('active', sw.getAttribute('data-color').toLowerCase() === want);
    });
  }

  function drawPalette() {
    var palette = $('palette');
    PRESETS.forEach(function (color) {
      var sw = document.createElement('button');
      sw.type = 'button';
      sw.className = 'swatch';
      sw.style.background = color;
      sw.setAttribute('data-color', color);
      sw.setAttribute('aria-label', color);
      sw.addEventListener('click', function () {
        state.edited.add('accent');
        setAccent(color);
      });
      palette.appendChild(sw);
    });
  }

  // ---------------------------------------------------------------------------
  // Privacy

  function markPrivacy(value) {
    state.privacyValue = value;
    Array.prototype.forEach.call(document.querySelectorAll('[data-priv]'), function (card) {
      card.classList.toggle('active', card.getAttribute('data-priv') === value);
    });
  }

  // ---------------------------------------------------------------------------
  // Overlay size and opacity

  function limit(v, lo, hi) {
    var n = Number(v);
    if (v === null || v === undefined || v === '' || !isFinite(n)) n = 1;
    return Math.min(hi, Math.max(lo, n));
  }
  function percent(v) { return Math.round(v * 100) + ' %'; }

  function showDock() {
    $('dock_scale').value = String(state.dockScale);
    $('dock_opacity').value = String(state.dockOpacity);
    $('dock_scale_val').textContent = percent(state.dockScale);
    $('dock_opacity_val').textContent = percent(state.dockOpacity);
  }

  function pushOverlayStyle() {
    invoke('set_overlay_style', { scale: state.dockScale, opacity: state.dockOpacity })
      .catch(function () {});
  }

  // ---------------------------------------------------------------------------
  // Load: the first read at start, and a refresh whenever the window is shown

  function text(v) { return typeof v === 'string' ? v : ''; }

  function applyConfig(cfg, devices) {
    var ed = state.edited;
    state.loadedCfg = cfg;

    fillDevices(devices, ed.has('input_device') ? $('input_device').value : text(cfg.input_device));

    if (!ed.has('hotkey')) {
      state.hotkeyValue = text(cfg.hotkey) || 'F9';
      if (!capture.capturing) $('hotkey').textContent = Hotkey.displayName(state.hotkeyValue);
    }
    if (!ed.has('hotkey_mode')) setListValue($('hotkey_mode'), text(cfg.hotkey_mode) || 'hold');
    if (!ed.has('language')) setListValue($('language'), text(cfg.language) || 'cs');

    var on = function (id, field, unlessFalse) {
      if (ed.has(field)) return;
      $(id).checked = unlessFalse ? cfg[field] !== false : cfg[field] === true;
    };
    on('paragraphs', 'paragraphs', false);
    on('cleanup', 'cleanup', false);
    on('autostart', 'autostart', true);
    on('autolearn', 'auto_learn', true);
    on('command_mode', 'command_mode', false);
    on('interaction_sounds', 'interaction_sounds', true);
    on('auto_duck', 'auto_duck', false);
    on('mute_notifications', 'mute_notifications', false);
    $('paragraphs-card').classList.toggle('on', $('paragraphs').checked);

    if (!ed.has('ui_language')) {
      setListValue($('ui_language'), text(cfg.ui_language) || 'cs');
      var lang = I18n.pickLang($('ui_language').value);
      if (lang !== I18n.lang || !state.loaded) I18n.setLang(lang);
    }

    if (!ed.has('asr')) {
      state.asrValue = text(cfg.asr) || 'groq';
      Transcription.showMode();
    }
    Transcription.refreshOfflineStatus();

    if (!ed.has('tone')) setListValue($('tone'), text(cfg.tone) || 'informal');
    if (!ed.has('privacy')) markPrivacy(text(cfg.privacy) || 'balanced');
    if (!ed.has('accent')) setAccent(text(cfg.accent) || DEFAULT_ACCENT);

    if (!ed.has('overlay_scale')) state.dockScale = limit(cfg.overlay_scale, SCALE_MIN, SCALE_MAX);
    if (!ed.has('overlay_opacity')) {
      state.dockOpacity = limit(cfg.overlay_opacity, OPACITY_MIN, OPACITY_MAX);
    }
    showDock();

    if (state.loadErrorShown) setStatus('', false);
    state.loaded = true;
    $('save').disabled = false;
  }

  function load() {
    var seq = ++state.loadSeq;
    var cfg;
    return invoke('get_config').then(function (answer) {
      cfg = answer && typeof answer === 'object' ? answer : {};
      return invoke('list_input_devices').then(function (names) {
        return Array.isArray(names) ? names : null;
      }, function () {
        return null;
      });
    }).then(function (devices) {
      if (seq < state.appliedSeq) return;
      state.appliedSeq = seq;
      applyConfig(cfg, devices);
    }).catch(function (e) {
      // Once a load has succeeded a failed refresh changes nothing: the controls keep
      // their values and a save reads the record again anyway.
      if (state.loaded) return;
      setStatus('Chyba: ' + String(e), true);
      state.loadErrorShown = true;
    });
  }

  // ---------------------------------------------------------------------------
  // Save

  // The fields the page writes; everything else comes from the record as last read.
  function pageFields() {
    return {
      hotkey_mode: $('hotkey_mode').value,
      hotkey: state.hotkeyValue,
      language: $('language').value,
      tone: $('tone').value,
      privacy: state.privacyValue,
      accent: state.accentValue,
      cleanup: $('cleanup').checked,
      paragraphs: $('paragraphs').checked,
      autostart: $('autostart').checked,
      auto_learn: $('autolearn').checked,
      command_mode: $('command_mode').checked,
      asr: state.asrValue,
      input_device: $('input_device').value,
      interaction_sounds: $('interaction_sounds').checked,
      auto_duck: $('auto_duck').checked,
      mute_notifications: $('mute_notifications').checked,
      ui_language: $('ui_language').value,
      overlay_scale: state.dockScale,
      overlay_opacity: state.dockOpacity
    };
  }

  function buildRecord() {
    var base = state.loadedCfg;
    var rec = {};
    Object.keys(base).forEach(function (k) { rec[k] = base[k]; });
    var mine = pageFields();
    Object.keys(mine).forEach(function (k) { rec[k] = mine[k]; });
    // Carried, never shown: written back exactly as freshly read.
    rec.provider = text(base.provider) || 'groq';
    rec.soniox_key = text(base.soniox_key);
    rec.anthropic_key = text(base.anthropic_key);
    rec.groq_key = text(base.groq_key);
    rec.backend_url = text(base.backend_url).trim() || DEFAULT_BACKEND_URL;
    return rec;
  }

  function save() {
    if (!state.loaded) return;
    invoke('get_config').then(function (fresh) {
      if (fresh && typeof fresh === 'object') state.loadedCfg = fresh;
    }, function () {
      // The older record still holds every field; the save goes on with it.
    }).then(function () {
      var rec = buildRecord();
      return invoke('save_config', { cfg: rec }).then(function () {
        var now = pageFields();
        Object.keys(now).forEach(function (k) {
          if (now[k] === rec[k]) state.edited.delete(k);
        });
        setStatus(t('settings.saved'), false);
        setTimeout(function () {
          invoke('close_settings').catch(function () {});
        }, CLOSE_AFTER_SAVE_MS);
      }, function (e) {
        setStatus('Chyba: ' + String(e), true);
      });
    });
  }

  // ---------------------------------------------------------------------------
  // Tabs

  function showTab(name) {
    Array.prototype.forEach.call(document.querySelectorAll('.tab'), function (b) {
      b.classList.toggle('active', b.getAttribute('data-tab') === name);
    });
    Array.prototype.forEach.call(document.querySelectorAll('.section'), function (s) {
      s.classList.toggle('active', s.id === 'tab-' + name);
    });
  }

  // ---------------------------------------------------------------------------
  // Wiring

  function fillStaticLists() {
    var ui = $('ui_language');
    I18n.available.forEach(function (code) {
      var o = document.createElement('option');
      o.value = code;
      o.textContent = I18n.names[code];
      ui.appendChild(o);
    });
    ui.value = 'cs';
    var lang = $('language');
    DICTATION_LANGUAGES.forEach(function (l) {
      var o = document.createElement('option');
      o.value = l[0];
      o.textContent = l[1];
      lang.appendChild(o);
    });
    lang.value = 'auto';
    $('hotkey_mode').value = 'hold';
    $('tone').value = 'verbatim';
  }

  function mark(field) { return function () { state.edited.add(field); }; }

  function attachHandlers() {
    $('ui_language').addEventListener('change', function () {
      var code = $('ui_language').value;
      state.edited.add('ui_language');
      I18n.setLang(code);
      if (code !== 'cs' && $('language').value === 'cs') {
        $('language').value = code;
        state.edited.add('language');
      }
    });
    $('hotkey_mode').addEventListener('change', mark('hotkey_mode'));
    $('language').addEventListener('change', mark('language'));
    $('tone').addEventListener('change', mark('tone'));
    $('input_device').addEventListener('change', mark('input_device'));
    [['paragraphs', 'paragraphs'], ['cleanup', 'cleanup'], ['autostart', 'autostart'],
     ['autolearn', 'auto_learn'], ['command_mode', 'command_mode'],
     ['interaction_sounds', 'interaction_sounds'], ['auto_duck', 'auto_duck'],
     ['mute_notifications', 'mute_notifications']].forEach(function (p) {
      $(p[0]).addEventListener('change', mark(p[1]));
    });
    $('paragraphs').addEventListener('change', function () {
      $('paragraphs-card').classList.toggle('on', $('paragraphs').checked);
    });

    capture = Hotkey.createCapture({
      onStart: function () {
        var b = $('hotkey');
        b.classList.add('capturing');
        b.textContent = t('settings.press_key');
      },
      onPending: function (combo) { $('hotkey').textContent = Hotkey.displayName(combo); },
      onFinish: function (combo) {
        var b = $('hotkey');
        state.hotkeyValue = combo;
        state.edited.add('hotkey');
        b.textContent = Hotkey.displayName(combo);
        b.classList.remove('capturing');
      }
    });
    $('hotkey').addEventListener('click', function () { capture.start(); });

    Transcription.attach({ invoke: invoke, api: api, state: state, showToast: showToast });

    Array.prototype.forEach.call(document.querySelectorAll('[data-priv]'), function (card) {
      card.addEventListener('click', function () {
        state.edited.add('privacy');
        markPrivacy(card.getAttribute('data-priv'));
      });
    });
    Array.prototype.forEach.call(document.querySelectorAll('[data-legal]'), function (b) {
      b.addEventListener('click', function () {
        invoke('open_legal', { doc: b.getAttribute('data-legal') }).catch(function () {});
      });
    });

    $('accent').addEventListener('input', function () {
      state.edited.add('accent');
      setAccent($('accent').value);
    });
    $('dock_scale').addEventListener('input', function () {
      state.edited.add('overlay_scale');
      state.dockScale = limit($('dock_scale').value, SCALE_MIN, SCALE_MAX);
      $('dock_scale_val').textContent = percent(state.dockScale);
      pushOverlayStyle();
    });
    $('dock_opacity').addEventListener('input', function () {
      state.edited.add('overlay_opacity');
      state.dockOpacity = limit($('dock_opacity').value, OPACITY_MIN, OPACITY_MAX);
      $('dock_opacity_val').textContent = percent(state.dockOpacity);
      pushOverlayStyle();
    });

    $('save').addEventListener('click', save);
    $('cancel').addEventListener('click', function () {
      invoke('close_settings').catch(function () {});
    });
    $('open-menu').addEventListener('click', function () {
      invoke('open_menu').catch(function () {});
    });

    // Shown again: whatever changed elsewhere while the window was hidden.
    document.addEventListener('visibilitychange', function () {
      followVisibility();
      if (document.visibilityState !== 'visible') return;
      load();
      window.PelkaSettingsAccount.refreshAuth();
    });
  }

  // ---------------------------------------------------------------------------
  // Start

  // The window is hidden most of the time: nothing is laid out meanwhile (theme.css).
  function followVisibility() {
    document.documentElement.classList.toggle('asleep', document.visibilityState !== 'visible');
  }
  followVisibility();

  window.PelkaSettingsAccount.startUpdateCard(api);
  Array.prototype.forEach.call(document.querySelectorAll('.tab'), function (b) {
    b.addEventListener('click', function () { showTab(b.getAttribute('data-tab')); });
  });
  fillStaticLists();
  I18n.init().then(function () {
    // The user may have picked a language before the stored one arrived.
    if (state.edited.has('ui_language')) I18n.setLang($('ui_language').value);
  });
  drawPalette();
  attachHandlers();
  window.PelkaSettingsAccount.startAccount(invoke, api);
  load();
  window.PelkaSettingsAccount.refreshAuth();
})();
