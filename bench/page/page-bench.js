'use strict';
// Times the puzzle page in three engines, headless, from file://, against a
// floor page (decodes the same files with img.decode() and draws each once
// onto one canvas) and a
// bare page that only loads the same piece files and shows them, timed in
// the same runs:
//   shown  - ms from navigation start until the table shows and the first
//            pieces can be picked up (floor page: the first frame after its
//            first piece is drawn; bare page: every file is in and shown)
//   lastIn - ms from navigation start until the last file's decoding was
//            done (the bitmap made, in WebKit): what follows it until ready
//            is the page's own work, which it could not do sooner
//   ready  - ms from navigation start until every piece is drawn (bare page:
//            every file is in and shown)
//   gap    - the longest gap between two animation frames until ready
//   long   - how many of those gaps exceed 50 ms
//   dragLoadMs, dragLoadGap - a 7-move drag of a shown piece while the page
//            still loads: ms the moves took, longest frame during them
//   dragReadyMs, dragReadyGap - the same drag once the page is ready
//   lift200, drop200 - the longest frame when a 200-piece group is picked up
//            and put down, at normal speed
//   drag4x, dragGap4x - frames per second while that group is dragged with
//            the CPU slowed 4x (Chromium), and the longest frame
//   frame  - (bare page) the median frame while a small box moves across it
//            once every file is in: what any frame that changes the screen
//            costs the engine here, the floor for lift200 and drop200
// Usage: [ENGINES=chromium,firefox] node page-bench.js PUZZLE_DIR RUNS [TEMPLATE]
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
// animation frames, how many gaps exceed 50 ms, and when the last piece
// appeared (on the bare page: when the last file was in and shown).
const probe = `<script>
(function () {
  var w = window.__bench = { maxGap: 0, longGaps: 0, ready: 0, shown: 0, last: 0, from: 0 };
  // When the files' decodings end, whichever way the page asks for them;
  // kept as it was once every piece is drawn, like the frames.
  var seen = function (promise) {
    promise.then(function () { if (!w.ready) w.lastIn = performance.now(); }, function () {});
    return promise;
  };
  var decode = HTMLImageElement.prototype.decode, bitmap = window.createImageBitmap;
  if (decode) HTMLImageElement.prototype.decode = function () { return seen(decode.apply(this, arguments)); };
  if (bitmap) window.createImageBitmap = function () { return seen(bitmap.apply(window, arguments)); };
  function frame(t) {
    var now = performance.now();
    if (w.last && now - w.last > w.maxGap) w.maxGap = now - w.last;
    if (w.last && now - w.last > 50) w.longGaps++;
    if (w.last && w.span && now - w.last > w.span.gap) w.span.gap = now - w.last;
    w.last = now;
    if (window.__firstDrawn && !w.shown) w.shown = now;
    if (window.__bareDone && !w.ready) {
      w.shown = w.shown || now;
      w.ready = now;
      w.loadGap = w.maxGap;
      w.loadLong = w.longGaps;
    }
    if (!w.shown) {
      var box = document.getElementById('loading');
      if (box && box.hidden && document.querySelector('.piece:not(.pending)')) w.shown = now;
    }
    if (!w.ready) {
      var n = document.querySelectorAll('.piece').length, t0 = document.getElementById('table');
      if (t0 && n && n === Number(t0.dataset.across) * Number(t0.dataset.down) && t0.classList.contains('ready')) {
        w.ready = now;
        w.loadGap = w.maxGap;
        w.loadLong = w.longGaps;
      }
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
  w.reset = function () { w.maxGap = 0; w.longGaps = 0; w.last = 0; };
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

// The bare page only loads the same piece files and shows each one in a
// grid as it arrives; the floor page decodes each with img.decode() and
// draws it once onto one canvas, the least a page that draws its pieces
// itself must do. Both carry the same probe.
function referencePage(kind) {
  const made = fs.readFileSync(path.join(dir, 'puzzle.htm'), 'latin1');
  const attr = (name) => made.match(new RegExp(`data-${name}="([^"]*)"`))[1];
  const file = path.join(dir, `${kind}.htm`);
  const across = attr('across'), pw = attr('piece-width'), ph = attr('piece-height');
  const loading = kind === 'bare' ? `
  for (var k = 0; k < count; k++) {
    var img = new Image();
    img.onload = img.onerror = function () { if (++done === count) window.__bareDone = true; };
    img.style.gridArea = (Math.floor(k / ${across}) + 1) + '/' + (k % ${across} + 1);
    img.src = names.substr(k * 6, 6) + '.${attr('ext')}';
    document.body.appendChild(img);
  }` : `
  var canvas = document.createElement('canvas');
  canvas.width = ${across} * ${pw};
  canvas.height = (count / ${across}) * ${ph};
  document.body.appendChild(canvas);
  var context = canvas.getContext('2d');
  var drawn = function () { if (++done === count) window.__bareDone = true; };
  for (var k = 0; k < count; k++) {
    var img = new Image();
    img.src = names.substr(k * 6, 6) + '.${attr('ext')}';
    img.decode().then(function (img, k) {
      context.drawImage(img, (k % ${across}) * ${pw}, Math.floor(k / ${across}) * ${ph});
      window.__firstDrawn = true;
      drawn();
    }.bind(null, img, k), drawn);
  }`;
  fs.writeFileSync(file, `<!DOCTYPE html><html><head>${probe}<style>
body { margin: 0; display: grid; grid-template-columns: repeat(${across}, 1fr); }
img { width: 100%; display: block; }
canvas { width: 100%; display: block; grid-column: 1 / -1; }
</style></head><body><script>
(function () {
  var names = '${attr('pieces')}', count = names.length / 6, done = 0;${loading}
  window.__moveBox = function () {
    var box = document.createElement('div'), gaps = [], last = 0, n = 0;
    box.style.cssText = 'position: fixed; left: 0; top: 0; width: 80px; height: 60px; background: #fc0';
    document.body.appendChild(box);
    requestAnimationFrame(function step() {
      var now = performance.now();
      if (last) gaps.push(now - last);
      last = now;
      box.style.transform = 'translate(' + 7 * ++n + 'px,' + 3 * n + 'px)';
      if (n < 40) return requestAnimationFrame(step);
      gaps.sort(function (a, b) { return a - b; });
      window.__boxFrame = gaps[gaps.length >> 1];
    });
  };
})();
</script></body></html>`, 'latin1');
  return 'file://' + file;
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The browser's own address bar pop-up is a web page it loads at start: a
// second of a core, taken from whichever page loads meanwhile.
const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup'];

