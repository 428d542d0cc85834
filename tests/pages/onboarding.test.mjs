// The onboarding page in Chromium on the page-API stand-in: the language step, the
// way between the steps, the hotkey capture and finishing. Sign-in and the
// microphone have files of their own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite, until, untilCalled, untilLanguage } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { PAGE_VIEWPORT, CONFIG, openOnboarding, view, commands } = require('./onboarding_page.js');

const suite = pageSuite({ viewport: PAGE_VIEWPORT });

// The clock is the test's: the sign-in's poll ticks come when a test moves time.
const onboarding = (options) => suite.open(openOnboarding, { clock: true, ...options });

// Reaches the setup step as a user does: a verified sign-in, then Continue.
async function toSetup(page) {
  await shell.answer(page, 'auth_google_start', 'sess-1');
  await shell.answer(page, 'auth_poll', { status: 'verified', email: 'ja@example.cz' });
  await page.click('#s0-next');
  await page.click('#onb-google');
  await page.clock.runFor(2000);
  await until(page, () => !document.getElementById('onb-continue').disabled);
  await page.click('#onb-continue');
  assert.equal((await view(page)).step, 's1');
}

const UI_LANGS = [
  ['cs', 'cz', 'Čeština'], ['en', 'gb', 'English'], ['de', 'de', 'Deutsch'], ['es', 'es', 'Español'],
  ['fr', 'fr', 'Français'], ['it', 'it', 'Italiano'], ['pt', 'br', 'Português'], ['pl', 'pl', 'Polski'],
  ['nl', 'nl', 'Nederlands'], ['ru', 'ru', 'Русский'], ['uk', 'ua', 'Українська'],
  ['sk', 'sk', 'Slovenčina'], ['hu', 'hu', 'Magyar'], ['ro', 'ro', 'Română'], ['tr', 'tr', 'Türkçe'],
  ['sv', 'se', 'Svenska'], ['da', 'dk', 'Dansk'], ['fi', 'fi', 'Suomi'], ['no', 'no', 'Norsk'],
  ['el', 'gr', 'Ελληνικά'], ['ja', 'jp', '日本語'], ['ko', 'kr', '한국어'], ['zh', 'cn', '简体中文'],
  ['id', 'id', 'Bahasa Indonesia'], ['vi', 'vn', 'Tiếng Việt'],
];

test('the language step offers the 25 languages with their flags; the stored hotkey shows', async () => {
  const page = await onboarding();
  const grid = await page.$$eval('#lang-grid .lang', (bs) => bs.map((b) => [
    b.getAttribute('data-lang'), b.querySelector('img').getAttribute('src'), b.textContent.trim(),
    b.querySelector('img').loading]));
  assert.deepEqual(grid, UI_LANGS.map(([code, flag, name]) => [code, `icons/flags/${flag}.svg`, name, 'lazy']));
  const v = await view(page);
  assert.equal(v.step, 's0');
  assert.equal(v.dot, 's0');
  assert.equal(v.chosen, 'cs');
  assert.equal(v.lang, 'cs');
  assert.equal(v.hotkey, 'F8');
  assert.equal(await page.title(), 'Pelka');
  // Every flag and icon the page names is served.
  await page.evaluate(() => document.querySelectorAll('#lang-grid img').forEach((i) => { i.loading = 'eager'; }));
  await until(page, () => [...document.querySelectorAll('#lang-grid img')].every((i) => i.complete));
  assert.deepEqual(await page.$$eval('#lang-grid img', (is) => is.filter((i) => !i.naturalWidth).map((i) => i.src)), []);
});

test('a stored Windows-key hotkey shows as Super and finishing stores it as it was', async () => {
  const page = await onboarding({ config: { ...CONFIG, hotkey: 'Ctrl+Win' } });
  assert.equal((await view(page)).hotkey, 'Ctrl+Super');
  await toSetup(page);
  await page.click('#finish');
  await untilCalled(page, 'close_onboarding');
  const save = (await commands(page)).find((c) => c.cmd === 'save_config' && c.args.cfg.onboarded);
  assert.equal(save.args.cfg.hotkey, 'Ctrl+Win');
});

