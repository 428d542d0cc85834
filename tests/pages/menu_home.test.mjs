// The main window's home section in Chromium on the page-API stand-in, with a clock
// the test moves: figures and count-up, the category chip, the history with its
// search, copy, delete and clear, and the retry of a failed recording.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const M = require('./menu_page.js');

const suite = pageSuite({ viewport: { width: 860, height: 600 } });

const menu = (options) => suite.open(M.openMenu, options);

const SEC = M.NOW / 1000;
const stats = (words, extra = {}) => ({ avg_wpm: 130, day_streak: 4, words, ...extra });
// The figures as shown, with the locale's grouping spaces made plain.
const figures = (page) => page.evaluate(() => Object.fromEntries(['s-words', 's-time', 's-streak', 's-wpm']
  .map((id) => [id.slice(2), document.getElementById(id).textContent.replace(/\s/g, ' ')])));

test('figures come from the local statistics and, when numeric, the server totals', async () => {
  const cases = [
    { local: stats(0), want: { words: '0', time: '0 min', wpm: '130', streak: '4' } },
    { local: stats(1000), want: { words: '1 000', time: '20 min' } },
    { local: stats(3053), want: { time: '1 h' } },
    { local: stats(3308), want: { time: '1 h 5 m' } },
    { local: stats(10000), want: { words: '10 000', time: '3 h 16 m' } },
    { local: stats(5), server: { total_words: 1000, total_seconds: 61 }, want: { words: '1 000', wpm: '220' } },
    { local: stats(5), server: { total_words: 10, total_seconds: 600 }, want: { words: '10', wpm: '60' } },
    { local: stats(5), server: { total_words: 500, total_seconds: 60 }, want: { words: '500', wpm: '130' } },
    { local: stats(5), server: { total_words: 0, total_dictations: 0 }, want: { words: '0', time: '0 min' } },
    { local: stats(5), server: { total_words: null, total_seconds: 900 }, want: { words: '5', wpm: '130' } },
    { local: stats(5), server: { total_words: '700' }, want: { words: '5' } },
    { local: stats(5), server: { error: 'offline' }, want: { words: '5' } },
  ];
  const page = await menu();
  for (const c of cases) {
    await shell.answer(page, 'get_stats', c.local);
    await shell.answer(page, 'fetch_server_stats', c.server ?? null);
    await shell.emit(page, 'pelka://stats-synced');
    await shell.settle(page, 10);
    const got = await figures(page);
    for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, `${k} of ${JSON.stringify(c)}`);
  }
  // A failed read of the local statistics ends the load: nothing changes.
  await shell.answer(page, 'get_stats', { error: 'x' });
  await shell.clearCalls(page);
  await shell.emit(page, 'pelka://stats-synced');
  await shell.settle(page, 10);
  assert.equal((await figures(page)).words, '5');
  assert.equal(await M.count(page, 'fetch_server_stats'), 0);
});

test('a server that does not answer is asked once until it answers, while the reloads go on', async () => {
  const page = await menu({ answers: {
    fetch_server_stats: { queue: [{ value: null }, { hold: true }] },
    get_stats: stats(5),
  } });
  assert.equal(await M.count(page, 'fetch_server_stats'), 1);
  await M.advance(page, 2500);
  assert.equal(await M.count(page, 'fetch_server_stats'), 2);
  await M.advance(page, 3 * 2500);
  assert.equal(await M.count(page, 'fetch_server_stats'), 2, 'no new request while one is unanswered');
  assert.equal(await M.count(page, 'get_stats'), 5, 'the reloads themselves go on');
  // The answer serves every reload that waited for it; then the server is asked again.
  await shell.release(page, 'fetch_server_stats', { value: { total_words: 700 } });
  await shell.settle(page, 10);
  assert.equal((await figures(page)).words, '700');
  await M.advance(page, 2500);
  assert.equal(await M.count(page, 'fetch_server_stats'), 3);
});

test('the figures count up once, in the first home load', async () => {
  const page = await menu({ answers: { get_stats: stats(1000, { day_streak: 10, avg_wpm: 150 }) } });
  await M.advance(page, 350);
  const half = await figures(page);
  const words = Number(half.words.replace(/ /g, ''));
  assert.ok(words > 500 && words < 1000, half.words);
  assert.equal(half.time, '20 min', 'time saved is set at once');
  await M.advance(page, 400);
  assert.deepEqual(await figures(page), { words: '1 000', time: '20 min', streak: '10', wpm: '150' });

  // Later loads set the figures at once, also when home is opened again.
  await shell.answer(page, 'get_stats', stats(2000, { day_streak: 11, avg_wpm: 160 }));
  await M.nav(page, 'dict');
  await M.nav(page, 'home');
  assert.deepEqual(await figures(page), { words: '2 000', time: '39 min', streak: '11', wpm: '160' });
});

