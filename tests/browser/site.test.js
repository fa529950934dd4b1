'use strict';
// A puzzle published to the community site (lighttpd started here on a free
// port) plays from the site's address in Chromium.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

function program(name) {
  const file = process.env[name];
  if (!file || !fs.existsSync(file)) throw new Error(`${name} must name the built program (got ${file})`);
  return file;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child) {
  for (let k = 0; k < 200; k++) {
    if (child.exitCode !== null) throw new Error(`the site stopped (exit ${child.exitCode})`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the site does not answer');
}

let site, browser, work, address, root;
const across = 4, down = 3;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pictavia-site-'));
  const port = await freePort();
  root = `http://127.0.0.1:${port}`;
  site = spawn(program('SITE_SERVE'), ['--receiver', program('KV_UPLOAD'), '--port', String(port),
    '--data', path.join(work, 'data')], { stdio: 'ignore' });
  await waitForPort(port, site);
  const out = path.join(work, 'out');
  fs.mkdirSync(out);
  address = execFileSync(program('SITE_PUBLISH'), [`${root}/cgi-bin/kv-upload.pl`, out, `${across}x${down}`],
    { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } }).toString().trim();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (site && site.exitCode === null) {
    const stopped = new Promise((r) => site.once('exit', r));
    site.kill('SIGTERM');
    await stopped;
  }
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function openPuzzle() {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const response = await page.goto(address);
  await page.waitForFunction((n) => document.querySelectorAll('.piece').length === n, across * down);
  return { page, response, errors };
}

test('the published address is the site\'s and serves the page with its images', async () => {
  assert.ok(address.startsWith(`${root}/p/`), address);
  const { page, response, errors } = await openPuzzle();
  assert.strictEqual(response.status(), 200);
  assert.strictEqual(response.headers()['x-content-type-options'], 'nosniff');
  const broken = await page.evaluate(async () => {
    const images = [...document.images];
    await Promise.all(images.map((img) => (img.complete ? null : new Promise((r) => { img.onload = img.onerror = r; }))));
    return images.filter((img) => img.naturalWidth === 0).map((img) => img.src);
  });
  assert.deepStrictEqual(broken, []);
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('the published puzzle can be solved', async () => {
  const { page, errors } = await openPuzzle();
  const pieces = await page.evaluate(() => document.querySelectorAll('.piece').length);
  // Always the topmost loose piece, so that no other piece lies over the one grabbed.
  for (let moves = 0; moves < pieces * 2; moves++) {
    const move = await page.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const table = document.getElementById('table');
      const board = document.getElementById('board').getBoundingClientRect();
      const cols = Number(table.dataset.across), rows = Number(table.dataset.down);
      const loose = [...document.querySelectorAll('.piece')].filter((el) => el.dataset.locked !== 'true')
        .sort((a, b) => Number(getComputedStyle(b).zIndex) - Number(getComputedStyle(a).zIndex));
      if (loose.length === 0) return null;
      const el = loose[0];
      const r = el.getBoundingClientRect();
      const col = Number(el.dataset.col), row = Number(el.dataset.row);
      return {
        from: { x: r.left + r.width / 2, y: r.top + r.height / 2 },
        to: { x: board.left + (col + 0.5) * board.width / cols, y: board.top + (row + 0.5) * board.height / rows },
      };
    });
    if (!move) break;
    await page.mouse.move(move.from.x, move.from.y);
    await page.mouse.down();
    await page.mouse.move((move.from.x + move.to.x) / 2, (move.from.y + move.to.y) / 2, { steps: 3 });
    await page.mouse.move(move.to.x, move.to.y, { steps: 3 });
    await page.mouse.up();
  }
  await page.waitForFunction(() => [...document.querySelectorAll('.piece')].every((el) => el.dataset.locked === 'true'),
    null, { timeout: 10000 });
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('the site explains the user id', async () => {
  const page = await browser.newPage();
  const response = await page.goto(`${root}/register.html`);
  assert.strictEqual(response.status(), 200);
  assert.match(await page.textContent('h1'), /user id/i);
  await page.close();
});
