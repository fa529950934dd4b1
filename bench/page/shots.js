'use strict';
// Pictures of the page for the documentation, taken in Chromium: a phone
// game zoomed in, and a piece moved by keyboard with its focus ring.
// Usage: node shots.js PUZZLE_DIR(20x20) PUZZLE_DIR(4x3) OUT_DIR
const path = require('node:path');
const { chromium } = require(path.resolve(__dirname, '../../tests/browser/node_modules/playwright-core'));

const [bigDir, smallDir, out] = process.argv.slice(2);
const url = (dir) => 'file://' + path.join(dir, 'puzzle.htm');
const ready = (page) => page.waitForFunction(() => document.getElementById('table').classList.contains('ready'));

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
  try {
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
      isMobile: true, hasTouch: true });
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

    const desk = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await desk.goto(url(smallDir));
    await ready(desk);
    await desk.focus('#table');
    await desk.keyboard.press('Tab');
    for (let k = 0; k < 3; k++) await desk.keyboard.press('ArrowRight');
    await desk.keyboard.press('ArrowDown');
    await desk.waitForTimeout(300);
    await desk.screenshot({ path: path.join(out, 'page-keyboard-focus.png') });
  } finally {
    await browser.close();
  }
})();
