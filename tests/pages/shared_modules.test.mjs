// The modules the onboarding and settings pages share: hotkey capture and the sign-in
// poll, in Chromium on the page-API stand-in with a clock the test moves.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');

const suite = pageSuite({ extra: { 'modules.html': path.join(import.meta.dirname, 'fixtures', 'modules.html') } });

const page = (options = {}) => suite.openUrl('modules.html', options);

// Presses and releases keys while a capture runs; answers what the hooks saw.
async function capture(p, steps) {
  await p.evaluate(() => {
    window.seen = [];
    window.cap = PelkaHotkey.createCapture({
      onStart: () => window.seen.push('start'),
      onPending: (c) => window.seen.push('pending ' + c),
      onFinish: (c) => window.seen.push('finish ' + c),
    });
    window.cap.start();
  });
  await p.focus('#field');
  for (const [kind, key] of steps) await p.keyboard[kind](key);
  return p.evaluate(() => ({ seen: window.seen, capturing: window.cap.capturing,
                             typed: document.getElementById('field').value }));
}

test('capture builds combinations from physical keys and takes modifiers alone on release', async () => {
  const p = await page();
  const cases = [
    { steps: [['down', 'Shift'], ['down', 'KeyA']], want: 'Shift+A' },
    { steps: [['down', 'Control'], ['down', 'Meta'], ['up', 'Meta']], want: 'Ctrl+Super' },
    { steps: [['down', 'Escape']], want: 'Escape' },
    { steps: [['down', 'Control'], ['up', 'Control']], want: 'Ctrl' },
    { steps: [['down', 'Control'], ['down', 'Alt'], ['down', 'KeyK']], want: 'Ctrl+Alt+K' },
    { steps: [['down', 'F9']], want: 'F9' },
    { steps: [['down', 'Digit5']], want: '5' },
    { steps: [['down', 'Numpad5']], want: 'Numpad5' },
  ];
  for (const c of cases) {
    const r = await capture(p, c.steps);
    assert.equal(r.seen.at(-1), 'finish ' + c.want, JSON.stringify(c.steps));
    assert.equal(r.capturing, false);
    assert.equal(r.typed, '', 'keys are kept from the page while capturing');
    await p.keyboard.up('Control'); await p.keyboard.up('Alt'); await p.keyboard.up('Shift');
  }
});

test('keys the hotkey parser does not know are not captured', async () => {
  const p = await page();
  // NumLock alone, then with Ctrl held: nothing pending, the capture goes on, and a
  // known key afterwards is taken.
  const r = await capture(p, [['down', 'NumLock'], ['up', 'NumLock'], ['down', 'Control'],
                              ['down', 'NumLock'], ['down', 'KeyB']]);
  assert.deepEqual(r.seen, ['start', 'pending Ctrl', 'pending Ctrl+B', 'finish Ctrl+B']);
  await p.keyboard.up('Control');
  const refused = await p.evaluate(() =>
    ['NumLock', 'NumpadEqual', 'AudioVolumeUp', 'Lang1', 'Fn'].filter((code) =>
      PelkaHotkey.buildCombo({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false }) !== ''));
  assert.deepEqual(refused, []);
});

async function poller(p) {
  await p.evaluate(() => {
    window.seen = [];
    window.poll = PelkaSignIn.createPoller(window.__PELKA__.invoke, {
      onVerified: (a) => window.seen.push('verified ' + a.email),
      onExpired: () => window.seen.push('expired'),
      onGiveUp: () => window.seen.push('give up'),
      onFailed: (e) => window.seen.push('failed ' + e),
    });
  });
}

test('a pending session is polled 150 times and given up on the 151st tick', async () => {
  const p = await page({ clock: true, answers: { auth_poll: { status: 'pending', email: '' } } });
  await poller(p);
  await p.evaluate(() => window.poll.start('s1'));
  await p.clock.runFor(2000 * 150);
  await shell.settle(p);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 150);
  assert.deepEqual(await p.evaluate(() => window.seen), []);
  await p.clock.runFor(2000);
  assert.deepEqual(await p.evaluate(() => window.seen), ['give up']);
  assert.equal(await p.evaluate(() => window.poll.running), false);
  await p.clock.runFor(10000);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 150);
});

test('polls do not wait for earlier answers; a failed poll goes on; verified stops', async () => {
  const p = await page({ clock: true, answers: { auth_poll: { hold: true } } });
  await poller(p);
  await p.evaluate(() => window.poll.start('s1'));
  await p.clock.runFor(6000);
  assert.equal((await shell.held(p, 'auth_poll')).length, 3);
  await shell.release(p, 'auth_poll', { error: 'connect failed' }, 0);
  await shell.release(p, 'auth_poll', { value: { status: 'verified', email: 'a@b.cz' } }, 0);
  await shell.settle(p);
  assert.deepEqual(await p.evaluate(() => window.seen), ['verified a@b.cz']);
  await shell.release(p, 'auth_poll', { value: { status: 'expired', email: '' } }, 0);
  await p.clock.runFor(6000);
  assert.deepEqual(await p.evaluate(() => window.seen), ['verified a@b.cz']);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 3);
});

test('a late answer of an earlier sign-in does not end the new one', async () => {
  const p = await page({ clock: true, answers: { auth_poll: { hold: true } } });
  await poller(p);
  await p.evaluate(() => window.poll.start('old'));
  await p.clock.runFor(2000);
  await p.evaluate(() => window.poll.start('new'));
  await p.clock.runFor(2000);
  assert.deepEqual(await shell.held(p, 'auth_poll'), [{ sessionId: 'old' }, { sessionId: 'new' }]);
  await shell.release(p, 'auth_poll', { value: { status: 'expired', email: '' } }, 0);
  await shell.settle(p);
  assert.equal(await p.evaluate(() => window.poll.running), true);
  assert.deepEqual(await p.evaluate(() => window.seen), []);
  await shell.release(p, 'auth_poll', { value: { status: 'verified', email: 'n@b.cz' } }, 0);
  await shell.settle(p);
  assert.deepEqual(await p.evaluate(() => window.seen), ['verified n@b.cz']);
});

test('a verified session without a token ends the attempt at once; other errors do not', async () => {
  const p = await page({ clock: true, answers: { auth_poll: { hold: true } } });
  await poller(p);
  await p.evaluate(() => window.poll.start('s1'));
  await p.clock.runFor(6000);
  await shell.release(p, 'auth_poll', { error: 'connect failed' }, 0);
  await shell.release(p, 'auth_poll', { error: 'chybí token' }, 0);
  await shell.settle(p);
  assert.deepEqual(await p.evaluate(() => window.seen), ['failed chybí token']);
  assert.equal(await p.evaluate(() => window.poll.running), false);
  // The answers still under way belong to the ended attempt.
  await shell.release(p, 'auth_poll', { error: 'chybí token' }, 0);
  await p.clock.runFor(10000);
  await shell.settle(p);
  assert.deepEqual(await p.evaluate(() => window.seen), ['failed chybí token']);
  assert.equal((await shell.calls(p, 'auth_poll')).length, 3);
  // The user may try again: a new attempt polls and completes.
  await p.evaluate(() => window.poll.start('s2'));
  await p.clock.runFor(2000);
  await shell.release(p, 'auth_poll', { value: { status: 'verified', email: 'a@b.cz' } }, 0);
  await shell.settle(p);
  assert.deepEqual(await p.evaluate(() => window.seen), ['failed chybí token', 'verified a@b.cz']);
});
