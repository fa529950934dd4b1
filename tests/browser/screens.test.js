'use strict';
// The page on screens of every shape in Chromium: phones turned mid-game,
// windows resized, narrow screens, zoom and pan, placed pieces on whole
// device pixels, and a smooth first pick-up.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser, big, medium, tiny, six, many;

before(async () => {
  big = h.makePuzzle({ pieces: '20x20', size: '1920x1440' });
  six = h.makePuzzle({ pieces: '6x6', size: '640x480' });
  many = h.makePuzzle({ pieces: '20x20', size: '640x480' });
  medium = h.makePuzzle({ pieces: '8x6', size: '960x720' });
  tiny = h.makePuzzle({ pieces: '2x2', size: '240x180' });
  browser = await h.launch();
});

after(async () => {
  await browser?.close();
  for (const p of [big, medium, tiny, six, many]) if (p) h.removeDir(p.dir);
});

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

async function turn(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForFunction(([w, hh]) => {
    const t = document.getElementById('table').getBoundingClientRect();
    const b = document.getElementById('board').getBoundingClientRect();
    return window.innerWidth === w && window.innerHeight === hh && b.right <= t.right + 1 && b.bottom <= t.bottom + 1;
  }, [width, height]);
  await h.settled(page);
  return h.state(page);
}

function assertTidy(s, where) {
  const { stacked, onBoard } = h.crowding(s);
  assert.deepEqual(onBoard.map((p) => [p.col, p.row]), [], `${where}: no loose piece on the board`);
  assert.equal(stacked.length, 0, `${where}: loose pieces overlapping by half or more: ${stacked.length}`);
}

test('phone turned mid-game with 400 pieces: loose pieces keep apart and off the board', async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, big);
  const cdp = await context.newCDPSession(page);
  const drag = h.touchDragger(cdp);
  for (let k = 0; k < 3; k++) {
    const t = h.topLoose(await h.state(page));
    await drag(t, { x: t.homeX, y: t.homeY });
  }
  const upright = await h.state(page);
  assert.equal(upright.pieces.filter((p) => p.locked).length, 3);
  assertTidy(upright, 'upright');

  const sideways = await turn(page, 844, 390);
  assertTidy(sideways, 'sideways');
  const halfW = sideways.pieceWidth / 2, halfH = sideways.pieceHeight / 2;
  assert.ok(sideways.pieces.every((p) => p.x + halfW > 0 && p.x - halfW < 844 && p.y - halfH < 390 && p.y > 0),
    'every piece is on the screen');
  assert.ok(sideways.pieces.filter((p) => p.locked).every((p) => Math.abs(p.x - p.homeX) < 0.5
    && Math.abs(p.y - p.homeY) < 0.5), 'placed pieces stay on their places');

  const back = await turn(page, 390, 844);
  assertTidy(back, 'turned back');
  const moved = back.pieces.filter((p, k) => Math.hypot(p.x - upright.pieces[k].x, p.y - upright.pieces[k].y) > 1);
  assert.equal(moved.length, 0, 'turning back restores the arrangement');
  assert.deepEqual(errors, []);
  await context.close();
});

test('resizing a window keeps loose pieces off the board and apart', async () => {
  const page = await browser.newPage({ viewport: { width: 1400, height: 800 } });
  const errors = h.watchErrors(page);
  await h.open(page, medium);
  const first = await h.state(page);
  assertTidy(first, 'wide');
  for (const [w, hh] of [[700, 900], [1000, 500], [520, 640], [1400, 800]]) {
    assertTidy(await turn(page, w, hh), `${w} x ${hh}`);
  }
  const again = await h.state(page);
  assert.ok(again.pieces.every((p, k) => Math.hypot(p.x - first.pieces[k].x, p.y - first.pieces[k].y) < 1),
    'the first size brings the first arrangement back');
  assert.deepEqual(errors, []);
  await page.close();
});

