// No text of the program sends a Linux user to Windows: every text of the catalogue,
// of the pages (their markup and the strings of their scripts), of the desktop entry
// and of the program's own C++ strings is read, and "Windows", or "Win" standing as a
// key name, fails the test. The key names the hotkey parser accepts ("win" among
// them, so a stored hotkey keeps working) and the user agent the servers receive
// are the only texts that may name Windows.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '../..');

// Texts that may name Windows, and why.
const ALLOWED = new Map([
  // Sent to the servers as the HTTP user agent, never shown to a user; the servers
  // know the platform from the x-pelka-device-platform header ("linux").
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Pelka/0.1', 'the user agent'],
]);
// A key name of the hotkey parser, on its own (its vocabulary, in any letter case).
const KEY_NAME = /^(win|cmd|meta|super)$/i;

function offending(text) {
  if (ALLOWED.has(text) || KEY_NAME.test(text.trim())) return false;
  return /Windows/.test(text) || /\bWin\b/.test(text);
}

// ---- string literals of C++ sources (adjacent literals joined, comments skipped) ----
function cppStrings(src) {
  const out = [];
  let i = 0;
  let joining = false;  // the last token was a string literal: the next one continues it
  const push = (s) => {
    if (joining) out[out.length - 1] += s; else out.push(s);
    joining = true;
  };
  while (i < src.length) {
    const c = src[i];
    if (/\s/.test(c)) { i++; continue; }
    if (src.startsWith('//', i)) { i = src.indexOf('\n', i); if (i < 0) break; continue; }
    if (src.startsWith('/*', i)) { i = src.indexOf('*/', i + 2); if (i < 0) break; i += 2; continue; }
    if (/[A-Za-z_]/.test(c)) {
      const m = /^[A-Za-z_0-9]+/.exec(src.slice(i, i + 64))[0];
      i += m.length;
      if (src[i] === '"' && /^(u8|u|U|L)?R$/.test(m)) {
        const open = src.indexOf('(', i);
        const delim = src.slice(i + 1, open);
        const close = src.indexOf(')' + delim + '"', open);
        push(src.slice(open + 1, close));
        i = close + delim.length + 2;
        continue;
      }
      if (src[i] === '"' && /^(u8|u|U|L)$/.test(m)) continue;  // a prefixed literal
      joining = false;
      continue;
    }
    if (/[0-9]/.test(c)) {  // digit separators (1'000) are part of the number
      i += /^[0-9A-Za-z_.']+/.exec(src.slice(i, i + 64))[0].length;
      joining = false;
      continue;
    }
    if (c === '"' || c === "'") {
      let j = i + 1, s = '';
      while (j < src.length && src[j] !== c) {
        if (src[j] === '\\') { s += src[j + 1] === 'n' ? '\n' : src[j + 1]; j += 2; } else s += src[j++];
      }
      i = j + 1;
      if (c === '"') push(s); else joining = false;
      continue;
    }
    joining = false;
    i++;
  }
  return out;
}

// ---- string literals of page scripts (comments and regular expressions skipped) ----
function jsStrings(src) {
  const out = [];
  let i = 0;
  let prev = '';  // the last significant character, to tell a division from a regex
  let prevWord = '';
  while (i < src.length) {
    const c = src[i];
    if (/\s/.test(c)) { i++; continue; }
    if (src.startsWith('//', i)) { i = src.indexOf('\n', i); if (i < 0) break; continue; }
    if (src.startsWith('/*', i)) { i = src.indexOf('*/', i + 2); if (i < 0) break; i += 2; continue; }
    if (c === '"' || c === "'" || c === '`') {
      let j = i + 1, s = '';
      while (j < src.length && src[j] !== c) {
        if (src[j] === '\\') { s += src[j + 1]; j += 2; } else s += src[j++];
      }
      out.push(s);
      i = j + 1;
      prev = c;
      continue;
    }
    if (c === '/' && (prev === '' || /[(,=:[!&|?{};+\-*%<>~^]/.test(prev) ||
                      /^(return|typeof|case|in|of|new|delete|void|throw)$/.test(prevWord))) {
      let j = i + 1, inClass = false;
      while (j < src.length && (inClass || src[j] !== '/')) {
        if (src[j] === '\\') j++;
        else if (src[j] === '[') inClass = true;
        else if (src[j] === ']') inClass = false;
        j++;
      }
      i = j + 1;
      while (/[a-z]/.test(src[i])) i++;
      prev = '/';
      prevWord = '';
      continue;
    }
    if (/[A-Za-z_$0-9]/.test(c)) {
      const m = /^[A-Za-z_$0-9]+/.exec(src.slice(i, i + 64))[0];
      i += m.length;
      prev = 'a';
      prevWord = m;
      continue;
    }
    prev = c;
    prevWord = '';
    i++;
  }
  return out;
}

const markupTexts = (src) => [src.replace(/<!--[^]*?-->/g, '')];

function filesUnder(dir, re) {
  return fs.readdirSync(path.join(root, dir), { withFileTypes: true }).flatMap((e) => {
    const rel = path.posix.join(dir, e.name);
    if (e.isDirectory()) return filesUnder(rel, re);
    return re.test(e.name) ? [rel] : [];
  });
}

function catalogueTexts() {
  const out = [];
  for (const file of filesUnder('tools/i18n/catalogue', /\.json$/)) {
    const cat = JSON.parse(fs.readFileSync(path.join(root, file), 'utf8'));
    for (const [group, names] of Object.entries(cat)) {
      for (const [name, text] of Object.entries(names)) out.push([`${file} ${group}.${name}`, text]);
    }
  }
  return out;
}

function sourceTexts(files, extract) {
  return files.flatMap((file) => extract(fs.readFileSync(path.join(root, file), 'utf8'))
    .map((text) => [file, text]));
}

test('the extractors find texts and leave comments and expressions out', () => {
  assert.deepEqual(cppStrings([
    '// Windows in a comment', '/* Windows */ auto a = "one" /* x */ "two";',
    "int n = 1'000; char q = '\"'; auto r = R\"x(raw \"Windows\")x\"; auto u = u8\"ü\";",
    'f("a\\"b", L"wide");',
  ].join('\n')), ['onetwo', 'raw "Windows"', 'ü', 'a"b', 'wide']);
  assert.deepEqual(jsStrings([
    "// 'Windows'", "var re = /^(Control|Meta)'?$/; var x = a / b / c;",
    'var s = "dvojí" + \'jednoduché\' + `šablona`; /* "no" */ return /x"y/.test(s);',
  ].join('\n')), ['dvojí', 'jednoduché', 'šablona']);
  for (const [text, bad] of [['Ctrl+Win', true], ['Win + Space', true], ['s Windows', true],
                             ['Windsurf', false], ['Win64', false], ['win', false], ['Super', false]]) {
    assert.equal(offending(text), bad, text);
  }
});

test('no text of the catalogue, the pages or the program names Windows', () => {
  const texts = [
    ...catalogueTexts(),
    ...sourceTexts(filesUnder('dist', /\.html$/), markupTexts),
    ...sourceTexts(filesUnder('dist', /\.js$/), jsStrings),
    ...sourceTexts(filesUnder('packaging', /\.(in|xml)$/), markupTexts),
    ...sourceTexts(filesUnder('src', /\.(cpp|h)$/), cppStrings),
  ];
  // The scan reaches every part: a few texts each part is known to hold.
  const seen = (needle) => texts.some(([, t]) => t.includes(needle));
  for (const needle of ['Spouštět Pelku automaticky', 'Nezachytili jsme žádný zvuk',
                        'Nic jsem nezachytil', 'ŽÁDNÉ vzorky nedorazily', 'appka pro Linux']) {
    assert.ok(seen(needle), `the scan misses "${needle}"`);
  }
  const found = texts.filter(([, t]) => offending(t)).map(([where, t]) => `${where}: ${t}`);
  assert.deepEqual(found, []);
});
