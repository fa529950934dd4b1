'use strict';
// Times the puzzle page in three engines, headless, from file://:
//   shown  - ms from navigation start until the table shows and the first
//            pieces can be picked up
//   ready  - ms from navigation start until every piece is on the table
//   frame  - the longest gap between two animation frames from load until ready
//   lift   - the longest frame gap in the 600 ms after the first pick-up (Chromium,
//            at normal speed and with the CPU slowed 4x)
//   lift200 - the longest frame gap when that 200-piece group is picked up,
//            under 4x slowdown
//   drag   - frames per second while a 200-piece group is dragged under 4x slowdown
//   dragGap - the longest frame gap while it is dragged
// Usage: node page-bench.js PUZZLE_DIR RUNS [TEMPLATE]
// With TEMPLATE, that page template is filled (uncompressed) with the
// generated puzzle's values and timed instead: an older page on the same
// machine, at the same load.
// The page is instrumented by a small script put first into <head> of a copy.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const net = require('node:net');

const modules = path.resolve(__dirname, '../../tests/browser/node_modules');
const { chromium } = require(path.join(modules, 'playwright-core'));
const puppeteer = require(path.join(modules, 'puppeteer-core'));
const { Builder } = require(path.join(modules, 'selenium-webdriver'));

const [dir, runsText, template] = process.argv.slice(2);
const runs = Number(runsText || 5);

// Watches frames from the very first script on: the longest gap between two
// animation frames, and when the last piece appeared.
const probe = `<script>
(function () {
  var w = window.__bench = { maxGap: 0, ready: 0, shown: 0, last: 0, from: 0 };
  function frame(t) {
    var now = performance.now();
    if (w.last && w.from >= 0 && now - w.last > w.maxGap) w.maxGap = now - w.last;
    w.last = now;
    if (!w.shown) {
      var box = document.getElementById('loading');
      if (box && box.hidden && document.querySelector('.piece:not(.pending)')) w.shown = now;
    }
    if (!w.ready) {
      var n = document.querySelectorAll('.piece').length, t0 = document.getElementById('table');
      if (t0 && n && n === Number(t0.dataset.across) * Number(t0.dataset.down) && t0.classList.contains('ready')) {
        w.ready = now;
        w.loadGap = w.maxGap;
      }
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
  w.reset = function () { w.maxGap = 0; w.last = 0; };
})();
</script>`;

function filled(file) {
  const made = fs.readFileSync(path.join(dir, 'puzzle.htm'), 'latin1');
  const attr = (name) => made.match(new RegExp(`data-${name}="([^"]*)"`))[1];
  const values = {
    title: made.match(/<title>([^<]*)<\/title>/)[1], puzzlewidth: attr('puzzle-width'),
    puzzleheight: attr('puzzle-height'), piecewidth: attr('piece-width'), pieceheight: attr('piece-height'),
    piecehor: attr('across'), piecever: attr('down'), pictures: attr('pieces'), ext: attr('ext'),
    framecolor: attr('frame'), msgcongratul: 'Congratulation! You did it in ',
    msgtimestart: 'Timer will started with a first click', msgstartagain: 'Start again',
    msgtimeprocess: 'Time of game, sec',
    thumbimg: '<tr><td align="center"><img src="preview.jpg" alt="Original image" width="100"></td></tr>',
  };
  let page = fs.readFileSync(file, 'latin1');
  for (const key of Object.keys(values).sort((a, b) => b.length - a.length)) page = page.split('$' + key).join(values[key]);
  return page;
}

