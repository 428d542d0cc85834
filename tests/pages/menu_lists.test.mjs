// The main window's dictionary, snippet and writing-style sections in Chromium on
// the page-API stand-in: adding, removing and their checks, that every change is
// made on the list as stored at that moment, and what save_config receives.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const M = require('./menu_page.js');

const suite = pageSuite({ viewport: { width: 860, height: 600 } });

const menu = (options) => suite.open(M.openMenu, options);

const saved = async (page, cmd) => (await shell.calls(page, cmd)).map((c) => c.args.entries);
const chips = (page, list) => page.$$eval(`#${list} .chip, #${list} .empty`, (els) =>
  els.map((e) => (e.classList.contains('empty') ? e.textContent
                                                 : [...e.querySelectorAll('.from, .to')].map((x) => x.textContent).join(' → '))));
const inputs = (page, ids) => Promise.all(ids.map((id) => page.inputValue('#' + id)));

async function addDict(page, from, to, how = 'click') {
  await page.fill('#d-from', from);
  await page.fill('#d-to', to);
  if (how === 'click') await page.click('#d-add');
  else await page.press(how === 'enter-from' ? '#d-from' : '#d-to', 'Enter');
  await shell.settle(page, 10);
}

test('adding to the dictionary: checks, duplicates and what is written', async () => {
  const cases = [
    { name: 'a new entry is appended', stored: [{ from: 'a', to: 'A' }], from: ' praha ', to: ' Praha ',
      writes: [{ from: 'a', to: 'A' }, { from: 'praha', to: 'Praha' }], toast: 'Přidáno', cleared: true },
    { name: 'a term without a source', stored: [], from: '', to: 'Pelka',
      writes: [{ from: '', to: 'Pelka' }], toast: 'Přidáno', cleared: true },
    { name: 'the same target without a source, in other letters', stored: [{ from: '', to: 'praha' }],
      from: '', to: 'Praha', writes: null, toast: '', cleared: true },
    { name: 'the same pair in other letters', stored: [{ from: 'ahoj', to: 'ahoj' }],
      from: 'Ahoj', to: 'AHOJ', writes: null, toast: '', cleared: true },
    { name: 'a source without a target', stored: [], from: 'praha', to: ' ',
      writes: null, toast: 'Vyplň správný tvar', cleared: false },
    { name: 'both empty', stored: [], from: '  ', to: '', writes: null, toast: '', cleared: false },
    { name: 'Enter in the target field adds', stored: [], from: 'x', to: 'X', how: 'enter-to',
      writes: [{ from: 'x', to: 'X' }], toast: 'Přidáno', cleared: true },
    { name: 'Enter in the source field does nothing', stored: [], from: 'x', to: 'X', how: 'enter-from',
      writes: null, toast: '', cleared: false },
  ];
  const page = await menu();
  await M.nav(page, 'dict');
  for (const c of cases) {
    await M.advance(page, 2000);
    await shell.answer(page, 'get_dictionary', c.stored);
    await shell.clearCalls(page);
    await addDict(page, c.from, c.to, c.how);
    assert.deepEqual(await saved(page, 'save_dictionary'), c.writes ? [c.writes] : [], c.name);
    assert.equal(await M.toastText(page), c.toast, c.name);
    const left = await inputs(page, ['d-from', 'd-to']);
    assert.deepEqual(left, c.cleared ? ['', ''] : [c.from, c.to], c.name);
  }
});

// An entry learned or synced since the page last read the list is kept: each change
// is made on the list as stored right before the write.
test('adding and removing work on the list as stored now, not on the page copy', async () => {
  const page = await menu({ answers: { get_dictionary: [{ from: 'a', to: 'A' }, { from: 'b', to: 'B' }] } });
  await M.nav(page, 'dict');
  const learned = { from: 'Novak', to: 'Novák' };
  await shell.answer(page, 'get_dictionary', [{ from: 'a', to: 'A' }, { from: 'b', to: 'B' }, learned]);
  await addDict(page, 'c', 'C');
  assert.deepEqual(await saved(page, 'save_dictionary'),
                   [[{ from: 'a', to: 'A' }, { from: 'b', to: 'B' }, learned, { from: 'c', to: 'C' }]]);

  // The page still draws its older read; the removal starts from the stored list.
  await shell.answer(page, 'get_dictionary', [{ from: 'a', to: 'A' }, { from: 'b', to: 'B' }]);
  await M.nav(page, 'dict');
  await shell.answer(page, 'get_dictionary',
                     [{ from: 'a', to: 'A' }, { from: 'b', to: 'B' }, learned, { from: 'a', to: 'A' }]);
  await shell.clearCalls(page);
  await page.click('#dictlist .chip:first-child .x');
  await shell.settle(page, 10);
  assert.deepEqual(await saved(page, 'save_dictionary'), [[{ from: 'b', to: 'B' }, learned]],
                   'all identical copies go at once');

  // The same for snippets.
  await shell.answer(page, 'get_snippets', [{ trigger: 'adresa', expansion: 'Praha 1' }]);
  await M.nav(page, 'snippets');
  const synced = { trigger: 'podpis', expansion: 'Jana' };
  await shell.answer(page, 'get_snippets', [{ trigger: 'adresa', expansion: 'Praha 1' }, synced]);
  await shell.clearCalls(page);
  await page.click('#sniplist .chip .x');
  await shell.settle(page, 10);
  assert.deepEqual(await saved(page, 'save_snippets'), [[synced]]);

  // When the stored list cannot be read, nothing is written and the inputs keep their text.
  await M.nav(page, 'dict');
  await shell.answer(page, 'get_dictionary', { error: 'x' });
  await shell.clearCalls(page);
  await addDict(page, 'd', 'D');
  assert.deepEqual(await saved(page, 'save_dictionary'), []);
  assert.deepEqual(await inputs(page, ['d-from', 'd-to']), ['d', 'D']);
});

