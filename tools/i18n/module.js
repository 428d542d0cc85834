  // ---------------------------------------------------------------------------
  // The module. Everything above is data; no table is ever written to.

  var FALLBACK = 'cs';

  // code, display name (in the language itself), flag code, locale tag
  var LANGUAGES = [
    ['cs', 'Čeština', 'cz', 'cs-CZ'],
    ['en', 'English', 'gb', 'en-US'],
    ['de', 'Deutsch', 'de', 'de-DE'],
    ['es', 'Español', 'es', 'es-ES'],
    ['fr', 'Français', 'fr', 'fr-FR'],
    ['it', 'Italiano', 'it', 'it-IT'],
    ['pt', 'Português', 'br', 'pt-BR'],
    ['pl', 'Polski', 'pl', 'pl-PL'],
    ['nl', 'Nederlands', 'nl', 'nl-NL'],
    ['ru', 'Русский', 'ru', 'ru-RU'],
    ['uk', 'Українська', 'ua', 'uk-UA'],
    ['sk', 'Slovenčina', 'sk', 'sk-SK'],
    ['hu', 'Magyar', 'hu', 'hu-HU'],
    ['ro', 'Română', 'ro', 'ro-RO'],
    ['tr', 'Türkçe', 'tr', 'tr-TR'],
    ['sv', 'Svenska', 'se', 'sv-SE'],
    ['da', 'Dansk', 'dk', 'da-DK'],
    ['fi', 'Suomi', 'fi', 'fi-FI'],
    ['no', 'Norsk', 'no', 'nb-NO'],
    ['el', 'Ελληνικά', 'gr', 'el-GR'],
    ['ja', '日本語', 'jp', 'ja-JP'],
    ['ko', '한국어', 'kr', 'ko-KR'],
    ['zh', '简体中文', 'cn', 'zh-CN'],
    ['id', 'Bahasa Indonesia', 'id', 'id-ID'],
    ['vi', 'Tiếng Việt', 'vn', 'vi-VN']
  ];

  var available = LANGUAGES.map(function (l) { return l[0]; });
  var names = {};
  var flags = {};
  var locales = {};
  LANGUAGES.forEach(function (l) {
    names[l[0]] = l[1];
    flags[l[0]] = l[2];
    locales[l[0]] = l[3];
  });

  var has = Object.prototype.hasOwnProperty;

  // The tables a page holds: Czech from the start, every other language once the page
  // switches to it. A page thus keeps Czech and the languages it was shown in (mostly
  // one), not all 25.
  var tables = Object.create(null);
  tables[FALLBACK] = BUILT_IN;
  var loading = Object.create(null);  // code -> promise of its table, while it travels

  // The other languages' tables lie beside this script, in i18n/<code>.json.
  var here = typeof document !== 'undefined' && document.currentScript
    ? document.currentScript.src : '';
  function tableAddress(code) {
    var rel = 'i18n/' + code + '.json';
    return here ? new URL(rel, here).href : rel;
  }

  function fetchTable(code) {
    return Promise.resolve()
      .then(function () { return fetch(tableAddress(code)); })
      .then(function (answer) {
        if (!answer.ok) throw new Error('answer ' + answer.status);
        return answer.json();
      })
      .then(function (table) {
        if (table === null || typeof table !== 'object' || Array.isArray(table)) {
          throw new Error('not a table of texts');
        }
        return table;
      });
  }

  // Completes once the language's table is in (or could not be had: then its texts
  // are Czech, by the fallback of the lookup). A failure is not kept, so a later
  // switch asks again.
  function load(code) {
    if (tables[code]) return Promise.resolve();
    if (!loading[code]) {
      loading[code] = fetchTable(code).then(function (table) {
        tables[code] = table;
        delete loading[code];
      }, function (e) {
        delete loading[code];
        if (typeof console !== 'undefined') {
          console.error('PelkaI18n: the texts of "' + code + '" could not be loaded: ' +
                        (e && e.message ? e.message : String(e)));
        }
      });
    }
    return loading[code];
  }

  // Exact, case-sensitive match against the table; anything else is Czech.
  function pickLang(code) {
    if (typeof code === 'string' && code !== '' && available.indexOf(code) !== -1) return code;
    return FALLBACK;
  }

  function walk(table, key) {
    var node = table;
    var parts = key.split('.');
    for (var i = 0; i < parts.length; i++) {
      if (node === null || typeof node !== 'object' || !has.call(node, parts[i])) return undefined;
      node = node[parts[i]];
    }
    return typeof node === 'string' ? node : undefined;
  }

  // A text found empty is an answer too (Finnish has one); only a missing one falls back.
  function translate(lang, key) {
    key = String(key);
    var found = walk(tables[pickLang(lang)], key);
    if (found === undefined) found = walk(tables[FALLBACK], key);
    return found === undefined ? key : found;
  }

  function applyDom(lang) {
    var code = pickLang(lang);
    if (typeof document === 'undefined') return;
    var els = document.querySelectorAll('[data-t]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var text = translate(code, el.getAttribute('data-t'));
      if (el.getAttribute('data-t-html') === '1') el.innerHTML = text;
      else el.textContent = text;
    }
    var withAttr = document.querySelectorAll('[data-t-attr]');
    for (var j = 0; j < withAttr.length; j++) {
      var pairs = withAttr[j].getAttribute('data-t-attr').split(',');
      for (var p = 0; p < pairs.length; p++) {
        var bits = pairs[p].split(':');
        var name = (bits[0] || '').trim();
        var key = (bits[1] || '').trim();
        if (!name || !key) continue;
        try {
          withAttr[j].setAttribute(name, translate(code, key));
        } catch (e) {
          // An attribute name the DOM refuses is a malformed pair: skip it like the others.
        }
      }
    }
    document.documentElement.setAttribute('lang', code);
  }

  function shell() {
    var api = typeof window !== 'undefined' ? window.__PELKA__ : undefined;
    return api && typeof api.invoke === 'function' ? api : null;
  }

  // Every switch of the language takes a number; one whose table arrives after a newer
  // switch was asked for is dropped, so the page ends in the language asked for last.
  var newest = 0;

  function show(code, ticket) {
    if (ticket !== newest) return;
    I18n.lang = code;
    applyDom(code);
  }

  // A language already held is shown at once; another is shown when its table is in.
  function switchTo(code) {
    var ticket = ++newest;
    if (tables[code]) {
      show(code, ticket);
      return Promise.resolve(I18n.lang);
    }
    return load(code).then(function () {
      show(code, ticket);
      return I18n.lang;
    });
  }

  var I18n = {
    lang: FALLBACK,
    available: available,
    names: names,
    flags: flags,
    locales: locales,
    pickLang: pickLang,
    applyDom: applyDom,

    t: function (key) {
      return translate(I18n.lang || FALLBACK, key);
    },

    // Completes, with the language shown, once the page's texts have changed (at once
    // for a language the page already holds). Script that builds texts with t() for
    // the new language does so after that.
    setLang: function (code) {
      return switchTo(pickLang(code));
    },

    // Never rejects: outside the program, or when the settings can't be read, the page
    // simply stays Czech. The stored language overrides a setLang made while the
    // settings were being read; one made after they arrived is newer and wins.
    init: function () {
      var api = shell();
      var asked = api
        ? Promise.resolve()
            .then(function () { return api.invoke('get_config', {}); })
            .then(function (cfg) { return pickLang(cfg && cfg.ui_language); },
                  function () { return FALLBACK; })
        : Promise.resolve(FALLBACK);
      return asked.then(function (code) {
        return switchTo(code).then(function () { return code; });
      });
    }
  };

  if (typeof window !== 'undefined') window.PelkaI18n = I18n;
  if (typeof module !== 'undefined' && module.exports) module.exports = I18n;
})();
