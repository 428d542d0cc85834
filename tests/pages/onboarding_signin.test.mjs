// The onboarding's sign-in step in Chromium on the page-API stand-in, with a clock
// the test moves: the two ways to sign in, the poll every 2 s (at most 150 polls),
// and the answers that end it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite, untilLanguage } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { PAGE_VIEWPORT, openOnboarding, view, commands } = require('./onboarding_page.js');

const suite = pageSuite({ viewport: PAGE_VIEWPORT });

const PENDING = { status: 'pending', email: '' };

// The sign-in step, with the stand-in's answers for the sign-in commands.
async function signInStep(answers = {}) {
  const page = await suite.open(openOnboarding, {
    clock: true,
    answers: { auth_request_magic_link: 'sess-1', auth_google_start: 'sess-g', auth_poll: PENDING, ...answers },
  });
  await page.click('#s0-next');
  return page;
}

const polls = async (page) => (await commands(page)).filter((c) => c.cmd === 'auth_poll')
  .map((c) => c.args.sessionId);
const tick = async (page, ms = 2000) => {
  await page.clock.runFor(ms);
  await shell.settle(page, 6);
};
async function sendLink(page, email) {
  await page.fill('#onb-email', email);
  await page.click('#onb-magic');
  await shell.settle(page, 6);
}

test('an empty e-mail asks for one and sends nothing', async () => {
  const page = await signInStep();
  for (const email of ['', '  \t ']) {
    await sendLink(page, email);
    assert.equal((await view(page)).status, 'Zadej e-mail.');
  }
  await tick(page, 10000);
  assert.deepEqual(await commands(page).then((cs) => cs.filter((c) => c.cmd.startsWith('auth_'))), []);
});

test('an e-mail link is requested for the trimmed address and polled every 2 s until verified', async () => {
  const page = await signInStep();
  await sendLink(page, '  ja@example.cz ');
  const req = (await commands(page)).filter((c) => c.cmd === 'auth_request_magic_link');
  assert.deepEqual(req.map((c) => c.args), [{ email: 'ja@example.cz' }]);
  assert.equal((await view(page)).status, 'Odkaz odeslán — zkontroluj e-mail.');

  await tick(page, 1999);
  assert.deepEqual(await polls(page), []);
  await tick(page, 1);
  assert.deepEqual(await polls(page), ['sess-1']);
  await tick(page);
  assert.deepEqual(await polls(page), ['sess-1', 'sess-1']);
  let v = await view(page);
  assert.deepEqual([v.step, v.cont.disabled], ['sLogin', true]);

  await shell.answer(page, 'auth_poll', { status: 'verified', email: 'ja@example.cz' });
  await tick(page);
  v = await view(page);
  assert.equal(v.status, '✓ Přihlášeno: ja@example.cz');
  assert.deepEqual(v.cont, { disabled: false, text: 'Pokračovat' });
  await tick(page, 799);
  assert.equal((await view(page)).step, 'sLogin');
  await tick(page, 1);
  assert.equal((await view(page)).step, 's1');
  await tick(page, 10000);
  assert.equal((await polls(page)).length, 3, 'no poll after the verified one');
});

test('Google sign-in polls its session; a verified answer without an e-mail still signs in', async () => {
  const page = await signInStep({ auth_poll: { status: 'verified' } });
  await page.click('#onb-google');
  await shell.settle(page, 6);
  assert.equal((await commands(page)).filter((c) => c.cmd === 'auth_google_start').length, 1);
  assert.equal((await view(page)).status, 'Čekám na přihlášení…');
  await tick(page);
  assert.deepEqual(await polls(page), ['sess-g']);
  const v = await view(page);
  assert.equal(v.status, '✓ Přihlášeno: ');
  assert.equal(v.cont.disabled, false);
});

test('a refused request shows its error as text and leaves an earlier wait running', async () => {
  const page = await signInStep();
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  assert.deepEqual(await polls(page), ['sess-1']);
  for (const cmd of ['auth_request_magic_link', 'auth_google_start']) {
    await shell.answer(page, cmd, { error: 'HTTP 400: <b>neplatný</b> e-mail' });
    if (cmd === 'auth_google_start') await page.click('#onb-google'); else await sendLink(page, 'x');
    await shell.settle(page, 6);
    const v = await view(page);
    assert.equal(v.status, 'HTTP 400: <b>neplatný</b> e-mail', cmd);
    assert.equal(v.statusHtml, 'HTTP 400: &lt;b&gt;neplatný&lt;/b&gt; e-mail');
  }
  await tick(page);
  assert.deepEqual(await polls(page), ['sess-1', 'sess-1']);
});

