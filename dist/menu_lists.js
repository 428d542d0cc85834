// The dictionary and snippets sections of the main window. Every change is applied to
// the list as stored right now, read again just before the write, so that entries
// learned or synced since the page last loaded the list are kept. Adds PelkaMenu.lists.
(function () {
  'use strict';

  var M = window.PelkaMenu;
  var el = M.el, esc = M.esc, T = M.T, str = M.str;
  var call = M.call, listen = M.listen, ignore = M.ignore, toast = M.toast;

  var dictionary = [];
  var snippets = [];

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

  // Wires the sections' controls.
  function start() {
    el('d-add').addEventListener('click', addDictEntry);
    onEnter(el('d-to'), addDictEntry);
    el('sn-add').addEventListener('click', addSnippet);
    onEnter(el('sn-exp'), addSnippet);
    el('dictlist').addEventListener('click', function (e) { onChipClick('dict', e); });
    el('sniplist').addEventListener('click', function (e) { onChipClick('snippets', e); });
  }

  // Follows the program's news about the lists: words it learned, lists synced.
  function follow() {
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
  }

  M.lists = Object.freeze({
    start: start,
    follow: follow,
    loadDict: loadDict,         // () -> promise, never rejects
    loadSnippets: loadSnippets  // () -> promise, never rejects
  });
})();
