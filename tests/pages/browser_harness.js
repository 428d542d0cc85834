// What the page tests share: dist/ served on 127.0.0.1 (an ephemeral port) and
// Debian's Chromium driven by playwright-core in a fresh profile, never a
// downloaded browser. `start()` answers { base, context }; `stop()` tears down.
// Every answer carries the program's content security policy, so a page that
// breaks it (an inline script, a foreign load) fails here as in the program.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '../..');
const dist = path.join(root, 'dist');
const CHROMIUM = process.env.PELKA_CHROMIUM || '/usr/bin/chromium';
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
                '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.woff2': 'font/woff2',
                '.jpg': 'image/jpeg', '.json': 'application/json' };

// The policy as the program sends it, read from its source.
function contentSecurityPolicy() {
  const header = fs.readFileSync(path.join(root, 'src/platform/linux/page_policy.h'), 'utf8');
  const m = /kContentSecurityPolicy\s*=\s*((?:"[^"]*"\s*)+);/.exec(header);
  if (!m) throw new Error('no content security policy in page_policy.h');
  return [...m[1].matchAll(/"([^"]*)"/g)].map((x) => x[1]).join('');
}
const CSP = contentSecurityPolicy();

// `extra` maps a request path (without the leading "/") to a file outside dist/. Every
// answer carries the program's own content security policy.
function serve(extra = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const rel = path.posix.normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, '');
    // Chromium asks every origin for its icon; the shell's pages have none.
    if (rel === 'favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = extra[rel] || path.join(dist, rel);
    if (!(extra[rel] || file.startsWith(dist + path.sep)) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
                         'content-security-policy': CSP });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function harness({ extra = {}, viewport } = {}) {
  let server, context, profile;
  return {
    async start() {
      server = await serve(extra);
      profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pelka-chromium-'));
      context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM,
        headless: true,
        ...(viewport ? { viewport } : {}),
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      });
      return { base: `http://127.0.0.1:${server.address().port}/`, context };
    },
    async stop() {
      if (context) await context.close();
      if (server) server.close();
      if (profile) fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { harness, root, dist, CSP };
