// The two parts of the settings window that talk to the world outside the program: the
// update card on the general tab (the shell's updater: check, download and install
// with progress, restart) and the account tab (sign-in by e-mail link or Google,
// waiting for it, the signed-in view, sign-out).
(function () {
  'use strict';

  var I18n = window.PelkaI18n;
  var EMAIL_RE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

  function $(id) { return document.getElementById(id); }
  function t(key) { return I18n.t(key); }

  // ---------------------------------------------------------------------------
  // Update card

  var pendingUpdate = null;
  var shellApi = null;

  function updater() {
    var u = shellApi && shellApi.updater;
    return u && typeof u.check === 'function' ? u : null;
  }

  function cardStatus(text) { $('update-status-text').textContent = text; }
  function cardIcon(glyph) { $('update-card-icon').textContent = glyph; }
  function setFill(pct) { $('update-progress-fill').style.width = pct + '%'; }

  function manualCheckUpdate() {
    var btn = $('check-updates-btn');
    var card = $('update-card');
    btn.disabled = true;
    card.classList.add('checking');
    cardIcon('↻');
    cardStatus(t('settings.update_checking'));
    var u = updater();
    if (!u) {
      cardStatus('⚠️ ' + t('settings.update_unavailable'));
      card.classList.remove('checking');
      btn.disabled = false;
      return Promise.resolve();
    }
    return Promise.resolve().then(function () { return u.check(); }).then(function (update) {
      card.classList.remove('checking');
      if (update && update.available) {
        pendingUpdate = update;
        card.classList.add('has-update');
        cardIcon('🚀');
        cardStatus('🚀 ' + t('settings.update_new') + ' (v' + String(update.version) + ')');
        btn.textContent = t('settings.update_install_btn');
      } else {
        cardIcon('✓');
        cardStatus('🎉 ' + t('settings.update_up_to_date'));
      }
    }, function (e) {
      console.warn('update check failed:', e);
      card.classList.remove('checking');
      cardStatus('⚠️ ' + t('settings.update_failed'));
    }).then(function () {
      btn.disabled = false;
    });
  }

  function installUpdate() {
    var btn = $('check-updates-btn');
    var update = pendingUpdate;
    var total = 0;
    var received = 0;
    btn.disabled = true;
    $('update-progress').hidden = false;
    setFill(0);
    function onEvent(e) {
      var kind = e && e.event;
      var data = (e && e.data) || {};
      if (kind === 'Started') {
        var n = Number(data.contentLength);
        total = isFinite(n) && n > 0 ? n : 0;
        cardStatus(t('settings.update_downloading') + '…');
      } else if (kind === 'Progress') {
        var c = Number(data.chunkLength);
        received += isFinite(c) && c > 0 ? c : 0;
        if (total > 0) {
          var pct = Math.min(100, Math.round(received / total * 100));
          setFill(pct);
          cardStatus(t('settings.update_downloading') + ' ' + pct + '%');
        }
      } else if (kind === 'Finished') {
        setFill(100);
        cardStatus(t('settings.update_restart'));
      }
    }
    return Promise.resolve().then(function () {
      return update.downloadAndInstall(onEvent);
    }).then(function () {
      if (shellApi && typeof shellApi.relaunch === 'function') return shellApi.relaunch();
    }).catch(function (e) {
      console.warn('update install failed:', e);
      cardStatus('⚠️ ' + t('settings.update_failed'));
      btn.disabled = false;
    });
  }

  function startUpdateCard(api) {
    shellApi = api || null;
    if (shellApi && typeof shellApi.version === 'string' && shellApi.version) {
      $('app-version').textContent = 'v' + shellApi.version;
    } else {
      console.warn('the application version is not available');
    }
    $('check-updates-btn').addEventListener('click', function () {
      if (pendingUpdate) installUpdate(); else manualCheckUpdate();
    });
  }

  // ---------------------------------------------------------------------------
  // Account

  var invoke = null;
  var poller = null;
  var authSeq = 0;
  var authShown = 0;

  function setAccStatus(text, isError) {
    var el = $('acc-status');
    el.textContent = text || '';
    el.classList.toggle('err', !!isError);
  }

  function accBusy(busy) {
    $('acc-email').disabled = busy;
    $('acc-magic').disabled = busy;
    $('acc-google').disabled = busy;
  }

  // The view follows the newest answer; an older one arriving late is ignored.
  function refreshAuth() {
    if (!invoke) return Promise.resolve();
    var mine = ++authSeq;
    return invoke('auth_status').then(function (s) {
      if (mine < authShown) return;
      authShown = mine;
      var signedIn = !!(s && s.logged_in === true);
      $('acc-in').hidden = !signedIn;
      $('acc-out').hidden = signedIn;
      if (signedIn) $('acc-who').textContent = (s && typeof s.email === 'string' && s.email) || '—';
    }, function () {
      // The view stays as it is.
    });
  }

  function startPolling(sessionId) {
    poller.start(sessionId);
    accBusy(true);
  }

  function signInFailed(e) {
    accBusy(false);
    setAccStatus(t('settings.acc_failed') + ' ' + String(e), true);
  }

  function magicLink() {
    var email = $('acc-email').value.trim();
    if (!EMAIL_RE.test(email)) {
      setAccStatus(t('settings.acc_failed'), true);
      return;
    }
    setAccStatus('');
    accBusy(true);
    invoke('auth_request_magic_link', { email: email }).then(function (id) {
      setAccStatus(t('settings.acc_check_email'));
      startPolling(id);
    }, signInFailed);
  }

  function googleSignIn() {
    setAccStatus('');
    accBusy(true);
    invoke('auth_google_start').then(function (id) {
      setAccStatus(t('settings.acc_waiting'));
      startPolling(id);
    }, signInFailed);
  }

  function startAccount(invokeFn, api) {
    invoke = invokeFn;
    poller = window.PelkaSignIn.createPoller(invokeFn, {
      onVerified: function () {
        accBusy(false);
        setAccStatus('');
        refreshAuth();
      },
      onExpired: function () {
        accBusy(false);
        setAccStatus(t('settings.acc_timeout'), true);
      },
      onGiveUp: function () {
        accBusy(false);
        setAccStatus(t('settings.acc_timeout'), true);
      },
      onFailed: signInFailed
    });
    $('acc-magic').addEventListener('click', magicLink);
    $('acc-google').addEventListener('click', googleSignIn);
    $('acc-logout').addEventListener('click', function () {
      invoke('auth_logout').catch(function () {}).then(refreshAuth);
    });
    // A sign-in or sign-out made in another window shows here at once.
    if (api && typeof api.listen === 'function') {
      api.listen('pelka://auth', function () { refreshAuth(); }).catch(function () {});
    }
  }

  window.PelkaSettingsAccount = Object.freeze({
    startUpdateCard: startUpdateCard,
    startAccount: startAccount,
    refreshAuth: refreshAuth
  });
})();
