// The translation module in a real browser engine: Debian's Chromium driven by playwright-core.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const { harness } = require('./browser_harness');

const browser = harness({ extra: { 'fixture.html': path.join(__dirname, 'fixtures', 'fixture.html') } });
let context, base;

test.before(async () => {
  ({ base, context } = await browser.start());
});

test.after(() => browser.stop());

// Opens the fixture; `shell` is a page script that installs a stand-in page API first.
async function open(shell) {
  const page = await context.newPage();
  if (shell) await page.addInitScript(shell);
  await page.goto(base + 'fixture.html');
  return page;
}
const textOf = (page, id) => page.$eval('#' + id, (el) => el.textContent);
const rootLang = (page) => page.evaluate(() => document.documentElement.getAttribute('lang'));

test('before init the module is Czech and nothing is translated', async () => {
  const page = await open();
  assert.equal(await page.evaluate(() => PelkaI18n.lang), 'cs');
  assert.equal(await textOf(page, 'missing'), '?');
  await page.close();
});

test('setLang with a code outside the table shows Czech', async () => {
  const page = await open();
  for (const arg of ['"EN"', '""', '', 'null', '"xx"']) {
    await page.evaluate(`PelkaI18n.setLang('de').then(() => PelkaI18n.setLang(${arg}))`);
    assert.equal(await page.evaluate(() => PelkaI18n.lang), 'cs', arg);
    assert.equal(await textOf(page, 'tag'), 'mluv a piš', arg);
    assert.equal(await rootLang(page), 'cs', arg);
  }
  await page.close();
});

test('setLang translates marked elements, a missing key shows itself', async () => {
  const page = await open();
  await page.evaluate(() => PelkaI18n.setLang('en'));
  assert.equal(await textOf(page, 'tag'), 'speak and write');
  assert.equal(await textOf(page, 'missing'), 'no.such_key');
  assert.equal(await page.evaluate(() => PelkaI18n.t('no.such_key')), 'no.such_key');
  assert.equal(await page.$eval('#attrmissing', (el) => el.placeholder), 'no.such_key');
  assert.equal(await rootLang(page), 'en');
  await page.close();
});

test('Finnish home.in_ empties its element instead of falling back', async () => {
  const page = await open();
  await page.evaluate(() => PelkaI18n.setLang('fi'));
  assert.equal(await textOf(page, 'in'), '');
  assert.equal(await page.evaluate(() => PelkaI18n.t('home.in_')), '');
  await page.close();
});

test('markup only for data-t-html "1"', async () => {
  const page = await open();
  await page.evaluate(() => PelkaI18n.setLang('cs'));
  assert.equal(await page.$eval('#html1 b', (el) => el.textContent), 'Ctrl+Super');
  assert.equal(await page.$$eval('#htmltrue b', (els) => els.length), 0);
  assert.match(await textOf(page, 'htmltrue'), /<b>Ctrl\+Super<\/b>/);
  await page.close();
});

test('data-t-attr applies valid pairs and skips malformed ones', async () => {
  const page = await open();
  await page.evaluate(() => PelkaI18n.setLang('en'));
  const got = await page.$eval('#attrs', (el) => ({
    placeholder: el.getAttribute('placeholder'),
    title: el.getAttribute('title'),
    aria: el.getAttribute('aria-label'),
  }));
  assert.deepEqual(got, { placeholder: 'the full text to insert', title: null, aria: 'Add' });
  assert.equal(await page.$eval('#badattr', (el) => el.placeholder), 'Add');
  await page.close();
});

test('t answers locale tags of the table', async () => {
  const page = await open();
  const got = await page.evaluate(async () => {
    const out = [];
    for (const c of ['de', 'no', 'pt', 'en']) { await PelkaI18n.setLang(c); out.push(PelkaI18n.t('js.locale')); }
    PelkaI18n.lang = '';
    out.push(PelkaI18n.t('js.locale'));
    return out;
  });
  assert.deepEqual(got, ['de-DE', 'nb-NO', 'pt-BR', 'en-US', 'cs-CZ']);
  await page.close();
});

test('the module fetches a language from beside itself when the page switches to it, once', async () => {
  const page = await open();
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/i18n/')) asked.push(new URL(r.url()).pathname); });
  assert.equal(await textOf(page, 'tag'), 'mluv a piš');
  assert.equal(await page.evaluate(() => PelkaI18n.setLang('de')), 'de');
  assert.equal(await textOf(page, 'tag'), 'sprechen und schreiben');
  assert.equal(await rootLang(page), 'de');
  await page.evaluate(() => PelkaI18n.setLang('cs').then(() => PelkaI18n.setLang('de')));
  assert.deepEqual(asked, ['/i18n/de.json']);
  await page.close();
});

test('init outside the program completes with Czech', async () => {
  const page = await open();
  assert.equal(await page.evaluate(() => PelkaI18n.init()), 'cs');
  assert.equal(await rootLang(page), 'cs');
  await page.close();
});

// Stand-in page APIs: what get_config answers, or how it fails.
const SHELLS = [
  ['the stored language', '{"ui_language":"de"}', 'de'],
  ['a code outside the table', '{"ui_language":"DE"}', 'cs'],
  ['an empty code', '{"ui_language":""}', 'cs'],
  ['no field', '{}', 'cs'],
  ['a null answer', 'null', 'cs'],
  ['an error answer', 'Promise.reject("Command get_config not found")', 'cs'],
  ['a throwing call', '(() => { throw new Error("bridge down"); })()', 'cs'],
];
for (const [name, answer, want] of SHELLS) {
  test(`init inside the program with ${name} gives ${want}`, async () => {
    const shell = `window.__PELKA__ = { calls: [], listen() {}, invoke(cmd, args) {
      this.calls.push([cmd, args]); return Promise.resolve().then(() => (${answer})); } };`;
    const page = await open(shell);
    assert.equal(await page.evaluate(() => PelkaI18n.init()), want);
    assert.equal(await page.evaluate(() => PelkaI18n.lang), want);
    assert.equal(await rootLang(page), want);
    assert.deepEqual(await page.evaluate(() => window.__PELKA__.calls), [['get_config', {}]]);
    await page.close();
  });
}

test('init completing after setLang overrides it with the stored language', async () => {
  const shell = `window.__PELKA__ = { listen() {}, invoke() {
      return new Promise((r) => { window.answerConfig = () => r({ ui_language: 'pl' }); }); } };`;
  const page = await open(shell);
  const got = await page.evaluate(async () => {
    const done = PelkaI18n.init();
    await PelkaI18n.setLang('en');
    const during = [PelkaI18n.lang, PelkaI18n.t('nav.home')];
    window.answerConfig();
    const code = await done;
    return { during, code, lang: PelkaI18n.lang, tag: document.getElementById('tag').textContent };
  });
  assert.deepEqual(got.during, ['en', 'Home']);
  assert.equal(got.code, 'pl');
  assert.equal(got.lang, 'pl');
  assert.notEqual(got.tag, 'speak and write');
  await page.close();
});
