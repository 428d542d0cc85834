// The settings page's transcription tab in Chromium on the page-API stand-in: the
// microphone check, the test dictation, the two recognition switches and the offline
// engine's status and download.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { config, openSettings, controls, save, reshow, text } = require('./settings_support.js');

const suite = pageSuite({ viewport: { width: 760, height: 600 } });

async function page(options = {}) {
  const p = await suite.open(openSettings, options);
  await p.click('.tab[data-tab="transcription"]');
  return p;
}

const out = (p) => p.$eval('#testout', (e) => ({
  text: e.textContent, html: e.innerHTML, cls: e.className.replace('testout', '').trim(),
  whiteSpace: getComputedStyle(e).whiteSpace,
}));
const ready = { available: true, dir: '/d', engine: '/usr/bin/whisper-cli', exe: true, model: true,
                model_size_mb: 141, ready: true };
const missing = { available: true, dir: '/d', engine: '', exe: false, model: true, model_size_mb: 141,
                  ready: false };
// No whisper-cli on this computer and none to download.
const unavailable = { available: false, dir: '/d', engine: '', exe: false, model: false,
                      model_size_mb: 0, ready: false };

const offlineSwitch = (p) => p.evaluate(() => {
  const sw = document.getElementById('offline_mode');
  const why = document.getElementById('offline-unavailable');
  return { checked: sw.checked, disabled: sw.disabled,
           why: getComputedStyle(why).display === 'none' ? null : why.textContent };
});

test('microphone check: a muted wait, then the report with its lines, or the error', async () => {
  const p = await page({ answers: { mic_check: { hold: true } } });
  await p.click('#miccheck');
  assert.deepEqual(await out(p), { text: 'Kontroluji mikrofon… (2 s)', html: 'Kontroluji mikrofon… (2 s)',
                                   cls: 'muted', whiteSpace: 'pre-wrap' });
  // A second click while the first runs starts another call; each answer replaces the output.
  await p.click('#miccheck');
  const report = 'Vstupní zařízení: vmic\n<i>Pelka</i> používá: (systémový výchozí)\n✅ Mikrofon SNÍMÁ správně!';
  await shell.release(p, 'mic_check', { value: report });
  await shell.settle(p);
  assert.equal((await out(p)).text, report);
  assert.equal((await out(p)).cls, '');
  assert.equal(await p.$eval('#testout', (e) => e.children.length), 0);
  await shell.release(p, 'mic_check', { error: 'audio input is not available' });
  await shell.settle(p);
  assert.deepEqual([(await out(p)).text, (await out(p)).cls], ['⚠ audio input is not available', 'err']);
});

test('test dictation: speak prompt, then the result with the text as typed, or the error', async () => {
  const p = await page({ answers: { test_record: { hold: true } } });
  await p.click('#test');
  assert.deepEqual([(await out(p)).text, (await out(p)).cls], ['🔴 Mluv… nahrávám 4 sekundy.', 'muted']);
  await shell.release(p, 'test_record', { value: 'Ahoj <b>světe</b> & <img src=x>' });
  await shell.settle(p);
  const o = await out(p);
  assert.equal(o.text, '✅ Výsledek: Ahoj <b>světe</b> & <img src=x>');
  assert.equal(o.html, '✅ <b>Výsledek:</b> Ahoj &lt;b&gt;světe&lt;/b&gt; &amp; &lt;img src=x&gt;');
  assert.equal(o.cls, '');

  await shell.answer(p, 'test_record', { error: 'Nic jsem neslyšel.' });
  await p.click('#test');
  await shell.settle(p);
  assert.deepEqual([(await out(p)).text, (await out(p)).cls], ['⚠ Nic jsem neslyšel.', 'err']);
});

test('recognition switches: at most one on, and what Save writes to asr', async () => {
  const cases = [
    { stored: 'groq', steps: [], asr: 'groq', card: false },
    { stored: 'soniox', steps: [], asr: 'soniox', card: false },
    { stored: 'local', steps: [], asr: 'local', card: true },
    { stored: 'whisper-x', steps: [], asr: 'whisper-x', card: false },
    { stored: 'groq', steps: ['offline_mode', 'soniox_mode'], asr: 'soniox', card: false },
    { stored: 'groq', steps: ['offline_mode', 'soniox_mode', 'soniox_mode'], asr: 'groq', card: false },
    { stored: 'soniox', steps: ['offline_mode'], asr: 'local', card: true },
    { stored: 'local', steps: ['offline_mode'], asr: 'groq', card: false },
  ];
  for (const c of cases) {
    const p = await page({ cfg: config({ asr: c.stored }), answers: { local_status: ready } });
    for (const id of c.steps) await p.click('#' + id);
    const ctl = await controls(p);
    assert.ok(!(ctl.soniox_mode && ctl.offline_mode), JSON.stringify(c));
    assert.equal(ctl.soniox_mode, c.asr === 'soniox', JSON.stringify(c));
    assert.equal(ctl.offline_mode, c.asr === 'local', JSON.stringify(c));
    assert.equal(await p.$eval('#offline-row', (e) => getComputedStyle(e).display !== 'none'), c.card, JSON.stringify(c));
    assert.equal((await save(p)).asr, c.asr, JSON.stringify(c));
  }
});

