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

test('the translation files of dist/ are built from the catalogue files', () => {
  execFileSync(process.execPath, [path.join(root, 'tools/i18n/build.js'), '--check'],
               { stdio: 'pipe' });
});

test('the module holds only the Czech texts; every other language has a file of its own', () => {
  const source = fs.readFileSync(moduleFile, 'utf8');
  for (const code of CODES.filter((c) => c !== 'cs')) {
    const table = JSON.parse(fs.readFileSync(path.join(root, 'dist/i18n', code + '.json'), 'utf8'));
    assert.deepEqual(flatten(table), cat[code], code);
    for (const key of ['onb.lang_title', 'settings.autostart_toggle']) {
      assert.ok(!source.includes(JSON.stringify(text(code, key))), `${code} ${key} is in i18n.js`);
    }
  }
  assert.ok(source.includes(JSON.stringify(text('cs', 'onb.lang_title'))));
  assert.ok(!fs.existsSync(path.join(root, 'dist/i18n/cs.json')), 'Czech is built in');
});

const settle = () => new Promise((resolve) => setImmediate(resolve));

// The module in a sandbox whose fetch answers the files of dist/ (`files` maps an
// address to its text instead, null for a missing file, an Error for a failed load).
// With `hold`, each answer waits for `release(address)`. `config` is what get_config
// answers inside the program; without it there is no page API.
function sandboxed({ files = {}, hold = false, config } = {}) {
  const requests = [];
  const errors = [];
  const waiting = new Map();
  const answer = (address) => {
    const body = address in files ? files[address]
      : fs.readFileSync(path.join(root, 'dist', address), 'utf8');
    if (body instanceof Error) return Promise.reject(body);
    if (body === null) return Promise.resolve({ ok: false, status: 404 });
    return Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve().then(() => JSON.parse(body)) });
  };
  const sandbox = {
    module: { exports: {} },
    console: { error: (...args) => errors.push(args.join(' ')) },
    fetch(address) {
      requests.push(address);
      if (!hold) return answer(address);
      return new Promise((resolve) => waiting.set(address, () => resolve(answer(address))));
    },
  };
  if (config !== undefined) {
    sandbox.window = { __PELKA__: { invoke: () => Promise.resolve(config) } };
  }
  vm.runInNewContext(fs.readFileSync(moduleFile, 'utf8'), sandbox);
  const release = async (address) => {
    await settle();
    assert.ok(waiting.has(address), `nobody waits for ${address}`);
    waiting.get(address)();
    waiting.delete(address);
    await settle();
  };
  return { I: sandbox.module.exports, requests, errors, release };
}

test('the module carries the language table', () => {
  const { I, requests } = sandboxed();
  assert.deepEqual([...I.available], CODES);
  for (const [code, name, flag, locale] of TABLE) {
    assert.equal(I.names[code], name);
    assert.equal(I.flags[code], flag);
    assert.equal(I.locales[code], locale);
  }
  assert.equal(I.lang, 'cs');
  assert.deepEqual(requests, [], 'names and flags need no table');
});

test('pickLang takes only exact codes of the table', () => {
  const { I } = sandboxed();
  const cases = [['de', 'de'], ['no', 'no'], ['EN', 'cs'], ['', 'cs'], [undefined, 'cs'],
                 [null, 'cs'], [' de', 'cs'], ['nb', 'cs'], ['toString', 'cs'], [7, 'cs']];
  for (const [input, want] of cases) assert.equal(I.pickLang(input), want, String(input));
});

test('a key a language lacks is answered in Czech, a key nobody has as itself', async () => {
  // English without its tagline stands for a key added to Czech but not yet translated.
  const en = JSON.parse(fs.readFileSync(path.join(root, 'dist/i18n/en.json'), 'utf8'));
  delete en.brand.tag;
  const { I } = sandboxed({ files: { 'i18n/en.json': JSON.stringify(en) } });
  assert.equal(await I.setLang('en'), 'en');
  assert.equal(I.t('brand.tag'), 'mluv a piš');
  assert.equal(I.t('nav.home'), 'Home');
  assert.equal(I.t('no.such_key'), 'no.such_key');
  assert.equal(I.t('brand'), 'brand', 'a group is not a text');
  assert.equal(I.t('brand.tag.more'), 'brand.tag.more');
  assert.equal(I.t('nav.constructor'), 'nav.constructor');
});

