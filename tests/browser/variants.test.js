'use strict';
// The page uncompressed, served over HTTP, with a piece file missing, and on
// a phone.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
const folders = [];

function puzzle(options) {
  const p = h.makePuzzle(options);
  folders.push(p.dir);
  return p;
}

before(async () => {
  browser = await h.launch();
});

after(async () => {
  await browser?.close();
  folders.forEach(h.removeDir);
});

test('uncompressed: the page runs from its plain script', async () => {
  const p = puzzle({ kind: 'plain', pieces: '3x3', size: '420x300' });
  assert.ok(!p.html.includes("kvs='") && p.html.includes('(function () {'), 'the script is not compressed');
  assert.deepEqual(h.placeholdersIn(p.html), []);
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = h.watchErrors(page);
  await h.open(page, p);
  await h.solve(page, (a, b) => h.mouseDrag(page, a, b));
  const s = await h.state(page);
  assert.ok(s.pieces.every((x) => x.locked));
  assert.match(s.status, new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.deepEqual(errors, []);
  await page.close();
});

// Serves a puzzle folder on 127.0.0.1. Requests for the files named in
// `held` wait in `waiting` until the test calls them.
test('served over HTTP: the page loads every piece', async () => {
  const p = puzzle({ pieces: '3x2', size: '360x240' });
  const server = await h.serve(p.dir);
  try {
    const page = await browser.newPage();
    const errors = h.watchErrors(page);
    await h.open(page, { ...p, url: `http://127.0.0.1:${server.address().port}/puzzle.htm` });
    const s = await h.state(page);
    assert.equal(s.pieces.length, 6);
    assert.equal(s.status, h.messages.start);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    server.close();
  }
});

test('a slow server: the table shows and plays while files are still coming, and fills as they arrive', async () => {
  const p = puzzle({ pieces: '4x3', size: '480x360' });
  const names = p.html.match(/data-pieces="([^"]*)"/)[1];
  // The bottom row's files are held back until the test lets them go.
  const held = new Set([8, 9, 10, 11].map((k) => names.slice(6 * k, 6 * k + 6) + '.jpg'));
  const waiting = [];
  const server = await h.serve(p.dir, held, waiting);
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    const errors = h.watchErrors(page);
    // The page's load event waits for every picture: wait for its document only.
    await page.goto(`http://127.0.0.1:${server.address().port}/puzzle.htm`, { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(() => document.getElementById('loading').hidden
      && document.querySelectorAll('.piece[data-row="0"]').length === 4
      && !document.querySelector('.piece[data-row="0"].pending'));
    const shown = await page.evaluate(() => [...document.querySelectorAll('.piece')]
      .filter((e) => !e.classList.contains('pending')).map((e) => Number(e.dataset.row)));
    assert.ok(!shown.includes(2), 'a piece whose file has not arrived stays hidden');
    assert.equal(await page.evaluate(() => document.getElementById('table').classList.contains('ready')), false);

    // A piece of the top row plays already.
    const s = await h.state(page);
    const top = s.pieces.find((x) => x.row === 0 && !x.locked);
    await h.mouseDrag(page, top, { x: top.homeX + 3, y: top.homeY - 2 });
    assert.ok((await h.state(page)).pieces.find((x) => x.col === top.col && x.row === 0).locked, 'it locks on its place');

    waiting.splice(0).forEach((send) => send());
    await h.ready(page, p);
    const all = await h.state(page);
    assert.equal(await page.locator('.piece.pending').count(), 0);
    assert.equal(all.pieces.filter((x) => x.locked).length, 1, 'the placed piece stayed placed');
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    waiting.splice(0).forEach((send) => send());
    server.close();
  }
});

for (const [what, spoil] of Object.entries({
  missing: (file) => fs.unlinkSync(file),
  'not a picture': (file) => fs.writeFileSync(file, 'not a picture\n'),
})) test(`a piece file ${what} is named on the page`, async () => {
  const p = puzzle({ pieces: '3x3', size: '300x300' });
  const names = p.html.match(/data-pieces="([0-9a-f]+)"/)[1];
  const missing = names.slice(6 * 4, 6 * 5) + '.jpg';
  spoil(path.join(p.dir, missing));
  const page = await browser.newPage();
  await h.open(page, p);
  const shown = await page.evaluate(() => {
    const e = document.getElementById('error');
    return { text: e.textContent, visible: !e.hidden && e.getBoundingClientRect().height > 0 };
  });
  assert.ok(shown.visible);
  assert.ok(shown.text.includes(missing), shown.text);
  await page.close();
});

// A shared puzzle is played by people of other languages: the page's own
// labels, help and notices follow the player's browser, while the messages
// the program wrote into the page stay as they are.
for (const [locale, expected] of Object.entries({
  'de-DE': {
    ghost: 'Das Bild blass auf dem Brett zeigen', help: 'Mit der Tastatur spielen', key: 'Pos1',
    piece: /^(Eckteil|Randteil|Innenteil)$/, error: /^Das Bild des Teils [0-9a-f]{6}\.jpg lie\u00df sich nicht laden\./,
  },
  'fr-CH': {
    ghost: 'Montrer l\u2019image en transparence sur le plateau', help: 'Jouer au clavier', key: 'Origine',
    piece: /^Pi\u00e8ce (de coin|de bord|int\u00e9rieure)$/, error: /^L\u2019image de pi\u00e8ce [0-9a-f]{6}\.jpg n\u2019a pas pu \u00eatre charg\u00e9e\./,
  },
})) {
  test(`${locale}: the page's own words in the player's language`, async () => {
    const p = puzzle({ pieces: '3x3', size: '300x300' });
    const names = p.html.match(/data-pieces="([0-9a-f]+)"/)[1];
    fs.unlinkSync(path.join(p.dir, names.slice(6 * 4, 6 * 5) + '.jpg'));
    const context = await browser.newContext({ locale });
    const page = await context.newPage();
    await h.open(page, p);
    const seen = await page.evaluate(() => {
      const ghost = document.getElementById('ghost');
      return {
        ghost: ghost.getAttribute('aria-label'), ghostLang: ghost.lang,
        help: document.getElementById('help-title').textContent,
        keys: [...document.querySelectorAll('#help kbd')].map((k) => k.textContent),
        piece: document.querySelector('.piece').getAttribute('aria-label'),
        error: document.getElementById('error').textContent,
        status: document.getElementById('status').textContent,
        again: document.getElementById('restart').textContent,
      };
    });
    assert.equal(seen.ghost, expected.ghost);
    assert.equal(seen.ghostLang, locale.slice(0, 2));
    assert.equal(seen.help, expected.help);
    assert.ok(seen.keys.includes(expected.key), seen.keys.join(' '));
    assert.match(seen.piece, expected.piece);
    assert.match(seen.error, expected.error);
    assert.equal(seen.status, h.messages.start);
    assert.equal(seen.again, h.messages.again);
    await context.close();
  });
}

test('phone: a 1920-pixel puzzle fits the width and plays by touch', async () => {
  const p = puzzle({ pieces: '8x6', size: '1920x1440' });
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, p);
  const s = await h.state(page);
  const fit = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
    restart: document.getElementById('restart').getBoundingClientRect().right,
  }));
  assert.equal(fit.innerWidth, 390);
  assert.ok(fit.scrollWidth <= 390, `page width ${fit.scrollWidth}`);
  assert.ok(fit.restart <= 390, 'the restart control is on screen');
  assert.ok(s.board.left >= 0 && s.board.left + s.board.width <= 390, `board ${JSON.stringify(s.board)}`);
  assert.ok(s.board.width > 300, 'the board uses most of the width');
  const halfW = s.pieceWidth / 2;
  assert.ok(s.pieces.every((x) => x.x - halfW >= 0 && x.x + halfW <= 390 && x.y > 0 && x.y < 844),
    'every piece lies on the screen');

  const cdp = await context.newCDPSession(page);
  const drag = h.touchDragger(cdp);
  for (let k = 0; k < 3; k++) {
    const t = h.topLoose(await h.state(page));
    await drag(t, { x: t.homeX, y: t.homeY });
  }
  const after3 = await h.state(page);
  assert.equal(after3.pieces.filter((x) => x.locked).length, 3);
  assert.ok(after3.status.startsWith(h.messages.running));
  assert.equal(await page.evaluate(() => window.scrollX + window.scrollY), 0);

  // Turned sideways: the table fits again, placed pieces stay on their places.
  await page.setViewportSize({ width: 844, height: 390 });
  await h.settled(page);
  const turned = await h.state(page);
  assert.ok(turned.board.left >= 0 && turned.board.left + turned.board.width <= 844);
  assert.ok(turned.board.top >= 0 && turned.board.top + turned.board.height <= 390);
  assert.ok(turned.pieces.filter((x) => x.locked).every((x) => Math.abs(x.x - x.homeX) < 0.5
    && Math.abs(x.y - x.homeY) < 0.5));
  const half = turned.pieceWidth / 2, halfH = turned.pieceHeight / 2;
  assert.ok(turned.pieces.every((x) => x.x - half >= -1 && x.x + half <= 845 && x.y + halfH <= 391),
    'every piece is still on the screen');
  assert.deepEqual(errors, []);
  await context.close();
});
