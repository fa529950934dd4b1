'use strict';
// A puzzle published to the community site (lighttpd started here on a free
// port) plays from the site's address in Chromium.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { chromium } = require('playwright-core');
const { startPublishedSite } = require('./published-site');

let published, browser, address, root;
const across = 4, down = 3;

before(async () => {
  published = await startPublishedSite(across, down);
  ({ address, root } = published);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // No address bar pop-up: it is a web page the browser loads at start.
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (published) await published.stop();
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

// A maker picks a name, gets a key, shares with it and deletes the puzzle from their page, all
// through the forms as a visitor uses them.
test('a maker registers, shares with the key and deletes from their page', async () => {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
  const response = await page.goto(`${root}/register.html`);
  assert.strictEqual(response.status(), 200);
  assert.match(await page.textContent('main'), /User ID/);
  await page.fill('#name', 'Browser Maker');
  await Promise.all([page.waitForNavigation(), page.click('form.panel button')]);
  const key = (await page.textContent('#key')).trim();
  assert.match(key, /^[0-9a-f]{32}$/);
  assert.ok(!page.url().includes(key));

  const mine = published.publish(key, 'x'.repeat(256));
  const id = mine.split('/')[4];
  await page.goto(`${root}/maker/`);
  await page.fill('#key', key);
  await Promise.all([page.waitForNavigation(), page.click('form.panel button')]);
  assert.ok(!page.url().includes(key));
  assert.match(await page.textContent('h2'), /Puzzles by Browser Maker/);
  assert.match(await page.textContent('main'), /not in the catalogue|waiting for approval/);
  // A tag of 256 letters without a space wraps inside its card on a phone.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await Promise.all([page.waitForNavigation(), page.click(`form:has(input[value="${id}"]) button`)]);
  assert.match(await page.textContent('main'), /The puzzle is deleted\./);
  assert.strictEqual((await page.goto(mine)).status(), 404);
  await page.close();
});
