// The home section of the main window: the hero (banner picture and tip), the
// statistics, the context of the window in front, the history of dictations and
// retrying the last failed recording. Adds PelkaMenu.home.
(function () {
  'use strict';

  var M = window.PelkaMenu;
  var el = M.el, esc = M.esc, T = M.T, LOC = M.LOC, str = M.str, isNum = M.isNum, num = M.num;
  var call = M.call, ignore = M.ignore, toast = M.toast;

  var TYPE_WPM = 38;
  var SPEAK_WPM = 150;
  var SERVER_WPM_MIN = 60;
  var SERVER_WPM_MAX = 220;
  var SERVER_MIN_SECONDS = 60;

  var history = [];
  var homeMounted = false;
  var shownFigure = {};   // count-up memory: element id -> value last shown
  var running = {};       // element id -> the count-up in progress {to}

  // ---------------------------------------------------------------------------
  // Hero.

  // The tip's text comes with its own leading label ("Tip:", "Tipp:", "ヒント："), which
  // is drawn as the bold label beside the bulb.
  function renderTip() {
    var text = T('home.tip_translate');
    var m = /^([^<:：]{1,24}[:：])\s*/.exec(text);
    var label = m ? m[1] : 'Tip:';
    var rest = m ? text.slice(m[0].length) : text;
    el('tip').innerHTML = '<b class="tip-label">💡 ' + esc(label) + '</b> ' + rest;
  }

  // The large picture is attached only while the page is shown.
  function showPicture(on) {
    var img = el('banner-img');
    if (on) {
      if (!img.getAttribute('src')) img.setAttribute('src', img.getAttribute('data-src'));
    } else {
      img.removeAttribute('src');
    }
  }

  // ---------------------------------------------------------------------------
  // Figures.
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
      var p = Math.min(1, (ts - start) / M.TIMING.countUp);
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

  // The server's totals, one request at a time: a server that does not answer
  // holds a request for its whole time-out, and the reloads meanwhile wait for
  // that same answer instead of asking again.
  var serverAsked = null;
  function serverStats() {
    if (!serverAsked) {
      var asked = call('fetch_server_stats').then(null, function () { return null; });
      serverAsked = asked;
      asked.then(function () { if (serverAsked === asked) serverAsked = null; });
    }
    return serverAsked;
  }

  function loadHome(animate) {
    if (animate === undefined) animate = true;
    var stats;
    return call('get_stats').then(function (s) {
      stats = s && typeof s === 'object' ? s : {};
      return call('get_config').then(null, function () { return {}; });
    }).then(function (c) {
      M.keepConfig(c && typeof c === 'object' ? c : {});
      var count = animate && !homeMounted;
      homeMounted = true;
      return serverStats().then(function (server) {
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
  // History.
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
  // Retrying the last failed recording.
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

  // Wires the section's controls and asks whether a failed recording waits.
  function start() {
    el('hist-list').addEventListener('click', onHistoryClick);
    el('hist-search').addEventListener('input', function () { loadHistory(el('hist-search').value); });
    el('clear-hist').addEventListener('click', clearHistory);
    el('retry-failed').addEventListener('click', retryFailed);
    refreshRetryBtn();
  }

  M.home = Object.freeze({
    start: start,
    load: loadHome,             // (animate) -> promise; rejects when the statistics fail
    renderTip: renderTip,
    showPicture: showPicture,   // (on)
    refreshRetryBtn: refreshRetryBtn
  });
})();
