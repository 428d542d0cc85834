// The settings page's update card and account tab in Chromium on the page-API
// stand-in: the updater's states, sign-in by e-mail link or Google with the poll
// driven by a clock the test moves, the signed-in view and sign-out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite, untilLanguage } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { openSettings, text } = require('./settings_support.js');

const suite = pageSuite({ viewport: { width: 760, height: 600 } });

const page = (options = {}) => suite.open(openSettings, options);

// ---- update card ----

const card = (p) => p.evaluate(() => {
  const c = document.getElementById('update-card');
  const btn = document.getElementById('check-updates-btn');
  const progress = document.getElementById('update-progress');
  return {
    icon: document.getElementById('update-card-icon').textContent,
    status: document.getElementById('update-status-text').textContent,
    button: btn.textContent, disabled: btn.disabled,
    checking: c.classList.contains('checking'), hasUpdate: c.classList.contains('has-update'),
    progress: progress.hidden ? null : document.getElementById('update-progress-fill').style.width,
  };
});
const found = { version: '0.7.0', currentVersion: '0.6.6', date: '2025-01-01', body: '<b>notes</b>' };

test('update card: version, no updater, up to date, a failed check', async () => {
  const cases = [
    { updater: null, icon: '↻', status: '⚠️ Automatické aktualizace tu nejsou k dispozici. Stáhni novou verzi ručně z pelka.cz.' },
    { updater: { check: null }, icon: '✓', status: '🎉 Máš nejnovější verzi' },
    { updater: { check: { error: 'offline' } }, icon: '↻', status: '⚠️ Aktualizace selhala — zkus to znovu nebo stáhni z webu.' },
  ];
  for (const c of cases) {
    const p = await page({ updater: c.updater });
    assert.equal(await text(p, '#app-version'), 'v0.6.6');
    assert.equal((await card(p)).status, 'Pelka kontroluje aktualizace automaticky každých 6 hodin. Tlačítkem ji vynutíš hned.');
    await p.click('#check-updates-btn');
    await shell.settle(p);
    assert.deepEqual(await card(p), { icon: c.icon, status: c.status, button: 'Zkontrolovat aktualizace',
      disabled: false, checking: false, hasUpdate: false, progress: null }, JSON.stringify(c.updater));
  }
});

test('update card: checking, then an update found, installed with its progress, and the restart', async () => {
  const p = await page({ updater: { check: { hold: true }, install: [
    { contentLength: 1000, chunks: [100, 150, 250, 600], hold: true }] } });
  await p.click('#check-updates-btn');
  assert.deepEqual(await card(p), { icon: '↻', status: 'Kontroluji…', button: 'Zkontrolovat aktualizace',
    disabled: true, checking: true, hasUpdate: false, progress: null });
  await shell.release(p, 'updater:check', { value: found });
  await shell.settle(p);
  assert.deepEqual(await card(p), { icon: '🚀', status: '🚀 Nová verze je k dispozici! (v0.7.0)',
    button: 'Stáhnout a nainstalovat', disabled: false, checking: false, hasUpdate: true, progress: null });

  await p.click('#check-updates-btn');
  assert.deepEqual([(await card(p)).disabled, (await card(p)).progress], [true, '0%']);
  await shell.lookAfterNotices(p, ['#update-status-text', '#update-progress-fill']);
  await shell.release(p, 'updater:install', { value: null });
  await shell.settle(p, 6);
  assert.deepEqual((await shell.looks(p)).map(([s, f]) => `${s.text} | ${f.width}`), [
    'Stahuji… | 0%', 'Stahuji 10% | 10%', 'Stahuji 25% | 25%', 'Stahuji 50% | 50%', 'Stahuji 100% | 100%',
    'Restartuji… | 100%']);
  assert.equal((await shell.calls(p, 'plugin:process|restart')).length, 1);
  assert.equal((await card(p)).disabled, true);
});