async function boxFrame(evaluate) {
  await evaluate('window.__moveBox()');
  for (let k = 0; k < 100; k++) {
    const frame = await evaluate('window.__boxFrame');
    if (frame) return frame;
    await sleep(50);
  }
  return null;
}

async function waitReady(evaluate) {
  for (let k = 0; k < 600; k++) {
    const w = await evaluate('window.__bench && window.__bench.ready ? [window.__bench.shown, window.__bench.ready, window.__bench.loadGap, window.__bench.loadLong, window.__bench.lastIn] : null');
    if (w) return { shown: w[0], ready: w[1], gap: w[2], long: w[3], lastIn: w[4] || null };
    await sleep(25);
  }
  throw new Error('the page never got ready');
}

// A drag of a shown piece (7 moves) while the page is still loading, and
// the same after it is ready: how long the moves took and the longest frame.
async function dragOnce(page) {
  const at = await page.evaluate(() => {
    // A piece whose middle the window shows: one at its very edge may have
    // its middle just outside, where the browser refuses to press.
    const inside = (e) => {
      const b = e.getBoundingClientRect(), x = b.left + b.width / 2, y = b.top + b.height / 2;
      return x > 0 && y > 0 && x < innerWidth - 1 && y < innerHeight - 1;
    };
    const shown = Array.from(document.querySelectorAll('.piece:not(.pending):not(.locked)'));
    const el = shown.find(inside) || shown[0];
    const r = el.getBoundingClientRect();
    window.__bench.span = { gap: 0 };
    // Towards the middle of the screen, so that no move leaves it.
    const sx = r.left < innerWidth / 2 ? 1 : -1, sy = r.top < innerHeight / 2 ? 1 : -1;
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, sx, sy, loading: !window.__bench.ready };
  });
  const t0 = Date.now();
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  for (let k = 1; k <= 7; k++) await page.mouse.move(at.x + 9 * k * at.sx, at.y + 4 * k * at.sy);
  await page.mouse.up();
  const ms = Date.now() - t0;
  await sleep(100);
  const gap = await page.evaluate(() => { const g = window.__bench.span.gap; window.__bench.span = null; return g; });
  return { ms, gap, loading: at.loading };
}

