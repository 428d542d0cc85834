// The settings page's transcription tab in Chromium on the page-API stand-in: the
// microphone check, the test dictation, the two recognition switches and the offline
// engine's status and download.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { config, openSettings, controls, save, text } = require('./settings_support.js');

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
const ready = { dir: '/d', exe: true, model: true, model_size_mb: 141, ready: true };
const missing = { dir: '/d', exe: false, model: true, model_size_mb: 141, ready: false };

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
