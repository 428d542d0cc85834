// Every asset the pages name is in dist/ under its exact name, in the right format.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');

const dist = path.resolve(__dirname, '../../dist');
const APPS = ['anthropic', 'antigravity', 'claude-code', 'cursor', 'discord', 'figma', 'github',
  'gmail', 'googlechrome', 'jetbrains', 'linear', 'messenger', 'microsoftoutlook',
  'microsoftteams', 'microsoftword', 'notion', 'slack', 'sublimetext', 'visualstudiocode',
  'whatsapp', 'windsurf', 'xcode'];
const FLAGS = ['br', 'cn', 'cz', 'de', 'dk', 'es', 'fi', 'fr', 'gb', 'gr', 'hu', 'id', 'it', 'jp',
  'kr', 'nl', 'no', 'pl', 'ro', 'ru', 'se', 'sk', 'tr', 'ua', 'vn'];
const UI = ['arrow-right', 'book-open', 'briefcase', 'check', 'clock', 'code', 'cog', 'file-text',
  'flame', 'globe', 'home', 'keyboard', 'link', 'lock', 'mail', 'message-circle', 'mic',
  'search', 'settings', 'sparkles', 'trophy', 'type', 'volume-2', 'wrench', 'x', 'zap'];
const ICONS = [...APPS.map((n) => `icons/apps/${n}.svg`), ...FLAGS.map((n) => `icons/flags/${n}.svg`),
  ...UI.map((n) => `icons/ui/${n}.svg`)];
// Each family is split into a Latin and a Latin Extended file (see docs/assets.md).
const FONTS = ['fonts/bricolage-grotesque.woff2', 'fonts/bricolage-grotesque-latin-ext.woff2',
  'fonts/dm-sans.woff2', 'fonts/dm-sans-latin-ext.woff2'];

const read = (rel) => fs.readFileSync(path.join(dist, rel));

test('every icon is a single SVG document', () => {
  assert.equal(ICONS.length, 73);
  for (const rel of ICONS) {
    const svg = read(rel).toString('utf8');
    assert.match(svg, /^(<!--[^]*?-->\s*)?<svg[\s>]/, rel);
    assert.match(svg, /<\/svg>\s*$/, rel);
    assert.ok(!/<script|\bon[a-z]+=|xlink:href="http|href="http/i.test(svg), `${rel} is not inert`);
  }
});

test('the fonts are WOFF2 files', () => {
  for (const rel of FONTS) assert.equal(read(rel).subarray(0, 4).toString('latin1'), 'wOF2', rel);
});

test('the banner is a 1200 x 669 JPEG', () => {
  const jpg = read('banner.jpg');
  assert.equal(jpg.readUInt16BE(0), 0xffd8);
  // Walk the segments to the start-of-frame marker, which holds the size.
  let at = 2, size = null;
  while (at < jpg.length) {
    const marker = jpg.readUInt16BE(at);
    if (marker >= 0xffc0 && marker <= 0xffcf && ![0xffc4, 0xffc8, 0xffcc].includes(marker)) {
      size = [jpg.readUInt16BE(at + 7), jpg.readUInt16BE(at + 5)];
      break;
    }
    at += 2 + jpg.readUInt16BE(at + 2);
  }
  assert.deepEqual(size, [1200, 669]);
});

test('the translation module is there', () => {
  assert.match(read('i18n.js').toString('utf8'), /PelkaI18n/);
});

test('no page carries an inline script or event handler', () => {
  for (const page of fs.readdirSync(dist).filter((f) => f.endsWith('.html'))) {
    const html = read(page).toString('utf8');
    for (const m of html.matchAll(/<script\b([^>]*)>([^]*?)<\/script>/gi)) {
      assert.match(m[1], /\bsrc=/, `${page}: inline <script>`);
      assert.equal(m[2].trim(), '', `${page}: a script with a src holds code too`);
    }
    assert.ok(!/<[^>]+\son[a-z]+\s*=/i.test(html), `${page}: inline event handler`);
    assert.ok(!/javascript:/i.test(html), `${page}: javascript: address`);
  }
});

test('dist holds no file beyond the pages and these assets', () => {
  const PAGES = ['index.html', 'overlay.html', 'onboarding.html', 'settings.html', 'menu.html'];
  // Each page may have its own style sheet and script beside it.
  const OWN = PAGES.flatMap((p) => [p.replace(/\.html$/, '.css'), p.replace(/\.html$/, '.js')]);
  const SHARED = ['i18n.js', 'hotkey.js', 'signin_poll.js', 'theme.css'];
  // A page's script split into parts where it grew large.
  const SPLIT = ['settings_account.js', 'settings_transcription.js', 'menu_shared.js',
    'menu_home.js', 'menu_lists.js', 'menu_style.js'];
  // The translation module's tables of the languages other than Czech, one file each.
  const TABLES = ['en', 'de', 'es', 'fr', 'it', 'pt', 'pl', 'nl', 'ru', 'uk', 'sk', 'hu', 'ro', 'tr',
    'sv', 'da', 'fi', 'no', 'el', 'ja', 'ko', 'zh', 'id', 'vi'].map((c) => `i18n/${c}.json`);
  const known = new Set([...ICONS, ...FONTS, ...PAGES, ...OWN, ...SHARED, ...SPLIT, ...TABLES,
    'banner.jpg']);
  const walk = (dir) => fs.readdirSync(path.join(dist, dir), { withFileTypes: true }).flatMap(
    (e) => (e.isDirectory() ? walk(path.posix.join(dir, e.name)) : [path.posix.join(dir, e.name)]));
  for (const rel of walk('')) assert.ok(known.has(rel), `unexpected file dist/${rel}`);
});