test('every message reads in full 360 pixels wide', async () => {
  const context = await browser.newContext({ ...phone, viewport: { width: 360, height: 740 } });
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  const fits = () => page.evaluate(() => ['status', 'progress', 'restart', 'confirm', 'error'].map((id) => {
    const el = document.getElementById(id);
    const r = el.getBoundingClientRect();
    const shown = !el.hidden && r.width > 0;
    return { id, shown, fits: !shown || (r.left >= 0 && r.right <= 360 && el.scrollWidth <= el.clientWidth + 1
      && el.scrollHeight <= el.clientHeight + 1 && getComputedStyle(el).textOverflow !== 'ellipsis'), text: el.textContent };
  }));
  await h.open(page, tiny);
  assert.ok((await fits()).every((f) => f.fits), JSON.stringify(await fits()));
  const cdp = await context.newCDPSession(page);
  const drag = h.touchDragger(cdp);
  const t = h.topLoose(await h.state(page));
  await drag(t, { x: t.homeX, y: t.homeY });
  assert.equal((await h.state(page)).pieces.filter((p) => p.locked).length, 1);
  await page.click('#restart');
  await page.waitForSelector('#confirm', { state: 'visible' });
  const asked = await fits();
  assert.ok(asked.find((f) => f.id === 'confirm').shown, 'the restart question is shown');
  assert.ok(asked.every((f) => f.fits), JSON.stringify(asked));
  await page.click('#confirm-no');
  await page.waitForSelector('#confirm', { state: 'hidden' });
  await h.solve(page, drag);
  const solved = await fits();
  assert.match(solved[0].text, new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.ok(solved.every((f) => f.fits), JSON.stringify(solved));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360));
  assert.deepEqual(errors, []);
  await context.close();
});

// A cell a fraction of a device pixel too big, over 20 cells, made the
// fitted table wider than the screen and cut the pieces dealt at its far edges.
test('every dealt piece lies wholly on the screen, whatever the screen and puzzle', async () => {
  const screens = [[390, 844, 2.625], [360, 740, 3], [844, 390, 2], [412, 915, 1.75], [1366, 768, 1.25], [1001, 677, 1.5]];
  for (const [width, height, dpr] of screens) {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: dpr });
    const page = await context.newPage();
    for (const puzzle of [big, medium, many, tiny]) {
      await h.open(page, puzzle);
      for (let deal = 0; deal < 3; deal++) {
        if (deal) {
          // Dealt anew in the click's own handler; the state is read once it is drawn.
          await page.click('#restart');
        }
        const s = await h.state(page);
        const t = await page.evaluate(() => document.getElementById('table').getBoundingClientRect().toJSON());
        const w = s.pieceWidth / 2, hh = s.pieceHeight / 2, slack = 0.01;
        const cut = s.pieces.filter((p) => p.x - w < t.left - slack || p.x + w > t.right + slack
          || p.y - hh < t.top - slack || p.y + hh > t.bottom + slack);
        assert.deepEqual(cut.map((p) => `${p.col},${p.row} at ${p.x.toFixed(2)},${p.y.toFixed(2)}`), [],
          `${puzzle.cols}x${puzzle.rows} on ${width}x${height}@${dpr}, deal ${deal + 1}: table ${JSON.stringify(t)}`);
      }
    }
    await context.close();
  }
});

test('placed pieces lie on one grid of whole device pixels at any scale', async () => {
  for (const [width, height, dpr] of [[1163, 787, 1], [1000, 700, 1.5], [777, 613, 2]]) {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: dpr });
    const page = await context.newPage();
    await h.open(page, medium);
    await h.solve(page, (a, b) => h.mouseDrag(page, a, b));
    const s = await h.state(page);
    const at = (c, r) => s.pieces.find((p) => p.col === c && p.row === r);
    const stepsX = new Set(), stepsY = new Set();
    for (const p of s.pieces) {
      assert.ok(Math.abs(p.left * dpr - Math.round(p.left * dpr)) < 0.01, `whole device pixel at ${width}x${height}@${dpr}`);
      if (p.col + 1 < s.cols) stepsX.add(Math.round((at(p.col + 1, p.row).left - p.left) * dpr * 100));
      if (p.row + 1 < s.rows) stepsY.add(Math.round((at(p.col, p.row + 1).top - p.top) * dpr * 100));
    }
    assert.equal(stepsX.size, 1, `one spacing across at ${width}x${height}@${dpr}: ${[...stepsX]}`);
    assert.equal(stepsY.size, 1, `one spacing down at ${width}x${height}@${dpr}: ${[...stepsY]}`);
    assert.ok(s.pieces.every((p) => Math.abs(p.x - p.homeX) < 0.5 && Math.abs(p.y - p.homeY) < 0.5),
      'every centre sits on its cell of the board');
    await context.close();
  }
});