async function dragWhileLoading(page, url) {
  await page.goto(url, { waitUntil: 'commit' });
  for (let k = 0; k < 2000; k++) {
    if (await page.evaluate(() => !!(window.__bench && window.__bench.shown))) break;
    await sleep(5);
  }
  const during = await dragOnce(page);
  await waitReady((e) => page.evaluate(e));
  await sleep(300);
  const later = await dragOnce(page);
  return { dragLoadMs: during.loading ? during.ms : null, dragLoadGap: during.loading ? during.gap : null,
    dragReadyMs: later.ms, dragReadyGap: later.gap };
}

async function chromiumRun(url, bare) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumArgs });
  try {
    const context = await browser.newContext({ viewport: { width: 1920, height: 1440 } });
    const page = await context.newPage();
    await page.goto(url, { waitUntil: 'commit' });
    const load = await waitReady((e) => page.evaluate(e));
    if (bare) return { ...load, frame: await boxFrame((e) => page.evaluate(e)) };
    const cdp = await context.newCDPSession(page);
    const big = await bigGroup(page, cdp);
    const fresh = await browser.newContext({ viewport: { width: 1920, height: 1440 } });
    const drag = await dragWhileLoading(await fresh.newPage(), url);
    return { ...load, ...drag, ...big };
  } finally {
    await browser.close();
  }
}

// A saved game in which the top half of the puzzle is one loose group of
// 200 pieces: the longest frame when it is picked up and when it is put down
// at normal speed, then frames per second while it is dragged with the CPU
// slowed 4x (where the browser can slow it). Needs a page that keeps its game.
async function bigGroup(page, cdp) {
  const usable = await page.evaluate(() => !!document.getElementById('table').dataset.saveKey);
  if (!usable) return {};
  await page.evaluate(() => {
    const t = document.getElementById('table');
    const cols = Number(t.dataset.across), rows = Number(t.dataset.down), half = cols * Math.floor(rows / 2);
    const big = [0.05, 0.05];
    for (let k = 0; k < half; k++) big.push(k);
    const groups = [big];
    for (let k = half; k < cols * rows; k++) groups.push([Math.random(), 0.6 + 0.4 * Math.random(), k]);
    window.__benchSave = JSON.stringify({
      version: 1, id: t.dataset.saveKey, across: cols, down: rows, elapsed: 0, started: false, placed: [], groups,
    });
  });
  // Leaving the page saves its own game: write from a blank page of the same folder.
  const saved = await page.evaluate(() => window.__benchSave);
  const url = page.url();
  await page.goto(url.replace(/[^/]*$/, 'preview.jpg'));
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), [JSON.parse(saved).id, saved]);
  await page.goto(url);
  await waitReady((e) => page.evaluate(e));
  await sleep(500);
  const at = await page.evaluate(() => {
    const r = document.querySelector('.piece[data-col="0"][data-row="0"]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  const gapOf = async (action) => {
    await page.evaluate(() => { window.__bench.span = { gap: 0 }; });
    await action();
    await sleep(600);
    return page.evaluate(() => window.__bench.span.gap);
  };
  await page.mouse.move(at.x, at.y);
  const lift200 = await gapOf(() => page.mouse.down());
  await page.mouse.move(at.x + 40, at.y + 30, { steps: 4 });
  await sleep(300);
  const drop200 = await gapOf(() => page.mouse.up());
  if (!cdp) return { lift200, drop200 };
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  await sleep(300);
  const from = { x: at.x + 40, y: at.y + 30 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await sleep(600);
  await page.evaluate(() => {
    const w = window.__bench;
    w.span = { gap: 0 };
    w.frames = 0;
    (function count() { w.frames++; if (!w.stopCount) requestAnimationFrame(count); })();
  });
  const t0 = Date.now();
  for (let k = 0; k < 90; k++) await page.mouse.move(from.x - 6 * (k % 30), from.y - 3 * (k % 20));
  const seconds = (Date.now() - t0) / 1000;
  const [frames, dragGap] = await page.evaluate(() => {
    window.__bench.stopCount = true;
    return [window.__bench.frames, window.__bench.span.gap];
  });
  await page.mouse.up();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  return { lift200, drop200, drag4x: Math.round(frames / seconds), dragGap4x: dragGap };
}

async function firefoxRun(url, bare) {
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
    protocol: 'webDriverBiDi', defaultViewport: { width: 1920, height: 1440 },
    extraPrefsFirefox: { 'network.proxy.type': 0, 'app.update.enabled': false },
  });
  try {
    const page = await browser.newPage();
    page.goto(url).catch(() => {});
    await sleep(50);
    const load = await waitReady((e) => page.evaluate(e));
    if (bare) return { ...load, frame: await boxFrame((e) => page.evaluate(e)) };
    const big = await bigGroup(page, null);
    const other = await browser.newPage();
    const drag = await dragWhileLoading({
      goto: (u) => { other.goto(u).catch(() => {}); return sleep(20); },
      evaluate: (...a) => other.evaluate(...a), mouse: other.mouse,
    }, url);
    return { ...load, ...drag, ...big };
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

// The little of a Playwright page that the drags need, over a WebDriver
// session: the pointer's button stays down between actions.
function webdriverPage(session) {
  let current = '';
  const at = (x, y) => ({ x: Math.round(x), y: Math.round(y), origin: 'viewport' });
  let last = { x: 0, y: 0 };
  return {
    goto: async (u) => { current = u; await session.get(u); },
    url: () => current,
    evaluate: (fn, arg) => (typeof fn === 'string' ? session.executeScript('return ' + fn)
      : session.executeScript(`return (${fn}).apply(null, arguments)`, arg)),
    mouse: {
      move: async (x, y, options) => {
        const steps = (options && options.steps) || 1, from = last;
        for (let k = 1; k <= steps; k++) {
          await session.actions({ async: true })
            .move(at(from.x + (x - from.x) * k / steps, from.y + (y - from.y) * k / steps)).perform();
        }
        last = { x, y };
      },
      down: () => session.actions({ async: true }).press().perform(),
      up: () => session.actions({ async: true }).release().perform(),
    },
  };
}

async function webkitRun(url, bare) {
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
      const page = webdriverPage(session);
      await page.goto(url);
      const load = await waitReady((e) => page.evaluate(e));
      if (bare) return { ...load, frame: await boxFrame((e) => page.evaluate(e)) };
      const big = await bigGroup(page, null);
      const drag = await dragWhileLoading(page, url);
      return { ...load, ...drag, ...big };
    } finally {
      await session.quit();
    }
  } finally {
    driver.kill();
  }
}

