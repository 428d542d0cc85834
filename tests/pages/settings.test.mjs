// The settings page in Chromium on the page-API stand-in: loading the record into the
// controls, what Save writes, the refresh when the window is shown again, the general
// tab, and the privacy and appearance tabs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite, untilLanguage } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { config, openSettings, loaded, controls, savedRecord, save, reshow, text } =
  require('./settings_support.js');

const suite = pageSuite({ viewport: { width: 760, height: 600 } });

const page = (options = {}) => suite.open(openSettings, options);

const statusLine = (p) => p.$eval('#ok', (e) => ({ text: e.textContent, colour: getComputedStyle(e).color }));

test('before the first read the controls stand at their initial states and Save is off', async () => {
  const p = await page({ answers: { get_config: { hold: true } }, wait: false });
  await shell.settle(p);
  assert.deepEqual(await controls(p), {
    ui_language: 'cs', hotkey: 'F9', hotkey_mode: 'hold', language: 'auto', tone: 'verbatim',
    paragraphs: false, cleanup: true, autostart: true, autolearn: true, command_mode: false,
    input_device: '', soniox_mode: false, offline_mode: false, privacy: [],
    interaction_sounds: true, auto_duck: false, mute_notifications: false, swatch: [],
    accent: '#d81e2b', dock_scale: '1', dock_scale_val: '100 %', dock_opacity: '1',
    dock_opacity_val: '100 %',
  });
  assert.equal(await p.$eval('#save', (b) => b.disabled), true);
  await p.click('#save', { force: true });
  await shell.settle(p);
  assert.deepEqual(await shell.calls(p, 'save_config'), []);
  // The page's accent until the stored one arrives.
  assert.equal(await p.evaluate(() => getComputedStyle(document.documentElement)
    .getPropertyValue('--accent').trim()), '#E11D2A');
  for (const _ of await shell.held(p, 'get_config')) await shell.release(p, 'get_config', { value: config() });
  await loaded(p);
});

test('a load shows every stored value, and empty ones as their defaults', async () => {
  const cases = [
    {
      name: 'stored values',
      cfg: config({ ui_language: 'de', hotkey: 'Ctrl+Super', hotkey_mode: 'toggle', language: 'en',
        tone: 'formal', paragraphs: true, cleanup: false, autostart: false, auto_learn: false,
        command_mode: true, input_device: 'Mic B', asr: 'soniox', privacy: 'zero',
        interaction_sounds: false, auto_duck: true, mute_notifications: true, accent: '#16A34A',
        overlay_scale: 0.8, overlay_opacity: 0.65 }),
      want: { ui_language: 'de', hotkey: 'Ctrl+Super', hotkey_mode: 'toggle', language: 'en',
        tone: 'formal', paragraphs: true, cleanup: false, autostart: false, autolearn: false,
        command_mode: true, input_device: 'Mic B', soniox_mode: true, offline_mode: false,
        privacy: ['zero'], interaction_sounds: false, auto_duck: true, mute_notifications: true,
        swatch: ['#16A34A'], accent: '#16a34a', dock_scale: '0.8', dock_scale_val: '80 %',
        dock_opacity: '0.65', dock_opacity_val: '65 %' },
    },
    {
      name: 'empty texts and absent numbers',
      cfg: (() => {
        const c = config({ ui_language: '', hotkey: '', hotkey_mode: '', language: '', tone: '',
          asr: '', privacy: '', accent: '', input_device: '' });
        delete c.overlay_scale;
        c.overlay_opacity = null;
        return c;
      })(),
      want: { ui_language: 'cs', hotkey: 'F9', hotkey_mode: 'hold', language: 'cs', tone: 'informal',
        paragraphs: false, cleanup: true, autostart: true, autolearn: true, command_mode: false,
        input_device: '', soniox_mode: false, offline_mode: false, privacy: ['balanced'],
        interaction_sounds: true, auto_duck: false, mute_notifications: false,
        swatch: ['#D81E2B'], accent: '#d81e2b', dock_scale: '1', dock_scale_val: '100 %',
        dock_opacity: '1', dock_opacity_val: '100 %' },
    },
    {
      name: 'overlay values out of range',
      cfg: config({ overlay_scale: 2.0, overlay_opacity: 0.2 }),
      want: { dock_scale: '1.4', dock_scale_val: '140 %', dock_opacity: '0.45', dock_opacity_val: '45 %' },
    },
  ];
  for (const c of cases) {
    const p = await page({ cfg: c.cfg });
    const got = await controls(p);
    for (const [k, v] of Object.entries(c.want)) assert.deepEqual(got[k], v, `${c.name}: ${k}`);
    assert.equal(await p.$eval('#paragraphs-card', (e) => e.classList.contains('on')), c.want.paragraphs === true);
  }
  // The stored interface language is applied to the page's texts.
  const p = await page({ cfg: config({ ui_language: 'en' }) });
  await untilLanguage(p, 'en');
  assert.equal(await text(p, '#save'), 'Save');
  assert.equal(await p.evaluate(() => document.documentElement.lang), 'en');
});

