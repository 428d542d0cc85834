// What every page test file shares: the browser harness started before the file's
// tests and stopped after them, every page a test opens checked for console errors
// and closed after that test, and the waits and readers the page helpers use alike.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { harness } = require('./browser_harness.js');
const { open, shell } = require('./fake_shell.js');

// How long `until` looks before it gives up; generous, as the machine may be busy.
const WAIT_MS = 10000;

// Registers the file's hooks; `options` go to the harness (viewport, extra files).
// `open(opener, ...args)` calls `opener(context, base, ...args)` — a page helper's
// opening function — and keeps the page it answers; `openUrl(rel, options)` opens
// `rel` under dist/ (or an extra file) with the page-API stand-in.
function pageSuite(options = {}) {
  const browser = harness(options);
  const opened = [];
  let context, base;

  test.before(async () => { ({ base, context } = await browser.start()); });
  // No page may log an error or throw, whatever the test did with it.
  test.afterEach(async () => {
    for (const page of opened.splice(0)) {
      assert.deepEqual(page.errors(), []);
      await page.close();
    }
  });
  test.after(() => browser.stop());

  async function keep(opener, args) {
    const page = await opener(context, base, ...args);
    opened.push(page);
    return page;
  }
  return {
    open: (opener, ...args) => keep(opener, args),
    openUrl: (rel, pageOptions) => keep((c, b) => open(c, b + rel, pageOptions), []),
  };
}

// Waits for `fn` (run in the page with `arg`) to hold, letting the page's promise
// reactions run before each look; works with Playwright's clock installed, as it
// needs no page timers. `turns`: message-channel turns let run before each look.
async function until(page, fn, arg, { turns = 3 } = {}) {
  const end = Date.now() + WAIT_MS;
  do {
    await shell.settle(page, turns);
    if (await page.evaluate(fn, arg)) return;
  } while (Date.now() < end);
  throw new Error(`never came true: ${fn}`);
}

// Waits until the page has called the command `cmd`.
const untilCalled = (page, cmd, options) =>
  until(page, (c) => window.__fakeShell.state.calls.some((x) => x.cmd === c), cmd, options);

// Waits until the page shows the language `code`: a language the page does not hold yet
// switches once its texts have been fetched.
const untilLanguage = (page, code) =>
  until(page, (c) => document.documentElement.getAttribute('lang') === c, code);

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const cssVar = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

module.exports = { pageSuite, until, untilCalled, untilLanguage, text, cssVar };
