// Checks of the translation catalogue and the language table, run with `node --test`.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '../..');
const catDir = path.join(root, 'tools/i18n/catalogue');
const moduleFile = path.join(root, 'dist/i18n.js');

const TABLE = [
  ['cs', 'Čeština', 'cz', 'cs-CZ'], ['en', 'English', 'gb', 'en-US'],
  ['de', 'Deutsch', 'de', 'de-DE'], ['es', 'Español', 'es', 'es-ES'],
  ['fr', 'Français', 'fr', 'fr-FR'], ['it', 'Italiano', 'it', 'it-IT'],
  ['pt', 'Português', 'br', 'pt-BR'], ['pl', 'Polski', 'pl', 'pl-PL'],
  ['nl', 'Nederlands', 'nl', 'nl-NL'], ['ru', 'Русский', 'ru', 'ru-RU'],
  ['uk', 'Українська', 'ua', 'uk-UA'], ['sk', 'Slovenčina', 'sk', 'sk-SK'],
  ['hu', 'Magyar', 'hu', 'hu-HU'], ['ro', 'Română', 'ro', 'ro-RO'],
  ['tr', 'Türkçe', 'tr', 'tr-TR'], ['sv', 'Svenska', 'se', 'sv-SE'],
  ['da', 'Dansk', 'dk', 'da-DK'], ['fi', 'Suomi', 'fi', 'fi-FI'],
  ['no', 'Norsk', 'no', 'nb-NO'], ['el', 'Ελληνικά', 'gr', 'el-GR'],
  ['ja', '日本語', 'jp', 'ja-JP'], ['ko', '한국어', 'kr', 'ko-KR'],
  ['zh', '简体中文', 'cn', 'zh-CN'], ['id', 'Bahasa Indonesia', 'id', 'id-ID'],
  ['vi', 'Tiếng Việt', 'vn', 'vi-VN'],
];
const CODES = TABLE.map((r) => r[0]);
const GROUPS = ['brand', 'nav', 'sub', 'snip', 'js', 'home', 'dict', 'style', 'update',
                'settings', 'onb', 'welcome'];
const MARKUP_KEYS = ['home.tip_translate', 'settings.hotkey_hint', 'settings.privacy_minimal_d',
                     'settings.command_mode_hint', 'onb.hk_tip'];

function flatten(obj) {
  const out = [];
  for (const [g, names] of Object.entries(obj)) {
    assert.equal(typeof names, 'object', `group ${g} must hold texts`);
    for (const [n, text] of Object.entries(names)) out.push([`${g}.${n}`, text]);
  }
  return out;
}
const cat = {};
for (const code of CODES) {
  const file = path.join(catDir, code + '.json');
  if (fs.existsSync(file)) cat[code] = flatten(JSON.parse(fs.readFileSync(file, 'utf8')));
}
const text = (code, key) => cat[code].find(([k]) => k === key)[1];
const czechKeys = cat.cs.map(([k]) => k);

test('every language of the table has a catalogue', () => {
  assert.deepEqual(Object.keys(cat), CODES);
});

test('Czech holds the 12 groups in order with 229 well-formed keys', () => {
  const groups = [...new Set(czechKeys.map((k) => k.split('.')[0]))];
  assert.deepEqual(groups, GROUPS);
  assert.equal(czechKeys.length, 229);
  for (const k of czechKeys) assert.match(k, /^[a-z0-9_]+\.[a-z0-9_]+$/);
});

test('every language has every key in the Czech order', () => {
  for (const code of CODES) assert.deepEqual(cat[code].map(([k]) => k), czechKeys, code);
});

test('no empty text except the Finnish home.in_', () => {
  for (const code of CODES) {
    for (const [k, t] of cat[code]) {
      assert.equal(typeof t, 'string', `${code} ${k}`);
      if (code === 'fi' && k === 'home.in_') assert.equal(t, '', 'Finnish home.in_');
      else assert.notEqual(t.trim(), '', `${code} ${k} is empty`);
    }
  }
});

