// The main window's frame in Chromium on the page-API stand-in, with a clock the test
// moves: accent, sign-in card, events, refresh rules, the message toast and the
// update toast. Any error in the page's console fails the test.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const M = require('./menu_page.js');

const suite = pageSuite({ viewport: { width: 860, height: 600 } });

const menu = (options) => suite.open(M.openMenu, options);

test('the accent sets the theme and flips the colour on accent surfaces by its brightness', async () => {
  const page = await menu({ answers: { get_config: M.config({ accent: '#9F9F9F' }) } });
  assert.equal(await M.cssVar(page, '--accent'), '#9F9F9F');
  assert.equal(await M.cssVar(page, '--on-accent'), '#1A0E0E');
  const cases = [
    { accent: '#9E9E9E', on: '#ffffff', bg: 'rgba(255,255,255,0.16)', bd: 'rgba(255,255,255,0.30)' },
    { accent: '#9F9F9F', on: '#1A0E0E', bg: 'rgba(0,0,0,0.10)', bd: 'rgba(0,0,0,0.22)' },
    { accent: '#D81E2B', on: '#ffffff', bg: 'rgba(255,255,255,0.16)', bd: 'rgba(255,255,255,0.30)' },
    { accent: '#FFFFFF', on: '#1A0E0E', bg: 'rgba(0,0,0,0.10)', bd: 'rgba(0,0,0,0.22)' },
    // Three digits set the accent but leave the colours on it as they were.
    { accent: '#fff', on: '#1A0E0E', bg: 'rgba(0,0,0,0.10)', bd: 'rgba(0,0,0,0.22)' },
    // Empty changes nothing.
    { accent: '', want: '#fff', on: '#1A0E0E', bg: 'rgba(0,0,0,0.10)', bd: 'rgba(0,0,0,0.22)' },
  ];
  for (const c of cases) {
    await shell.emit(page, 'pelka://config', c.accent);
    assert.equal(await M.cssVar(page, '--accent'), c.want ?? c.accent, c.accent);
    assert.equal(await M.cssVar(page, '--on-accent'), c.on, c.accent);
    assert.equal(await M.cssVar(page, '--on-accent-bg'), c.bg, c.accent);
    assert.equal(await M.cssVar(page, '--on-accent-bd'), c.bd, c.accent);
  }
});

test('without a stored accent the page keeps its own and stays Czech', async () => {
  const page = await menu({ answers: { get_config: { error: 'nelze číst' } } });
  assert.equal(await M.cssVar(page, '--accent'), '#E11D2A');
  assert.equal(await M.text(page, '[data-t="nav.home"]'), 'Domů');
});

test('every text of the page is found in the catalogue, in Czech and in English', async () => {
  const page = await menu({ answers: { auth_status: { email: '', logged_in: false } } });
  for (const lang of ['cs', 'en']) {
    await M.switchLanguage(page, lang);
    const missing = await page.evaluate(() => [
      ...[...document.querySelectorAll('[data-t]')]
        .filter((e) => e.textContent === e.dataset.t).map((e) => e.dataset.t),
      ...[...document.querySelectorAll('[placeholder]')]
        .filter((e) => /^[a-z]+\.[a-z_]+$/.test(e.placeholder)).map((e) => e.placeholder),
    ]);
    assert.deepEqual(missing, [], lang);
  }
});

test('the sign-in card shows the account, or the signed-out label that follows the language', async () => {
  const cases = [
    { status: { email: '  ana@example.cz', logged_in: true }, name: '  ana@example.cz', avatar: 'A' },
    { status: { email: 'žofie@example.cz', logged_in: true }, name: 'žofie@example.cz', avatar: 'Ž' },
    { status: { email: '   ', logged_in: true }, name: '   ', avatar: 'P' },
    { status: { email: 'stary@example.cz', logged_in: false }, name: 'Nepřihlášeno', avatar: 'P' },
    { status: { email: '', logged_in: true }, name: 'Nepřihlášeno', avatar: 'P' },
  ];
  const page = await menu();
  for (const c of cases) {
    await shell.answer(page, 'auth_status', c.status);
    await shell.emit(page, 'pelka://auth', c.status.email);
    await shell.settle(page, 10);
    assert.equal(await M.text(page, '#acc-name'), c.name, JSON.stringify(c.status));
    assert.equal(await M.text(page, '#acc-avatar'), c.avatar, JSON.stringify(c.status));
  }
  // The signed-out label follows a language change; an e-mail does not.
  await M.switchLanguage(page, 'en');
  assert.equal(await M.text(page, '#acc-name'), 'Not signed in');
  await shell.answer(page, 'auth_status', { email: 'ana@example.cz', logged_in: true });
  await shell.emit(page, 'pelka://auth', 'ana@example.cz');
  await shell.settle(page, 10);
  await shell.answer(page, 'auth_status', { error: 'x' });
  await M.switchLanguage(page, 'de');
  assert.equal(await M.text(page, '#acc-name'), 'ana@example.cz', 'a failed read keeps the card');

  await shell.clearCalls(page);
  await page.click('#open-settings');
  assert.equal(await M.count(page, 'open_settings'), 1);
});

