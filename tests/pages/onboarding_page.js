// What the onboarding page tests share: opening the page on the page-API stand-in
// with a stored configuration, and reading what the page shows.
'use strict';
const { open, shell } = require('./fake_shell.js');
const { until } = require('./page_suite.js');

const PAGE_VIEWPORT = { width: 640, height: 760 };

// The settings as get_config answers them on a fresh installation (the fields the
// page reads or writes, and a few it must carry through untouched).
const CONFIG = Object.freeze({
  hotkey: 'F8', language: 'cs', cleanup: true, soniox_key: '', anthropic_key: '',
  accent: '#D81E2B', onboarded: false, ui_language: 'cs', auth_token: '', auth_email: '',
  hotkey_mode: 'hold', overlay_scale: 1.0, device_id: 'abc123',
});

// Opens onboarding.html. `config`: the get_config answer (null: get_config fails);
// `answers` adds or replaces command scripts; the rest goes to the stand-in. With
// `clock`, time stands still once the page is ready and moves only by `clock.runFor`.
async function openOnboarding(context, base, { config = CONFIG, answers = {}, ...options } = {}) {
  const page = await open(context, base + 'onboarding.html', {
    reducedMotion: true,
    language: 'cs-CZ',
    ...options,
    answers: {
      get_config: config === null ? { error: 'nelze číst nastavení' } : config,
      save_config: null,
      close_onboarding: null,
      ...answers,
    },
  });
  // Ready once the offered language is marked (after get_config and the module's start).
  await until(page, () => document.querySelector('.lang.chosen') !== null);
  // Ahead far enough to stay in the future on a busy machine; nothing is due before it.
  if (options.clock) await page.clock.pauseAt(await page.evaluate(() => Date.now() + 60000));
  return page;
}

// What the page shows, in one record.
function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const active = document.querySelector('.step.active');
    const dot = document.querySelector('#dots .dot.active');
    const chosen = document.querySelector('.lang.chosen');
    return {
      step: active && active.id,
      dot: dot && dot.getAttribute('data-step'),
      lang: document.documentElement.lang,
      chosen: chosen && chosen.getAttribute('data-lang'),
      hotkey: $('hotkey').textContent,
      capturing: $('hotkey').classList.contains('capturing'),
      status: $('onb-acc-status').textContent,
      statusHtml: $('onb-acc-status').innerHTML,
      cont: { disabled: $('onb-continue').disabled, text: $('onb-continue').textContent },
      mic: { text: $('mic-status').textContent, colour: $('mic-status').style.color },
      finishError: $('finish-error').hidden ? null : $('finish-error').textContent,
    };
  });
}

// Commands the page called, in order, without the event listeners.
async function commands(page) {
  return (await shell.calls(page)).filter((c) => !c.cmd.startsWith('plugin:'));
}

module.exports = { CONFIG, PAGE_VIEWPORT, openOnboarding, view, commands };