test('a hidden window fetches no flag; the flags come when it is first shown', async () => {
  const page = await onboarding({ visible: false });
  const flagsAsked = () => page.evaluate(() => [
    [...document.querySelectorAll('#lang-grid img')].filter((i) => i.hasAttribute('src')).length,
    performance.getEntriesByType('resource').filter((e) => e.name.includes('/icons/flags/')).length]);
  assert.equal(await page.$$eval('#lang-grid img', (is) => is.length), 25);
  assert.deepEqual(await flagsAsked(), [0, 0]);
  await shell.setVisible(page, true);
  await until(page, () => [...document.querySelectorAll('#lang-grid img')].every(
    (i) => i.getAttribute('src') !== null && i.complete && i.naturalWidth > 0));
  assert.equal((await flagsAsked())[0], 25);
});

test('an empty stored hotkey, or settings that cannot be read, leave F9', async () => {
  for (const config of [{ ...CONFIG, hotkey: '' }, null]) {
    const page = await onboarding({ config });
    assert.equal((await view(page)).hotkey, 'F9', JSON.stringify(config));
  }
});

test('the stored accent colours the page and the brand mark follows its brightness', async () => {
  const cases = [
    { accent: '#D81E2B', onAccent: '#ffffff' },
    { accent: '#CCCCCC', onAccent: '#1A0E0E' },  // luminance 0.604
    { accent: '#CBCBCB', onAccent: '#ffffff' },  // luminance 0.597
    { accent: '#ff0', onAccent: '#1A0E0E' },
    { accent: 'tomato', onAccent: '#ffffff' },   // cannot be read as hex
    { accent: '', want: '#E11D2A', onAccent: '#ffffff' },
  ];
  for (const c of cases) {
    const page = await onboarding({ config: { ...CONFIG, accent: c.accent } });
    const got = await page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      return [s.getPropertyValue('--accent').trim(), s.getPropertyValue('--on-accent').trim()];
    });
    assert.deepEqual(got, [c.want || c.accent, c.onAccent], c.accent);
  }
});

test('the system language is offered when Czech is stored, without saving anything', async () => {
  const cases = [
    { stored: 'cs', system: 'de-DE', offered: 'de' },
    { stored: '', system: 'de-DE', offered: 'de' },
    { stored: 'cs', system: 'PT-br', offered: 'pt' },
    { stored: 'cs', system: 'cs-CZ', offered: 'cs' },
    { stored: 'cs', system: 'ga-IE', offered: 'cs' },  // not an interface language
    { stored: 'en', system: 'de-DE', offered: 'en' },  // a stored choice wins
    { stored: null, system: 'sk-SK', offered: 'sk' },  // get_config fails
  ];
  for (const c of cases) {
    const config = c.stored === null ? null : { ...CONFIG, ui_language: c.stored };
    const page = await onboarding({ config, language: c.system });
    const v = await view(page);
    assert.deepEqual([v.chosen, v.lang], [c.offered, c.offered], JSON.stringify(c));
    assert.deepEqual((await commands(page)).filter((x) => x.cmd === 'save_config'), []);
  }
  // The page is in the offered language, not merely marked.
  const page = await onboarding({ language: 'de-DE' });
  assert.equal(await page.textContent('#s0-next'), 'Weiter');
});

test('choosing a language saves it, and sets the dictation language only while that is Czech', async () => {
  const page = await onboarding();
  let stored = { ...CONFIG };
  const steps = [
    { code: 'en', ui: 'en', language: 'en', next: 'Continue' },
    { code: 'cs', ui: 'cs', language: 'en', next: 'Pokračovat' },
    { code: 'de', ui: 'de', language: 'en', next: 'Weiter' },
  ];
  for (const s of steps) {
    await shell.answer(page, 'get_config', stored);
    await shell.clearCalls(page);
    await page.click(`.lang[data-lang="${s.code}"]`);
    // The page switches without waiting for the settings to be saved.
    await untilLanguage(page, s.code);
    assert.equal(await page.textContent('#s0-next'), s.next);
    await untilCalled(page, 'save_config');
    const calls = await commands(page);
    assert.deepEqual(calls.map((c) => c.cmd), ['get_config', 'save_config']);
    const cfg = calls[1].args.cfg;
    assert.deepEqual({ ui: cfg.ui_language, language: cfg.language }, { ui: s.ui, language: s.language });
    assert.deepEqual({ ...cfg, ui_language: stored.ui_language, language: stored.language }, stored,
      'every other field is written back as read');
    stored = cfg;
    const v = await view(page);
    assert.deepEqual([v.chosen, v.lang], [s.code, s.code]);
  }
});