test('Save writes the fresh record with the page\'s 19 fields, then closes the window', async () => {
  const p = await page({ cfg: config({ input_device: 'Mic A', soniox_key: 'old-sx' }), clock: true });
  // Meanwhile: a sign-in, keys and a style written elsewhere.
  const fresh = config({ input_device: 'Mic A', auth_email: 'novy@example.cz', soniox_key: 'new-sx',
    groq_key: 'gk', anthropic_key: 'ak', provider: 'claude', stats_seeded: true,
    backend_url: '  https://b.example/  ', style: { email: { tone: 'formal', length: 'short' } },
    overlay_scale: 1.2 });
  await shell.answer(p, 'get_config', fresh);
  await shell.clearCalls(p);

  await p.selectOption('#tone', 'formal');
  await p.selectOption('#hotkey_mode', 'toggle');
  await p.check('#command_mode');
  await p.click('.tab[data-tab="privacy"]');
  await p.click('[data-priv="minimal"]');
  await p.uncheck('#interaction_sounds');
  await p.click('.tab[data-tab="transcription"]');
  await p.selectOption('#input_device', 'Mic B');
  await p.check('#soniox_mode');
  const rec = await save(p);

  assert.deepEqual((await shell.calls(p)).map((c) => c.cmd), ['get_config', 'save_config']);
  assert.deepEqual(rec, {
    ...fresh,
    hotkey_mode: 'toggle', hotkey: 'F8', language: 'cs', tone: 'formal', privacy: 'minimal',
    accent: '#D81E2B', cleanup: true, paragraphs: false, autostart: true, auto_learn: true,
    command_mode: true, asr: 'soniox', input_device: 'Mic B', interaction_sounds: false,
    auto_duck: false, mute_notifications: false, ui_language: 'cs',
    overlay_scale: 1.0, overlay_opacity: 1.0,
    // Carried as freshly read; the backend address trimmed.
    provider: 'claude', soniox_key: 'new-sx', groq_key: 'gk', anthropic_key: 'ak',
    backend_url: 'https://b.example/',
  });
  assert.deepEqual(Object.keys(rec), Object.keys(fresh), 'every field, in the record\'s order');

  assert.equal((await statusLine(p)).text, 'Uloženo ✓');
  assert.equal((await statusLine(p)).colour, 'oklch(0.55 0.16 150)');
  await p.clock.runFor(599);
  assert.deepEqual(await shell.calls(p, 'close_settings'), []);
  await p.clock.runFor(1);
  assert.equal((await shell.calls(p, 'close_settings')).length, 1);
  // Shown again later: the status line still says so.
  await reshow(p);
  assert.equal((await statusLine(p)).text, 'Uloženo ✓');
});

test('carried fields: an empty backend address is saved as the built-in one; a failed fresh read keeps the older record', async () => {
  const p = await page({ cfg: config({ backend_url: '', groq_key: 'g1' }) });
  assert.equal((await save(p)).backend_url, 'https://api.pelka.app');

  await shell.answer(p, 'get_config', { error: 'busy' });
  const rec = await save(p);
  assert.equal(rec.groq_key, 'g1');
  assert.equal(rec.device_id, config().device_id);
});

test('the built-in backend address matches the build\'s default', async () => {
  const fs = await import('node:fs');
  const path = await import('node:path');
  const cmake = fs.readFileSync(path.join(import.meta.dirname, '../../CMakeLists.txt'), 'utf8');
  const build = cmake.match(/set\(PELKA_BACKEND_URL "([^"]+)"/)[1];
  const js = fs.readFileSync(path.join(import.meta.dirname, '../../dist/settings.js'), 'utf8');
  assert.equal(js.match(/DEFAULT_BACKEND_URL = '([^']+)'/)[1], build);
});