test('a signed-in e-mail is shown as text', async () => {
  const page = await signInStep({ auth_poll: { status: 'verified', email: '<img src=x>@example.cz' } });
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  assert.equal((await view(page)).statusHtml, '✓ Přihlášeno: &lt;img src=x&gt;@example.cz');
});

test('an expired session ends the wait with an empty status; failed polls do not', async () => {
  const page = await signInStep({ auth_poll: { queue: [{ error: 'spojení selhalo' }, PENDING, { status: 'expired' }] } });
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  await tick(page);
  assert.equal((await view(page)).status, 'Odkaz odeslán — zkontroluj e-mail.');
  await tick(page);
  const v = await view(page);
  assert.deepEqual([v.status, v.cont.disabled], ['', true]);
  await tick(page, 20000);
  assert.equal((await polls(page)).length, 3);
});

test('a verified session without a token ends the wait at once with its error; the user can ask again', async () => {
  const page = await signInStep({ auth_poll: { queue: [{ error: 'spojení selhalo' }, { error: 'chybí token' }, PENDING] } });
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  assert.equal((await view(page)).status, 'Odkaz odeslán — zkontroluj e-mail.');
  await tick(page);
  let v = await view(page);
  assert.deepEqual([v.status, v.cont.disabled], ['chybí token', true]);
  await tick(page, 20000);
  assert.equal((await polls(page)).length, 2, 'no poll after the attempt ended');

  await shell.answer(page, 'auth_poll', { status: 'verified', email: 'ja@example.cz' });
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  v = await view(page);
  assert.deepEqual([v.status, v.cont.disabled], ['✓ Přihlášeno: ja@example.cz', false]);
});

test('a session is polled at most 150 times; the 151st tick ends the wait silently', async () => {
  const page = await signInStep();
  await sendLink(page, 'ja@example.cz');
  await tick(page, 2000 * 150);
  assert.equal((await polls(page)).length, 150);
  assert.equal((await view(page)).status, 'Odkaz odeslán — zkontroluj e-mail.');
  await tick(page, 2000);
  const v = await view(page);
  assert.deepEqual([v.status, v.cont.disabled], ['', true]);
  await tick(page, 20000);
  assert.equal((await polls(page)).length, 150);
});

test('a new request restarts the wait; late answers of the old session change nothing', async () => {
  const page = await signInStep({ auth_poll: { hold: true }, auth_request_magic_link: { queue: ['sess-1', 'sess-2'] } });
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  await tick(page);
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  assert.deepEqual(await polls(page), ['sess-1', 'sess-1', 'sess-2']);
  // The old session's answers arrive late: one expired, one verified.
  await shell.release(page, 'auth_poll', { value: { status: 'expired' } }, 0);
  await shell.release(page, 'auth_poll', { value: { status: 'verified', email: 'stary@example.cz' } }, 0);
  await shell.settle(page, 6);
  let v = await view(page);
  assert.deepEqual([v.status, v.cont.disabled], ['Odkaz odeslán — zkontroluj e-mail.', true]);
  await tick(page);
  assert.deepEqual(await polls(page), ['sess-1', 'sess-1', 'sess-2', 'sess-2']);
  await shell.release(page, 'auth_poll', { value: { status: 'verified', email: 'ja@example.cz' } }, 1);
  await shell.settle(page, 6);
  v = await view(page);
  assert.deepEqual([v.status, v.cont.disabled], ['✓ Přihlášeno: ja@example.cz', false]);
});

test('a sign-in verified while the user is back on the language step still leads to the setup', async () => {
  const page = await signInStep();
  await sendLink(page, 'ja@example.cz');
  await page.click('#sLogin-back');
  await shell.answer(page, 'auth_poll', { status: 'verified', email: 'ja@example.cz' });
  await tick(page);
  assert.equal((await view(page)).step, 's0');
  await tick(page, 800);
  assert.equal((await view(page)).step, 's1');
});

test('after a verified sign-in, Continue keeps its label across language switches', async () => {
  const page = await signInStep({ auth_poll: { status: 'verified', email: 'ja@example.cz' } });
  await sendLink(page, 'ja@example.cz');
  await tick(page);
  await page.click('#sLogin-back');  // the automatic step is still to come
  await page.click('#s0-next');
  const cases = [['en', 'Continue', 'en'], ['de', 'Weiter', 'de'], ['', 'Pokračovat', 'cs'], ['xx', 'Pokračovat', 'cs']];
  for (const [payload, text, lang] of cases) {
    await shell.emit(page, 'pelka://ui-language', payload);
    await untilLanguage(page, lang);
    const v = await view(page);
    assert.deepEqual([v.cont.text, v.lang], [text, lang], payload);
  }
  // Continue leads to the setup step at once.
  await page.click('#onb-continue');
  assert.equal((await view(page)).step, 's1');
});