// Zooms in with the wheel over a point until the zoom has settled.
async function wheelZoom(page, at) {
  await page.mouse.move(at.x, at.y);
  for (let k = 0; k < 4; k++) await page.mouse.wheel(0, -200);
  await page.waitForFunction(() => Number(document.getElementById('table').dataset.zoom) > 1.5);
  await h.settled(page);
  return h.state(page);
}

test('zoom: the wheel zooms around the pointer, a drag pans, the fit button fits again', async () => {
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = h.watchErrors(page);
  await h.open(page, medium);
  const fitted = await h.state(page);
  const focus = { x: fitted.board.left + fitted.board.width / 2, y: fitted.board.top + fitted.board.height / 2 };
  const zoomed = await wheelZoom(page, focus);
  const grow = zoomed.board.width / fitted.board.width;
  assert.ok(grow > 1.5, `the board grew ${grow} times`);
  const fx = (focus.x - zoomed.board.left) / zoomed.board.width;
  assert.ok(Math.abs(fx - 0.5) < 0.1, 'the point under the pointer stayed put');

  // A drag on the bare table pans.
  const empty = await page.evaluate(() => {
    for (let y = 80; y < 680; y += 20) {
      for (let x = 20; x < 980; x += 20) {
        const e = document.elementFromPoint(x, y);
        if (e && (e.id === 'table' || e.id === 'stage')) return { x, y };
      }
    }
    return null;
  });
  if (empty) {
    await h.mouseDrag(page, empty, { x: empty.x + 80, y: empty.y + 50 });
    await h.settled(page);
    const panned = await h.state(page);
    assert.ok(Math.abs(panned.board.left - zoomed.board.left) > 20 || Math.abs(panned.board.top - zoomed.board.top) > 20,
      'the table moved with the drag');
  }
  // Pieces still play when zoomed in.
  const s = await h.state(page);
  const visible = s.pieces.filter((p) => !p.locked && p.x > 40 && p.x < 960 && p.y > 80 && p.y < 660
    && p.homeX > 40 && p.homeX < 960 && p.homeY > 80 && p.homeY < 660);
  if (visible.length) {
    const p = visible[0];
    await h.mouseDrag(page, p, { x: p.homeX + 2, y: p.homeY - 2 });
    const placed = await h.state(page);
    assert.ok(placed.pieces.find((q) => q.col === p.col && q.row === p.row).locked, 'a piece locks when zoomed in');
  }
  await page.click('#fit');
  const refit = await h.state(page);
  assert.ok(Math.abs(refit.board.width - fitted.board.width) < 1 && Math.abs(refit.board.left - fitted.board.left) < 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('zoom: a resized window keeps the table zoomed in on the same spot', async () => {
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = h.watchErrors(page);
  await h.open(page, medium);
  const fitted = await h.state(page);
  // Zoom in on the board's upper left quarter.
  const focus = { x: fitted.board.left + fitted.board.width / 4, y: fitted.board.top + fitted.board.height / 4 };
  const zoomed = await wheelZoom(page, focus);
  const centre = (s, w, hh) => [(w / 2 - s.board.left) / s.board.width, (hh / 2 - s.board.top) / s.board.height];
  const before = centre(zoomed, 1000, 700);

  await page.setViewportSize({ width: 1200, height: 650 });
  await page.waitForFunction(() => window.innerWidth === 1200);
  await h.settled(page);
  const resized = await h.state(page);
  assert.ok(resized.zoom > 1.5, `still zoomed in (${resized.zoom})`);
  const after = centre(resized, 1200, 650);
  assert.ok(Math.abs(after[0] - before[0]) < 0.05 && Math.abs(after[1] - before[1]) < 0.05,
    `the same spot of the board stays in the middle: ${before} then ${after}`);
  assertTidy(resized, 'resized while zoomed');
  assert.deepEqual(errors, []);
  await page.close();
});

test('full screen: the button enters and leaves full screen and the table fills the new size', async () => {
  const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
  const errors = h.watchErrors(page);
  await h.open(page, medium);
  const button = page.locator('#fullscreen');
  assert.equal(await button.isVisible(), true, 'the browser allows full screen, so the button shows');
  assert.equal(await button.getAttribute('aria-label'), 'Full screen');
  await button.click();
  await page.waitForFunction(() => !!document.fullscreenElement
    && document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true');
  await h.settled(page);
  const full = await h.state(page);
  const table = await page.evaluate(() => document.getElementById('table').getBoundingClientRect().toJSON());
  assert.ok(full.board.left >= table.left && full.board.left + full.board.width <= table.right + 1
    && full.board.top >= table.top && full.board.top + full.board.height <= table.bottom + 1, 'the board fits the screen');
  await button.click();
  await page.waitForFunction(() => !document.fullscreenElement
    && document.getElementById('fullscreen').getAttribute('aria-pressed') === 'false');
  assert.deepEqual(errors, []);
  await page.close();
});

test('zoom: two fingers pinch and pan the table', async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, medium);
  const cdp = await context.newCDPSession(page);
  const fitted = await h.state(page);
  // Centred on a loose piece: the first finger lands on it.
  const under = fitted.pieces.filter((p) => p.x > 140 && p.x < 250 && p.y > 120 && p.y < 700)[0];
  assert.ok(under, 'a loose piece near the middle of the screen');
  const cx = under.x, cy = under.y;
  const touches = (d, dy = 0) => [
    { x: cx - d, y: cy + dy, id: 1, radiusX: 2, radiusY: 2, force: 1 },
    { x: cx + d, y: cy + dy, id: 2, radiusX: 2, radiusY: 2, force: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: touches(30) });
  for (let k = 1; k <= 8; k++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touches(30 + k * 10) });
  for (let k = 1; k <= 5; k++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touches(110, k * 12) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await page.waitForFunction(() => Number(document.getElementById('table').dataset.zoom) > 1.5);
  await h.settled(page);
  const zoomed = await h.state(page);
  assert.ok(zoomed.board.width / fitted.board.width > 2, 'pinched open');
  assert.ok(zoomed.pieces.every((p) => !p.locked), 'no piece was placed by the gesture');
  assert.equal(zoomed.status, h.messages.start, 'a pinch does not start the timer');
  const scale = zoomed.board.width / fitted.board.width;
  const relative = (s, p) => [(p.x - s.board.left) / s.board.width, (p.y - s.board.top) / s.board.height];
  const moved = zoomed.pieces.filter((p, k) => {
    const [a, b] = relative(zoomed, p), [c, d] = relative(fitted, fitted.pieces[k]);
    return Math.hypot((a - c) * zoomed.board.width, (b - d) * zoomed.board.height) > 2 * scale;
  });
  assert.deepEqual(moved.map((p) => [p.col, p.row]), [], 'no piece moved on the table');
  assert.equal(await page.evaluate(() => window.scrollX + window.scrollY + (window.visualViewport.scale - 1)), 0,
    'the page itself did not zoom or scroll');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the first pick-up of a 20 x 20 puzzle keeps frames short', async () => {
  // Best of three fresh pages: a busy machine may stall any one frame.
  let best = Infinity;
  for (let attempt = 0; attempt < 3 && best >= 100; attempt++) {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1440 } });
    await h.open(page, big);
    await page.waitForFunction(() => document.getElementById('table').dataset.lift === 'warm');
    const p = h.topLoose(await h.state(page));
    await page.evaluate(() => {
      const w = window.frameWatch = { last: 0, worst: 0, frames: 0 };
      (function frame() {
        const now = performance.now();
        if (w.last) w.worst = Math.max(w.worst, now - w.last);
        w.last = now;
        w.frames++;
        if (!w.stop) requestAnimationFrame(frame);
      })();
    });
    await page.waitForFunction(() => window.frameWatch.frames >= 10);
    await page.evaluate(() => { window.frameWatch.worst = 0; window.frameWatch.frames = 0; });
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + 20, p.y + 10, { steps: 4 });
    // The frames that draw the lifted piece and a few after.
    await page.waitForFunction(() => window.frameWatch.frames >= 20);
    best = Math.min(best, await page.evaluate(() => { window.frameWatch.stop = true; return window.frameWatch.worst; }));
    await page.mouse.up();
    await page.close();
  }
  assert.ok(best < 100, `longest frame after the first pick-up: ${Math.round(best)} ms`);
});