test('a failed save shows the error in the accent colour and keeps the window and the values', async () => {
  const p = await page({ clock: true, answers: { save_config: { error: 'disk full' } } });
  await p.selectOption('#tone', 'formal');
  await save(p);
  const s = await statusLine(p);
  assert.equal(s.text, 'Chyba: disk full');
  assert.equal(s.colour, 'rgb(216, 30, 43)');
  await p.clock.runFor(5000);
  assert.deepEqual(await shell.calls(p, 'close_settings'), []);
  assert.equal((await controls(p)).tone, 'formal');
  await shell.answer(p, 'save_config', null);
  assert.equal((await save(p)).tone, 'formal');
  assert.equal((await statusLine(p)).text, 'Uloženo ✓');
});

test('a failed load shows the error, keeps Save off, and a later show loads and enables it', async () => {
  const p = await page({ answers: { get_config: { error: 'no config' } }, wait: false });
  await shell.settle(p, 6);
  assert.equal((await statusLine(p)).text, 'Chyba: no config');
  assert.equal(await p.$eval('#save', (b) => b.disabled), true);

  await shell.answer(p, 'get_config', config({ hotkey: 'F7', soniox_key: 'kept' }));
  await reshow(p);
  await loaded(p);
  assert.equal((await statusLine(p)).text, '');
  assert.equal((await controls(p)).hotkey, 'F7');
  const rec = await save(p);
  assert.equal(rec.soniox_key, 'kept');
  assert.equal(rec.hotkey, 'F7');
});

test('shown again, the page reads the record and refreshes what the user has not edited', async () => {
  const p = await page({ cfg: config({ input_device: 'Mic A' }) });
  // The user edits two controls and leaves the window without saving.
  await p.selectOption('#tone', 'verbatim');
  await p.click('.tab[data-tab="appearance"]');
  await p.click('.swatch[data-color="#7C3AED"]');
  await shell.setVisible(p, false);

  // Meanwhile the onboarding stored another hotkey and language, and a microphone came.
  await shell.answer(p, 'get_config', config({ hotkey: 'Ctrl+Alt+K', ui_language: 'en', tone: 'formal',
    accent: '#0EA5E9', language: 'en', input_device: 'USB Headset', hotkey_mode: 'toggle' }));
  await shell.answer(p, 'list_input_devices', ['Mic A', 'USB Headset']);
  await shell.clearCalls(p);
  await shell.setVisible(p, true);
  await shell.settle(p, 6);
  const calls = (await shell.calls(p)).map((c) => c.cmd);
  for (const cmd of ['get_config', 'list_input_devices', 'auth_status']) assert.ok(calls.includes(cmd), cmd);

  const c = await controls(p);
  assert.equal(c.hotkey, 'Ctrl+Alt+K');
  assert.equal(c.ui_language, 'en');
  assert.equal(c.language, 'en');
  assert.equal(c.hotkey_mode, 'toggle');
  assert.equal(c.input_device, 'USB Headset');
  assert.equal(c.tone, 'verbatim', 'edited: kept');
  assert.deepEqual(c.swatch, ['#7C3AED'], 'edited: kept');
  await untilLanguage(p, 'en');
  assert.equal(await text(p, '#save'), 'Save', 'the new interface language is applied');

  const rec = await save(p);
  assert.equal(rec.hotkey, 'Ctrl+Alt+K');
  assert.equal(rec.ui_language, 'en');
  assert.equal(rec.tone, 'verbatim');
  assert.equal(rec.accent, '#7C3AED');

  // Saved: nothing counts as edited any more, so the next show takes the record whole.
  await shell.answer(p, 'get_config', config({ tone: 'informal', accent: '#475569' }));
  await reshow(p);
  const after = await controls(p);
  assert.equal(after.tone, 'informal');
  assert.deepEqual(after.swatch, ['#475569']);
});

test('an answer of an older read never overwrites a newer one', async () => {
  const p = await page({ cfg: config({ hotkey: 'F2' }) });
  await shell.answer(p, 'get_config', { hold: true });
  await reshow(p);
  await reshow(p);
  const held = await shell.held(p, 'get_config');
  assert.equal(held.length, 2);
  await shell.release(p, 'get_config', { value: config({ hotkey: 'F4' }) }, 1);
  await shell.settle(p, 6);
  await shell.release(p, 'get_config', { value: config({ hotkey: 'F3' }) }, 0);
  await shell.settle(p, 6);
  assert.equal((await controls(p)).hotkey, 'F4');
});

