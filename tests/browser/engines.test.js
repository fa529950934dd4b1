'use strict';
// The page in the two other engines: Firefox ESR driven through WebDriver
// BiDi (puppeteer-core) plays, keeps a game across a reload and asks before
// a restart; WebKit (MiniBrowser through WebKitWebDriver, under a private
// Xvfb) loads, shows pieces while files are still coming, and solves.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const { spawn } = require('node:child_process');
const h = require('./helpers');

const firefoxBinary = process.env.FIREFOX || '/usr/bin/firefox-esr';
const minibrowser = process.env.MINIBROWSER
  || ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
    .map((d) => `${d}/webkit2gtk-4.1/MiniBrowser`).find((f) => fs.existsSync(f));

let puzzle, six, twenty;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(() => {
  puzzle = h.makePuzzle({ pieces: '3x3', size: '360x300' });
  six = h.makePuzzle({ pieces: '6x6', size: '640x480' });
  twenty = h.makePuzzle({ pieces: '20x20', size: '960x720' });
});

after(() => {
  if (puzzle) h.removeDir(puzzle.dir);
  if (six) h.removeDir(six.dir);
  if (twenty) h.removeDir(twenty.dir);
});

function launchFirefox(viewport) {
  const puppeteer = require('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox', executablePath: firefoxBinary, headless: true, protocol: 'webDriverBiDi',
    defaultViewport: viewport,
    extraPrefsFirefox: { 'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false },
  });
}

async function until(what, check, seconds = 30) {
  for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(50)) {
    if (await check()) return;
  }
  throw new Error(`timed out waiting for ${what}`);
}

const readyIn = (evaluate) => until('the board', async () => {
  const s = await evaluate();
  return s.error || (s.ready && s.pieces.length === puzzle.cols * puzzle.rows);
});

test('Firefox: plays, keeps the game across a reload, asks before restarting', async () => {
  const browser = await launchFirefox({ width: 1000, height: 720 });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const state = () => page.evaluate(h.readState);
    await page.goto(puzzle.url);
    await readyIn(state);
    let s = await state();
    assert.equal(s.error, '');
    assert.equal(s.status, h.messages.start);
    const first = h.topLoose(s);
    await h.mouseDrag(page, first, { x: first.homeX + 3, y: first.homeY - 2 });
    s = await state();
    assert.equal(s.pieces.filter((p) => p.locked).length, 1, 'a dropped piece locks');

    await page.reload();
    await readyIn(state);
    const resumed = await state();
    assert.deepEqual(resumed.pieces.map((p) => p.locked), s.pieces.map((p) => p.locked), 'the reload resumed the game');
    resumed.pieces.forEach((p, k) => assert.ok(Math.hypot(p.x - s.pieces[k].x, p.y - s.pieces[k].y) < 1));

    await page.click('#restart');
    assert.equal(await page.evaluate(() => document.getElementById('confirm').hidden), false, 'asked first');
    await page.click('#confirm-no');

    await h.solve(page, (a, b) => h.mouseDrag(page, a, b));
    s = await state();
    assert.ok(s.pieces.every((p) => p.locked));
    assert.match(s.status, new RegExp(`^${h.messages.solved}\\d+ s$`));
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

test('Firefox: a reload keeps loose pieces on the board and over others where they were', async () => {
  const browser = await launchFirefox({ width: 1200, height: 800 });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const state = () => page.evaluate(h.readState);
    await page.goto(six.url);
    await until('the board', async () => (await state()).ready);
    const before = await h.roughWork(page, state);
    await page.reload();
    await until('the board', async () => (await state()).ready);
    const after = await state();
    const moved = after.pieces.filter((p, k) => Math.hypot(p.x - before.pieces[k].x, p.y - before.pieces[k].y) > 1);
    assert.deepEqual(moved.map((p) => [p.col, p.row]), [], 'no piece moved');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

// Firefox ran the page's drawing ahead of painting, and showed all 400
// pieces of a 20 x 20 in one frame once every file was in.
test('Firefox: the pieces of a 20 x 20 show as their files arrive, over many frames', async () => {
  const browser = await launchFirefox({ width: 1200, height: 800 });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      // How many pieces each frame shows, from the first frame of the page on.
      const shown = window.shownByFrame = [];
      (function frame() {
        const n = document.querySelectorAll('.piece:not(.pending)').length;
        if (!shown.length || n !== shown[shown.length - 1]) shown.push(n);
        if (n < 400) requestAnimationFrame(frame);
      })();
    });
    await page.goto(twenty.url);
    await until('the board', () => page.evaluate(() => document.getElementById('table')?.classList.contains('ready')), 120);
    const shown = await page.evaluate(() => window.shownByFrame);
    const steps = shown.slice(1).map((n, k) => n - shown[k]);
    assert.ok(steps.length >= 5 && Math.max(...steps) <= 200,
      `pieces shown frame by frame, in steps of ${JSON.stringify(steps)}`);
  } finally {
    await browser.close();
  }
});

// A display of its own for the WebKit browser, which needs one even when
// nothing looks at it; Xvfb picks a free number and tells it on a pipe.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    x.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ display: ':' + text.trim(), stop: () => x.kill() });
    });
    x.on('error', reject);
    x.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