function instrumented() {
  const page = template ? filled(template) : fs.readFileSync(path.join(dir, 'puzzle.htm'), 'latin1');
  const file = path.join(dir, 'bench.htm');
  fs.writeFileSync(file, page.replace('<head>', '<head>\n' + probe), 'latin1');
  return 'file://' + file;
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

async function waitReady(evaluate) {
  for (let k = 0; k < 600; k++) {
    const w = await evaluate('window.__bench && window.__bench.ready ? [window.__bench.shown, window.__bench.ready, window.__bench.loadGap] : null');
    if (w) return w;
    await sleep(25);
  }
  throw new Error('the page never got ready');
}

async function chromiumRun(url) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumArgs });
  try {
    const context = await browser.newContext({ viewport: { width: 1920, height: 1440 } });
    const page = await context.newPage();
    await page.goto(url);
    const [shown, ready, gap] = await waitReady((e) => page.evaluate(e));
    const cdp = await context.newCDPSession(page);
    const lift = [];
    for (const rate of [1, 4]) {
      await cdp.send('Emulation.setCPUThrottlingRate', { rate });
      if (rate !== 1) { await page.reload(); await waitReady((e) => page.evaluate(e)); }
      await sleep(300);
      const at = await page.evaluate(() => {
        const p = [...document.querySelectorAll('.piece')].filter((e) => e.dataset.locked !== 'true').pop();
        const r = p.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      await page.evaluate(() => window.__bench.reset());
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await sleep(600);
      lift.push(await page.evaluate(() => window.__bench.maxGap));
      await page.mouse.up();
    }
    const big = await dragBigGroup(page, cdp);
    return { shown, ready, gap, lift1: lift[0], lift4: lift[1], lift200: big.lift200, drag: big.drag, dragGap: big.dragGap };
  } finally {
    await browser.close();
  }
}

// A saved game in which the top half of the puzzle is one loose group of
// 200 pieces, dragged about with the CPU slowed 4x. Needs a page that keeps
// its game (its table names the storage key).
async function dragBigGroup(page, cdp) {
  const usable = await page.evaluate(() => !!document.getElementById('table').dataset.saveKey);
  if (!usable) return {};
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await page.evaluate(() => {
    const t = document.getElementById('table');
    const cols = Number(t.dataset.across), rows = Number(t.dataset.down), half = cols * Math.floor(rows / 2);
    const big = [0.05, 0.05];
    for (let k = 0; k < half; k++) big.push(k);
    const groups = [big];
    for (let k = half; k < cols * rows; k++) groups.push([Math.random(), 0.6 + 0.4 * Math.random(), k]);
    localStorage.setItem(t.dataset.saveKey, JSON.stringify({
      version: 1, id: t.dataset.saveKey, across: cols, down: rows, elapsed: 0, started: false, placed: [], groups,
    }));
  });
  // Leaving the page saves its own game: load a blank page of the same folder first.
  const saved = await page.evaluate(() => localStorage.getItem(document.getElementById('table').dataset.saveKey));
  const url = page.url();
  await page.goto(url.replace(/[^/]*$/, 'preview.jpg'));
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), [JSON.parse(saved).id, saved]);
  await page.goto(url);
  await waitReady((e) => page.evaluate(e));
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  await sleep(500);
  const at = await page.evaluate(() => {
    const r = document.querySelector('.piece[data-col="0"][data-row="0"]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await page.mouse.move(at.x, at.y);
  await page.evaluate(() => window.__bench.reset());
  await page.mouse.down();
  await sleep(600);
  const lift200 = await page.evaluate(() => window.__bench.maxGap);
  await page.evaluate(() => {
    window.__bench.reset();
    const w = window.__bench;
    w.frames = 0;
    (function count() { w.frames++; if (!w.stopCount) requestAnimationFrame(count); })();
  });
  const t0 = Date.now();
  for (let k = 0; k < 90; k++) await page.mouse.move(at.x + 6 * (k % 30), at.y + 3 * (k % 20));
  const seconds = (Date.now() - t0) / 1000;
  const [frames, dragGap] = await page.evaluate(() => {
    window.__bench.stopCount = true;
    return [window.__bench.frames, window.__bench.maxGap];
  });
  await page.mouse.up();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  return { lift200, drag: Math.round(frames / seconds), dragGap };
}

async function firefoxRun(url) {
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
    protocol: 'webDriverBiDi', defaultViewport: { width: 1920, height: 1440 },
    extraPrefsFirefox: { 'network.proxy.type': 0, 'app.update.enabled': false },
  });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    const [shown, ready, gap] = await waitReady((e) => page.evaluate(e));
    return { shown, ready, gap };
  } finally {
    await browser.close();
  }
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

async function webkitRun(url) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: 'ignore' });
  try {
    await sleep(500);
    const session = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': {
        binary: process.env.MINIBROWSER, args: ['--automation'],
      },
    }).build();
    try {
      await session.manage().window().setRect({ width: 1920, height: 1440 });
      await session.get(url);
      const [shown, ready, gap] = await waitReady((e) => session.executeScript('return ' + e));
      return { shown, ready, gap };
    } finally {
      await session.quit();
    }
  } finally {
    driver.kill();
  }
}

(async () => {
  const url = instrumented();
  console.log(`puzzle page, median of ${runs} cold starts (ms; drag in frames/s)`);
  for (const [name, run] of [['chromium', chromiumRun], ['firefox', firefoxRun], ['webkit', webkitRun]]) {
    const results = [];
    for (let k = 0; k < runs; k++) {
      try {
        results.push(await run(url));
      } catch (e) {
        console.error(`${name}: ${e.message}`);
        break;
      }
    }
    if (results.length) {
      const row = Object.keys(results[0]).map((key) => {
        const values = results.map((r) => r[key]).filter((v) => v !== null && v !== undefined);
        return `${key} ${values.length ? Math.round(median(values)) : '-'}`;
      });
      console.log(`${name.padEnd(9)} ${row.join('  ')}`);
    }
  }
})();
