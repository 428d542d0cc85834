// The transcription tab of the settings window: the microphone check, the test
// dictation, the two recognition switches (live streaming "soniox", offline "local";
// both off is the batch recognition "groq") and the offline engine's card. When no
// engine can be had on this computer (none installed, none to download), the offline
// switch is shown unavailable with the reason and the install hint.
(function () {
  'use strict';

  var I18n = window.PelkaI18n;

  function $(id) { return document.getElementById(id); }
  function t(key) { return I18n.t(key); }

  // Set by attach(): the page's invoke, its state (asrValue, edited, offlineReady)
  // and its short message in the status line.
  var page = null;
  // Whether an offline engine can be had here; unknown (null) until local_status answers.
  var offlineAvailable = null;

  function showOfflineCard(on) { $('offline-row').hidden = !on; }

  // Unavailable: the reason stays shown, and the switch can only be turned off.
  function showAvailability() {
    var unavailable = offlineAvailable === false;
    var sw = $('offline_mode');
    $('offline-unavailable').hidden = !unavailable;
    sw.disabled = unavailable && !sw.checked;
    sw.closest('.switch-row').classList.toggle('unavailable', sw.disabled);
  }

  // The switches as the stored (or last chosen) asr value says.
  function showMode() {
    $('soniox_mode').checked = page.state.asrValue === 'soniox';
    $('offline_mode').checked = page.state.asrValue === 'local';
    showOfflineCard(page.state.asrValue === 'local');
    showAvailability();
  }

  function refreshOfflineStatus() {
    return page.invoke('local_status').then(function (s) {
      return s && typeof s === 'object' ? s : {};
    }, function () {
      return {};
    }).then(function (s) {
      var ready = s.ready === true;
      page.state.offlineReady = ready;
      // A failed check says nothing about availability: the switch stays usable.
      if (typeof s.available === 'boolean') offlineAvailable = s.available;
      $('offline-status').textContent = t(ready ? 'settings.offline_ready' : 'settings.offline_missing');
      showAvailability();
      return ready;
    });
  }

  function downloadOffline() {
    var btn = $('offline-download');
    btn.disabled = true;
    $('offline-status').textContent = t('settings.offline_downloading');
    page.invoke('local_download').then(function () {
      return refreshOfflineStatus();
    }, function (e) {
      $('offline-status').textContent = 'Chyba: ' + String(e);
    }).then(function () {
      btn.disabled = false;
    });
  }

  // ---- microphone check and test dictation ----

  function setOut(cls, text) {
    var out = $('testout');
    out.className = 'testout' + (cls ? ' ' + cls : '');
    out.textContent = text;
  }

  function micCheck() {
    setOut('muted', 'Kontroluji mikrofon… (2 s)');
    page.invoke('mic_check').then(function (report) {
      setOut('', String(report));
    }, function (e) {
      setOut('err', '⚠ ' + String(e));
    });
  }

  function testDictation() {
    setOut('muted', t('settings.test_speak'));
    page.invoke('test_record').then(function (said) {
      setOut('', '');
      var out = $('testout');
      var b = document.createElement('b');
      b.textContent = t('settings.test_result');
      out.appendChild(document.createTextNode('✅ '));
      out.appendChild(b);
      out.appendChild(document.createTextNode(' ' + String(said)));
    }, function (e) {
      setOut('err', '⚠ ' + String(e));
    });
  }

  // ---- wiring ----

  function attach(ctx) {
    page = ctx;
    var state = ctx.state;
    $('miccheck').addEventListener('click', micCheck);
    $('test').addEventListener('click', testDictation);
    $('soniox_mode').addEventListener('change', function () {
      state.edited.add('asr');
      if ($('soniox_mode').checked) {
        $('offline_mode').checked = false;
        showOfflineCard(false);
        state.asrValue = 'soniox';
      } else {
        state.asrValue = 'groq';
      }
      showAvailability();
    });
    $('offline_mode').addEventListener('change', function () {
      state.edited.add('asr');
      if ($('offline_mode').checked) {
        showOfflineCard(true);
        state.asrValue = 'local';
        $('soniox_mode').checked = false;
        refreshOfflineStatus().then(function (ready) {
          if (!ready) ctx.showToast(t('settings.offline_need_dl'));
        });
      } else {
        showOfflineCard(false);
        state.asrValue = 'groq';
      }
      showAvailability();
    });
    $('offline-download').addEventListener('click', downloadOffline);

    if (ctx.api && typeof ctx.api.listen === 'function') {
      ctx.api.listen('pelka://local-progress', function (e) {
        var msg = e && e.payload && typeof e.payload.msg === 'string' ? e.payload.msg : '';
        if (msg) $('offline-status').textContent = msg;
      }).catch(function () {});
    }
  }

  window.PelkaSettingsTranscription = Object.freeze({
    attach: attach,
    showMode: showMode,
    // At every load of the page: whether an engine can be had may have changed.
    refreshOfflineStatus: refreshOfflineStatus
  });
})();