test('a page fetches only the languages it switches to, each once', async () => {
  const { I, requests } = sandboxed({ config: { ui_language: 'de' } });
  assert.equal(await I.init(), 'de');
  assert.equal(I.t('js.locale'), 'de-DE');
  assert.deepEqual(requests, ['i18n/de.json']);
  await I.setLang('cs');
  await I.setLang('de');
  assert.equal(I.t('js.locale'), 'de-DE');
  await Promise.all([I.setLang('no'), I.setLang('no')]);
  assert.equal(I.t('js.locale'), 'nb-NO');
  assert.deepEqual(requests, ['i18n/de.json', 'i18n/no.json']);
});

test('setLang to a language not yet held changes the texts once they are in', async () => {
  const { I, release } = sandboxed({ hold: true });
  let done = false;
  const switched = I.setLang('fi').then((code) => { done = true; return code; });
  await settle();
  assert.deepEqual([I.lang, I.t('nav.home'), done], ['cs', 'Domů', false]);
  await release('i18n/fi.json');
  assert.equal(await switched, 'fi');
  assert.deepEqual([I.lang, I.t('js.locale'), I.t('home.in_')], ['fi', 'fi-FI', '']);
  // A language already held switches at once.
  I.setLang('cs');
  assert.equal(I.t('js.locale'), 'cs-CZ');
  I.setLang('fi');
  assert.equal(I.t('js.locale'), 'fi-FI');
});

test('the page ends in the language asked for last, whatever order the texts arrive in', async () => {
  const cases = [
    // [what the page asks for, the order in which the tables arrive, the language shown]
    [['de', 'fr'], ['i18n/fr.json', 'i18n/de.json'], 'fr'],
    [['de', 'fr'], ['i18n/de.json', 'i18n/fr.json'], 'fr'],
    [['de', 'cs'], ['i18n/de.json'], 'cs'],
    [['de', 'fr', 'de'], ['i18n/de.json', 'i18n/fr.json'], 'de'],
    [['de', 'EN'], ['i18n/de.json'], 'cs'],
  ];
  for (const [asked, arrivals, want] of cases) {
    const { I, release } = sandboxed({ hold: true });
    const switches = asked.map((code) => I.setLang(code));
    for (const address of arrivals) await release(address);
    await Promise.all(switches);
    assert.equal(I.lang, want, asked.join(' then '));
    assert.equal(I.t('js.locale'), TABLE.find((r) => r[0] === want)[3], asked.join(' then '));
  }
});

test('the stored language overrides a setLang made while the settings were read, not one made after', async () => {
  // Before get_config answers: init's language wins.
  let { I, release } = sandboxed({ hold: true, config: { ui_language: 'pl' } });
  const before = I.setLang('en');
  const init = I.init();
  await settle();
  await release('i18n/en.json');
  await before;
  await release('i18n/pl.json');
  assert.equal(await init, 'pl');
  assert.equal(I.lang, 'pl');
  // After it answered, while Polish travels: the newer choice wins; init still completes.
  ({ I, release } = sandboxed({ hold: true, config: { ui_language: 'pl' } }));
  const started = I.init();
  await settle();
  const after = I.setLang('en');
  await release('i18n/en.json');
  assert.equal(await after, 'en');
  await release('i18n/pl.json');
  assert.equal(await started, 'pl');
  assert.equal(I.lang, 'en');
});

test('a language whose texts cannot be had shows Czech, is reported, and is asked for again', async () => {
  const failures = [
    ['a missing file', null, /answer 404/],
    ['a failed load', new Error('network down'), /network down/],
    ['a file that is no JSON', '{"brand": ', /JSON/],
    ['a file that holds a list', '[]', /not a table/],
  ];
  for (const [name, body, reported] of failures) {
    const files = { 'i18n/sv.json': body };
    const { I, requests, errors } = sandboxed({ files });
    assert.equal(await I.setLang('sv'), 'sv', name);
    assert.deepEqual([I.t('nav.home'), I.t('js.locale')], ['Domů', 'cs-CZ'], name);
    assert.equal(errors.length, 1, name);
    assert.match(errors[0], /"sv"/, name);
    assert.match(errors[0], reported, name);
    // The next switch asks again, and finds the texts this time.
    delete files['i18n/sv.json'];
    await I.setLang('cs');
    await I.setLang('sv');
    assert.equal(I.t('js.locale'), 'sv-SE', name);
    assert.deepEqual(requests, ['i18n/sv.json', 'i18n/sv.json'], name);
  }
});