// Page, floor and bare page take turns, so all see the same load on the machine.
(async () => {
  const url = instrumented(), bare = referencePage('bare'), floor = referencePage('floor');
  console.log(`puzzle page against a floor page (decodes and draws the same files once) and a bare page loading them: medians of ${runs} cold starts`);
  console.log('(ms; long = frame gaps over 50 ms while loading; drag4x in frames/s)');
  const all = { chromium: chromiumRun, firefox: firefoxRun, webkit: webkitRun };
  const picked = (process.env.ENGINES || Object.keys(all).join(',')).split(',').map((e) => e.trim()).filter(Boolean);
  const unknown = picked.filter((e) => !all[e]);
  if (unknown.length) {
    console.error(`unknown engine ${unknown.join(', ')}: pick from ${Object.keys(all).join(', ')}`);
    process.exit(2);
  }
  for (const [name, run] of picked.map((e) => [e, all[e]])) {
    const results = { page: [], floor: [], bare: [] };
    for (let k = 0; k < runs; k++) {
      try {
        results.page.push(await run(url, false));
        results.floor.push(await run(floor, true));
        results.bare.push(await run(bare, true));
      } catch (e) {
        console.error(`${name}: ${e.message}`);
        break;
      }
    }
    for (const kind of ['page', 'floor', 'bare']) {
      const list = results[kind];
      if (!list.length) continue;
      const row = Object.keys(list[0]).map((key) => {
        const values = list.map((r) => r[key]).filter((v) => v !== null && v !== undefined);
        return `${key} ${values.length ? Math.round(median(values)) : '-'}`;
      });
      console.log(`${name.padEnd(9)} ${kind.padEnd(5)}  ${row.join('  ')}`);
    }
    const middle = (kind, key) => median(results[kind].map((r) => r[key]));
    if (results.page.length && results.floor.length) {
      console.log(`${name.padEnd(9)} page / floor, every piece drawn: ${(middle('page', 'ready') / middle('floor', 'ready')).toFixed(2)}`
        + `  first piece shown: ${Math.round(middle('page', 'shown') - middle('floor', 'shown'))} ms after the floor's`
        + `  long frames: ${middle('page', 'long')} against ${middle('floor', 'long')}`);
      const after = (kind) => median(results[kind].filter((r) => r.lastIn).map((r) => r.ready - r.lastIn));
      console.log(`${name.padEnd(9)} from the last file's decoding to every piece drawn: page ${Math.round(after('page'))} ms,`
        + ` floor ${Math.round(after('floor'))} ms`);
    }
  }
})();
