'use strict';
// Pictures of the page for the documentation, taken in Chromium: a phone
// game zoomed in, a phone in landscape mid-game, a small phone sideways, a piece moved by keyboard
// with its focus ring, and the keyboard help.
// Usage: node shots.js PUZZLE_DIR(20x20) PUZZLE_DIR(4x3) OUT_DIR
const path = require('node:path');
const { chromium } = require(path.resolve(__dirname, '../../tests/browser/node_modules/playwright-core'));

const [bigDir, smallDir, out] = process.argv.slice(2);
const url = (dir) => 'file://' + path.join(dir, 'puzzle.htm');
const ready = (page) => page.waitForFunction(() => document.getElementById('table').classList.contains('ready'));
const phoneShape = { deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// Drags the loose piece nearest the board onto its place, by touch.
async function placeNearest(page, cdp) {
  const move = await page.evaluate(() => {
    const b = document.getElementById('board').getBoundingClientRect(), t = document.getElementById('table').dataset;
    const w = b.width / Number(t.across), hh = b.height / Number(t.down);
    const loose = [...document.querySelectorAll('.piece')].filter((e) => e.dataset.locked !== 'true').map((e) => {
      const r = e.getBoundingClientRect(), col = Number(e.dataset.col), row = Number(e.dataset.row);
      const from = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      const to = { x: b.left + (col + 0.5) * w, y: b.top + (row + 0.5) * hh };
      return { from, to, d: Math.hypot(from.x - to.x, from.y - to.y), z: Number(getComputedStyle(e).zIndex) };
    });
    loose.sort((a, c) => c.z - a.z);
    return loose[0];
  });
  const point = (p) => [{ x: p.x, y: p.y, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(move.from) });
  for (let k = 1; k <= 4; k++) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point({
      x: move.from.x + (move.to.x - move.from.x) * k / 4, y: move.from.y + (move.to.y - move.from.y) * k / 4 }) });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
  try {
    const phone = await browser.newContext({ ...phoneShape, viewport: { width: 390, height: 844 } });
    const page = await phone.newPage();
    await page.goto(url(bigDir));
    await ready(page);
    const b = await page.evaluate(() => {
      const r = document.getElementById('board').getBoundingClientRect();
      return { x: r.left + r.width * 0.5, y: r.bottom + (window.innerHeight - r.bottom) / 2 };
    });
    const cdp = await phone.newCDPSession(page);
    const touches = (d) => [{ x: b.x - d, y: b.y, id: 1 }, { x: b.x + d, y: b.y, id: 2 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: touches(20) });
    for (let k = 1; k <= 10; k++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touches(20 + k * 8) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await page.waitForTimeout(1500);
    await page.screenshot({ path: path.join(out, 'page-phone-zoom.png') });

    const landscape = await browser.newContext({ ...phoneShape, viewport: { width: 844, height: 390 } });
    const side = await landscape.newPage();
    await side.goto(url(bigDir));
    await ready(side);
    const sideCdp = await landscape.newCDPSession(side);
    for (let k = 0; k < 40; k++) await placeNearest(side, sideCdp);
    await side.waitForTimeout(800);
    await side.screenshot({ path: path.join(out, 'page-phone-landscape.png') });

    // A small phone held sideways: the bar keeps to one row.
    const small = await browser.newContext({ ...phoneShape, viewport: { width: 568, height: 320 } });
    const smallPage = await small.newPage();
    await smallPage.goto(url(bigDir));
    await ready(smallPage);
    const smallCdp = await small.newCDPSession(smallPage);
    for (let k = 0; k < 12; k++) await placeNearest(smallPage, smallCdp);
    await smallPage.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await smallPage.screenshot({ path: path.join(out, 'page-small-phone-landscape.png') });

    const desk = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await desk.goto(url(smallDir));
    await ready(desk);
    await desk.focus('#table');
    await desk.keyboard.press('Tab');
    for (let k = 0; k < 3; k++) await desk.keyboard.press('ArrowRight');
    await desk.keyboard.press('ArrowDown');
    await desk.waitForTimeout(300);
    await desk.screenshot({ path: path.join(out, 'page-keyboard-focus.png') });
    await desk.keyboard.press('Home');
    await desk.keyboard.press('?');
    await desk.waitForTimeout(300);
    await desk.screenshot({ path: path.join(out, 'page-keyboard-help.png') });
  } finally {
    await browser.close();
  }
})();