test('stored values no list offers are kept as extra entries and saved unchanged', async () => {
  const stored = { input_device: 'Unplugged Mic', language: 'tlh', tone: 'casual',
                   hotkey_mode: 'double', ui_language: 'xx' };
  for (const devices of [['Mic A'], { error: 'no audio' }]) {
    const p = await page({ cfg: config(stored), answers: { list_input_devices: devices } });
    const c = await controls(p);
    for (const [k, v] of Object.entries(stored)) assert.equal(c[k], v, k);
    // An unknown interface language shows the Czech texts.
    assert.equal(await p.evaluate(() => document.documentElement.lang), 'cs');
    assert.equal(await text(p, '#save'), 'Uložit');
    const rec = await save(p);
    for (const [k, v] of Object.entries(stored)) assert.equal(rec[k], v, k);
    // The extra entry is text, and goes once the user picks an offered value and saves.
    await p.click('.tab[data-tab="transcription"]');
    await p.selectOption('#input_device', '');
    await save(p);
    await shell.answer(p, 'get_config', config({ ...stored, input_device: '' }));
    await reshow(p);
    assert.deepEqual(await p.$$eval('#input_device option', (os) => os.map((o) => o.value)),
      Array.isArray(devices) ? ['', ...devices] : ['']);
  }
});

test('the device list: names in answered order after the system default, set as text', async () => {
  const names = ['Mic A', '<b>Mic</b> & "B"', 'Mikrofon Ř'];
  const p = await page({ cfg: config({ input_device: 'Mikrofon Ř' }), answers: { list_input_devices: names } });
  const opts = await p.$$eval('#input_device option', (os) => os.map((o) => [o.value, o.textContent, o.children.length]));
  assert.deepEqual(opts, [['', 'Systémový výchozí', 0], ...names.map((n) => [n, n, 0])]);
  assert.equal((await controls(p)).input_device, 'Mikrofon Ř');
  assert.equal((await save(p)).input_device, 'Mikrofon Ř');
});

test('tabs: each button shows its own section only', async () => {
  const p = await page();
  const shown = () => p.$$eval('.section', (ss) => ss.filter((s) => getComputedStyle(s).display !== 'none').map((s) => s.id));
  assert.deepEqual(await shown(), ['tab-general']);
  for (const tab of ['transcription', 'privacy', 'appearance', 'account', 'general']) {
    await p.click(`.tab[data-tab="${tab}"]`);
    assert.deepEqual(await shown(), [`tab-${tab}`]);
    assert.deepEqual(await p.$$eval('.tab.active', (bs) => bs.map((b) => b.dataset.tab)), [tab]);
  }
});

test('the interface language list: 25 languages by their own names, switching the page and the dictation language', async () => {
  const p = await page();
  const opts = await p.$$eval('#ui_language option', (os) => os.map((o) => o.value + ' ' + o.textContent));
  assert.equal(opts.length, 25);
  assert.deepEqual(opts.slice(0, 3), ['cs Čeština', 'en English', 'de Deutsch']);
  assert.equal(opts[22], 'zh 简体中文');
  const dict = await p.$$eval('#language option', (os) => os.map((o) => o.value));
  assert.equal(dict.length, 34);
  assert.deepEqual([dict[0], dict[1], dict.at(-1)], ['auto', 'cs', 'ca']);

  const cases = [
    { dictation: 'cs', pick: 'de', want: 'de' },
    { dictation: 'en', pick: 'de', want: 'en' },
    { dictation: 'de', pick: 'cs', want: 'de' },
    { dictation: 'auto', pick: 'fr', want: 'auto' },
  ];
  for (const c of cases) {
    await p.selectOption('#ui_language', 'cs');
    await p.selectOption('#language', c.dictation);
    await p.selectOption('#ui_language', c.pick);
    assert.equal((await controls(p)).language, c.want, JSON.stringify(c));
  }
  await p.selectOption('#ui_language', 'de');
  await untilLanguage(p, 'de');
  assert.equal(await text(p, '#save'), 'Speichern');
  assert.equal(await p.$eval('.tab[data-tab="general"] span:last-child', (e) => e.textContent), 'Allgemein');
  // The hint with its bold part stays markup; nothing is stored until Save.
  assert.equal(await p.$eval('[data-t="settings.hotkey_hint"] b', (e) => e.textContent), 'Strg+Super');
  assert.deepEqual(await shell.calls(p, 'save_config'), []);
});