test('update card: an install without a length shows no percentage until it finishes', async () => {
  const p = await page({ updater: { check: found, install: [{ chunks: [500, 500], hold: true }] } });
  await p.click('#check-updates-btn');
  await shell.settle(p);
  await p.click('#check-updates-btn');
  await shell.lookAfterNotices(p, ['#update-status-text', '#update-progress-fill']);
  await shell.release(p, 'updater:install', { value: null });
  await shell.settle(p, 6);
  assert.deepEqual((await shell.looks(p)).map(([s, f]) => `${s.text} | ${f.width}`),
    ['Stahuji… | 0%', 'Stahuji… | 0%', 'Stahuji… | 0%', 'Restartuji… | 100%']);
  assert.equal((await card(p)).progress, '100%');
});

test('update card: a failed install keeps the update, and a click tries again without a new check', async () => {
  const p = await page({ updater: { check: found, install: [
    { contentLength: 1000, chunks: [300], error: 'signature mismatch' },
    { contentLength: 1000, chunks: [1000] }] } });
  await p.click('#check-updates-btn');
  await shell.settle(p);
  await p.click('#check-updates-btn');
  await shell.settle(p, 6);
  assert.deepEqual(await card(p), { icon: '🚀', status: '⚠️ Aktualizace selhala — zkus to znovu nebo stáhni z webu.',
    button: 'Stáhnout a nainstalovat', disabled: false, checking: false, hasUpdate: true, progress: '30%' });
  assert.deepEqual(await shell.calls(p, 'plugin:process|restart'), []);
  await p.click('#check-updates-btn');
  await shell.settle(p, 6);
  assert.equal((await card(p)).status, 'Restartuji…');
  const log = (await shell.updaterLog(p)).filter((e) => e.op !== 'event').map((e) => e.op);
  assert.deepEqual(log, ['check', 'downloadAndInstall', 'downloadAndInstall']);
  assert.equal((await shell.calls(p, 'plugin:process|restart')).length, 1);
});

test('update card: a language change resets its texts but keeps the found update', async () => {
  const p = await page({ updater: { check: found, install: [{ contentLength: 10, chunks: [10] }] } });
  await p.click('#check-updates-btn');
  await shell.settle(p);
  await p.selectOption('#ui_language', 'en');
  await untilLanguage(p, 'en');
  const c = await card(p);
  assert.deepEqual([c.status, c.button, c.hasUpdate],
    ['Pelka checks for updates automatically every 6 hours. This button forces a check now.', 'Check for updates', true]);
  await p.click('#check-updates-btn');
  await shell.settle(p, 6);
  assert.equal((await card(p)).status, 'Restarting…');
  assert.deepEqual((await shell.updaterLog(p)).filter((e) => e.op === 'check').length, 1);
});

// ---- account ----

const account = (p) => p.evaluate(() => {
  const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
  const st = document.getElementById('acc-status');
  return {
    out: shown('acc-out'), in: shown('acc-in'), who: document.getElementById('acc-who').textContent,
    status: st.textContent, error: st.classList.contains('err'),
    busy: ['acc-email', 'acc-magic', 'acc-google'].map((id) => document.getElementById(id).disabled),
  };
});
const CHECK_EMAIL = 'Zkontroluj e-mail a klikni na odkaz. Čekám na potvrzení…';
const FAILED = 'Přihlášení selhalo. Zkus to prosím znovu.';
const TIMEOUT = 'Vypršel čas. Zkus odeslat odkaz znovu.';
const signedIn = (email) => ({ email, logged_in: true });
const signedOut = { email: '', logged_in: false };

async function accountPage(answers = {}) {
  const p = await page({ clock: true, answers: { auth_request_magic_link: 'sess-1', auth_google_start: 'sess-g', auth_poll: { status: 'pending', email: '' },
                                                 ...answers } });
  await p.click('.tab[data-tab="account"]');
  await shell.settle(p);
  return p;
}

