// The writing style section of the main window: a tone and a length for each kind of
// window one writes in, saved into the configuration at once. Adds PelkaMenu.style.
(function () {
  'use strict';

  var M = window.PelkaMenu;
  var el = M.el, T = M.T, LOC = M.LOC, str = M.str;
  var call = M.call, ignore = M.ignore, toast = M.toast;

  var CATEGORIES = ['email', 'work', 'casual', 'dev', 'other'];
  var DEFAULT_TONE = { email: 'formal', work: 'casual', casual: 'extra_casual', dev: 'casual', other: 'casual' };
  var STYLE_PILLS = {
    email: ['📧', '✉️', '📨'],
    work: ['💼', '👥', '📋'],
    casual: ['💬', '📱', '😊'],
    dev: ['💻', '🤖', '⚡'],
    other: ['📝', '🌐', '📄']
  };

  var activeCtx = 'email';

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
    var cfg = ensureStyle(M.config());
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
      if (c && typeof c === 'object') M.keepConfig(c);
    }, ignore).then(function () {
      var cfg = ensureStyle(M.config());
      cfg.style[ctx][field] = value;
      return call('save_config', { cfg: cfg });
    }).then(function () {
      toast(T('style.saved_for') + ' ' + T('style.ctx_' + ctx + '_t').toLocaleLowerCase(LOC()));
    }, ignore);
  }

  // Wires the section's tabs and choices.
  function start() {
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
  }

  M.style = Object.freeze({
    start: start,
    render: renderStyleContext
  });
})();