test('bold markup only in the five markup keys, balanced', () => {
  for (const code of CODES) {
    for (const [k, t] of cat[code]) {
      if (MARKUP_KEYS.includes(k)) {
        const stripped = t.replace(/<b>[^<>]+<\/b>/g, '');
        assert.ok(/<b>[^<>]+<\/b>/.test(t), `${code} ${k} lacks <b>…</b>`);
        assert.ok(!/[<>]/.test(stripped), `${code} ${k} has stray markup: ${t}`);
      } else {
        assert.ok(!/<\/?[a-zA-Z][^>]*>/.test(t), `${code} ${k} carries markup: ${t}`);
      }
    }
  }
});

test('leading pictographs of Czech texts are kept', () => {
  const lead = /^(\p{Extended_Pictographic}\uFE0F?)/u;
  const withPictograph = cat.cs.filter(([, t]) => lead.test(t));
  assert.ok(withPictograph.length >= 5);
  for (const code of CODES) {
    for (const [k, t] of withPictograph) {
      const want = t.match(lead)[1];
      assert.ok(text(code, k).startsWith(want + ' '), `${code} ${k} must start with ${want}`);
    }
  }
});

test('js.locale is the locale tag of the language table', () => {
  for (const [code, , , locale] of TABLE) assert.equal(text(code, 'js.locale'), locale, code);
});

test('onb.lang_title names the language, then the English phrase', () => {
  assert.equal(text('en', 'onb.lang_title'), 'Your language · Tvůj jazyk');
  assert.equal(text('cs', 'onb.lang_title'), 'Tvůj jazyk · Your language');
  for (const code of CODES.filter((c) => c !== 'en')) {
    const t = text(code, 'onb.lang_title');
    const parts = t.split(' · ');
    assert.equal(parts.length, 2, `${code}: ${t}`);
    assert.equal(parts[1], 'Your language', code);
    assert.ok(parts[0].trim() && parts[0] !== 'Your language', `${code}: ${t}`);
  }
});

test('the product name stands in every language', () => {
  for (const code of CODES) {
    for (const k of ['update.subtitle_prefix', 'settings.autostart_toggle', 'onb.setup_lead']) {
      assert.match(text(code, k), /Pelk|Пелк|Пелц/, `${code} ${k}`);
    }
  }
});

test('dist/i18n.js is built from the catalogue files', () => {
  execFileSync(process.execPath, [path.join(root, 'tools/i18n/build.js'), '--check'],
               { stdio: 'pipe' });
});

function loadModule(source) {
  const sandbox = { module: { exports: {} } };
  vm.runInNewContext(source, sandbox);
  return sandbox.module.exports;
}

test('the module carries the language table', () => {
  const I = loadModule(fs.readFileSync(moduleFile, 'utf8'));
  assert.deepEqual([...I.available], CODES);
  for (const [code, name, flag, locale] of TABLE) {
    assert.equal(I.names[code], name);
    assert.equal(I.flags[code], flag);
    assert.equal(I.locales[code], locale);
  }
  assert.equal(I.lang, 'cs');
});

test('pickLang takes only exact codes of the table', () => {
  const I = loadModule(fs.readFileSync(moduleFile, 'utf8'));
  const cases = [['de', 'de'], ['no', 'no'], ['EN', 'cs'], ['', 'cs'], [undefined, 'cs'],
                 [null, 'cs'], [' de', 'cs'], ['nb', 'cs'], ['toString', 'cs'], [7, 'cs']];
  for (const [input, want] of cases) assert.equal(I.pickLang(input), want, String(input));
});

test('a key a language lacks is answered in Czech, a key nobody has as itself', () => {
  const source = fs.readFileSync(moduleFile, 'utf8');
  // Drop the English tagline to stand for a key added to Czech but not yet translated.
  const trimmed = source.replace('tag: "speak and write"', 'other: "x"');
  assert.notEqual(trimmed, source);
  const I = loadModule(trimmed);
  I.setLang('en');
  assert.equal(I.t('brand.tag'), 'mluv a piš');
  assert.equal(I.t('nav.home'), 'Home');
  assert.equal(I.t('no.such_key'), 'no.such_key');
  assert.equal(I.t('brand'), 'brand', 'a group is not a text');
  assert.equal(I.t('brand.tag.more'), 'brand.tag.more');
  assert.equal(I.t('nav.constructor'), 'nav.constructor');
});