test('the hero names the category of the application in the foreground', async () => {
  const cases = [
    { info: { app: 'thunderbird', context: 'email', title: '' }, name: 'e-mailu', icon: 'mail' },
    { info: { context: 'work' }, name: 'pracovním chatu', icon: 'briefcase' },
    { info: { context: 'casual' }, name: 'neformální zprávě', icon: 'message-circle' },
    { info: { context: 'dev' }, name: 'editoru kódu', icon: 'code' },
    { info: { context: 'games' }, name: 'libovolné aplikaci', icon: 'file-text' },
    { info: { app: '' }, name: 'libovolné aplikaci', icon: 'file-text' },
    { info: { context: 'dev' }, name: 'editoru kódu', icon: 'code' },
    { info: { error: 'x' }, name: 'editoru kódu', icon: 'code' },  // a failure keeps the chip
  ];
  const page = await menu();
  for (const c of cases) {
    await shell.answer(page, 'active_window_info', c.info);
    await shell.emit(page, 'pelka://stats-synced');
    await shell.settle(page, 10);
    assert.equal(await M.text(page, '#ctx-name'), c.name, JSON.stringify(c.info));
    const mask = await page.$eval('#ctx-ico', (e) => getComputedStyle(e).webkitMaskImage);
    assert.match(mask, new RegExp(`icons/ui/${c.icon}\\.svg`), JSON.stringify(c.info));
  }
  // The ready line in Czech, and in Finnish, which has no word before the chip.
  const line = () => page.$$eval('#hero-sub > *', (els) =>
    els.filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.textContent.trim()));
  assert.deepEqual(await line(), ['Drž', 'tlačítko', 'a mluv', 'v', 'editoru kódu']);
  await M.switchLanguage(page, 'fi');
  const fi = await line();
  assert.equal(fi.length, 4);
  assert.equal(fi[3], await page.evaluate(() => PelkaI18n.t('home.ctx_dev')));
});

test('history is grouped by day in the order the list gives, in the page locale', async () => {
  const list = [
    { id: 'a', text: 'dnes ráno', ts: SEC - 60 },
    { id: 'b', text: 'včera', ts: SEC - 86400 },
    { id: 'c', text: 'taky dnes', ts: SEC - 120 },
    { id: 'd', text: 'minulý týden', ts: SEC - 5 * 86400 },
  ];
  const page = await menu({ answers: { get_history: list } });
  const rows = () => page.$$eval('#hist-list .day-sep, #hist-list .hist-text', (els) =>
    els.map((e) => (e.classList.contains('day-sep') ? '# ' : '') + e.textContent));
  assert.deepEqual(await rows(), ['# Dnes', 'dnes ráno', 'taky dnes', '# Včera', 'včera',
                                  '# pátek 7. března', 'minulý týden']);
  assert.match(await M.text(page, '.hist-time'), /^\d\d:\d\d$/);
  assert.equal(await page.getAttribute('.hist-item', 'title'), 'Kopírovat');
  assert.equal(await page.getAttribute('.hist-del', 'title'), 'Smazat');

  await M.switchLanguage(page, 'no');
  assert.deepEqual((await rows()).filter((r) => r.startsWith('#')), ['# I dag', '# I går', '# fredag 7. mars']);
});

test('search filters the history and stays applied through reloads and deletes', async () => {
  const list = [
    { id: 'a', text: 'Schůzka s ABC', ts: SEC - 60 },
    { id: 'b', text: 'nákup', ts: SEC - 70 },
  ];
  const page = await menu({ answers: { get_history: list } });
  const texts = () => page.$$eval('#hist-list .hist-text, #hist-list .empty', (els) => els.map((e) => e.textContent));
  await page.fill('#hist-search', 'ab');
  await shell.settle(page, 10);
  assert.deepEqual(await texts(), ['Schůzka s ABC']);
  await page.fill('#hist-search', 'xyz');
  await shell.settle(page, 10);
  assert.deepEqual(await texts(), ['Nic nenalezeno.']);

  await page.fill('#hist-search', 'AB');
  await M.advance(page, 2500);  // the timed reload keeps the search
  assert.deepEqual(await texts(), ['Schůzka s ABC']);

  page.once('dialog', (d) => d.accept());
  await shell.answer(page, 'get_history', [list[0], { id: 'c', text: 'abeceda', ts: SEC - 80 }]);
  await page.click('.hist-item:has-text("ABC") .hist-del');
  await shell.settle(page, 10);
  assert.deepEqual(await texts(), ['Schůzka s ABC', 'abeceda']);

  await shell.answer(page, 'get_history', []);
  await page.fill('#hist-search', '');
  await shell.settle(page, 10);
  assert.deepEqual(await texts(), ['Zatím nic. Drž klávesu a něco nadiktuj.']);
});