test('dragging each piece, in page order, from its centre to its cell on the board solves the puzzle', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = h.watchErrors(page);
  await h.open(page, medium);
  const count = (await h.state(page)).pieces.length;
  for (let k = 0; k < count; k++) {
    const move = await page.evaluate((n) => {
      const el = document.querySelectorAll('.piece')[n];
      if (el.dataset.locked === 'true') return null;
      const t = document.getElementById('table').dataset, b = document.getElementById('board').getBoundingClientRect();
      const r = el.getBoundingClientRect(), col = Number(el.dataset.col), row = Number(el.dataset.row);
      return { from: { x: r.left + r.width / 2, y: r.top + r.height / 2 },
        to: { x: b.left + (col + 0.5) * b.width / Number(t.across), y: b.top + (row + 0.5) * b.height / Number(t.down) } };
    }, k);
    if (move) await h.mouseDrag(page, move.from, move.to);
  }
  const s = await h.state(page);
  assert.equal(s.pieces.filter((p) => !p.locked).length, 0, 'every piece is placed');
  assert.match(s.status, new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.deepEqual(errors, []);
  await page.close();
});

const boardShare = (s, p) => [(p.x - s.board.left) / s.board.width, (p.y - s.board.top) / s.board.height];

test('a reload keeps every loose piece exactly where it was, on the board and over others', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, six);
  const before = await h.roughWork(page);
  await page.reload();
  await h.ready(page, six);
  const after = await h.state(page);
  const moved = after.pieces.filter((p, k) => Math.hypot(p.x - before.pieces[k].x, p.y - before.pieces[k].y) > 1);
  assert.deepEqual(moved.map((p) => [p.col, p.row]), [], 'no piece moved');
  assert.deepEqual(errors, []);
  await context.close();
});