test('events reload what they concern and show their notices', async () => {
  const page = await menu();
  const cases = [
    { event: 'pelka://stats-synced', reloads: ['get_stats'] },
    { event: 'pelka://auth', payload: 'ja@example.cz', reloads: ['auth_status', 'get_stats'] },
    { event: 'pelka://dictionary-synced', payload: [{ from: 'x', to: 'y' }], reloads: ['get_dictionary'] },
    { event: 'pelka://snippets-synced', payload: [], reloads: ['get_snippets'] },
    { event: 'pelka://learned', payload: [], reloads: ['get_dictionary'], toast: '' },
    { event: 'pelka://learned', payload: [{ from: 'Novak', to: 'Novák' }, { from: '', to: 'Pelka' }],
      reloads: ['get_dictionary'], toast: 'Naučeno: Novak → Novák, Pelka' },
    { event: 'pelka://login-required', reloads: ['auth_status'],
      toast: '🔒 Přihlas se pro pokračování — Otevři Nastavení → Účet a přihlas se přes e-mail nebo Google.' },
  ];
  for (const c of cases) {
    await M.advance(page, 7000);  // any earlier toast is gone
    await shell.clearCalls(page);
    await shell.emit(page, c.event, c.payload ?? null);
    await shell.settle(page, 10);
    for (const cmd of c.reloads) assert.ok(await M.count(page, cmd) >= 1, `${c.event} asks ${cmd}`);
    if (c.toast !== undefined) assert.equal(await M.toastText(page), c.toast, c.event);
  }
  // The sign-in notice stays for 6 s, the others for 1.9 s.
  await M.advance(page, 5900);
  assert.notEqual(await M.toastText(page), '');
  await M.advance(page, 200);
  assert.equal(await M.toastText(page), '');
  await shell.emit(page, 'pelka://learned', [{ from: 'a', to: 'b' }]);
  await M.advance(page, 1850);
  assert.equal(await M.toastText(page), 'Naučeno: a → b');
  await M.advance(page, 100);
  assert.equal(await M.toastText(page), '');
});

test('a language change switches the texts and reloads the active section', async () => {
  const page = await menu({ answers: { active_window_info: { context: 'email' } } });
  assert.equal(await M.text(page, '#ctx-name'), 'e-mailu');
  await shell.clearCalls(page);
  await M.switchLanguage(page, 'en');
  assert.equal(await M.text(page, '[data-t="nav.dict"]'), 'Dictionary');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await M.text(page, '#ctx-name'), 'an email');
  assert.equal(await M.count(page, 'get_stats'), 1);
  assert.match(await M.text(page, '#tip'), /^💡 Tip: start your dictation with “write in English”/);
  // An empty code is Czech.
  await M.switchLanguage(page, '');
  assert.equal(await M.text(page, '[data-t="nav.dict"]'), 'Slovník');
});

test('home is reloaded every 2.5 s only while the page is shown and home is active', async () => {
  const page = await menu({ visible: false });
  // Loaded hidden (a start to the tray): nothing is loaded or asked of the server,
  // no timer ticks, no picture is held and nothing is laid out.
  const laidOut = () => page.$eval('#main', (m) => m.getClientRects().length > 0);
  const loads = async () => {
    const n = {};
    for (const c of ['get_stats', 'fetch_server_stats', 'get_dictionary']) n[c] = await M.count(page, c);
    return n;
  };
  assert.deepEqual(await loads(), { get_stats: 0, fetch_server_stats: 0, get_dictionary: 0 });
  assert.equal(await page.getAttribute('#banner-img', 'src'), null);
  assert.equal(await laidOut(), false);
  await M.advance(page, 10000);
  assert.deepEqual(await loads(), { get_stats: 0, fetch_server_stats: 0, get_dictionary: 0 });

  // Shown the first time: home and the dictionary are loaded, then home every 2.5 s.
  await shell.setVisible(page, true);
  await shell.settle(page, 10);
  assert.deepEqual(await loads(), { get_stats: 1, fetch_server_stats: 1, get_dictionary: 1 });
  assert.equal(await page.getAttribute('#banner-img', 'src'), 'banner.jpg');
  assert.equal(await laidOut(), true);
  await M.advance(page, 2500);
  assert.equal(await M.count(page, 'get_stats'), 2);
  await M.advance(page, 5000);
  assert.equal(await M.count(page, 'get_stats'), 4);

  // Another section: the timer reloads nothing.
  await M.nav(page, 'dict');
  await shell.clearCalls(page);
  await M.advance(page, 7500);
  assert.equal(await M.count(page, 'get_stats'), 0);
  assert.equal(await M.count(page, 'get_dictionary'), 0);

  // Window focus reloads the active section and the retry button.
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await shell.settle(page, 10);
  assert.equal(await M.count(page, 'get_dictionary'), 1);
  assert.equal(await M.count(page, 'failed_count'), 1);

  // Hidden again: nothing ticks, the picture is let go.
  await M.nav(page, 'home');
  await shell.setVisible(page, false);
  await shell.clearCalls(page);
  await M.advance(page, 10000);
  assert.equal(await M.count(page, 'get_stats'), 0);
  assert.equal(await page.getAttribute('#banner-img', 'src'), null);
  assert.equal(await laidOut(), false);
});