test('going on from the language step stores the language shown, as a click on it would', async () => {
  const cases = [
    { system: 'en-US', stored: 'cs', language: 'cs', want: { ui: 'en', language: 'en' } },
    { system: 'de-DE', stored: 'cs', language: 'fr', want: { ui: 'de', language: 'fr' } },
    { system: 'cs-CZ', stored: 'cs', language: 'cs', want: { ui: 'cs', language: 'cs' } },
    { system: 'de-DE', stored: 'en', language: 'en', want: { ui: 'en', language: 'en' } },
  ];
  for (const c of cases) {
    const page = await onboarding({ config: { ...CONFIG, ui_language: c.stored, language: c.language },
                                    language: c.system });
    await page.click('#s0-next');
    await untilCalled(page, 'save_config');
    const saves = (await commands(page)).filter((x) => x.cmd === 'save_config');
    assert.equal(saves.length, 1, JSON.stringify(c));
    const cfg = saves[0].args.cfg;
    assert.deepEqual({ ui: cfg.ui_language, language: cfg.language }, c.want, JSON.stringify(c));
    assert.equal((await view(page)).step, 'sLogin');
  }
  // A language the user picked is stored by the click alone; back and on again adds nothing.
  const page = await onboarding({ language: 'en-US' });
  await page.click('.lang[data-lang="fr"]');
  await untilCalled(page, 'save_config');
  await page.click('#s0-next');
  await page.click('#sLogin-back');
  await page.click('#s0-next');
  await shell.settle(page, 10);
  const saves = (await commands(page)).filter((x) => x.cmd === 'save_config');
  assert.deepEqual(saves.map((x) => x.args.cfg.ui_language), ['fr']);
});

test('a language choice that cannot be saved keeps the page in that language, silently', async () => {
  for (const failing of ['get_config', 'save_config']) {
    const page = await onboarding();
    await shell.answer(page, failing, { error: 'disk plný' });
    await page.click('.lang[data-lang="fr"]');
    await untilLanguage(page, 'fr');
    await shell.settle(page, 10);
    const v = await view(page);
    assert.deepEqual([v.chosen, v.lang, v.hotkey], ['fr', 'fr', 'F8'], failing);
    assert.equal(await page.textContent('#s0-next'), 'Continuer');
  }
});

test('steps follow each other only forwards through a verified sign-in', async () => {
  const page = await onboarding();
  await page.click('#s0-next');
  let v = await view(page);
  assert.deepEqual([v.step, v.dot], ['sLogin', 'sLogin']);
  assert.deepEqual(v.cont, { disabled: true, text: 'Přihlas se pro pokračování' });
  // The disabled Continue leads nowhere, even when a click reaches it.
  await page.click('#onb-continue', { force: true });
  await page.evaluate(() => document.getElementById('onb-continue').click());
  assert.equal((await view(page)).step, 'sLogin');
  await page.click('#sLogin-back');
  v = await view(page);
  assert.deepEqual([v.step, v.dot], ['s0', 's0']);
  assert.equal(await page.$$eval('.step', (ss) => ss.filter((s) => getComputedStyle(s).display !== 'none').length), 1);

  await toSetup(page);
  v = await view(page);
  assert.deepEqual([v.step, v.dot], ['s1', 's1']);
  await page.click('#s1-back');
  assert.equal((await view(page)).step, 's0');
  // Going back undoes no sign-in: Continue still leads to the setup.
  await page.click('#s0-next');
  await page.click('#onb-continue');
  assert.equal((await view(page)).step, 's1');
});

test('the hotkey button captures a combination without storing or asking anything', async () => {
  const page = await onboarding();
  await toSetup(page);
  await shell.clearCalls(page);
  const cases = [
    { keys: [['down', 'Control'], ['down', 'Alt'], ['down', 'KeyK']], want: 'Ctrl+Alt+K' },
    { keys: [['down', 'Shift'], ['up', 'Shift']], want: 'Shift' },
    { keys: [['down', 'Escape']], want: 'Escape' },
    // Keys the hotkey parser does not know are passed over; the capture goes on.
    { keys: [['down', 'NumLock'], ['up', 'NumLock'], ['down', 'F9']], want: 'F9' },
  ];
  for (const c of cases) {
    await page.click('#hotkey');
    let v = await view(page);
    assert.deepEqual([v.hotkey, v.capturing], ['Stiskni klávesu…', true]);
    for (const [kind, key] of c.keys.slice(0, -1)) await page.keyboard[kind](key);
    if (c.keys.length > 1 && c.keys[0][1] === 'NumLock') {
      assert.deepEqual([(await view(page)).hotkey, (await view(page)).capturing], ['Stiskni klávesu…', true]);
    }
    const [kind, key] = c.keys.at(-1);
    await page.keyboard[kind](key);
    v = await view(page);
    assert.deepEqual([v.hotkey, v.capturing], [c.want, false], JSON.stringify(c.keys));
    for (const k of ['Control', 'Alt', 'Shift']) await page.keyboard.up(k);
  }
  assert.deepEqual(await commands(page), []);
});