test('a click on an entry copies it; its × deletes after a confirmation', async () => {
  const list = [{ id: 'h1', text: 'první', ts: SEC - 60 }, { id: 'h2', text: 'druhá <b>', ts: SEC - 90 }];
  const page = await menu({ answers: { get_history: list } });
  await page.evaluate(() => {
    window.copied = [];
    navigator.clipboard.writeText = (t) => { window.copied.push(t); return Promise.resolve(); };
  });
  await page.click('.hist-item[data-id="h2"] .hist-text');
  await shell.settle(page, 10);
  assert.deepEqual(await page.evaluate(() => window.copied), ['druhá <b>']);
  assert.equal(await M.toastText(page), 'Zkopírováno');

  const dialogs = [];
  const cases = [{ accept: false, deletes: 0 }, { accept: true, deletes: 1 }];
  for (const c of cases) {
    await M.advance(page, 2000);
    page.once('dialog', (d) => { dialogs.push(d.message()); return c.accept ? d.accept() : d.dismiss(); });
    await shell.clearCalls(page);
    await page.click('.hist-item[data-id="h1"] .hist-del');
    await shell.settle(page, 10);
    assert.deepEqual(await shell.calls(page, 'delete_history'),
                     c.deletes ? [{ cmd: 'delete_history', args: { id: 'h1' } }] : []);
    assert.equal(await M.toastText(page), c.deletes ? 'Smazáno' : '');
  }
  assert.deepEqual(dialogs, ['Smazat tuto položku z historie?', 'Smazat tuto položku z historie?']);
  assert.deepEqual(await page.evaluate(() => window.copied), ['druhá <b>'], 'the × copies nothing');

  // A failed delete shows nothing.
  await M.advance(page, 2000);
  await shell.answer(page, 'delete_history', { error: 'x' });
  page.once('dialog', (d) => d.accept());
  await page.click('.hist-item[data-id="h1"] .hist-del');
  await shell.settle(page, 10);
  assert.equal(await M.toastText(page), '');
});

test('clearing the whole history asks first and then shows the empty history', async () => {
  const page = await menu({ answers: { get_history: [{ id: 'a', text: 'abc', ts: SEC - 60 }] } });
  await page.fill('#hist-search', 'abc');
  await shell.settle(page, 10);
  page.once('dialog', (d) => d.dismiss());
  await page.click('#clear-hist');
  await shell.settle(page, 10);
  assert.equal(await M.count(page, 'clear_history'), 0);

  await shell.answer(page, 'get_history', []);
  page.once('dialog', (d) => { assert.equal(d.message(), 'Vymazat celou historii?'); return d.accept(); });
  await page.click('#clear-hist');
  await shell.settle(page, 10);
  assert.equal(await M.count(page, 'clear_history'), 1);
  assert.equal(await M.text(page, '#hist-list .empty'), 'Zatím nic. Drž klávesu a něco nadiktuj.');
  await M.advance(page, 2500);
  assert.equal(await M.text(page, '#hist-list .empty'), 'Zatím nic. Drž klávesu a něco nadiktuj.');
});

test('the retry button shows with saved recordings and runs one retry at a time', async () => {
  const page = await menu({ answers: { failed_count: 2, retry_last_failed: { hold: true } } });
  assert.equal(await M.shown(page, '#retry-failed'), true);
  await page.click('#retry-failed');
  await page.click('#retry-failed', { force: true });
  await shell.settle(page, 10);
  assert.equal(await M.count(page, 'retry_last_failed'), 1);
  assert.equal(await page.$eval('#retry-failed', (b) => b.disabled), true);

  await shell.answer(page, 'failed_count', 0);
  await shell.answer(page, 'get_history', [{ id: 'r', text: 'přepsáno', ts: SEC }]);
  await shell.release(page, 'retry_last_failed', { value: 'přepsáno' });
  await shell.settle(page, 10);
  assert.equal(await M.toastText(page), 'Přepsáno a zkopírováno do schránky ✓');
  assert.equal(await M.text(page, '.hist-text'), 'přepsáno');
  assert.equal(await M.shown(page, '#retry-failed'), false, 'the last saved recording is gone');

  // A failed retry keeps the button for another try.
  await shell.answer(page, 'failed_count', 1);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await shell.settle(page, 10);
  await shell.answer(page, 'retry_last_failed', { error: 'empty' });
  await M.advance(page, 2000);
  await page.click('#retry-failed');
  await shell.settle(page, 10);
  assert.equal(await M.toastText(page), 'Přepis se znovu nepovedl — nahrávka zůstává uložená');
  assert.equal(await M.shown(page, '#retry-failed'), true);
  assert.equal(await page.$eval('#retry-failed', (b) => b.disabled), false);
});