test('navigation shows one section at a time and loads it', async () => {
  const page = await menu();
  const cases = [
    { sec: 'dict', loads: 'get_dictionary' },
    { sec: 'snippets', loads: 'get_snippets' },
    { sec: 'style', loads: null },
    { sec: 'home', loads: 'get_stats' },
  ];
  for (const c of cases) {
    await shell.clearCalls(page);
    await M.nav(page, c.sec);
    const visible = await page.$$eval('.section', (s) => s.filter((x) => !x.hidden).map((x) => x.id));
    assert.deepEqual(visible, ['sec-' + c.sec]);
    const active = await page.$$eval('.navitem.active', (s) => s.map((x) => x.dataset.sec));
    assert.deepEqual(active, [c.sec]);
    if (c.loads) assert.equal(await M.count(page, c.loads), 1, c.sec);
  }
  assert.equal(await M.count(page, 'get_snippets'), 0, 'snippets are not loaded at start-up');
});

// ---- update toast ----

// Records the changes of the progress area; `progressSteps` answers what it showed
// ("text | bar width") at each change of its text, in order.
async function watchProgress(page) {
  await page.evaluate(() => {
    window.progressRecords = [];
    window.progressStart = document.getElementById('update-bar').style.width;
    window.progressObserver = new MutationObserver((rs) => window.progressRecords.push(...rs));
    window.progressObserver.observe(document.getElementById('update-progress'), {
      subtree: true, childList: true, attributes: true, attributeFilter: ['style'],
      attributeOldValue: true });
  });
}
function progressSteps(page) {
  return page.evaluate(() => {
    const rs = window.progressRecords.concat(window.progressObserver.takeRecords());
    const widthOf = (style) => (/width:\s*([^;]*)/.exec(style || '') || [])[1] || '';
    const attrs = rs.filter((r) => r.type === 'attributes');
    // A style record holds the value before the change: the next one's old value,
    // or the value now for the last, is the value after it.
    const after = (r) => {
      const k = attrs.indexOf(r);
      return k + 1 < attrs.length ? widthOf(attrs[k + 1].oldValue)
                                  : document.getElementById('update-bar').style.width;
    };
    let width = window.progressStart;
    const out = [];
    for (const r of rs) {
      if (r.type === 'attributes') width = after(r);
      else if (r.addedNodes[0]) out.push(`${r.addedNodes[0].data} | ${width}`);
    }
    return out;
  });
}

test('no self-update offered: nothing is shown and nothing fails', async () => {
  const page = await menu({ updater: null });
  await M.advance(page, 3000);
  assert.equal(await M.shown(page, '#update-toast'), false);
});

test('the update check runs 3 s after load and every 6 hours; Later hides the toast until the next', async () => {
  const updater = { check: { version: '0.7.0', currentVersion: '0.6.6', body: 'Novinky <b>x</b>' },
                    install: [] };
  const page = await menu({ updater });
  await M.advance(page, 2900);
  assert.deepEqual(await shell.updaterLog(page), []);
  await M.advance(page, 200);
  assert.equal(await M.shown(page, '#update-toast'), true);
  assert.equal(await M.text(page, '#update-version'), '0.7.0');
  assert.equal(await M.text(page, '#update-notes'), 'Novinky <b>x</b>');
  assert.equal(await page.$$eval('#update-notes b', (b) => b.length), 0);

  await page.click('#update-later');
  await M.advance(page, 400);
  assert.equal(await M.shown(page, '#update-toast'), false);

  await page.clock.fastForward(21600000 - 3600);
  await shell.settle(page, 10);
  assert.equal(await M.shown(page, '#update-toast'), false);
  await shell.setUpdater(page, { check: { version: '0.7.1', currentVersion: '0.6.6' } });
  await M.advance(page, 200);
  assert.equal(await M.shown(page, '#update-toast'), true, 'back at the 6-hourly check');
  assert.equal(await M.text(page, '#update-version'), '0.7.1');
  assert.equal(await M.shown(page, '#update-notes'), false, 'no notes, no box');
  const log = await shell.updaterLog(page);
  assert.deepEqual(log.filter((l) => l.op === 'check').length, 2);
  assert.deepEqual(log.filter((l) => l.op === 'close'), [{ op: 'close', version: '0.7.0' }]);

  // "×" hides it too; a failed check shows nothing.
  await page.click('#update-close');
  await M.advance(page, 400);
  await shell.setUpdater(page, { check: { error: 'offline' } });
  await page.clock.fastForward(21600000);
  await shell.settle(page, 10);
  assert.equal(await M.shown(page, '#update-toast'), false);
});