test('e-mail addresses are checked before anything is sent; the trimmed one goes out', async () => {
  const p = await accountPage();
  const cases = [
    ['a@b.c', 'a@b.c'], ['  jana@example.cz\t', 'jana@example.cz'],
    ['ab@example', null], ['a b@example.cz', null], ['@example.cz', null], ['a@example.', null],
    ['a@@b.cz', null], ['', null],
  ];
  for (const [typed, sent] of cases) {
    await shell.clearCalls(p);
    await p.fill('#acc-email', typed);
    await p.click('#acc-magic');
    await shell.settle(p);
    const calls = await shell.calls(p, 'auth_request_magic_link');
    if (sent === null) {
      assert.deepEqual(calls, [], typed);
      assert.deepEqual([(await account(p)).status, (await account(p)).error], [FAILED, true], typed);
    } else {
      assert.deepEqual(calls.map((c) => c.args), [{ email: sent }], typed);
      assert.deepEqual([(await account(p)).status, (await account(p)).error], [CHECK_EMAIL, false]);
      // A new sign-in stops the running one first; free the controls for the next case.
      await shell.answer(p, 'auth_poll', { status: 'expired', email: '' });
      await p.clock.runFor(2000);
      await shell.settle(p);
      await shell.answer(p, 'auth_poll', { status: 'pending', email: '' });
    }
  }
});

test('a sign-in by e-mail link: polled every 2 s until verified, then the signed-in view', async () => {
  const p = await accountPage({ auth_status: signedOut });
  assert.deepEqual(await account(p), { out: true, in: false, who: '—', status: '', error: false, busy: [false, false, false] });
  await p.fill('#acc-email', 'jana@example.cz');
  await p.click('#acc-magic');
  await shell.settle(p);
  assert.deepEqual((await account(p)).busy, [true, true, true]);
  await p.clock.runFor(1999);
  assert.deepEqual(await shell.calls(p, 'auth_poll'), []);
  await p.clock.runFor(1);
  await p.clock.runFor(4000);
  await shell.settle(p);
  assert.deepEqual((await shell.calls(p, 'auth_poll')).map((c) => c.args), Array(3).fill({ sessionId: 'sess-1' }));

  await shell.answer(p, 'auth_poll', { status: 'verified', email: 'jana@example.cz' });
  await shell.answer(p, 'auth_status', signedIn('<b>jana</b>@example.cz'));
  await p.clock.runFor(2000);
  await shell.settle(p, 6);
  assert.deepEqual(await account(p), { out: false, in: true, who: '<b>jana</b>@example.cz', status: '', error: false,
                                       busy: [false, false, false] });
  assert.equal(await p.$eval('#acc-who', (e) => e.children.length), 0);
  await p.clock.runFor(10000);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 4);
});

test('a pending sign-in is given up on the 151st tick after exactly 150 polls; expired ends it at once', async () => {
  const p = await accountPage();
  await p.click('#acc-google');
  await shell.settle(p);
  assert.equal((await account(p)).status, 'Čekám na přihlášení v prohlížeči…');
  await p.clock.runFor(2000 * 150);
  await shell.settle(p);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 150);
  assert.deepEqual((await account(p)).busy, [true, true, true]);
  await p.clock.runFor(2000);
  await shell.settle(p);
  assert.deepEqual(await account(p), { out: true, in: false, who: '—', status: TIMEOUT, error: true, busy: [false, false, false] });
  assert.equal((await shell.calls(p, 'auth_poll')).length, 150);

  await shell.clearCalls(p);
  await shell.answer(p, 'auth_poll', { queue: [{ error: 'connect failed' }, { status: 'expired', email: '' }] });
  await p.click('#acc-google');
  await p.clock.runFor(4000);
  await shell.settle(p);
  assert.deepEqual([(await account(p)).status, (await account(p)).busy], [TIMEOUT, [false, false, false]]);
  await p.clock.runFor(6000);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 2);
});

test('a verified session without a token ends the sign-in at once with its error; a new one can start', async () => {
  const p = await accountPage({ auth_status: signedOut,
                                auth_poll: { queue: [{ error: 'connect failed' }, { error: 'chybí token' }] } });
  await p.fill('#acc-email', 'jana@example.cz');
  await p.click('#acc-magic');
  await shell.settle(p);
  await p.clock.runFor(2000);
  await shell.settle(p);
  assert.deepEqual([(await account(p)).status, (await account(p)).busy], [CHECK_EMAIL, [true, true, true]]);
  await p.clock.runFor(2000);
  await shell.settle(p);
  assert.deepEqual(await account(p), { out: true, in: false, who: '—', status: FAILED + ' chybí token', error: true,
                                       busy: [false, false, false] });
  await p.clock.runFor(10000);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 2);

  await shell.answer(p, 'auth_poll', { status: 'verified', email: 'jana@example.cz' });
  await shell.answer(p, 'auth_status', signedIn('jana@example.cz'));
  await p.click('#acc-google');
  await p.clock.runFor(2000);
  await shell.settle(p, 6);
  assert.deepEqual([(await account(p)).in, (await account(p)).who], [true, 'jana@example.cz']);
});

