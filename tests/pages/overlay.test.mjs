// The overlay page in a real browser engine (Debian's Chromium through playwright-core),
// with a stand-in of the shell's page API that the test drives: it answers get_config
// and delivers events as the native side sends them. Sounds are recorded by a
// stand-in audio context. Each state's look is checked on a screenshot.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite, cssVar } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');

const SHOTS = process.env.PELKA_SCREENSHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'pelka-overlay-'));

const defaultConfig = {
  accent: '#D81E2B', overlay_scale: 1, overlay_opacity: 1, interaction_sounds: true, ui_language: 'cs',
};

const suite = pageSuite({ viewport: { width: 360, height: 108 } });

async function open(config = defaultConfig, { reduced = true } = {}) {
  const answers = config ? { get_config: config } : { get_config: { error: 'nope' } };
  const page = await suite.openUrl('overlay.html', { answers, reducedMotion: reduced });
  await page.waitForFunction(() => window.__fakeShell.state.calls.some((c) => c.cmd === 'get_config'));
  await shell.settle(page);
  return page;
}
const emit = (page, event, payload) => shell.emit(page, event, payload);
const states = async (page, ...names) => {
  for (const s of names) await emit(page, 'pelka://state', s);
};
const tones = async (page) => (await shell.tones(page)).map((t) => t.f);
const line = (page) => page.evaluate(() => {
  const el = document.getElementById('text');
  return { text: el.textContent, shown: !el.hidden && getComputedStyle(el).display !== 'none',
           err: el.classList.contains('err'), html: el.innerHTML };
});
const frames = (page, n = 3) => page.evaluate((k) => new Promise((r) => {
  const step = () => (k-- <= 0 ? r() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

// ---- PNG decoding, enough for Chromium's 8-bit RGBA/RGB screenshots ----
function decodePng(buf) {
  let pos = 8, width = 0, height = 0, ctype = 6;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); ctype = data[9]; }
    if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const bpp = ctype === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const out = Buffer.alloc(width * height * 4);
  const stride = width * bpp;
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? row[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      let p = 0;
      if (f === 1) p = a; else if (f === 2) p = b; else if (f === 3) p = (a + b) >> 1;
      else if (f === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (row[x] + p) & 255;
    }
    for (let x = 0; x < width; x++) {
      out[(y * width + x) * 4] = row[x * bpp];
      out[(y * width + x) * 4 + 1] = row[x * bpp + 1];
      out[(y * width + x) * 4 + 2] = row[x * bpp + 2];
      out[(y * width + x) * 4 + 3] = bpp === 4 ? row[x * bpp + 3] : 255;
    }
    prev = row;
  }
  return { width, height, px: out };
}

// The colour at the centre of an element on a screenshot of the whole page.
async function colourAt(page, png, selector) {
  const box = await page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const dpr = await page.evaluate(() => devicePixelRatio);
  const x = Math.round(box.x * dpr), y = Math.round(box.y * dpr);
  const i = (y * png.width + x) * 4;
  return { r: png.px[i], g: png.px[i + 1], b: png.px[i + 2] };
}
const hue = ({ r, g, b }) => {
  if (r > 150 && g > 130 && b < 120 && r >= g) return 'amber';
  if (g > r + 40 && g > b) return 'green';
  if (r > g + 80 && r > b + 60) return 'red';
  return `other(${r},${g},${b})`;
};

test('each state has its look on screen', async () => {
  const page = await open();
  const cases = [
    { name: 'recording', run: () => states(page, 'recording'), dot: 'red', text: false },
    { name: 'cleanup', run: () => states(page, 'cleanup'), dot: 'amber', text: false },
    { name: 'reconnect', run: () => states(page, 'reconnect'), dot: 'amber', text: true },
    { name: 'done', run: () => states(page, 'done'), dot: 'green', text: true },
    { name: 'error', run: async () => { await states(page, 'error'); await emit(page, 'pelka://error', 'saved'); },
      dot: 'red', text: true },
    { name: 'translating', run: async () => {
        await states(page, 'recording', 'cleanup');
        await emit(page, 'pelka://translate', { code: 'en', name: 'Angličtina', name_en: 'English', flag: 'EN' });
      }, dot: 'amber', text: false, badge: true },
  ];
  for (const c of cases) {
    await c.run();
    await frames(page);
    await page.waitForTimeout(300);  // the badge's entrance
    const shot = await page.screenshot({ path: path.join(SHOTS, `overlay-${c.name}.png`) });
    const png = decodePng(shot);
    assert.equal(hue(await colourAt(page, png, '#dot')), c.dot, c.name);
    assert.equal(hue(await colourAt(page, png, '#mark')), 'red', c.name);  // the brand plate
    assert.equal((await line(page)).shown, c.text, c.name);
    const badge = await page.$eval('#xbadge', (el) => getComputedStyle(el).display !== 'none');
    assert.equal(badge, !!c.badge, c.name);
    if (c.text) {
      const box = await page.$eval('#text', (el) => el.getBoundingClientRect().toJSON());
      assert.ok(box.width <= 320 && box.height <= 32, `${c.name}: ${JSON.stringify(box)}`);
    }
  }
  await page.close();
});

test('sounds follow the state changes', async () => {
  const page = await open();
  await states(page, 'recording', 'recording');
  assert.deepEqual(await tones(page), [587]);
  assert.equal(await shell.latencyHint(page), 'interactive');
  await states(page, 'reconnect', 'recording', 'cleanup', 'done', 'done', 'error', 'error');
  assert.deepEqual(await tones(page), [587, 740, 392]);
  // A dictation that ended empty leaves "recording" (no start sound) or "cleanup" (a start sound).
  await states(page, 'recording', 'recording', 'cleanup', 'recording');
  assert.deepEqual(await tones(page), [587, 740, 392, 587, 587]);
  const stops = (await shell.tones(page)).map((t) => +(t.stop - 0).toFixed(2));
  assert.deepEqual(stops, [0.12, 0.15, 0.22, 0.12, 0.12]);
  await page.close();

  const quiet = await open({ ...defaultConfig, interaction_sounds: false });
  await states(quiet, 'recording', 'done', 'error');
  assert.deepEqual(await tones(quiet), []);
  await quiet.close();
});

test('error texts in the interface language, net for an unknown code', async () => {
  const cases = [
    { lang: 'cs', code: 'mic',
      text: /^🎙️ Nezachytili jsme žádný zvuk — zkontroluj mikrofon a jeho hlasitost v nastavení zvuku\.$/ },
    { lang: 'en', code: 'mic',
      text: /^🎙️ No audio captured — check your microphone and its input volume in Sound settings\.$/ },
    // The offline engine's own message, not the connection's.
    { lang: 'cs', code: 'offline',
      text: /^⚠️ Offline rezim neni stazeny\. Otevri Nastaveni a klikni Stahnout offline jadro\.$/ },
    { lang: 'fr', code: 'offline', text: /^⚠️ Offline mode isn't downloaded\. Open Settings and click Download offline engine\.$/ },
    { lang: 'fr', code: 'saved', text: /^💾 Transcription failed — recording saved\./ },
    { lang: 'es', code: 'auth', text: /^🔑 Clave de transcripción no válida/ },
    { lang: 'de', code: 'nonsense', text: /^⚠️ Verbindung verloren/ },
    { lang: 'hu', code: 'billing', text: /^⚠️ Az élő átírás/ },
  ];
  for (const c of cases) {
    const page = await open({ ...defaultConfig, ui_language: c.lang });
    await states(page, 'error');
    await emit(page, 'pelka://error', c.code);
    const l = await line(page);
    assert.match(l.text, c.text, c.lang);
    assert.ok(l.err && l.shown, c.lang);
    await states(page, 'recording');
    assert.deepEqual(await line(page), { text: '', shown: false, err: false, html: '' }, c.lang);
    await page.close();
  }
});

test('reconnect notice stays through a retried upload until the next recording', async () => {
  const page = await open({ ...defaultConfig, ui_language: 'en' });
  await states(page, 'reconnect', 'cleanup');
  assert.equal((await line(page)).text, '🔄 Reconnecting…');
  await states(page, 'recording');
  assert.equal((await line(page)).shown, false);
  await page.close();
});

test('partial text only while done, always as plain text', async () => {
  const page = await open();
  await states(page, 'recording');
  await emit(page, 'pelka://partial', { final: 'nic', partial: '' });
  assert.equal((await line(page)).shown, false);
  await states(page, 'done');
  await emit(page, 'pelka://partial', { final: 'Naučeno: <b>x</b> → y', partial: '<img src=x onerror=alert(1)>' });
  const l = await line(page);
  assert.equal(l.text, 'Naučeno: <b>x</b> → y<img src=x onerror=alert(1)>');
  assert.equal(await page.$$eval('#text b, #text img', (els) => els.length), 0);
  assert.equal(await page.$eval('#text .partial', (el) => el.textContent), '<img src=x onerror=alert(1)>');
  await emit(page, 'pelka://partial', { partial: 'jen část' });
  assert.equal((await line(page)).text, 'jen část');
  await page.close();
});

test('translation badge: verb and name by language, flag fallback, hidden without a code', async () => {
  const target = { code: 'uk', name: 'Ukrajinština', name_en: 'Ukrainian', flag: 'UA' };
  const cases = [
    { lang: 'sk', verb: 'Prekladám', name: 'Ukrajinština' },
    { lang: 'es', verb: 'Translating', name: 'Ukrainian' },
    { lang: 'fr', verb: 'Translating', name: 'Ukrainian' },
    { lang: 'pl', verb: 'Tłumaczę', name: 'Ukrainian' },
  ];
  for (const c of cases) {
    const page = await open({ ...defaultConfig, ui_language: c.lang });
    await emit(page, 'pelka://translate', target);
    const got = await page.evaluate(() => ['xflag', 'xverb', 'xlang'].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(got, ['UA', c.verb, c.name], c.lang);
    await emit(page, 'pelka://translate', { code: 'de', flag: '', name: '<i>x</i>' });
    assert.equal(await page.$eval('#xflag', (el) => el.textContent), 'DE');
    assert.equal(await page.$$eval('#xbadge i', (els) => els.length), 0);
    await emit(page, 'pelka://translate', {});
    assert.equal(await page.$eval('#xbadge', (el) => getComputedStyle(el).display), 'none');
    await page.close();
  }
});

test('accent and the colour drawn on it', async () => {
  const page = await open({ ...defaultConfig, accent: '#ffffff' });
  assert.equal(await cssVar(page, '--on-accent'), '#1a0506');
  const cases = [['#fff', '#1a0506'], ['#D81E2B', '#ffffff'], ['not a colour', '#ffffff']];
  for (const [accent, on] of cases) {
    await emit(page, 'pelka://config', accent);
    assert.equal(await cssVar(page, '--accent'), accent);
    assert.equal(await cssVar(page, '--on-accent'), on, accent);
  }
  await emit(page, 'pelka://config', '');
  assert.equal(await cssVar(page, '--accent'), 'not a colour');
  await page.close();
});

test('dock style limits, and a failed get_config keeps the defaults', async () => {
  const page = await open({ ...defaultConfig, overlay_scale: 0.2, overlay_opacity: 3 });
  assert.equal(await cssVar(page, '--dock-zoom'), '0.6');
  assert.equal(await cssVar(page, '--dock-opacity'), '1');
  await emit(page, 'pelka://overlay-style', { overlay_scale: 2, overlay_opacity: 0.1 });
  assert.equal(await cssVar(page, '--dock-zoom'), '1.4');
  assert.equal(await cssVar(page, '--dock-opacity'), '0.45');
  await emit(page, 'pelka://overlay-style', { overlay_scale: 1.1 });
  assert.equal(await cssVar(page, '--dock-opacity'), '0.45');
  assert.equal(await cssVar(page, '--dock-zoom'), '1.1');
  await page.close();

  const fallback = await open(null);
  assert.equal(await cssVar(fallback, '--accent'), '#E11D2A');
  assert.equal(await cssVar(fallback, '--dock-zoom'), '1');
  await states(fallback, 'error');
  await emit(fallback, 'pelka://error', 'net');
  assert.match((await line(fallback)).text, /^⚠️ Spojení se ztratilo/);
  assert.deepEqual(await tones(fallback), [392]);
  await fallback.close();
});

test('level meter follows the level only while recording', async () => {
  const page = await open();
  const scales = () => page.$$eval('.bar', (els) => els.map((el) => {
    const m = /scaleY\(([\d.]+)\)/.exec(el.style.transform);
    return m ? +m[1] : NaN;
  }));
  assert.equal((await scales()).length, 7);
  await states(page, 'recording');
  await emit(page, 'pelka://level', 1.7);
  await frames(page);
  for (const s of await scales()) assert.ok(s >= 0.85 && s <= 2.3, `live ${s}`);
  await emit(page, 'pelka://level', null);
  await frames(page);
  for (const s of await scales()) assert.ok(s >= 0.12 && s <= 0.23, `quiet ${s}`);
  await emit(page, 'pelka://level', 1);
  await states(page, 'cleanup');
  await frames(page);
  for (const s of await scales()) assert.ok(s <= 0.23, `idle ${s}`);
  await page.close();
});

test('the page tells the shell what it paints, as drawn, whenever that changes', async () => {
  const page = await open();
  // The newest areas once there are `n` of them (the dock first, then the text line).
  const areas = async (n) => {
    await page.waitForFunction((k) => {
      const s = window.__fakeShell.state.shapes;
      return s.length > 0 && s[s.length - 1].length === k;
    }, n);
    return (await shell.shapes(page)).at(-1);
  };
  const drawn = (sel) => page.$eval(sel, (el) => el.getBoundingClientRect().toJSON());
  const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.5, `${what}: ${a} vs ${b}`);

  const [dock] = await areas(1);
  const box = await drawn('#dock');
  for (const k of ['x', 'y', 'width', 'height']) near(dock[k], box[k], `dock ${k}`);
  assert.ok(dock.radius >= dock.height / 2, 'the dock is a pill');

  // An error text below: the dock moves up, the line comes in with its 9 px corners.
  await states(page, 'error');
  await emit(page, 'pelka://error', 'net');
  const [moved, text] = await areas(2);
  assert.ok(moved.y < dock.y, 'the dock moved up');
  const textBox = await drawn('#text');
  for (const k of ['x', 'y', 'width', 'height']) near(text[k], textBox[k], `text ${k}`);
  assert.equal(text.radius, 9);

  // The scale setting zooms what is drawn, and the areas with it.
  await emit(page, 'pelka://overlay-style', { overlay_scale: 1.4 });
  await page.waitForFunction((w) => {
    const s = window.__fakeShell.state.shapes;
    return s[s.length - 1][0].width > w * 1.3;
  }, dock.width);
  const [bigDock, bigText] = (await shell.shapes(page)).at(-1);
  const bigBox = await drawn('#dock');
  for (const k of ['x', 'y', 'width', 'height']) near(bigDock[k], bigBox[k], `zoomed dock ${k}`);
  assert.ok(bigDock.height / dock.height > 1.35, `zoomed dock height ${bigDock.height}`);
  near(bigText.radius, 9 * 1.4, 'zoomed corners');

  // The badge comes first once it has come into place; a new recording empties
  // the line and leaves the dock alone again.
  await emit(page, 'pelka://translate', { code: 'en', name: 'Angličtina', name_en: 'English', flag: 'EN' });
  const [badge] = await areas(3);
  await page.waitForFunction(() => {
    const el = document.getElementById('xbadge');
    const s = window.__fakeShell.state.shapes;
    const r = el.getBoundingClientRect();
    return el.getAnimations().every((a) => a.playState === 'finished') &&
           Math.abs(s[s.length - 1][0].y - r.y) < 0.5 && Math.abs(s[s.length - 1][0].height - r.height) < 0.5;
  });
  assert.ok(badge.width > 0);
  await states(page, 'recording');
  assert.equal((await areas(1)).length, 1);
  await page.close();
});