test('a failed write keeps the inputs and shows nothing', async () => {
  const page = await menu({ answers: { save_dictionary: { error: 'disk' }, save_snippets: { error: 'disk' } } });
  await M.nav(page, 'dict');
  await addDict(page, 'x', 'X');
  assert.deepEqual(await inputs(page, ['d-from', 'd-to']), ['x', 'X']);
  assert.equal(await M.toastText(page), '');
  await M.nav(page, 'snippets');
  await page.fill('#sn-trigger', 'a');
  await page.fill('#sn-exp', 'b');
  await page.click('#sn-add');
  await shell.settle(page, 10);
  assert.deepEqual(await inputs(page, ['sn-trigger', 'sn-exp']), ['a', 'b']);
  assert.equal(await M.toastText(page), '');
});

test('snippets: both fields are needed, a trigger may repeat, removal matches both fields', async () => {
  const page = await menu();
  await M.nav(page, 'snippets');
  assert.deepEqual(await chips(page, 'sniplist'), ['Zatím žádné zkratky. Přidej první výše.']);
  const cases = [
    { trigger: 'adresa', exp: '', toast: 'Vyplň zkratku i text', writes: false },
    { trigger: ' ', exp: 'text', toast: 'Vyplň zkratku i text', writes: false },
    { trigger: ' adresa ', exp: ' Praha 1 ', toast: 'Přidáno', writes: true, enter: true },
    { trigger: 'adresa', exp: 'Brno', toast: 'Přidáno', writes: true },
  ];
  let stored = [];
  for (const c of cases) {
    await M.advance(page, 2000);
    await shell.answer(page, 'get_snippets', stored);
    await shell.clearCalls(page);
    await page.fill('#sn-trigger', c.trigger);
    await page.fill('#sn-exp', c.exp);
    if (c.enter) await page.press('#sn-exp', 'Enter'); else await page.click('#sn-add');
    await shell.settle(page, 10);
    const writes = await saved(page, 'save_snippets');
    assert.equal(writes.length, c.writes ? 1 : 0, JSON.stringify(c));
    if (c.writes) stored = writes[0];
    assert.equal(await M.toastText(page), c.toast);
  }
  assert.deepEqual(stored, [{ trigger: 'adresa', expansion: 'Praha 1' }, { trigger: 'adresa', expansion: 'Brno' }]);
  await shell.answer(page, 'get_snippets', stored);
  await M.nav(page, 'snippets');
  assert.deepEqual(await chips(page, 'sniplist'), ['adresa → Praha 1', 'adresa → Brno']);
  await shell.clearCalls(page);
  await page.click('#sniplist .chip:last-child .x');
  await shell.settle(page, 10);
  assert.deepEqual(await saved(page, 'save_snippets'), [[{ trigger: 'adresa', expansion: 'Praha 1' }]]);
});

test('the dictionary shows entries without a source as the term alone and follows learning', async () => {
  const page = await menu({ answers: { get_dictionary: [] } });
  await M.nav(page, 'dict');
  assert.deepEqual(await chips(page, 'dictlist'), ['Slovník je prázdný. Přidej jméno nebo termín výše.']);
  await shell.answer(page, 'get_dictionary', [{ from: '', to: 'Pelka' }, { from: 'Novak', to: 'Novák' }]);
  await shell.emit(page, 'pelka://learned', [{ from: 'Novak', to: 'Novák' }]);
  await shell.settle(page, 10);
  assert.deepEqual(await chips(page, 'dictlist'), ['Pelka', 'Novak → Novák']);
  assert.equal(await page.$$eval('#dictlist .chip:first-child .from', (f) => f.length), 0);
});