test('a late answer of an earlier sign-in does not end the next one', async () => {
  const p = await accountPage({ auth_poll: { hold: true }, auth_request_magic_link: { queue: ['old', 'new'] } });
  await p.fill('#acc-email', 'jana@example.cz');
  await p.click('#acc-magic');
  await shell.settle(p);
  await p.clock.runFor(4000);
  // The second poll of the first attempt answers "expired"; the first is still out.
  await shell.release(p, 'auth_poll', { value: { status: 'expired', email: '' } }, 1);
  await shell.settle(p);
  assert.equal((await account(p)).status, TIMEOUT);
  await p.click('#acc-magic');
  await shell.settle(p);
  await p.clock.runFor(2000);
  assert.deepEqual(await shell.held(p, 'auth_poll'), [{ sessionId: 'old' }, { sessionId: 'new' }]);
  await shell.release(p, 'auth_poll', { value: { status: 'expired', email: '' } }, 0);
  await shell.settle(p);
  assert.deepEqual([(await account(p)).status, (await account(p)).busy], [CHECK_EMAIL, [true, true, true]]);
  await shell.answer(p, 'auth_status', signedIn('jana@example.cz'));
  await shell.release(p, 'auth_poll', { value: { status: 'verified', email: 'jana@example.cz' } }, 0);
  await shell.settle(p, 6);
  assert.deepEqual(await account(p), { out: false, in: true, who: 'jana@example.cz', status: '', error: false,
                                       busy: [false, false, false] });
});

test('a failed sign-in request shows the native error and frees the controls', async () => {
  for (const [button, cmd] of [['#acc-magic', 'auth_request_magic_link'], ['#acc-google', 'auth_google_start']]) {
    const p = await accountPage({ [cmd]: { error: 'HTTP 500: <b>down</b>' } });
    await p.fill('#acc-email', 'a@b.cz');
    await p.click(button);
    await shell.settle(p);
    assert.deepEqual(await account(p), { out: true, in: false, who: '—', status: FAILED + ' HTTP 500: <b>down</b>',
                                         error: true, busy: [false, false, false] });
    await p.clock.runFor(4000);
    assert.deepEqual(await shell.calls(p, 'auth_poll'), []);
  }
});

test('the account view follows the sign-in state: at start, on show, on "pelka://auth", after sign-out', async () => {
  const p = await accountPage({ auth_status: signedIn('a@b.cz'), auth_logout: { error: 'disk full' } });
  assert.deepEqual([(await account(p)).in, (await account(p)).who], [true, 'a@b.cz']);
  // Signed out in the main window: the event brings it here.
  await shell.answer(p, 'auth_status', signedOut);
  await shell.emit(p, 'pelka://auth', '');
  await shell.settle(p);
  assert.deepEqual([(await account(p)).out, (await account(p)).in], [true, false]);
  // Signed in elsewhere while hidden, no event seen: showing the window checks again.
  await shell.answer(p, 'auth_status', signedIn(''));
  await shell.setVisible(p, false);
  await shell.setVisible(p, true);
  await shell.settle(p, 6);
  assert.deepEqual([(await account(p)).in, (await account(p)).who], [true, '—']);
  // A failed check changes nothing.
  await shell.answer(p, 'auth_status', { error: 'busy' });
  await shell.emit(p, 'pelka://auth', '');
  await shell.settle(p);
  assert.equal((await account(p)).in, true);
  // Sign-out, even when it fails, checks the state again.
  await shell.answer(p, 'auth_status', signedOut);
  await shell.clearCalls(p);
  await p.click('#acc-logout');
  await shell.settle(p, 6);
  assert.deepEqual((await shell.calls(p)).map((c) => c.cmd), ['auth_logout', 'auth_status']);
  assert.equal((await account(p)).out, true);
});
