// The frame of the main window: accent and language, the sign-in card, the sidebar
// and the rules for when a section reloads, the update toast, and the start-up that
// wires the sections (menu_home.js, menu_lists.js, menu_style.js) together. Loaded
// last, after menu_shared.js and the sections. The page is loaded once, hidden, when
// the program starts and lives until it ends.
(function () {
  'use strict';

  var M = window.PelkaMenu;
  var el = M.el, T = M.T, str = M.str, isNum = M.isNum, num = M.num;
  var call = M.call, listen = M.listen, ignore = M.ignore, toast = M.toast;
  var api = M.api, TIMING = M.TIMING;
  var I18n = window.PelkaI18n;

  var PRODUCT_INITIAL = 'P';

  var activeSec = 'home';
  var updateAvailable = null;

  // ---------------------------------------------------------------------------
  // Accent and language.
  function applyAccent(hex) {
    if (typeof hex !== 'string' || hex === '') return;
    var root = document.documentElement.style;
    root.setProperty('--accent', hex);
    var h = hex.replace('#', '');
    if (h.length < 6) return;
    var r = parseInt(h.substr(0, 2), 16);
    var g = parseInt(h.substr(2, 2), 16);
    var b = parseInt(h.substr(4, 2), 16);
    if (!isFinite(r) || !isFinite(g) || !isFinite(b)) return;
    var light = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.62;
    root.setProperty('--on-accent', light ? '#1A0E0E' : '#ffffff');
    root.setProperty('--on-accent-bg', light ? 'rgba(0,0,0,0.10)' : 'rgba(255,255,255,0.16)');
    root.setProperty('--on-accent-bd', light ? 'rgba(0,0,0,0.22)' : 'rgba(255,255,255,0.30)');
  }

  function afterLanguage() {
    M.home.renderTip();
  }

  // Texts the page builds itself follow once the language's texts are in.
  function setLanguage(code) {
    return I18n.setLang(code || 'cs').then(afterLanguage);
  }

  // ---------------------------------------------------------------------------
  // Sign-in card.
  function refreshAuth() {
    return call('auth_status').then(function (s) {
      var name = el('acc-name');
      var email = s && s.logged_in === true ? str(s.email) : '';
      if (email !== '') {
        name.removeAttribute('data-t');
        name.textContent = email;
        var first = Array.from(email.trim())[0];
        el('acc-avatar').textContent = first ? first.toUpperCase() : PRODUCT_INITIAL;
      } else {
        name.setAttribute('data-t', 'nav.signed_out');
        name.textContent = T('nav.signed_out');
        el('acc-avatar').textContent = PRODUCT_INITIAL;
      }
    }, ignore);
  }

  // ---------------------------------------------------------------------------
  // Navigation and refresh rules.
  function showSection(sec) {
    activeSec = sec;
    var items = document.querySelectorAll('.navitem');
    for (var i = 0; i < items.length; i++) {
      items[i].classList.toggle('active', items[i].getAttribute('data-sec') === sec);
    }
    var secs = document.querySelectorAll('.section');
    for (var j = 0; j < secs.length; j++) {
      secs[j].hidden = true;
      secs[j].classList.remove('shown');
    }
    var shown = el('sec-' + sec);
    if (shown) {
      shown.hidden = false;
      void shown.offsetWidth;  // restart the fade-in
      shown.classList.add('shown');
    }
    el('main').scrollTop = 0;
    if (sec === 'home') M.home.load(true).catch(ignore);
    else if (sec === 'dict') M.lists.loadDict();
    else if (sec === 'snippets') M.lists.loadSnippets();
    else if (sec === 'style') M.style.render();
  }

  function refreshActive() {
    if (activeSec === 'home') M.home.load(false).catch(ignore);
    else if (activeSec === 'dict') M.lists.loadDict();
    else if (activeSec === 'snippets') M.lists.loadSnippets();
  }

  function pageVisible() { return document.visibilityState === 'visible'; }

  // The home reload runs only while the page is shown; a hidden page keeps no timer
  // ticking, no large picture and nothing laid out.
  var homeTimer = null;
  function followVisibility() {
    document.documentElement.classList.toggle('asleep', !pageVisible());
    if (pageVisible()) {
      if (homeTimer === null) {
        homeTimer = setInterval(function () {
          if (pageVisible() && activeSec === 'home') M.home.load(false).catch(ignore);
        }, TIMING.homeRefresh);
      }
      M.home.showPicture(true);
    } else {
      if (homeTimer !== null) clearInterval(homeTimer);
      homeTimer = null;
      M.home.showPicture(false);
    }
  }

  // ---------------------------------------------------------------------------
  // Update check and the update toast.
  var installing = false;
  var hideTimer = null;

  function checkForUpdate() {
    var up = api && api.updater;
    if (!up || typeof up.check !== 'function') {
      console.warn('Pelka: this installation offers no self-update');
      return Promise.resolve();
    }
    return Promise.resolve().then(function () { return up.check(); }).then(function (u) {
      if (u && u.available) {
        if (installing) return;
        if (updateAvailable && updateAvailable !== u) releaseUpdate(updateAvailable);
        updateAvailable = u;
        showUpdateToast(u);
      } else {
        console.info('Pelka is up to date');
      }
    }, function (e) {
      console.warn('Pelka: update check failed: ' + e);
    });
  }

  function releaseUpdate(u) {
    try { Promise.resolve(u.close()).catch(ignore); } catch (e) { /* nothing to release */ }
  }

  function showUpdateToast(u) {
    var t = el('update-toast');
    if (hideTimer !== null) { clearTimeout(hideTimer); hideTimer = null; }
    el('update-version').textContent = str(u.version) !== '' ? u.version : '?';
    var notes = str(u.body);
    el('update-notes').textContent = notes;
    el('update-notes').hidden = notes === '';
    el('update-progress').hidden = true;
    el('update-actions').hidden = false;
    el('update-bar').style.width = '0%';
    el('update-progress-text').textContent = T('update.installing');
    t.hidden = false;
    requestAnimationFrame(function () { t.classList.add('show'); });
  }

  function hideUpdateToast() {
    var t = el('update-toast');
    t.classList.remove('show');
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = setTimeout(function () { hideTimer = null; t.hidden = true; }, TIMING.updateToastHide);
  }

  function installUpdate() {
    var u = updateAvailable;
    if (!u || installing) return;
    installing = true;
    var bar = el('update-bar');
    var text = el('update-progress-text');
    el('update-actions').hidden = true;
    el('update-progress').hidden = false;
    bar.style.width = '0%';
    text.textContent = T('update.installing');
    var total = 0;
    var received = 0;
    Promise.resolve().then(function () {
      return u.downloadAndInstall(function (ev) {
        var kind = ev && ev.event;
        var data = (ev && ev.data) || {};
        if (kind === 'Started') {
          total = isNum(data.contentLength) && data.contentLength > 0 ? data.contentLength : 0;
          text.textContent = T('update.downloading');
        } else if (kind === 'Progress') {
          received += num(data.chunkLength);
          if (total > 0) {
            var pct = Math.min(100, Math.round(received / total * 100));
            bar.style.width = pct + '%';
            text.textContent = T('update.downloading') + ' ' + pct + '%';
          }
        } else if (kind === 'Finished') {
          bar.style.width = '100%';
          text.textContent = T('update.restart');
        }
      });
    }).then(function () {
      if (api && typeof api.relaunch === 'function') return api.relaunch();
    }).catch(function (e) {
      console.warn('Pelka: update failed: ' + e);
      text.textContent = T('update.failed');
      installing = false;
    });
  }

  // ---------------------------------------------------------------------------
  // Start-up.
  call('get_config').then(function (c) {
    if (!c || typeof c !== 'object') return;
    M.keepConfig(c);
    applyAccent(c.accent);
    setLanguage(str(c.ui_language));
  }, ignore);

  listen('pelka://config', applyAccent);
  listen('pelka://ui-language', function (code) {
    setLanguage(str(code)).then(function () {
      refreshAuth();
      refreshActive();
      M.style.render();
    });
  });
  I18n.init().then(afterLanguage);
  afterLanguage();

  listen('pelka://auth', function () {
    refreshAuth();
    M.home.load(false).catch(ignore);
  });
  listen('pelka://stats-synced', function () { M.home.load(false).catch(ignore); });
  listen('pelka://login-required', function () {
    refreshAuth();
    toast('🔒 ' + T('onb.login_required') + ' — ' + T('sub.need_login_p'), TIMING.loginToast);
  });
  refreshAuth();

  var navs = document.querySelectorAll('.navitem');
  for (var n = 0; n < navs.length; n++) {
    navs[n].addEventListener('click', function () { showSection(this.getAttribute('data-sec')); });
  }
  el('open-settings').addEventListener('click', function () { call('open_settings').catch(ignore); });
  M.home.start();
  M.lists.start();
  M.style.start();
  el('update-install').addEventListener('click', installUpdate);
  el('update-later').addEventListener('click', hideUpdateToast);
  el('update-close').addEventListener('click', hideUpdateToast);
  M.lists.follow();

  window.addEventListener('focus', function () {
    refreshActive();
    M.home.refreshRetryBtn();
  });
  // The window starts hidden when the program starts to the tray: its data comes
  // when it is first shown, so a start asks the server nothing and draws nothing
  // for a window nobody has opened.
  var loaded = false;
  function loadWhenShown() {
    if (loaded || !pageVisible()) return false;
    loaded = true;
    M.home.load(true).catch(ignore);
    M.lists.loadDict();
    return true;
  }
  document.addEventListener('visibilitychange', function () {
    followVisibility();
    if (pageVisible() && !loadWhenShown()) refreshActive();
  });
  followVisibility();
  loadWhenShown();

  setTimeout(checkForUpdate, TIMING.firstUpdateCheck);
  setInterval(checkForUpdate, TIMING.updateCheckEvery);
})();