test('the capture prompt follows a language switch', async () => {
  const page = await onboarding();
  await toSetup(page);
  await page.click('#hotkey');
  await shell.emit(page, 'pelka://ui-language', 'en');
  await untilLanguage(page, 'en');
  assert.equal((await view(page)).hotkey, 'Press a key…');
  await page.keyboard.press('F7');
  await shell.emit(page, 'pelka://ui-language', '');
  await untilLanguage(page, 'cs');
  const v = await view(page);
  assert.deepEqual([v.hotkey, v.lang], ['F7', 'cs']);
});

test('choosing a language puts the stored hotkey back over a captured one', async () => {
  const page = await onboarding();
  await toSetup(page);
  await page.click('#hotkey');
  await page.keyboard.press('F2');
  await page.click('#s1-back');
  await shell.answer(page, 'get_config', { ...CONFIG, hotkey: 'CapsLock' });
  await page.click('.lang[data-lang="en"]');
  await until(page, () => document.getElementById('hotkey').textContent === 'CapsLock');
});

test('finishing stores the hotkey and onboarded, releases the microphone and leaves', async () => {
  const page = await onboarding();
  await toSetup(page);
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  await page.click('#hotkey');
  await page.keyboard.down('Control');
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyK');
  await page.keyboard.up('Alt');
  await page.keyboard.up('Control');
  await shell.answer(page, 'get_config', { ...CONFIG, ui_language: 'en', auth_email: 'ja@example.cz' });
  await shell.clearCalls(page);
  await page.click('#finish');
  await untilCalled(page, 'close_onboarding');
  const calls = await commands(page);
  assert.deepEqual(calls.map((c) => c.cmd), ['get_config', 'save_config', 'close_onboarding']);
  assert.deepEqual(calls[1].args.cfg,
    { ...CONFIG, ui_language: 'en', auth_email: 'ja@example.cz', hotkey: 'Ctrl+Alt+K', onboarded: true });
  const mic = await shell.mic(page);
  assert.deepEqual([mic.live, mic.openContexts], [0, 0]);
  assert.equal((await view(page)).finishError, null);
});

test('finishing with an empty stored hotkey stores F9', async () => {
  const page = await onboarding({ config: { ...CONFIG, hotkey: '' } });
  await toSetup(page);
  await page.click('#finish');
  await untilCalled(page, 'close_onboarding');
  const save = (await commands(page)).find((c) => c.cmd === 'save_config' && c.args.cfg.onboarded);
  assert.equal(save.args.cfg.hotkey, 'F9');
});

test('a finish that cannot store keeps the window, shows why, and can be tried again', async () => {
  for (const failing of ['save_config', 'get_config']) {
    const page = await onboarding();
    await toSetup(page);
    await until(page, () => window.__fakeShell.liveStreams() === 1);
    await shell.answer(page, failing, { error: 'Přístup odepřen <b>(os error 13)</b>' });
    await shell.clearCalls(page);
    await page.click('#finish');
    await until(page, () => !document.getElementById('finish').disabled);
    let v = await view(page);
    assert.equal(v.finishError, '⚠ Přístup odepřen <b>(os error 13)</b>', failing);
    assert.equal(await page.$eval('#finish-error', (e) => e.children.length), 0, 'shown as text');
    assert.equal(v.step, 's1');
    assert.ok(!(await commands(page)).some((c) => c.cmd === 'close_onboarding'), failing);
    assert.equal((await shell.mic(page)).live, 1, 'the microphone stays while the window does');

    await shell.answer(page, failing, failing === 'get_config' ? CONFIG : null);
    await page.click('#finish');
    await untilCalled(page, 'close_onboarding');
    v = await view(page);
    assert.equal(v.finishError, null);
    const saves = (await commands(page)).filter((c) => c.cmd === 'save_config');
    assert.equal(saves.at(-1).args.cfg.onboarded, true);
  }
});