// ---- writing style ----

const styleOf = async (page) => (await shell.calls(page, 'save_config')).map((c) => c.args.cfg);
const activeCards = (page) => page.$$eval('.style-opt.active', (els) =>
  els.map((e) => e.dataset.tone || e.dataset.length));

test('style: tabs show each category without writing; a card writes a fresh config', async () => {
  const page = await menu();
  await M.nav(page, 'style');
  assert.equal(await M.text(page, '#ctx-title'), 'E-mailové aplikace');
  assert.deepEqual(await activeCards(page), ['formal', 'natural']);
  const tabs = [
    { ctx: 'work', title: 'Pracovní zprávy', pills: '💼👥📋', cards: ['casual', 'natural'] },
    { ctx: 'casual', title: 'Neformální zprávy', pills: '💬📱😊', cards: ['extra_casual', 'natural'] },
    { ctx: 'dev', title: 'Programátorské nástroje', pills: '💻🤖⚡', cards: ['casual', 'natural'] },
    { ctx: 'other', title: 'Ostatní aplikace', pills: '📝🌐📄', cards: ['casual', 'natural'] },
  ];
  for (const t of tabs) {
    await page.click(`.tab[data-ctx="${t.ctx}"]`);
    assert.equal(await M.text(page, '#ctx-title'), t.title);
    assert.equal(await M.text(page, '#ctx-desc'), await page.evaluate((c) => PelkaI18n.t(`style.ctx_${c}_d`), t.ctx));
    assert.equal(await M.text(page, '#ctx-pills'), t.pills);
    assert.deepEqual(await activeCards(page), t.cards);
  }
  assert.equal(await M.count(page, 'save_config'), 0, 'switching tabs never writes');

  // Another window changed the overlay size meanwhile: the write starts from a fresh read.
  await page.click('.tab[data-ctx="work"]');
  await shell.answer(page, 'get_config', M.config({ overlay_scale: 1.3 }));
  await page.click('.style-opt[data-length="direct"]');
  await shell.settle(page, 10);
  const [cfg] = await styleOf(page);
  assert.equal(cfg.overlay_scale, 1.3);
  assert.deepEqual(cfg.style, { ...M.STYLE, work: { tone: 'casual', length: 'direct' } });
  assert.equal(await M.toastText(page), 'Styl uložen pro pracovní zprávy');
  assert.deepEqual(await activeCards(page), ['casual', 'direct']);

  // The native side answers with "pelka://ui-language"; the view follows the saved values.
  await shell.answer(page, 'get_config', M.config({ style: { ...M.STYLE, work: { tone: 'formal', length: 'thorough' } } }));
  await page.click('.style-opt[data-tone="formal"]');
  await shell.settle(page, 10);
  await M.switchLanguage(page, 'en');
  assert.deepEqual(await activeCards(page), ['formal', 'thorough']);
  assert.equal(await M.text(page, '#ctx-title'), 'Work messages');
});

test('style: a missing category takes its defaults, and a click writes all five', async () => {
  const page = await menu({ answers: { get_config: { error: 'x' } } });
  await M.nav(page, 'style');
  assert.deepEqual(await activeCards(page), ['formal', 'natural']);
  await page.click('.tab[data-ctx="casual"]');
  assert.deepEqual(await activeCards(page), ['extra_casual', 'natural']);
  await page.click('.style-opt[data-tone="formal"]');
  await shell.settle(page, 10);
  const [cfg] = await styleOf(page);
  assert.deepEqual(cfg.style, { ...M.STYLE, casual: { tone: 'formal', length: 'natural' } });

  // Empty values and a category that is not an object take the defaults too.
  await shell.answer(page, 'get_config', M.config({ style: { email: { tone: '', length: '' }, work: 'x' } }));
  await shell.clearCalls(page);
  await page.click('.tab[data-ctx="email"]');
  await page.click('.style-opt[data-length="thorough"]');
  await shell.settle(page, 10);
  assert.deepEqual((await styleOf(page))[0].style,
                   { ...M.STYLE, email: { tone: 'casual', length: 'thorough' } });
});

test('style: a failed save shows nothing and keeps the chosen card', async () => {
  const page = await menu({ answers: { save_config: { error: 'disk' } } });
  await M.nav(page, 'style');
  await page.click('.style-opt[data-tone="casual"]');
  await shell.settle(page, 10);
  assert.equal(await M.toastText(page), '');
  assert.deepEqual(await activeCards(page), ['casual', 'natural']);
});