test('a stored offline mode checks the engine at load', async () => {
  const p = await page({ cfg: config({ asr: 'local' }), answers: { local_status: ready } });
  await shell.settle(p);
  assert.equal(await text(p, '#offline-status'), 'Jádro připraveno ✓');
  assert.ok((await shell.calls(p, 'local_status')).length >= 1);
});

test('offline switch: ready engine shows ready; a missing one or a failed check asks for the download', async () => {
  const cases = [
    { status: ready, shown: 'Jádro připraveno ✓', toast: '' },
    { status: missing, shown: 'Jádro zatím nestažené', toast: 'Klikni na Stáhnout offline jádro.' },
    { status: { error: 'io' }, shown: 'Jádro zatím nestažené', toast: 'Klikni na Stáhnout offline jádro.' },
  ];
  for (const c of cases) {
    const p = await page({ answers: { local_status: c.status }, clock: true });
    await p.click('#offline_mode');
    await shell.settle(p, 6);
    assert.equal(await text(p, '#offline-status'), c.shown);
    assert.equal(await text(p, '#ok'), c.toast);
    await p.clock.runFor(2200);
    assert.equal(await text(p, '#ok'), '');
  }
});

test('offline download: progress from the native side, then the engine status; a failure can be retried', async () => {
  const p = await page({ cfg: config({ asr: 'local' }), answers: { local_status: missing, local_download: { hold: true } } });
  await shell.settle(p);
  // Progress is followed from the page's start, whoever started the download.
  await shell.emit(p, 'pelka://local-progress', { msg: 'Stahuji model… 3 %' });
  assert.equal(await text(p, '#offline-status'), 'Stahuji model… 3 %');

  await p.click('#offline-download');
  assert.equal(await p.$eval('#offline-download', (b) => b.disabled), true);
  assert.equal(await text(p, '#offline-status'), 'Stahuji…');
  for (const msg of ['Stahuji model… 12 %', '', 'Rozbaluji jádro…']) {
    await shell.emit(p, 'pelka://local-progress', { msg, pct: 12 });
  }
  assert.equal(await text(p, '#offline-status'), 'Rozbaluji jádro…');
  await shell.answer(p, 'local_status', ready);
  await shell.release(p, 'local_download', { value: 'hotovo' });
  await shell.settle(p, 6);
  assert.equal(await text(p, '#offline-status'), 'Jádro připraveno ✓');
  assert.equal(await p.$eval('#offline-download', (b) => b.disabled), false);

  await shell.answer(p, 'local_download', { error: 'Stažení selhalo: HTTP 404' });
  await p.click('#offline-download');
  await shell.settle(p, 6);
  assert.equal(await text(p, '#offline-status'), 'Chyba: Stažení selhalo: HTTP 404');
  assert.equal(await p.$eval('#offline-download', (b) => b.disabled), false);
  assert.equal((await shell.calls(p, 'local_download')).length, 2);
});

test('no engine to be had: the offline switch is unavailable, with the reason and the install hint', async () => {
  const why = {
    cs: 'Offline režim tu zatím nejde: nenašel jsem program whisper-cli. Nainstaluj whisper.cpp tak, ' +
        'aby byl whisper-cli v PATH (nebo v /usr/local/bin), a otevři Nastavení znovu.',
    en: "Offline mode isn't available here yet: the whisper-cli program wasn't found. Install " +
        'whisper.cpp so that whisper-cli is on your PATH (or in /usr/local/bin), then open Settings again.',
  };
  for (const lang of ['cs', 'en']) {
    const p = await page({ cfg: config({ ui_language: lang }), answers: { local_status: unavailable } });
    await shell.settle(p, 6);
    assert.deepEqual(await offlineSwitch(p), { checked: false, disabled: true, why: why[lang] }, lang);
    // A click on the switch changes nothing; Save keeps the batch road.
    await p.click('#offline_mode', { force: true });
    assert.equal((await offlineSwitch(p)).checked, false);
    assert.equal((await save(p)).asr, 'groq');
  }

  // A stored offline mode can still be turned off, and then not on again.
  const p = await page({ cfg: config({ asr: 'local' }), answers: { local_status: unavailable } });
  await shell.settle(p, 6);
  assert.deepEqual(await offlineSwitch(p), { checked: true, disabled: false, why: why.cs });
  await p.click('#offline_mode');
  assert.deepEqual(await offlineSwitch(p), { checked: false, disabled: true, why: why.cs });
  assert.equal((await save(p)).asr, 'groq');
});

test('the engine\'s availability is checked at every show: installed meanwhile, the switch works', async () => {
  const p = await page({ answers: { local_status: unavailable } });
  await shell.settle(p, 6);
  assert.equal((await offlineSwitch(p)).disabled, true);
  await shell.answer(p, 'local_status', missing);
  await reshow(p);
  assert.deepEqual(await offlineSwitch(p), { checked: false, disabled: false, why: null });
  await p.click('#offline_mode');
  assert.deepEqual(await offlineSwitch(p), { checked: true, disabled: false, why: null });
  // A check that fails says nothing about availability: the switch stays usable.
  const q = await page({ answers: { local_status: { error: 'io' } } });
  await shell.settle(q, 6);
  assert.deepEqual(await offlineSwitch(q), { checked: false, disabled: false, why: null });
});