test('hotkey capture on the page: the button captures, shows, and Save writes the combination', async () => {
  const p = await page();
  const cases = [
    { keys: [['press', 'F9']], want: 'F9' },
    { keys: [['down', 'Shift'], ['down', 'KeyA'], ['up', 'KeyA'], ['up', 'Shift']], want: 'Shift+A' },
    { keys: [['down', 'Control'], ['up', 'Control']], want: 'Ctrl' },
    // A key the hotkey parser does not know leaves the capture running.
    { keys: [['down', 'Control'], ['down', 'NumLock'], ['down', 'KeyB'], ['up', 'KeyB'], ['up', 'NumLock'],
             ['up', 'Control']], want: 'Ctrl+B' },
    // Space would click the focused button on its release: the capture has taken it.
    { keys: [['press', 'Space']], want: 'Space' },
  ];
  for (const c of cases) {
    await p.click('#hotkey');
    assert.equal(await text(p, '#hotkey'), 'Stiskni klávesu…');
    assert.equal(await p.$eval('#hotkey', (b) => b.classList.contains('capturing')), true);
    for (const [kind, key] of c.keys) await p.keyboard[kind](key);
    assert.equal(await text(p, '#hotkey'), c.want, JSON.stringify(c.keys));
    assert.equal(await p.$eval('#hotkey', (b) => b.classList.contains('capturing')), false);
    assert.equal((await save(p)).hotkey, c.want);
  }
  // The page captures by itself.
  assert.deepEqual(await shell.calls(p, 'begin_hotkey_capture'), []);
  assert.deepEqual(await shell.calls(p, 'cancel_hotkey_capture'), []);
});

test('a stored Windows-key hotkey shows the key as Super and is saved as it was stored', async () => {
  for (const [stored, shown] of [['Ctrl+Win', 'Ctrl+Super'], ['win+Space', 'Super+Space'],
                                 ['Ctrl+Super', 'Ctrl+Super'], ['Winkey', 'Winkey']]) {
    const p = await page({ cfg: config({ hotkey: stored }) });
    assert.equal((await controls(p)).hotkey, shown, stored);
    assert.equal((await save(p)).hotkey, stored);
  }
});

test('switches and lists of the general tab are what Save writes', async () => {
  const p = await page();
  await p.selectOption('#language', 'uk');
  await p.click('#paragraphs-card');
  assert.equal(await p.$eval('#paragraphs-card', (e) => e.classList.contains('on')), true);
  for (const id of ['cleanup', 'autostart', 'autolearn']) await p.uncheck('#' + id);
  await p.check('#command_mode');
  const rec = await save(p);
  assert.deepEqual(
    [rec.language, rec.paragraphs, rec.cleanup, rec.autostart, rec.auto_learn, rec.command_mode],
    ['uk', true, false, false, false, true]);
});

test('privacy cards: the chosen level, an empty one as balanced, an unknown one kept', async () => {
  const cases = [
    { stored: 'minimal', click: null, marked: ['minimal'], saved: 'minimal' },
    { stored: '', click: null, marked: ['balanced'], saved: 'balanced' },
    { stored: 'paranoid', click: null, marked: [], saved: 'paranoid' },
    { stored: 'paranoid', click: 'zero', marked: ['zero'], saved: 'zero' },
  ];
  for (const c of cases) {
    const p = await page({ cfg: config({ privacy: c.stored }) });
    await p.click('.tab[data-tab="privacy"]');
    if (c.click) await p.click(`[data-priv="${c.click}"]`);
    assert.deepEqual((await controls(p)).privacy, c.marked, JSON.stringify(c));
    assert.equal((await save(p)).privacy, c.saved);
  }
});

test('the three legal documents open by name', async () => {
  const p = await page({ answers: { open_legal: { error: 'no viewer' } } });
  await p.click('.tab[data-tab="privacy"]');
  for (const doc of ['privacy', 'eula', 'copyright']) await p.click(`[data-legal="${doc}"]`);
  await shell.settle(p);
  assert.deepEqual((await shell.calls(p, 'open_legal')).map((c) => c.args), [
    { doc: 'privacy' }, { doc: 'eula' }, { doc: 'copyright' }]);
  assert.equal((await statusLine(p)).text, '');
});

