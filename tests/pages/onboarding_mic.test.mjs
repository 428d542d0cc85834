// The onboarding's microphone in Chromium on the page-API stand-in and its fake
// microphone: opened when the setup step is entered, shown by the visualiser, and
// closed whenever the window is hidden (reopened when it is shown on that step).
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { pageSuite, until, untilCalled, untilLanguage } = require('./page_suite.js');
const { shell } = require('./fake_shell.js');
const { PAGE_VIEWPORT, openOnboarding, view } = require('./onboarding_page.js');

const suite = pageSuite({ viewport: PAGE_VIEWPORT });

// The setup step, reached through a verified sign-in; real time, so that the
// visualiser's animation frames run.
async function setupStep(mic = {}) {
  const page = await suite.open(openOnboarding, {
    mic,
    answers: { auth_google_start: 'sess', auth_poll: { status: 'verified', email: 'ja@example.cz' } },
  });
  await page.click('#s0-next');
  await page.click('#onb-google');
  // The page moves on by itself 800 ms after the sign-in.
  await until(page, () => document.getElementById('s1').classList.contains('active'));
  return page;
}

const READY = 'rgb(74, 222, 128)';
const REFUSED = 'rgb(255, 107, 114)';

// The visualiser as drawn: the disc's scale and the rings' opacities.
const visual = (page) => page.evaluate(() => {
  const scale = (el) => Number((/scale\(([\d.]+)\)/.exec(el.style.transform) || [0, NaN])[1]);
  return { disc: scale(document.getElementById('mic-circle')),
           rings: ['ring1', 'ring2'].map((id) => Number(document.getElementById(id).style.opacity)) };
});

test('the setup step opens the default input once and the visualiser follows its level', async () => {
  const page = await setupStep({ level: 0 });
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  let mic = await shell.mic(page);
  assert.deepEqual(mic.requests, [{ audio: { echoCancellation: true, noiseSuppression: true } }]);
  assert.deepEqual((await view(page)).mic, { text: 'Slyším tě.', colour: READY });

  // Loud: the disc grows toward 1 + 0.18 x min(1, 3.2 x RMS) and the rings show.
  await shell.setMic(page, { level: 0.25 });
  await until(page, () => /scale\(1\.1[4-5]\d\)/.test(document.getElementById('mic-circle').style.transform));
  let v = await visual(page);
  assert.ok(v.disc <= 1.144 + 0.002, JSON.stringify(v));
  assert.ok(v.rings.some((o) => o > 0.1), JSON.stringify(v));
  // Silent again: back to rest.
  await shell.setMic(page, { level: 0 });
  await until(page, () => Number(/[\d.]+/.exec(document.getElementById('mic-circle').style.transform)[0]) < 1.01);

  // Leaving and coming back keeps the microphone; nothing is asked again.
  await page.click('#s1-back');
  await page.click('#s0-next');
  await page.click('#onb-continue');
  mic = await shell.mic(page);
  assert.deepEqual([mic.requests.length, mic.live, mic.openContexts], [1, 1, 1]);
});

test('a refused microphone shows the error, keeps the visualiser at rest, and finishing works', async () => {
  const page = await setupStep({ grant: false, level: 0.5 });
  await until(page, () => document.getElementById('mic-status').style.color !== '');
  assert.deepEqual((await view(page)).mic, { text: 'Mikrofon nepovolen. Zkontroluj nastavení zvuku nebo soukromí v systému.', colour: REFUSED });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(await visual(page), { disc: 1, rings: [0, 0] });
  await shell.emit(page, 'pelka://ui-language', 'en');
  await untilLanguage(page, 'en');
  assert.equal((await view(page)).mic.text, "Microphone not allowed. Check your system's sound or privacy settings.");
  await page.click('#finish');
  await untilCalled(page, 'close_onboarding');
});

test('the microphone status follows a language switch', async () => {
  const page = await setupStep();
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  await shell.emit(page, 'pelka://ui-language', 'en');
  await untilLanguage(page, 'en');
  assert.deepEqual((await view(page)).mic, { text: 'I can hear you.', colour: READY });
});

test('hiding the window closes the microphone; showing it on the setup step opens it again', async () => {
  const page = await setupStep({ level: 0.3 });
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  await shell.setVisible(page, false);
  let mic = await shell.mic(page);
  assert.deepEqual([mic.live, mic.openContexts], [0, 0]);

  await shell.setVisible(page, true);
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  mic = await shell.mic(page);
  assert.deepEqual([mic.requests.length, mic.openContexts], [2, 1]);
  assert.deepEqual((await view(page)).mic, { text: 'Slyším tě.', colour: READY });
  await until(page, () => document.getElementById('mic-circle').style.transform !== 'scale(1.000)');

  // Shown on another step: it stays closed until the setup step is entered again.
  await page.click('#s1-back');
  await shell.setVisible(page, false);
  await shell.setVisible(page, true);
  await shell.settle(page, 6);
  mic = await shell.mic(page);
  assert.deepEqual([mic.requests.length, mic.live, mic.openContexts], [2, 0, 0]);
  await page.click('#s0-next');
  await page.click('#onb-continue');
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  assert.equal((await shell.mic(page)).requests.length, 3);
});

test('a microphone that arrives after the window was hidden is stopped at once', async () => {
  const page = await suite.open(openOnboarding, {
    answers: { auth_google_start: 'sess', auth_poll: { status: 'verified', email: 'ja@example.cz' } },
  });
  // The permission answer is still to come when the window hides.
  await page.evaluate(() => {
    const md = navigator.mediaDevices;
    const real = md.getUserMedia;
    window.grantMic = null;
    md.getUserMedia = (c) => new Promise((resolve) => { window.grantMic = () => resolve(real(c)); });
  });
  await page.click('#s0-next');
  await page.click('#onb-google');
  await until(page, () => window.grantMic !== null);
  await shell.setVisible(page, false);
  await page.evaluate(() => window.grantMic());
  await shell.settle(page, 6);
  const mic = await shell.mic(page);
  assert.deepEqual([mic.opened, mic.live, mic.contexts], [1, 0, 0]);
  assert.equal((await view(page)).mic.colour, '', 'not shown as ready');
});

test('after finishing, showing the window again opens nothing', async () => {
  const page = await setupStep();
  await until(page, () => window.__fakeShell.liveStreams() === 1);
  await page.click('#finish');
  await untilCalled(page, 'close_onboarding');
  await shell.setVisible(page, false);
  await shell.setVisible(page, true);
  await shell.settle(page, 6);
  const mic = await shell.mic(page);
  assert.deepEqual([mic.requests.length, mic.live, mic.openContexts], [1, 0, 0]);
});
