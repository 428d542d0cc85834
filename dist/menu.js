// The main window: the frame (theme, sidebar, toasts, events, refresh rules, update
// toast) and its four sections: home, dictionary, snippets and writing style.
// The page is loaded once, hidden, when the program starts and lives until it ends.
(function () {
  'use strict';

  // ---------------------------------------------------------------------------
  // Timings, all in milliseconds.
  var TIMING = {
    homeRefresh: 2500,       // home reload while the page is shown and home is active
    firstUpdateCheck: 3000,  // after load
    updateCheckEvery: 21600000,
    toast: 1900,
    loginToast: 6000,
    countUp: 700,
    updateToastHide: 400
  };
  var TYPE_WPM = 38;
  var SPEAK_WPM = 150;
  var SERVER_WPM_MIN = 60;
  var SERVER_WPM_MAX = 220;
  var SERVER_MIN_SECONDS = 60;
  var PRODUCT_INITIAL = 'P';

  var api = window.__PELKA__ || null;
  var I18n = window.PelkaI18n;
  var T = function (key) { return I18n.t(key); };

  // ---------------------------------------------------------------------------
  // Page state, shared by the sections.
  var cfg = {};
  var dictionary = [];
  var snippets = [];
  var history = [];
  var activeCtx = 'email';
  var homeMounted = false;
  var shownFigure = {};   // count-up memory: element id -> value last shown
  var running = {};       // element id -> the count-up in progress {to}
  var updateAvailable = null;
  var activeSec = 'home';

  // ---------------------------------------------------------------------------
  // Helpers of the frame.
  function el(id) { return document.getElementById(id); }

  // Makes a text safe to put into markup.
  function esc(s) {
    return String(s === undefined || s === null ? '' : s)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function LOC() { return T('js.locale'); }

  function str(v) { return typeof v === 'string' ? v : ''; }
  function isNum(v) { return typeof v === 'number' && isFinite(v); }
  function num(v) { return isNum(v) ? v : 0; }

  // A command of the program; rejects with the error text (or when there is no shell).
  function call(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!api) { reject('Command ' + cmd + ' not found'); return; }
      Promise.resolve(api.invoke(cmd, args || {})).then(resolve, reject);
    });
  }

  function listen(name, handler) {
    if (!api) return;
    Promise.resolve(api.listen(name, function (e) { handler(e ? e.payload : null); }))
      .catch(function () {});
  }

  var ignore = function () {};

  function toast(m, ms) {
    var t = el('toast');
    t.textContent = m;
    t.classList.add('show');
    setTimeout(function () { t.classList.remove('show'); }, ms === undefined ? TIMING.toast : ms);
  }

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

  // The tip's text comes with its own leading label ("Tip:", "Tipp:", "ヒント："), which
  // is drawn as the bold label beside the bulb.
  function renderTip() {
    var text = T('home.tip_translate');
    var m = /^([^<:：]{1,24}[:：])\s*/.exec(text);
    var label = m ? m[1] : 'Tip:';
    var rest = m ? text.slice(m[0].length) : text;
    el('tip').innerHTML = '<b class="tip-label">💡 ' + esc(label) + '</b> ' + rest;
  }

  function afterLanguage() {
    renderTip();
  }

  function setLanguage(code) {
    I18n.setLang(code || 'cs');
    afterLanguage();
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
  var reduceMotion = false;
  try { reduceMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches; } catch (e) {}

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
    if (sec === 'home') loadHome(true).catch(ignore);
    else if (sec === 'dict') loadDict();
    else if (sec === 'snippets') loadSnippets();
    else if (sec === 'style') renderStyleContext();
  }

  function refreshActive() {
    if (activeSec === 'home') loadHome(false).catch(ignore);
    else if (activeSec === 'dict') loadDict();
    else if (activeSec === 'snippets') loadSnippets();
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
          if (pageVisible() && activeSec === 'home') loadHome(false).catch(ignore);
        }, TIMING.homeRefresh);
      }
      var img = el('banner-img');
      if (!img.getAttribute('src')) img.setAttribute('src', img.getAttribute('data-src'));
    } else {
      if (homeTimer !== null) clearInterval(homeTimer);
      homeTimer = null;
      el('banner-img').removeAttribute('src');
    }
  }

  // ---------------------------------------------------------------------------
  // Home: figures.
  function fmtWords(v) {
    return new Intl.NumberFormat(LOC()).format(Math.round(v));
  }
  function fmtWhole(v) { return String(Math.round(v)); }

  // Minutes as "20 min", "1 h", "3 h 16 m" (the units in the small unit style).
  function fmtDuration(minutes) {
    var m = Math.round(minutes);
    var unit = function (u) { return '<span class="unit"> ' + u + '</span>'; };
    if (m < 60) return m + unit('min');
    var h = Math.floor(m / 60);
    var r = m % 60;
    return r === 0 ? h + unit('h') : h + unit('h') + ' ' + r + unit('m');
  }

  function countUp(node, to, render) {
    var id = node.id;
    var from = shownFigure[id] || 0;
    if (Math.abs(to - from) < 0.001) {
      running[id] = null;
      node.textContent = render(to);
      shownFigure[id] = to;
      return;
    }
    var job = { to: to };
    running[id] = job;
    var start = null;
    var step = function (ts) {
      if (running[id] !== job) return;
      if (start === null) start = ts;
      var p = Math.min(1, (ts - start) / TIMING.countUp);
      var e = 1 - Math.pow(1 - p, 3);
      node.textContent = render(from + (to - from) * e);
      if (p >= 1) {
        shownFigure[id] = to;
        running[id] = null;
      } else {
        requestAnimationFrame(step);
      }
    };
    requestAnimationFrame(step);
  }

  // Sets a figure at once. A count-up already on its way to the same value is left
  // to finish: it ends where this would put the figure.
  function setSilent(node, value, render) {
    var id = node.id;
    if (running[id] && running[id].to === value) return;
    running[id] = null;
    node.textContent = render(value);
    shownFigure[id] = value;
  }

  var CTX_CHIP = {
    email: { key: 'home.ctx_email', icon: 'icons/ui/mail.svg' },
    work: { key: 'home.ctx_work', icon: 'icons/ui/briefcase.svg' },
    casual: { key: 'home.ctx_casual', icon: 'icons/ui/message-circle.svg' },
    dev: { key: 'home.ctx_dev', icon: 'icons/ui/code.svg' },
    other: { key: 'home.ctx_other', icon: 'icons/ui/file-text.svg' }
  };

  function showContext(context) {
    var c = typeof context === 'string' && Object.prototype.hasOwnProperty.call(CTX_CHIP, context)
      ? CTX_CHIP[context] : CTX_CHIP.other;
    var name = el('ctx-name');
    name.setAttribute('data-t', c.key);
    name.textContent = T(c.key);
    var ico = el('ctx-ico');
    ico.style.webkitMaskImage = 'url(' + c.icon + ')';
    ico.style.maskImage = 'url(' + c.icon + ')';
  }

  function loadHome(animate) {
    if (animate === undefined) animate = true;
    var stats;
    return call('get_stats').then(function (s) {
      stats = s && typeof s === 'object' ? s : {};
      return call('get_config').then(null, function () { return {}; });
    }).then(function (c) {
      cfg = c && typeof c === 'object' ? c : {};
      var count = animate && !homeMounted;
      homeMounted = true;
      return call('fetch_server_stats').then(null, function () { return null; }).then(function (server) {
        var words = num(stats.words);
        var wpm = num(stats.avg_wpm);
        var streak = num(stats.day_streak);
        if (server && typeof server === 'object' && isNum(server.total_words)) {
          words = server.total_words;
          if (isNum(server.total_seconds) && server.total_seconds > SERVER_MIN_SECONDS) {
            wpm = Math.round(words / (server.total_seconds / 60));
            wpm = Math.min(SERVER_WPM_MAX, Math.max(SERVER_WPM_MIN, wpm));
          }
        }
        var saved = words * (1 / TYPE_WPM - 1 / SPEAK_WPM);
        el('s-time').innerHTML = fmtDuration(saved);
        var show = count ? countUp : setSilent;
        show(el('s-words'), words, fmtWords);
        show(el('s-streak'), streak, fmtWhole);
        show(el('s-wpm'), wpm, fmtWhole);
      });
    }).then(function () {
      return call('active_window_info').then(function (info) {
        showContext(info && typeof info === 'object' ? info.context : undefined);
      }, ignore);
    }).then(function () {
      return loadHistory(el('hist-search').value);
    });
  }

  // ---------------------------------------------------------------------------
  // Home: history.
  function sameDay(a, b) {
    return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() &&
      a.getDate() === b.getDate();
  }

  function dayKey(ts) {
    var d = new Date(ts * 1000);
    var now = new Date();
    if (sameDay(d, now)) return T('js.today');
    if (sameDay(d, new Date(now.getTime() - 86400000))) return T('js.yesterday');
    return d.toLocaleDateString(LOC(), { weekday: 'long', day: 'numeric', month: 'long' });
  }

  function fmtClock(ts) {
    return new Date(ts * 1000).toLocaleTimeString(LOC(), { hour: '2-digit', minute: '2-digit' });
  }

  function loadHistory(filter) {
    return call('get_history').then(function (list) {
      if (!Array.isArray(list)) return;
      history = list;
      renderHistory(filter);
    }, ignore);
  }

  function renderHistory(filter) {
    var needle = str(filter).toLowerCase();
    var rows = needle === '' ? history : history.filter(function (h) {
      return str(h && h.text).toLowerCase().indexOf(needle) !== -1;
    });
    var box = el('hist-list');
    if (rows.length === 0) {
      box.innerHTML = '<div class="empty">' +
        esc(T(needle === '' ? 'home.empty_history' : 'home.empty_search')) + '</div>';
      return;
    }
    var order = [];
    var groups = {};
    rows.forEach(function (h) {
      var key = dayKey(num(h.ts));
      if (!Object.prototype.hasOwnProperty.call(groups, key)) {
        groups[key] = [];
        order.push(key);
      }
      groups[key].push(h);
    });
    var copy = esc(T('js.edit_copy'));
    var del = esc(T('js.edit_delete'));
    var html = '<div class="box">';
    order.forEach(function (key) {
      html += '<div class="day-sep">' + esc(key) + '</div>';
      groups[key].forEach(function (h) {
        html += '<div class="hist-item" data-id="' + esc(h.id) + '" title="' + copy + '">' +
          '<span class="hist-time">' + esc(fmtClock(num(h.ts))) + '</span>' +
          '<span class="hist-text">' + esc(h.text) + '</span>' +
          '<button type="button" class="hist-del" title="' + del + '">×</button></div>';
      });
    });
    box.innerHTML = html + '</div>';
  }

  function entryById(id) {
    for (var i = 0; i < history.length; i++) {
      if (history[i] && history[i].id === id) return history[i];
    }
    return null;
  }

  // The web view lets a page write the clipboard only during a user gesture: it is
  // written right in the click's handler.
  function copyText(text) {
    try {
      return Promise.resolve(navigator.clipboard.writeText(text));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function onHistoryClick(ev) {
    var row = ev.target.closest('.hist-item');
    if (!row) return;
    var id = row.getAttribute('data-id');
    if (ev.target.closest('.hist-del')) {
      ev.stopPropagation();
      if (!window.confirm(T('js.confirm_delete'))) return;
      call('delete_history', { id: id }).then(function () {
        toast(T('js.deleted'));
        return loadHistory(el('hist-search').value);
      }, ignore);
      return;
    }
    var entry = entryById(id);
    if (!entry) return;
    copyText(str(entry.text)).then(function () { toast(T('js.copied')); }, ignore);
  }

  function clearHistory() {
    if (!window.confirm(T('js.confirm_clear'))) return;
    call('clear_history').then(function () {
      // The search field is emptied too, so the next reload shows the same empty list.
      el('hist-search').value = '';
      return loadHistory('');
    }, ignore);
  }

  // ---------------------------------------------------------------------------
  // Home: retrying the last failed recording.
  function refreshRetryBtn() {
    return call('failed_count').then(function (n) {
      el('retry-failed').hidden = !(typeof n === 'number' && n > 0);
    }, ignore);
  }

  function retryFailed() {
    var btn = el('retry-failed');
    if (btn.disabled) return;
    btn.disabled = true;
    call('retry_last_failed').then(function () {
      toast(T('js.retry_ok'));
      return loadHistory(el('hist-search').value);
    }, function () {
      toast(T('js.retry_fail'));
    }).then(function () {
      btn.disabled = false;
      return refreshRetryBtn();
    });
  }

  // ---------------------------------------------------------------------------
  // Dictionary and snippets. Every change is applied to the list as stored right
  // now, read again just before the write, so that entries learned or synced since
  // the page last loaded the list are kept.
  var LISTS = {
    dict: {
      get: 'get_dictionary', save: 'save_dictionary', box: 'dictlist', empty: 'dict.empty',
      first: 'from', second: 'to',
      read: function () { return dictionary; },
      keep: function (l) { dictionary = l; }
    },
    snippets: {
      get: 'get_snippets', save: 'save_snippets', box: 'sniplist', empty: 'snip.empty',
      first: 'trigger', second: 'expansion',
      read: function () { return snippets; },
      keep: function (l) { snippets = l; }
    }
  };
  var drawn = { dict: [], snippets: [] };

  function drawList(kind) {
    var L = LISTS[kind];
    var list = L.read();
    drawn[kind] = list.slice();
    var box = el(L.box);
    if (list.length === 0) {
      box.innerHTML = '<div class="empty">' + esc(T(L.empty)) + '</div>';
      return;
    }
    var del = esc(T('js.edit_delete'));
    box.innerHTML = list.map(function (e, i) {
      var a = str(e && e[L.first]);
      var b = str(e && e[L.second]);
      return '<span class="chip">' + (a !== '' ? '<span class="from">' + esc(a) + '</span>' : '') +
        '<span class="to">' + esc(b) + '</span>' +
        '<button type="button" class="x" data-i="' + i + '" aria-label="' + del + '">×</button></span>';
    }).join('');
  }

  function loadList(kind) {
    var L = LISTS[kind];
    return call(L.get).then(function (list) {
      if (!Array.isArray(list)) return;
      L.keep(list);
      drawList(kind);
    }, ignore);
  }
  function loadDict() { return loadList('dict'); }
  function loadSnippets() { return loadList('snippets'); }

  // The list as stored now; rejects when it cannot be read, and then nothing is written.
  function freshList(kind) {
    var L = LISTS[kind];
    return call(L.get).then(function (list) {
      if (!Array.isArray(list)) throw new Error('not a list');
      L.keep(list);
      return list.slice();
    });
  }

  function removeEntry(kind, entry) {
    var L = LISTS[kind];
    var a = str(entry[L.first]);
    var b = str(entry[L.second]);
    freshList(kind).then(function (list) {
      var kept = list.filter(function (e) {
        return !(str(e && e[L.first]) === a && str(e && e[L.second]) === b);
      });
      L.keep(kept);
      return call(L.save, { entries: kept }).then(function () { return loadList(kind); });
    }).catch(ignore);
  }

  function onChipClick(kind, ev) {
    var x = ev.target.closest('.x');
    if (!x) return;
    var entry = drawn[kind][Number(x.getAttribute('data-i'))];
    if (entry) removeEntry(kind, entry);
  }

  function addDictEntry() {
    var fromEl = el('d-from');
    var toEl = el('d-to');
    var from = fromEl.value.trim();
    var to = toEl.value.trim();
    if (from === '' && to === '') return;
    if (to === '') { toast(T('js.fill_correct')); return; }
    freshList('dict').then(function (list) {
      var lf = from.toLowerCase();
      var lt = to.toLowerCase();
      var dup = list.some(function (e) {
        return str(e && e.from).toLowerCase() === lf && str(e && e.to).toLowerCase() === lt;
      });
      if (dup) {
        fromEl.value = '';
        toEl.value = '';
        drawList('dict');
        return;
      }
      list.push({ from: from, to: to });
      dictionary = list;
      return call('save_dictionary', { entries: list }).then(function () {
        fromEl.value = '';
        toEl.value = '';
        return loadDict().then(function () { toast(T('js.added')); });
      });
    }).catch(ignore);
  }

  function addSnippet() {
    var trigEl = el('sn-trigger');
    var expEl = el('sn-exp');
    var trigger = trigEl.value.trim();
    var expansion = expEl.value.trim();
    if (trigger === '' || expansion === '') { toast(T('snip.fill')); return; }
    freshList('snippets').then(function (list) {
      list.push({ trigger: trigger, expansion: expansion });
      snippets = list;
      return call('save_snippets', { entries: list }).then(function () {
        trigEl.value = '';
        expEl.value = '';
        return loadSnippets().then(function () { toast(T('js.added')); });
      });
    }).catch(ignore);
  }

  function onEnter(input, fn) {
    input.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); fn(); }
    });
  }

  // ---------------------------------------------------------------------------
  // Writing style.
  var CATEGORIES = ['email', 'work', 'casual', 'dev', 'other'];
  var DEFAULT_TONE = { email: 'formal', work: 'casual', casual: 'extra_casual', dev: 'casual', other: 'casual' };
  var STYLE_PILLS = {
    email: ['📧', '✉️', '📨'],
    work: ['💼', '👥', '📋'],
    casual: ['💬', '📱', '😊'],
    dev: ['💻', '🤖', '⚡'],
    other: ['📝', '🌐', '📄']
  };

  function ensureStyle(c) {
    if (!c.style || typeof c.style !== 'object' || Array.isArray(c.style)) c.style = {};
    CATEGORIES.forEach(function (k) {
      var p = c.style[k];
      if (!p || typeof p !== 'object' || Array.isArray(p)) {
        c.style[k] = { tone: DEFAULT_TONE[k], length: 'natural' };
        return;
      }
      if (str(p.length) === '') p.length = 'natural';
      if (str(p.tone) === '') p.tone = 'casual';
    });
    return c;
  }

  function markActive(selector, attr, value) {
    var opts = document.querySelectorAll(selector);
    for (var i = 0; i < opts.length; i++) {
      opts[i].classList.toggle('active', opts[i].getAttribute(attr) === value);
    }
  }

  function renderStyleContext() {
    ensureStyle(cfg);
    el('ctx-title').textContent = T('style.ctx_' + activeCtx + '_t');
    el('ctx-desc').textContent = T('style.ctx_' + activeCtx + '_d');
    var pills = el('ctx-pills').children;
    for (var i = 0; i < pills.length; i++) pills[i].textContent = STYLE_PILLS[activeCtx][i];
    var pref = cfg.style[activeCtx];
    markActive('.style-opt[data-tone]', 'data-tone', pref.tone);
    markActive('.style-opt[data-length]', 'data-length', pref.length);
  }

  function chooseTab(ctx) {
    if (CATEGORIES.indexOf(ctx) === -1) return;
    activeCtx = ctx;
    markActive('.tab', 'data-ctx', ctx);
    renderStyleContext();
  }

  function saveStyleChange(ctx, field, value) {
    markActive(field === 'tone' ? '.style-opt[data-tone]' : '.style-opt[data-length]',
      field === 'tone' ? 'data-tone' : 'data-length', value);
    return call('get_config').then(function (c) {
      if (c && typeof c === 'object') cfg = c;
    }, ignore).then(function () {
      ensureStyle(cfg);
      cfg.style[ctx][field] = value;
      return call('save_config', { cfg: cfg });
    }).then(function () {
      toast(T('style.saved_for') + ' ' + T('style.ctx_' + ctx + '_t').toLocaleLowerCase(LOC()));
    }, ignore);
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
    cfg = c;
    applyAccent(c.accent);
    setLanguage(str(c.ui_language));
  }, ignore);

  listen('pelka://config', applyAccent);
  listen('pelka://ui-language', function (code) {
    setLanguage(str(code));
    refreshAuth();
    refreshActive();
    renderStyleContext();
  });
  I18n.init().then(afterLanguage);
  afterLanguage();

  listen('pelka://auth', function () {
    refreshAuth();
    loadHome(false).catch(ignore);
  });
  listen('pelka://stats-synced', function () { loadHome(false).catch(ignore); });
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
  el('hist-list').addEventListener('click', onHistoryClick);
  el('hist-search').addEventListener('input', function () { renderHistoryFromField(); });
  el('clear-hist').addEventListener('click', clearHistory);
  el('retry-failed').addEventListener('click', retryFailed);
  refreshRetryBtn();

  function renderHistoryFromField() { loadHistory(el('hist-search').value); }

  el('d-add').addEventListener('click', addDictEntry);
  onEnter(el('d-to'), addDictEntry);
  el('sn-add').addEventListener('click', addSnippet);
  onEnter(el('sn-exp'), addSnippet);
  el('dictlist').addEventListener('click', function (e) { onChipClick('dict', e); });
  el('sniplist').addEventListener('click', function (e) { onChipClick('snippets', e); });

  var tabs = document.querySelectorAll('.tab');
  for (var t = 0; t < tabs.length; t++) {
    tabs[t].addEventListener('click', function () { chooseTab(this.getAttribute('data-ctx')); });
  }
  var tones = document.querySelectorAll('.style-opt[data-tone]');
  for (var a = 0; a < tones.length; a++) {
    tones[a].addEventListener('click', function () {
      saveStyleChange(activeCtx, 'tone', this.getAttribute('data-tone'));
    });
  }
  var lengths = document.querySelectorAll('.style-opt[data-length]');
  for (var b = 0; b < lengths.length; b++) {
    lengths[b].addEventListener('click', function () {
      saveStyleChange(activeCtx, 'length', this.getAttribute('data-length'));
    });
  }
  el('update-install').addEventListener('click', installUpdate);
  el('update-later').addEventListener('click', hideUpdateToast);
  el('update-close').addEventListener('click', hideUpdateToast);

  listen('pelka://learned', function (list) {
    var entries = Array.isArray(list) ? list : [];
    if (entries.length > 0) {
      toast(T('js.learned') + ' ' + entries.map(function (e) {
        var from = str(e && e.from);
        var to = str(e && e.to);
        return from !== '' ? from + ' → ' + to : to;
      }).join(', '));
    }
    loadDict();
  });
  listen('pelka://dictionary-synced', function () { loadDict(); });
  listen('pelka://snippets-synced', function () { loadSnippets(); });

  window.addEventListener('focus', function () {
    refreshActive();
    refreshRetryBtn();
  });
  document.addEventListener('visibilitychange', function () {
    followVisibility();
    if (pageVisible()) refreshActive();
  });
  followVisibility();

  loadHome(true).catch(ignore);
  loadDict();

  setTimeout(checkForUpdate, TIMING.firstUpdateCheck);
  setInterval(checkForUpdate, TIMING.updateCheckEvery);
})();