test('accent: presets get white text on the accent, light colours dark text; the swatch mark follows', async () => {
  const p = await page();
  await p.click('.tab[data-tab="appearance"]');
  const onAccent = () => p.evaluate(() => document.documentElement.style.getPropertyValue('--on-accent'));
  const presets = await p.$$eval('.swatch', (ss) => ss.map((s) => s.dataset.color));
  assert.deepEqual(presets, ['#D81E2B', '#E8590C', '#F08C00', '#2563EB', '#0EA5E9', '#0D9488',
    '#16A34A', '#7C3AED', '#DB2777', '#475569']);
  for (const color of presets) {
    await p.click(`.swatch[data-color="${color}"]`);
    assert.equal(await onAccent(), '#ffffff', color);
    assert.deepEqual((await controls(p)).swatch, [color]);
  }
  const picks = [
    { value: '#ffff00', onAccent: '#1A0E0E', swatch: [] },
    { value: '#d3d3d3', onAccent: '#1A0E0E', swatch: [] },
    { value: '#202020', onAccent: '#ffffff', swatch: [] },
    { value: '#d81e2b', onAccent: '#ffffff', swatch: ['#D81E2B'] },
  ];
  for (const c of picks) {
    await p.$eval('#accent', (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); }, c.value);
    assert.equal(await onAccent(), c.onAccent, c.value);
    assert.deepEqual((await controls(p)).swatch, c.swatch, c.value);
    assert.equal(await p.evaluate(() => document.documentElement.style.getPropertyValue('--accent')), c.value);
  }
  await p.$eval('#accent', (el) => { el.value = '#123456'; el.dispatchEvent(new Event('input')); });
  assert.equal((await save(p)).accent, '#123456');
});

test('a stored custom colour: no swatch, applied, saved as it is', async () => {
  const p = await page({ cfg: config({ accent: '#ABCDEF' }) });
  assert.deepEqual((await controls(p)).swatch, []);
  assert.equal(await p.evaluate(() => document.documentElement.style.getPropertyValue('--accent')), '#ABCDEF');
  assert.equal((await save(p)).accent, '#ABCDEF');
});

test('the dock sliders send every movement to the overlay and are stored even without Save', async () => {
  const p = await page({ answers: { set_overlay_style: { error: 'ignored' } } });
  await p.click('.tab[data-tab="appearance"]');
  const move = (id, v) => p.$eval('#' + id, (el, x) => { el.value = x; el.dispatchEvent(new Event('input')); }, v);
  await move('dock_scale', '1.25');
  await move('dock_scale', '0.6');
  await move('dock_opacity', '0.5');
  await shell.settle(p);
  assert.deepEqual((await shell.calls(p, 'set_overlay_style')).map((c) => c.args), [
    { scale: 1.25, opacity: 1 }, { scale: 0.6, opacity: 1 }, { scale: 0.6, opacity: 0.5 }]);
  const c = await controls(p);
  assert.deepEqual([c.dock_scale_val, c.dock_opacity_val], ['60 %', '50 %']);
  await p.click('#cancel');
  await shell.settle(p);
  assert.equal((await shell.calls(p, 'close_settings')).length, 1);
  assert.deepEqual(await shell.calls(p, 'save_config'), []);
  const rec = await save(p);
  assert.deepEqual([rec.overlay_scale, rec.overlay_opacity], [0.6, 0.5]);
});

// Without a tray the settings window is the way to the main window.
test('the side bar opens the main window and leaves the settings as they are', async () => {
  const p = await page({ cfg: config({ ui_language: 'de' }), answers: { open_menu: null } });
  assert.equal(await text(p, '#open-menu [data-t]'), 'Hauptfenster');
  await p.selectOption('#tone', 'formal');
  await p.click('#open-menu');
  await shell.settle(p);
  assert.deepEqual(await shell.calls(p, 'open_menu'), [{ cmd: 'open_menu', args: {} }]);
  assert.deepEqual(await shell.calls(p, 'close_settings'), []);
  assert.deepEqual(await shell.calls(p, 'save_config'), []);
  assert.equal((await controls(p)).tone, 'formal');
  assert.equal(await p.$eval('.tab.active', (b) => b.getAttribute('data-tab')), 'general');
});

test('Close keeps unsaved changes for the next show', async () => {
  const p = await page();
  await p.selectOption('#tone', 'formal');
  await p.click('#cancel');
  await reshow(p);
  assert.equal((await controls(p)).tone, 'formal');
});
