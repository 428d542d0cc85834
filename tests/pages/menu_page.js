// What the main-window page tests share: the answers of a signed-in user with an
// ordinary setup, opening menu.html on the page-API stand-in with Playwright's clock,
// and small readers of what the page shows.
'use strict';
const { open, shell } = require('./fake_shell.js');
const { untilCalled, untilLanguage, text, cssVar } = require('./page_suite.js');

// The page's clock stands still at this moment (a Wednesday, noon UTC) until a test
// moves it.
const NOW = Date.parse('2025-03-12T12:00:00Z');

const STYLE = {
  email: { tone: 'formal', length: 'natural' },
  work: { tone: 'casual', length: 'natural' },
  casual: { tone: 'extra_casual', length: 'natural' },
  dev: { tone: 'casual', length: 'natural' },
  other: { tone: 'casual', length: 'natural' },
};

function config(extra = {}) {
  return {
    hotkey: 'F8', language: 'cs', cleanup: true, soniox_key: '', anthropic_key: '',
    accent: '#D81E2B', ui_language: 'cs', style: JSON.parse(JSON.stringify(STYLE)),
    overlay_scale: 1, overlay_opacity: 1, auth_token: '', auth_email: 'ja@example.cz', ...extra,
  };
}

function answers(extra = {}) {
  return {
    get_config: config(),
    auth_status: { email: 'ja@example.cz', logged_in: true },
    get_stats: { avg_wpm: 100, day_streak: 2, dictations: 3, dictations_month: 3, last: '',
                 terms: 0, words: 1000, words_month: 1000 },
    fetch_server_stats: null,
    active_window_info: { app: '', context: 'other' },
    get_history: [],
    failed_count: 0,
    get_dictionary: [],
    get_snippets: [],
    save_dictionary: null,
    save_snippets: null,
    save_config: null,
    delete_history: true,
    clear_history: null,
    open_settings: null,
    ...extra,
  };
}

// Opens the page with the clock installed and lets its start-up run. Options as
// fake_shell's open; `answers` is merged over the defaults above. The installed
// clock runs until it is paused at NOW, so it starts a minute early: a busy machine
// may take more than a moment between the two, and no page script runs before NOW.
async function openMenu(context, base, options = {}) {
  const page = await open(context, base + 'menu.html',
    { clock: { time: NOW - 60000 }, pauseAt: NOW, reducedMotion: true, ...options,
      answers: answers(options.answers) });
  // The start-up's chain of answers runs on promise reactions alone: let them run
  // (the page's clock stands still, so waiting on its timers would not end). A
  // hidden page loads no section, so it is the sign-in card's question there.
  if (options.visible === false) {
    await untilCalled(page, 'auth_status', { turns: 10 });
    await shell.settle(page, 10);
  } else {
    await untilCalled(page, 'get_history', { turns: 10 });
  }
  return page;
}

const shown = (page, sel) => page.$eval(sel, (e) => !e.closest('[hidden]') && getComputedStyle(e).display !== 'none');
const count = async (page, cmd) => (await shell.calls(page, cmd)).length;

// Moves the page's clock and lets the promise reactions it started run.
async function advance(page, ms) {
  await page.clock.runFor(ms);
  await shell.settle(page, 10);
}

async function nav(page, sec) {
  await page.click(`.navitem[data-sec="${sec}"]`);
  await shell.settle(page, 10);
}

// Sends "pelka://ui-language" as the native side does, waits until the page shows the
// language (an empty code is Czech) and lets what the page rebuilds after it run.
async function switchLanguage(page, code) {
  await shell.emit(page, 'pelka://ui-language', code);
  await untilLanguage(page, code || 'cs');
  await shell.settle(page, 10);
}

// The toast's text while it is shown, '' when it is not.
const toastText = (page) => page.$eval('#toast', (e) => (e.classList.contains('show') ? e.textContent : ''));

module.exports = { NOW, STYLE, config, answers, openMenu, text, shown, count, cssVar, advance, nav,
                   switchLanguage, toastText };