test('resizing keeps loose pieces where they were on the table, and the first size brings all back', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, six);
  const before = await h.roughWork(page);
  const smaller = await turn(page, 1000, 640);
  const shifted = smaller.pieces.filter((p, k) => {
    const [u, v] = boardShare(smaller, p), [u0, v0] = boardShare(before, before.pieces[k]);
    return Math.abs(u - u0) > 0.01 || Math.abs(v - v0) > 0.01;
  });
  assert.deepEqual(shifted.map((p) => [p.col, p.row]), [], 'every piece kept its spot relative to the board');
  const back = await turn(page, 1200, 800);
  const moved = back.pieces.filter((p, k) => Math.hypot(p.x - before.pieces[k].x, p.y - before.pieces[k].y) > 1);
  assert.deepEqual(moved.map((p) => [p.col, p.row]), [], 'the first size restores every piece');
  assert.deepEqual(errors, []);
  await context.close();
});

test('turning a phone moves the pieces that would leave the screen to free space anywhere on it', async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, big);
  const upright = await h.state(page);
  assert.equal(h.overlapping(upright, 0.25).length, 0, 'dealt apart');
  const sideways = await turn(page, 844, 390);
  const pairs = h.overlapping(sideways, 0.25);
  assert.equal(pairs.length, 0, `pairs overlapping by more than a quarter: ${pairs.length}`);
  // The fifth of the screen furthest from the board.
  const right = sideways.pieces.filter((p) => !p.locked && p.x > 844 * 0.8).length;
  assert.ok(right > 10, `the right part of the screen is used (${right} pieces)`);
  assert.deepEqual(errors, []);
  await context.close();
});

// Contrast across each column boundary (mean over all rows) of a luminance
// picture, or across each row boundary when `down`.
function contrastProfile({ width, height, lum }, down) {
  const n = down ? height : width, m = down ? width : height, out = new Float64Array(n);
  for (let a = 1; a < n; a++) {
    let sum = 0;
    for (let b = 0; b < m; b++) {
      const at = down ? a * width + b : b * width + a, before = down ? at - width : at - 1;
      sum += Math.abs(lum[at] - lum[before]);
    }
    out[a] = sum / m;
  }
  return out;
}

