// What the settings page tests share: a whole Config record as get_config answers
// it, opening the page on the page-API stand-in, and reading its controls back.
'use strict';
const { open, shell } = require('./fake_shell.js');
const { until, text } = require('./page_suite.js');

// Every field of Config in stored order, with the program's defaults (get_config
// always answers the token empty).
function config(over = {}) {
  return {
    hotkey: 'F8', language: 'cs', cleanup: true, soniox_key: '', anthropic_key: '',
    provider: 'groq', groq_key: '', autostart: true, asr: 'groq', tone: 'informal',
    paragraphs: false, accent: '#D81E2B', auto_learn: true, onboarded: false,
    privacy: 'balanced',
    style: {
      email: { tone: 'formal', length: 'natural' }, work: { tone: 'casual', length: 'natural' },
      casual: { tone: 'extra_casual', length: 'natural' }, dev: { tone: 'casual', length: 'natural' },
      other: { tone: 'casual', length: 'natural' },
    },
    interaction_sounds: true, auto_duck: false, mute_notifications: false, command_mode: false,
    ui_language: 'cs', backend_url: 'https://api.pelka.app', auth_token: '', auth_email: '',
    last_server_stats: null, stats_seeded: false, input_device: '', hotkey_mode: 'hold',
    overlay_scale: 1.0, overlay_opacity: 1.0, device_id: '0123456789abcdef0123456789abcdef',
    ...over,
  };
}

// Answers a test does not care about; `answers` adds to or replaces them.
function baseAnswers(cfg) {
  return {
    get_config: cfg,
    list_input_devices: ['Mic A', 'Mic B'],
    auth_status: { email: '', logged_in: false },
    local_status: { available: true, dir: '/x', engine: '', exe: false, model: false, model_size_mb: 0,
                    ready: false },
    save_config: null,
    set_overlay_style: null,
    close_settings: null,
    open_legal: null,
  };
}

// Opens settings.html; unless `wait` is false, waits until the first load has been
// applied (Save becomes enabled).
async function openSettings(context, base, { cfg = config(), answers = {}, wait = true, ...rest } = {}) {
  const page = await open(context, base + 'settings.html',
    { answers: { ...baseAnswers(cfg), ...answers }, reducedMotion: true, ...rest });
  // An installed clock still runs on its own; from here only the test moves it.
  if (rest.clock) await pauseClock(page);
  if (wait) await loaded(page);
  return page;
}

// Stops the installed clock a moment ahead of the page's time (on a busy machine that
// moment may pass before the call arrives: then it is tried again).
async function pauseClock(page) {
  for (let ahead = 200; ; ahead *= 2) {
    try {
      await page.clock.pauseAt(await page.evaluate((a) => Date.now() + a, ahead));
      return;
    } catch (e) {
      if (!/past/.test(String(e)) || ahead > 60000) throw e;
    }
  }
}

// Until the page's load has been applied. Works with the clock installed too.
async function loaded(page) {
  await until(page, () => !document.getElementById('save').disabled);
}

// What the controls show: lists, switches, the hotkey, the marks and the sliders.
function controls(page) {
  return page.evaluate(() => {
    const v = (id) => document.getElementById(id).value;
    const c = (id) => document.getElementById(id).checked;
    const active = (sel, attr) => Array.from(document.querySelectorAll(sel))
      .filter((e) => e.classList.contains('active')).map((e) => e.getAttribute(attr));
    return {
      ui_language: v('ui_language'), hotkey: document.getElementById('hotkey').textContent,
      hotkey_mode: v('hotkey_mode'), language: v('language'), tone: v('tone'),
      paragraphs: c('paragraphs'), cleanup: c('cleanup'), autostart: c('autostart'),
      autolearn: c('autolearn'), command_mode: c('command_mode'), input_device: v('input_device'),
      soniox_mode: c('soniox_mode'), offline_mode: c('offline_mode'),
      privacy: active('[data-priv]', 'data-priv'), interaction_sounds: c('interaction_sounds'),
      auto_duck: c('auto_duck'), mute_notifications: c('mute_notifications'),
      swatch: active('.swatch', 'data-color'), accent: v('accent'),
      dock_scale: v('dock_scale'), dock_scale_val: document.getElementById('dock_scale_val').textContent,
      dock_opacity: v('dock_opacity'),
      dock_opacity_val: document.getElementById('dock_opacity_val').textContent,
    };
  });
}

// The record of the last save_config call.
async function savedRecord(page) {
  const calls = await shell.calls(page, 'save_config');
  if (!calls.length) throw new Error('nothing was saved');
  return calls.at(-1).args.cfg;
}

// Clicks Save and waits for its save_config call.
async function save(page) {
  const before = (await shell.calls(page, 'save_config')).length;
  await page.click('#save');
  await until(page, (n) => window.__fakeShell.state.calls.filter((c) => c.cmd === 'save_config').length > n, before);
  return savedRecord(page);
}

// Hides and shows the window, as the tray or a second start does.
async function reshow(page) {
  await shell.setVisible(page, false);
  await shell.setVisible(page, true);
  await shell.settle(page, 6);
}

module.exports = { config, openSettings, loaded, controls, savedRecord, save, reshow, text };