// A WebKit browser (MiniBrowser through WebKitGTK's WebDriver) on a display
// of its own, for the length of fn(session); more WebDriver capabilities
// may be given.
async function withWebKit(size, fn, capabilities = {}) {
  assert.ok(minibrowser, 'MiniBrowser is installed (webkit2gtk-driver)');
  const { Builder } = require('selenium-webdriver');
  const x = await startXvfb();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
    { stdio: 'ignore', env: { ...process.env, DISPLAY: x.display } });
  let session;
  try {
    await until('the WebDriver server', () => new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.end(); resolve(true); });
      c.on('error', () => resolve(false));
    }));
    session = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: minibrowser, args: ['--automation'] },
      ...capabilities,
    }).build();
    await session.manage().window().setRect(size);
    await fn(session);
  } finally {
    if (session) await session.quit().catch(() => {});
    driver.kill();
    x.stop();
  }
}

test('WebKit: loads and solves', () => withWebKit({ width: 1100, height: 800 }, async (session) => {
  await session.get(puzzle.url);
  const state = () => session.executeScript(`return (${h.readState})()`);
  await readyIn(state);
  const drag = async (from, to) => {
    const at = (p) => ({ x: Math.round(p.x), y: Math.round(p.y), origin: 'viewport' });
    await session.actions({ async: true }).move(at(from)).press()
      .move({ ...at({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }), duration: 50 })
      .move({ ...at(to), duration: 50 }).release().perform();
  };
  await h.solve({ evaluate: (fn) => session.executeScript(`return (${fn})()`) }, drag);
  const s = await state();
  assert.ok(s.pieces.every((p) => p.locked), 'every piece is placed');
  assert.match(s.status, new RegExp(`^${h.messages.solved}\\d+ s$`));
}));

// From a web site a slow file holds the rest back, and WebKit showed no
// piece until every file was in.
test('WebKit: from a slow server the pieces whose files are in show while the rest are held', async () => {
  const names = twenty.html.match(/data-pieces="([^"]*)"/)[1];
  // The bottom row's files are held back until the test lets them go.
  const held = new Set([...Array(20).keys()].map((i) => names.slice(6 * (380 + i), 6 * (381 + i)) + '.jpg'));
  const waiting = [];
  const server = await h.serve(twenty.dir, held, waiting);
  try {
    await withWebKit({ width: 1200, height: 800 }, async (session) => {
      await session.get(`http://127.0.0.1:${server.address().port}/puzzle.htm`);
      const shownRows = () => session.executeScript(`return [...document.querySelectorAll('.piece:not(.pending)')]
        .map((e) => Number(e.dataset.row))`);
      await until('the pieces of the top rows', async () => (await shownRows().catch(() => [])).length >= 300, 120);
      const rows = await shownRows();
      assert.ok(!rows.includes(19), 'a piece whose file has not arrived stays hidden');
      assert.equal(await session.executeScript("return document.getElementById('table').classList.contains('ready')"), false);
      // Files asked for from now on come at once.
      held.clear();
      waiting.splice(0).forEach((send) => send());
      await until('the board', () => session.executeScript(
        "return document.getElementById('table').classList.contains('ready')"), 120);
    // The page's load event waits for every picture: the test waits for pieces.
    }, { pageLoadStrategy: 'none' });
  } finally {
    waiting.splice(0).forEach((send) => send());
    server.close();
  }
});