test('installing shows the download progress, then restarts the program', async () => {
  const cases = [
    { plan: { contentLength: 1000, chunks: [250, 250, 600] },
      want: ['Instaluji… | 0%', 'Stahuji… | 0%', 'Stahuji… 25% | 25%', 'Stahuji… 50% | 50%',
             'Stahuji… 100% | 100%', 'Restartuji… | 100%'] },
    // No length reported: the bar stays empty until the end.
    { plan: { chunks: [300, 300] },
      want: ['Instaluji… | 0%', 'Stahuji… | 0%', 'Restartuji… | 100%'] },
  ];
  for (const c of cases) {
    const page = await menu({ updater: { check: { version: '0.7.0', currentVersion: '0.6.6' },
                                         install: [c.plan] } });
    await M.advance(page, 3000);
    await watchProgress(page);
    await page.click('#update-install');
    await shell.settle(page, 10);
    assert.deepEqual(await progressSteps(page), c.want);
    assert.equal(await M.shown(page, '#update-actions'), false);
    assert.equal(await M.count(page, 'plugin:process|restart'), 1);
  }
});

test('a failed install says so; the toast can still be closed and the next check offers it again', async () => {
  const page = await menu({ updater: {
    check: { version: '0.7.0', currentVersion: '0.6.6' },
    // The second is what the native side answers while another window installs.
    install: [{ contentLength: 100, chunks: [50], error: 'síť spadla' },
              { error: 'an update is already being installed' }] } });
  await M.advance(page, 3000);
  for (let attempt = 0; attempt < 2; attempt++) {
    await page.click('#update-install');
    await shell.settle(page, 10);
    assert.equal(await M.text(page, '#update-progress-text'),
      'Aktualizace selhala. Zkus to znovu nebo stáhni ručně z webu.');
    assert.equal(await M.shown(page, '#update-actions'), false);
    assert.equal(await M.count(page, 'plugin:process|restart'), 0);
    await page.click('#update-close');
    await M.advance(page, 400);
    assert.equal(await M.shown(page, '#update-toast'), false);
    await page.clock.fastForward(21600000);
    await M.advance(page, 100);
    assert.equal(await M.shown(page, '#update-actions'), true, 'offered again');
  }
});

// Text from outside never becomes markup: a transcript, a list entry, an e-mail, a
// learned word and release notes holding an image with an error handler.
test('text from outside is shown as typed, never run as markup', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const now = M.NOW / 1000 - 60;
  const page = await menu({
    answers: {
      get_history: [{ id: 'h"1', text: evil, ts: now }],
      get_dictionary: [{ from: evil, to: evil + '&amp;' }],
      get_snippets: [{ trigger: evil, expansion: '<b>tučně</b>' }],
      auth_status: { email: evil, logged_in: true },
    },
    updater: { check: { version: evil, currentVersion: '0.6.6', body: evil }, install: [] },
  });
  await M.advance(page, 3000);
  await shell.emit(page, 'pelka://learned', [{ from: evil, to: evil }]);
  await M.nav(page, 'snippets');
  await M.nav(page, 'dict');
  await M.nav(page, 'home');
  assert.equal(await M.text(page, '.hist-text'), evil);
  assert.equal(await M.text(page, '#acc-name'), evil);
  assert.equal(await M.text(page, '#update-version'), evil);
  assert.equal(await M.text(page, '#update-notes'), evil);
  assert.equal(await M.text(page, '#dictlist .from'), evil);
  assert.equal(await M.text(page, '#dictlist .to'), evil + '&amp;');
  assert.equal(await M.text(page, '#sniplist .to'), '<b>tučně</b>');
  assert.equal(await M.toastText(page), `Naučeno: ${evil} → ${evil}`);
  assert.equal(await page.$$eval('img', (imgs) => imgs.filter((i) => i.id !== 'banner-img').length), 0);
  assert.equal(await page.$$eval('#sniplist b', (b) => b.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.getAttribute('.hist-item', 'data-id'), 'h"1');
});