for (const dpr of [1.25, 1.5]) {
  test(`the solved picture shows no seams between pieces at ${dpr * 100} % scaling`, async () => {
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, deviceScaleFactor: dpr });
    const page = await context.newPage();
    const errors = h.watchErrors(page);
    await h.openSaved(page, big, h.nearlySolved(big, [0]));
    const last = h.topLoose(await h.state(page));
    await h.mouseDrag(page, last, { x: last.homeX + 2, y: last.homeY - 1 });
    await page.waitForFunction(() => document.body.classList.contains('solved'));
    // The picture fades in over the pieces; the shot is of it shown whole.
    await page.waitForFunction(() => getComputedStyle(document.getElementById('picture')).opacity === '1');
    await h.state(page);
    const b = (await h.state(page)).board;
    const shot = h.pngLuminance(await page.screenshot({ clip: { x: b.left, y: b.top, width: b.width, height: b.height } }));
    for (const down of [false, true]) {
      const profile = contrastProfile(shot, down), n = profile.length, pieces = down ? big.rows : big.cols;
      const seams = [];
      for (let k = 1; k < pieces; k++) {
        const at = Math.round(k * n / pieces);
        const edge = Math.max(profile[at - 1], profile[at], profile[at + 1]);
        const around = [-6, -5, -4, 4, 5, 6].reduce((sum, d) => sum + profile[at + d], 0) / 6;
        if (edge > 2 * around + 3) seams.push(`${k}: ${edge.toFixed(1)} against ${around.toFixed(1)}`);
      }
      assert.deepEqual(seams, [], `${down ? 'rows' : 'columns'} at ${dpr}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// The table is drawn on strips of canvas stacked down the screen: a piece
// lying across the line where two meet must read exactly as it does inside
// one, at any scaling, dropped there and redrawn there.
for (const dpr of [1, 1.25, 1.5]) {
  test(`a piece across two strips of the table reads as it does within one at ${dpr * 100} % scaling`, async () => {
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, deviceScaleFactor: dpr });
    const page = await context.newPage();
    const errors = h.watchErrors(page);
    await h.openSaved(page, big, h.nearlySolved(big, [0]));
    const line = await page.evaluate(() => document.querySelectorAll('#pieces canvas')[1].getBoundingClientRect().top);
    const s = await h.state(page);
    const board = s.board, loose = h.topLoose(s);
    const x = board.left > 2 * s.pieceWidth ? board.left / 2 : (board.left + board.width + 1000) / 2;
    const shotAt = async (y) => {
      const before = h.topLoose(await h.state(page));
      await h.mouseDrag(page, before, { x, y });
      const el = await page.evaluate(() => {
        const piece = [...document.querySelectorAll('.piece')].find((e) => e.dataset.locked !== 'true');
        const r = piece.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      });
      await h.state(page);
      return { el, shot: h.pngLuminance(await page.screenshot({ clip: { x: el.left, y: el.top, width: el.width, height: el.height } })) };
    };
    assert.ok(loose, 'one piece is loose');
    const across = await shotAt(line);
    assert.ok(across.el.top < line && across.el.top + across.el.height > line, 'the piece lies across the line');
    const within = await shotAt(line + 2 * s.pieceHeight);
    assert.ok(within.el.top > line, 'the piece lies within one strip');
    const a = across.shot, b = within.shot;
    assert.equal(a.width, b.width);
    assert.equal(a.height, b.height);
    // Row by row, how far the two shots differ: the table's gradient behind
    // the tabs' cut-outs differs by a level at most, a seam or a shifted
    // half by far more.
    const rows = [];
    for (let y = 0; y < a.height; y++) {
      let sum = 0;
      for (let x0 = 0; x0 < a.width; x0++) sum += Math.abs(a.lum[y * a.width + x0] - b.lum[y * b.width + x0]);
      if (sum / a.width > 3) rows.push(`${y}: ${(sum / a.width).toFixed(1)}`);
    }
    assert.deepEqual(rows, []);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('a piece dragged over another and away again leaves that one as it was', async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.openSaved(page, big, h.nearlySolved(big, [0, 2]));
  const s = await h.state(page);
  const x = s.board.left > 2 * s.pieceWidth ? s.board.left / 2 : (s.board.left + s.board.width + 1000) / 2;
  const piece = async (col) => (await h.state(page)).pieces.find((p) => p.col === col && p.row === 0);
  await h.mouseDrag(page, await piece(2), { x, y: 300 });
  const under = await piece(2);
  const box = { x: under.left - 8, y: under.top - 8, width: s.pieceWidth * 1.6, height: s.pieceHeight * 1.6 };
  // Each shot after the page has drawn the drop: a screenshot may otherwise
  // come before the frame that paints it.
  const shot = async () => {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return h.pngLuminance(await page.screenshot({ clip: box }));
  };
  const before = await shot();
  await h.mouseDrag(page, await piece(0), { x: under.x + s.pieceWidth / 2, y: under.y + s.pieceHeight * 0.4 });
  const over = await shot();
  await h.mouseDrag(page, await piece(0), { x, y: 600 });
  const after = await shot();
  const differing = (a, b) => a.lum.filter((v, k) => Math.abs(v - b.lum[k]) > 24).length;
  assert.ok(differing(before, over) > 100, 'the piece laid over it shows');
  assert.equal(differing(before, after), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('pinching zooms in until a piece is at least 48 pixels across, whatever its size', async () => {
  for (const puzzle of [many, big]) {
    const context = await browser.newContext({ ...phone, deviceScaleFactor: 3 });
    const page = await context.newPage();
    await h.open(page, puzzle);
    const cdp = await context.newCDPSession(page);
    // Two fingers spread from 20 to 360 pixels apart, twice over.
    for (let round = 0; round < 2; round++) {
      const c = { x: 195, y: 420 };
      const touches = (d) => [{ x: c.x - d, y: c.y, id: 1 }, { x: c.x + d, y: c.y, id: 2 }];
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: touches(10) });
      for (let k = 1; k <= 10; k++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touches(10 + k * 17) });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await h.settled(page);
    }
    const s = await h.state(page);
    assert.ok(Math.min(s.pieceWidth, s.pieceHeight) >= 48,
      `${puzzle.cols}x${puzzle.rows}: pieces ${s.pieceWidth.toFixed(1)} x ${s.pieceHeight.toFixed(1)} at zoom ${s.zoom}`);
    await context.close();
  }
});

test('phone: every control is at least 44 x 44 pixels', async () => {
  const context = await browser.newContext({ ...phone, viewport: { width: 360, height: 740 } });
  const page = await context.newPage();
  await h.open(page, tiny);
  const small = await page.evaluate(() => [...document.querySelectorAll('header button, header [role="button"]')]
    .filter((e) => e.getClientRects().length && !e.closest('[hidden]'))
    .map((e) => ({ id: e.id, r: e.getBoundingClientRect() }))
    .filter((e) => e.r.width < 44 || e.r.height < 44 || e.r.left < 0 || e.r.right > 360)
    .map((e) => `${e.id} ${e.r.width}x${e.r.height} at ${e.r.left}`));
  assert.deepEqual(small, []);
  await context.close();
});

test('icon buttons show their names on hover and on a long press', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  await h.open(page, tiny);
  const icons = await page.evaluate(() => [...document.querySelectorAll('header .tool, #ghost')]
    .filter((e) => e.getClientRects().length && !e.closest('#confirm')).map((e) => e.id));
  assert.ok(icons.length >= 6, icons.join());
  const tip = () => page.evaluate(() => {
    const t = document.getElementById('tip');
    const r = t && t.getBoundingClientRect();
    return t && !t.hidden && r.width > 0 && r.left >= 0 && r.right <= window.innerWidth ? t.textContent : '';
  });
  for (const id of icons) {
    await page.hover('#' + id);
    await page.waitForFunction(() => !document.getElementById('tip').hidden);
    assert.equal(await tip(), await page.getAttribute('#' + id, 'aria-label'), `hovering ${id}`);
    await page.mouse.move(600, 700);
  }
  await context.close();

  const touch = await browser.newContext(phone);
  const tpage = await touch.newPage();
  await h.open(tpage, tiny);
  const cdp = await touch.newCDPSession(tpage);
  const r = await tpage.evaluate(() => document.getElementById('edges').getBoundingClientRect().toJSON());
  const at = [{ x: r.left + r.width / 2, y: r.top + r.height / 2, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at });
  await tpage.waitForFunction(() => !document.getElementById('tip').hidden);
  const shown = await tpage.evaluate(() => { const t = document.getElementById('tip'); return t && !t.hidden ? t.textContent : ''; });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  assert.equal(shown, await tpage.getAttribute('#edges', 'aria-label'), 'a long press names the button');
  assert.equal(await tpage.getAttribute('#edges', 'aria-pressed'), 'false', 'a long press does not press it');
  await touch.close();
});

test('a small phone held sideways keeps the bar to one row', async () => {
  const context = await browser.newContext({ ...phone, viewport: { width: 568, height: 320 } });
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  await h.open(page, big);
  const bar = await page.evaluate(() => {
    const header = document.querySelector('header').getBoundingClientRect();
    const rows = new Set([...document.querySelectorAll('header .tool, #ghost, #restart')]
      .filter((e) => e.getClientRects().length && !e.closest('#confirm, #help'))
      .map((e) => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2)));
    return { height: header.height, rows: rows.size };
  });
  assert.equal(bar.rows, 1, 'the picture, the tools and the restart on one row');
  assert.ok(bar.height <= 72, `the bar takes ${bar.height} of 320 pixels`);
  assert.deepEqual(errors, []);
  await context.close();
});
