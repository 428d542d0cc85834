// What the main window's scripts share, as the namespace window.PelkaMenu: the
// timings, the shell's commands and events, the toast, readers of values that come
// from outside and the configuration the page last read. Loaded first; each section
// (menu_home.js, menu_lists.js, menu_style.js) adds itself to the namespace, and the
// frame (menu.js, loaded last) starts the page.
(function () {
  'use strict';

  // Timings, all in milliseconds.
  var TIMING = Object.freeze({
    homeRefresh: 2500,       // home reload while the page is shown and home is active
    firstUpdateCheck: 3000,  // after load
    updateCheckEvery: 21600000,
    toast: 1900,
    loginToast: 6000,
    countUp: 700,
    updateToastHide: 400
  });

  var api = window.__PELKA__ || null;
  var I18n = window.PelkaI18n;
  var T = function (key) { return I18n.t(key); };

  // The configuration as last read; the home and the writing style read it again
  // before they use it.
  var cfg = {};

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

  window.PelkaMenu = {
    TIMING: TIMING,
    api: api,
    T: T,
    LOC: LOC,
    el: el,
    esc: esc,
    str: str,
    isNum: isNum,
    num: num,
    call: call,
    listen: listen,
    ignore: ignore,
    toast: toast,
    config: function () { return cfg; },
    keepConfig: function (c) { cfg = c; }
  };
})();
