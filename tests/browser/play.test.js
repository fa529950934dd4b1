'use strict';
// Plays a generated (compressed) puzzle page from disk in Chromium: with the
// mouse, by touch and by keyboard; restarting, and a game kept across reloads.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser, puzzle, small, six, twenty;

before(async () => {
  puzzle = h.makePuzzle({ kind: 'compressed', pieces: '4x3', size: '480x360' });
  small = h.makePuzzle({ kind: 'compressed', pieces: '3x3', size: '360x300' });
  six = h.makePuzzle({ kind: 'compressed', pieces: '6x6', size: '640x480' });
  twenty = h.makePuzzle({ kind: 'compressed', pieces: '20x20', size: '960x720' });
  browser = await h.launch();
});

after(async () => {
  await browser?.close();
  if (puzzle) h.removeDir(puzzle.dir);
  if (small) h.removeDir(small.dir);
  if (six) h.removeDir(six.dir);
  if (twenty) h.removeDir(twenty.dir);
});

// A fresh browser profile for each test: its own saved games.
async function freshPage(options = { viewport: { width: 1200, height: 800 } }) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = h.watchErrors(page);
  return { context, page, errors };
}

const mouse = (page) => (a, b) => h.mouseDrag(page, a, b);
const savedGame = (page) => page.evaluate(() => localStorage.getItem(document.getElementById('table').dataset.saveKey));

// Drops the topmost loose piece on its place.
async function placeOne(page) {
  const p = h.topLoose(await h.state(page));
  await h.mouseDrag(page, p, { x: p.homeX + 3, y: p.homeY - 2 });
  return p;
}

test('the generated page carries the compressed script', () => {
  assert.ok(puzzle.html.includes("kvs='"), 'the script is compressed');
  assert.ok(!/compactra_(start|end)/.test(puzzle.html), 'the markers are gone');
  // The compressed stream may spell anything; the page around it may not.
  const outside = puzzle.html.replace(/kvs='(?:[^'\\]|\\.)*'/, '');
  assert.ok(outside.length < puzzle.html.length, 'the compressed stream is found');
  assert.deepEqual(h.placeholdersIn(outside), [], 'every placeholder is filled');
});

test('mouse: loads, times and solves; placed pieces sit exactly on their places', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  let s = await h.state(page);
  assert.equal(s.pieces.length, 12);
  assert.equal(s.status, h.messages.start);
  assert.equal(s.progress, '0 / 12');
  assert.ok(s.pieces.every((p) => !p.locked), 'no piece starts in place');
  assert.ok(s.pieces.every((p) => Math.hypot(p.x - p.homeX, p.y - p.homeY) > s.pieceWidth / 2),
    'pieces start away from their places');

  let runningText = '';
  await h.solve(page, mouse(page), async () => {
    await h.clockPast(page, 1);
    runningText = await page.textContent('#status');
  });
  assert.match(runningText, new RegExp(`^${h.messages.running}: [1-9]\\d*$`));
  s = await h.state(page);
  assert.ok(s.pieces.every((p) => p.locked));
  assert.ok(s.pieces.every((p) => Math.abs(p.x - p.homeX) < 0.5 && Math.abs(p.y - p.homeY) < 0.5),
    'locked pieces sit exactly on their places');
  assert.match(s.status, new RegExp(`^${h.messages.solved}[1-9]\\d* s$`));
  assert.equal(s.progress, '12 / 12');
  assert.equal(await page.evaluate(() => String(window.getSelection())), '', 'dragging selected no text');
  assert.equal(await savedGame(page), null, 'a solved game is not kept');
  assert.deepEqual(errors, []);
  await context.close();
});

test('tab shapes: every inner edge is its neighbour\'s walked backwards, the same at every load', async () => {
  const { context, page } = await freshPage();
  await h.open(page, puzzle);
  const s = await h.state(page);
  const at = (c, r) => s.pieces.find((p) => p.col === c && p.row === r).edges.split('|');
  const backwards = (side) => {
    const v = side.split(' ');
    const out = [];
    for (let k = v.length - 2; k >= 0; k -= 2) out.push(v[k], v[k + 1]);
    return out.join(' ');
  };
  let tabs = 0;
  for (let r = 0; r < s.rows; r++) {
    for (let c = 0; c < s.cols; c++) {
      if (c + 1 < s.cols) assert.equal(at(c, r)[1], backwards(at(c + 1, r)[3]));
      if (r + 1 < s.rows) assert.equal(at(c, r)[2], backwards(at(c, r + 1)[0]));
      tabs += at(c, r).filter((side) => side.split(' ').length > 4).length;
    }
  }
  assert.equal(tabs, 2 * ((s.cols - 1) * s.rows + (s.rows - 1) * s.cols), 'every inner side has a tab or a blank');
  await page.reload();
  await h.ready(page, puzzle);
  assert.deepEqual((await h.state(page)).pieces.map((p) => p.edges), s.pieces.map((p) => p.edges));
  await context.close();
});

test('neighbours put together off the board join, move as one and lock as a whole', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const s = await h.state(page);
  const inside = (x, y) => x > 60 && x < 1140 && y > 120 && y < 760;
  let pair = null, a = null;
  for (const candidate of s.pieces) {
    for (const [dc, dr] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
      const b = s.pieces.find((p) => p.col === candidate.col - dc && p.row === candidate.row - dr);
      if (!b || pair) continue;
      const to = { x: b.x + dc * s.pieceWidth, y: b.y + dr * s.pieceHeight };
      const onBoard = to.x > s.board.left - 20 && to.x < s.board.left + s.board.width + 20
        && to.y > s.board.top - 20 && to.y < s.board.top + s.board.height + 20;
      if (inside(to.x, to.y) && !onBoard) { pair = { b, to }; a = candidate; }
    }
  }
  assert.ok(pair, 'some piece has room beside one of its neighbours');
  await h.mouseDrag(page, a, { x: pair.to.x + 3, y: pair.to.y - 2 });
  let joined = await h.state(page);
  const find = (st, p) => st.pieces.find((q) => q.col === p.col && q.row === p.row);
  const a1 = find(joined, a), b1 = find(joined, pair.b);
  assert.equal(a1.group, b1.group, 'the two pieces form one group');
  assert.ok(!a1.locked && !b1.locked);
  assert.ok(Math.abs(a1.x - b1.x - (a.col - pair.b.col) * joined.pieceWidth) < 0.5, 'snapped side by side');
  const shift = { x: a1.x > 600 ? -60 : 60, y: a1.y > 400 ? -40 : 40 };
  await h.mouseDrag(page, a1, { x: a1.x + shift.x, y: a1.y + shift.y });
  joined = await h.state(page);
  const b2 = find(joined, pair.b);
  assert.ok(Math.abs(b2.x - b1.x - shift.x) < 0.5 && Math.abs(b2.y - b1.y - shift.y) < 0.5,
    'the neighbour moved with the dragged piece');
  const a2 = find(joined, a);
  await h.mouseDrag(page, a2, { x: a2.homeX - 5, y: a2.homeY + 4 });
  joined = await h.state(page);
  assert.deepEqual(joined.pieces.filter((p) => p.locked).map((p) => [p.col, p.row]).sort(),
    [[a.col, a.row], [pair.b.col, pair.b.row]].sort(), 'the group locks in place as a whole');
  assert.deepEqual(errors, []);
  await context.close();
});

test('touch: solves the puzzle with touch events', async () => {
  const { context, page, errors } = await freshPage({ viewport: { width: 900, height: 700 }, hasTouch: true });
  await h.open(page, puzzle);
  const cdp = await context.newCDPSession(page);
  await h.solve(page, h.touchDragger(cdp));
  const s = await h.state(page);
  assert.ok(s.pieces.every((p) => p.locked));
  assert.match(s.status, new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.equal(await page.evaluate(() => window.scrollX + window.scrollY), 0, 'the page did not scroll');
  assert.deepEqual(errors, []);
  await context.close();
});

test('restart before any progress: at once, and Space or Enter afterwards do not restart again', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const first = await h.state(page);
  await page.click('#restart');
  const shuffled = await h.state(page);
  assert.notDeepEqual(shuffled.pieces.map((p) => [p.x, p.y]), first.pieces.map((p) => [p.x, p.y]), 'dealt anew');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'table', 'the button gave the focus away');
  for (const key of ['Space', 'Enter', 'Space']) await page.keyboard.press(key);
  const later = await h.state(page);
  assert.deepEqual(later.pieces.map((p) => [p.x, p.y]), shuffled.pieces.map((p) => [p.x, p.y]), 'keys changed nothing');
  assert.ok(await page.evaluate(() => document.getElementById('confirm').hidden));
  assert.deepEqual(errors, []);
  await context.close();
});

test('restart after a piece was only moved asks first', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const s = await h.state(page);
  // A short move that brings no piece near a neighbour, so nothing joins or locks.
  const apart = (p, to) => s.pieces.every((q) => Math.abs(q.col - p.col) + Math.abs(q.row - p.row) !== 1
    || Math.hypot(q.x - to.x - (q.col - p.col) * s.pieceWidth, q.y - to.y - (q.row - p.row) * s.pieceHeight) > s.pieceWidth * 0.6)
    && Math.hypot(to.x - p.homeX, to.y - p.homeY) > s.pieceWidth;
  const uncovered = (p) => s.pieces.every((q) => q === p
    || Math.abs(q.x - p.x) > s.pieceWidth || Math.abs(q.y - p.y) > s.pieceHeight);
  let move = null;
  for (const p of s.pieces.filter(uncovered)) {
    for (const dx of [-25, 25]) if (!move && apart(p, { x: p.x + dx, y: p.y })) move = [p, { x: p.x + dx, y: p.y }];
  }
  assert.ok(move, 'some piece can move without meeting a neighbour');
  await h.mouseDrag(page, move[0], move[1]);
  const moved = await h.state(page);
  assert.equal(moved.pieces.filter((q) => q.locked).length, 0);
  assert.equal(new Set(moved.pieces.map((q) => q.group)).size, 12, 'nothing joined');
  await page.click('#restart');
  assert.ok(await page.isVisible('#confirm'), 'the question is shown');
  await page.click('#confirm-no');
  const kept = await h.state(page);
  assert.deepEqual(kept.pieces.map((q) => [q.x, q.y]), moved.pieces.map((q) => [q.x, q.y]), 'the arrangement is kept');
  assert.deepEqual(errors, []);
  await context.close();
});

test('restart mid-game asks first; keeping on leaves the game as it was', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  await placeOne(page);
  const before = await h.state(page);
  assert.equal(before.pieces.filter((p) => p.locked).length, 1);
  await page.click('#restart');
  assert.ok(await page.isVisible('#confirm'), 'the question is shown');
  assert.equal(await page.getAttribute('#confirm-yes', 'aria-label'), h.messages.again);
  // Keys land on the question's "keep playing" button, never on a restart.
  await page.keyboard.press('Enter');
  assert.ok(!(await page.isVisible('#confirm')));
  let s = await h.state(page);
  assert.equal(s.pieces.filter((p) => p.locked).length, 1, 'the game goes on');
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  s = await h.state(page);
  assert.equal(s.pieces.filter((p) => p.locked).length, 1, 'still going on');

  await page.click('#restart');
  await page.click('#confirm-yes');
  s = await h.state(page);
  assert.equal(s.pieces.filter((p) => p.locked).length, 0, 'restarted');
  assert.equal(s.status, h.messages.start);
  assert.equal(await savedGame(page), null, 'the saved game is cleared');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a reload resumes the game: places, groups, loose spots and time', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  await placeOne(page);
  await h.clockPast(page, 1);
  await placeOne(page);
  const before = await h.state(page);
  await page.reload();
  await h.ready(page, puzzle);
  const after = await h.state(page);
  assert.deepEqual(after.pieces.map((p) => p.locked), before.pieces.map((p) => p.locked));
  after.pieces.forEach((p, k) => {
    assert.ok(Math.abs(p.x - before.pieces[k].x) < 1 && Math.abs(p.y - before.pieces[k].y) < 1,
      `piece ${p.col},${p.row} kept its spot`);
  });
  assert.match(after.status, new RegExp(`^${h.messages.running}: [1-9]\\d*$`), 'the time played is kept');
  assert.equal(after.progress, '2 / 12');
  await h.solve(page, mouse(page));
  assert.equal(await savedGame(page), null, 'solving clears the saved game');
  await page.reload();
  await h.ready(page, puzzle);
  const fresh = await h.state(page);
  assert.ok(fresh.pieces.every((p) => !p.locked), 'a new game after a solved one');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a saved game that does not fit this puzzle is ignored', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  await placeOne(page);
  const key = (await h.state(page)).saveKey;
  const good = JSON.parse(await savedGame(page));
  const bad = {
    'not JSON': '{"version":1,',
    'another puzzle': JSON.stringify({ ...good, id: 'pictavia.game.0', across: 3, down: 4 }),
    'a piece twice': JSON.stringify({ ...good, placed: [0, 0] }),
    'a piece missing': JSON.stringify({ ...good, groups: good.groups.slice(1) }),
    'a piece out of range': JSON.stringify({ ...good, placed: [...good.placed.slice(0, -1), 99] }),
    'a spot that is no number': JSON.stringify({ ...good, groups: good.groups.map((g, k) => (k ? g : ['x', 0, ...g.slice(2)])) }),
    'a negative time': JSON.stringify({ ...good, elapsed: -5 }),
  };
  // Written from another page of the same folder, since leaving the puzzle
  // saves it; the tab's own copy of the game left goes, as it would be taken.
  const neighbour = puzzle.url.replace(/puzzle\.htm$/, 'preview.jpg');
  const write = (text) => page.evaluate(([k, v]) => {
    localStorage.setItem(k, v);
    sessionStorage.removeItem(k);
  }, [key, text]);
  await page.goto(neighbour);
  await write(JSON.stringify(good));
  await h.open(page, puzzle);
  assert.equal((await h.state(page)).pieces.filter((p) => p.locked).length, 1, 'the good record resumes');
  for (const [name, text] of Object.entries(bad)) {
    await page.goto(neighbour);
    await write(text);
    await h.open(page, puzzle);
    const s = await h.state(page);
    assert.equal(s.pieces.length, 12, name);
    assert.ok(s.pieces.every((p) => !p.locked), `${name}: a fresh game`);
    assert.equal(s.status, h.messages.start, name);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('keyboard only: Tab to a piece, arrows move it, Enter drops it; solves a 3 x 3', async () => {
  const { context, page, errors } = await freshPage({ viewport: { width: 1000, height: 760 } });
  await h.open(page, small);
  await page.focus('#table');
  for (let moves = 0; moves < 20; moves++) {
    let focused = await page.evaluate(() => document.activeElement.classList.contains('piece'));
    for (let tabs = 0; !focused && tabs < 40; tabs++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.classList.contains('piece')
        && document.activeElement.dataset.locked === 'false');
    }
    assert.ok(focused, 'Tab reaches a loose piece');
    const name = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
    assert.match(name, /^(Corner piece|Edge piece|Inner piece|Group of \d+ pieces, rows? [\d to]+, columns? [\d to]+)$/);
    for (let steps = 0; steps < 200; steps++) {
      const p = await page.evaluate(() => {
        const el = document.activeElement, b = document.getElementById('board').getBoundingClientRect();
        const t = document.getElementById('table').dataset;
        const r = el.getBoundingClientRect(), col = Number(el.dataset.col), row = Number(el.dataset.row);
        const w = b.width / Number(t.across), hh = b.height / Number(t.down);
        return { dx: b.left + (col + 0.5) * w - (r.left + r.width / 2), dy: b.top + (row + 0.5) * hh - (r.top + r.height / 2), w };
      });
      const quarter = p.w / 4;
      if (Math.abs(p.dx) <= quarter / 2 + 1 && Math.abs(p.dy) <= quarter / 2 + 1) break;
      const fine = Math.abs(p.dx) < quarter && Math.abs(p.dy) < quarter;
      const key = Math.abs(p.dx) > Math.abs(p.dy) ? (p.dx > 0 ? 'ArrowRight' : 'ArrowLeft') : (p.dy > 0 ? 'ArrowDown' : 'ArrowUp');
      await page.keyboard.press(fine ? `Shift+${key}` : key);
    }
    await page.keyboard.press('Enter');
    const s = await h.state(page);
    if (s.pieces.every((x) => x.locked)) break;
  }
  const s = await h.state(page);
  assert.ok(s.pieces.every((p) => p.locked), 'solved by keyboard');
  assert.match(s.status, new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.piece')]
    .filter((e) => e.dataset.col === '2' && e.dataset.row === '1').map((e) => e.getAttribute('aria-label'))),
  ['Row 2, column 3'], 'placed pieces are named by row and column');
  assert.deepEqual(errors, []);
  await context.close();
});

test('pause stops the timer and hides the pieces; resuming goes on', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  await placeOne(page);
  await h.clockPast(page, 1);
  await page.click('#pause');
  assert.equal(await page.getAttribute('#pause', 'aria-pressed'), 'true');
  const hidden = await page.evaluate(() => [...document.querySelectorAll('.piece')]
    .every((e) => getComputedStyle(e).visibility === 'hidden'));
  assert.ok(hidden, 'the pieces are hidden while paused');
  const paused = await page.textContent('#status');
  // Time itself is under test: a clock standing still shows only as time passes.
  await page.waitForTimeout(1300);
  assert.equal(await page.textContent('#status'), paused, 'the timer stands still');
  await page.click('#pause');
  assert.ok(await page.evaluate(() => [...document.querySelectorAll('.piece')]
    .every((e) => getComputedStyle(e).visibility === 'visible')));
  const seconds = (text) => Number(text.split(': ')[1]);
  await h.clockPast(page, seconds(paused) + 1);
  assert.ok(seconds(await page.textContent('#status')) > seconds(paused), 'the timer runs again');
  assert.deepEqual(errors, []);
  await context.close();
});

test('sorting help: edge pieces only, and gathering the loose pieces around the board', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const visibility = () => page.evaluate(() => [...document.querySelectorAll('.piece')].map((e) => ({
    col: Number(e.dataset.col), row: Number(e.dataset.row), shown: getComputedStyle(e).visibility === 'visible' })));
  await page.click('#edges');
  const inner = (p) => p.col > 0 && p.row > 0 && p.col < 3 && p.row < 2;
  let seen = await visibility();
  assert.ok(seen.every((p) => p.shown === !inner(p)), 'only edge pieces are shown');
  await page.click('#edges');
  seen = await visibility();
  assert.ok(seen.every((p) => p.shown), 'every piece is back');

  const before = await h.state(page);
  await page.click('#tidy');
  const after = await h.state(page);
  const { stacked, onBoard } = h.crowding(after);
  assert.equal(stacked.length + onBoard.length, 0, 'gathered pieces lie apart and off the board');
  const centre = { x: after.board.left + after.board.width / 2, y: after.board.top + after.board.height / 2 };
  const spread = (s) => Math.max(...s.pieces.map((p) => Math.hypot(p.x - centre.x, p.y - centre.y)));
  assert.ok(spread(after) <= spread(before) + 1, 'the pieces lie no farther from the board than before');
  await page.reload();
  await h.ready(page, puzzle);
  const kept = await h.state(page);
  assert.ok(kept.pieces.every((p, k) => Math.hypot(p.x - after.pieces[k].x, p.y - after.pieces[k].y) < 1),
    'the gathered arrangement is kept');
  assert.deepEqual(errors, []);
  await context.close();
});

test('screen readers: the ticking is not announced, the solved message is; the picture toggle is a named button', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const roles = await page.evaluate(() => {
    const s = document.getElementById('status'), a = document.getElementById('announce');
    const g = document.getElementById('ghost');
    return { status: [s.getAttribute('role'), s.getAttribute('aria-live')], announce: a.getAttribute('aria-live'),
      ghost: [g.getAttribute('role'), g.tabIndex, g.getAttribute('aria-label')] };
  });
  assert.deepEqual(roles.status, ['timer', 'off']);
  assert.equal(roles.announce, 'polite');
  assert.equal(roles.ghost[0], 'button');
  assert.equal(roles.ghost[1], 0);
  assert.ok(roles.ghost[2].length > 3);
  await page.focus('#ghost');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#ghost', 'aria-pressed'), 'true');
  assert.ok(await page.evaluate(() => document.body.classList.contains('ghost-on')));

  await h.solve(page, mouse(page));
  await page.waitForFunction(() => document.getElementById('announce').textContent.length > 0);
  assert.match(await page.textContent('#announce'), new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.deepEqual(errors, []);
  await context.close();
});

// The focused piece's centre and its cell on the board, in CSS pixels.
const focusedPiece = (page) => page.evaluate(async () => {
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const el = document.activeElement, b = document.getElementById('board').getBoundingClientRect();
  const t = document.getElementById('table').dataset;
  const r = el.getBoundingClientRect(), col = Number(el.dataset.col), row = Number(el.dataset.row);
  const w = b.width / Number(t.across), hh = b.height / Number(t.down);
  return { piece: el.classList.contains('piece'), held: el.classList.contains('kbd'), col, row,
    x: r.left + r.width / 2, y: r.top + r.height / 2, homeX: b.left + (col + 0.5) * w, homeY: b.top + (row + 0.5) * hh, w, h: hh,
    cellX: Math.floor((r.left + r.width / 2 - b.left) / w), cellY: Math.floor((r.top + r.height / 2 - b.top) / hh) };
});

test('keyboard: Escape puts a piece moved by the arrows back where it was picked up', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  await page.focus('#table');
  await page.keyboard.press('Tab');
  const start = await focusedPiece(page);
  assert.ok(start.piece, 'Tab reaches a piece');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown', 'Shift+ArrowUp']) await page.keyboard.press(key);
  const moved = await focusedPiece(page);
  assert.ok(Math.hypot(moved.x - start.x, moved.y - start.y) > 5, 'the arrows moved it');
  await page.keyboard.press('Escape');
  const back = await focusedPiece(page);
  // Measured from its place on the board: keeping the moved piece in sight may have panned the table.
  assert.ok(Math.abs(back.x - back.homeX - (start.x - start.homeX)) < 0.5 && Math.abs(back.y - back.homeY - (start.y - start.homeY)) < 0.5,
    `back at its spot: ${JSON.stringify([start, back])}`);
  assert.equal(back.held, false, 'no longer held');
  assert.deepEqual(errors, []);
  await context.close();
});

test('keyboard: a 6 x 6 is solved with at most 15 key presses per piece on average', async () => {
  const { context, page, errors } = await freshPage({ viewport: { width: 1100, height: 800 } });
  await h.open(page, six);
  await page.focus('#table');
  let presses = 0;
  const press = async (key) => { presses++; await page.keyboard.press(key); };
  for (let moves = 0; moves < 60; moves++) {
    let p = await focusedPiece(page);
    for (let tabs = 0; !p.piece && tabs < 5; tabs++) {
      await press('Tab');
      p = await focusedPiece(page);
    }
    assert.ok(p.piece, 'the focus is on a loose piece');
    // Onto the board, then cell by cell to its place.
    await press('Home');
    p = await focusedPiece(page);
    for (let steps = 0; steps < 12 && (p.cellX !== p.col || p.cellY !== p.row); steps++) {
      const key = p.cellX !== p.col ? (p.cellX < p.col ? 'ArrowRight' : 'ArrowLeft') : (p.cellY < p.row ? 'ArrowDown' : 'ArrowUp');
      await press(`Control+${key}`);
      p = await focusedPiece(page);
    }
    await press('Enter');
    if ((await h.state(page)).pieces.every((x) => x.locked)) break;
  }
  const s = await h.state(page);
  assert.ok(s.pieces.every((p) => p.locked), 'solved by keyboard');
  assert.ok(presses / 36 <= 15, `${presses} presses for 36 pieces`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('keyboard help: pieces are described for screen readers, and the help shows on request', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const described = await page.evaluate(() => {
    const el = document.querySelector('.piece');
    const ids = (el.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
    return ids.map((id) => document.getElementById(id).textContent).join(' ');
  });
  assert.match(described, /arrow/i, 'the description names the keys');
  assert.equal(await page.isVisible('#help'), false);
  await page.click('#keys');
  assert.equal(await page.isVisible('#help'), true, 'the help button shows the help');
  assert.equal(await page.getAttribute('#keys', 'aria-expanded'), 'true');
  assert.match(await page.textContent('#help'), /Escape/);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#help'), false, 'Escape closes it');
  await page.focus('#table');
  await page.keyboard.press('?');
  assert.equal(await page.isVisible('#help'), true, 'the question mark key shows it too');
  assert.deepEqual(errors, []);
  await context.close();
});

// A big group restored from a save has a layer of its own; each of its
// pieces keeps its box (what the pointer and the focus find) on the piece as
// drawn, whichever piece the page warms the lift layer with as it loads.
test('a restored big group keeps every piece box on its piece', async () => {
  const { context, page, errors } = await freshPage();
  const big = [...Array(30).keys()];
  const groups = [[0.3, 0.3, ...big], ...[...Array(6).keys()].map((k) => [0.1 + 0.15 * k, 0.97, 30 + k])];
  // Each load warms the lift layer with another piece, most often one of the group's.
  for (let load = 0; load < 3; load++) {
    await h.openSaved(page, six, { version: 1, across: 6, down: 6, elapsed: 0, started: false, placed: [], groups });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
    const s = await h.state(page);
    const first = s.pieces.find((p) => p.col === 0 && p.row === 0);
    const astray = s.pieces.filter((p) => p.row * 6 + p.col < 30 && (Math.abs(p.x - first.x - p.col * s.pieceWidth) > 1
      || Math.abs(p.y - first.y - p.row * s.pieceHeight) > 1));
    assert.deepEqual(astray.map((p) => [p.col, p.row]), [], `load ${load + 1}: boxes away from their group`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a big group moves as one, takes in a neighbour, locks in place, and a new game deals every piece again', async () => {
  const { context, page, errors } = await freshPage({ viewport: { width: 1200, height: 800 } });
  const top = [...Array(12).keys()];
  // The rest lie along the lower edge, the one to join alone in a corner.
  const groups = [[0.08, 0.45, ...top], [0.95, 0.08, 12], ...[...Array(23).keys()].map((k) => [0.05 + 0.04 * k, 0.97, 13 + k])];
  await h.openSaved(page, six, { version: 1, across: 6, down: 6, elapsed: 0, started: false, placed: [], groups });
  const find = (s, c, r) => s.pieces.find((p) => p.col === c && p.row === r);
  let s = await h.state(page);
  const corner = find(s, 0, 1), single = find(s, 0, 2);
  assert.equal(new Set(top.map((k) => find(s, k % 6, Math.floor(k / 6)).group)).size, 1, 'the saved group is one');
  // The single piece joins below the group's left column.
  await h.mouseDrag(page, single, { x: corner.x + 3, y: corner.y + s.pieceHeight - 2 });
  s = await h.state(page);
  assert.equal(find(s, 0, 2).group, find(s, 0, 0).group, 'the neighbour joined the group');
  const joined = find(s, 0, 2);
  assert.ok(Math.abs(joined.x - find(s, 0, 1).x) < 0.5 && Math.abs(joined.y - find(s, 0, 1).y - s.pieceHeight) < 0.5,
    'it sits exactly below its neighbour');
  // The whole group to its place, by one of its pieces.
  const grab = find(s, 2, 1);
  await h.mouseDrag(page, grab, { x: grab.homeX + 4, y: grab.homeY - 3 });
  s = await h.state(page);
  const placed = s.pieces.filter((p) => p.locked);
  assert.equal(placed.length, 13, 'the group and its new piece lock together');
  assert.ok(placed.every((p) => Math.abs(p.x - p.homeX) < 0.5 && Math.abs(p.y - p.homeY) < 0.5), 'exactly on their places');
  await page.click('#restart');
  await page.click('#confirm-yes');
  s = await h.state(page);
  assert.ok(s.pieces.every((p) => !p.locked), 'a new game');
  assert.equal(h.overlapping(s, 0.5).length, 0, 'every piece dealt apart');
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.piece')].filter((e) => e.parentNode.id !== 'stage').length), 0,
    'every piece lies on the table again');
  assert.deepEqual(errors, []);
  await context.close();
});

// Two loose pieces that are not neighbours, laid one over the other on the
// board away from both their places: the one of the lower piece number is
// put down last, on top. Answers them and a point where both lie.
async function layOver(page) {
  const s = await h.state(page);
  const cw = s.pieceWidth, ch = s.pieceHeight, b = s.board;
  const spot = { x: b.left + b.width / 2 + cw * 0.3, y: b.top + b.height / 2 + ch * 0.2 };
  const onTop = { x: spot.x + cw * 0.35, y: spot.y + ch * 0.2 };
  // Far enough from their places not to lock there.
  const far = (p) => Math.min(Math.hypot(p.homeX - spot.x, p.homeY - spot.y), Math.hypot(p.homeX - onTop.x, p.homeY - onTop.y)) > cw;
  const loose = s.pieces.filter((p) => !p.locked && far(p));
  const over = loose[0];
  const under = loose.slice().reverse().find((p) => Math.abs(p.col - over.col) + Math.abs(p.row - over.row) > 1);
  await h.mouseDrag(page, under, spot);
  await h.mouseDrag(page, over, onTop);
  return { over, under, both: { x: (spot.x + onTop.x) / 2, y: (spot.y + onTop.y) / 2 } };
}

const pieceOnTopAt = (page, at) => page.evaluate(({ x, y }) => {
  const el = document.elementsFromPoint(x, y).find((e) => e.classList.contains('piece'));
  return el ? [Number(el.dataset.col), Number(el.dataset.row)] : null;
}, at);

test('a reload keeps which piece lies on top', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const { over, under, both } = await layOver(page);
  assert.deepEqual(await pieceOnTopAt(page, both), [over.col, over.row], 'the piece put down last lies on top');
  await page.reload();
  await h.ready(page, puzzle);
  assert.deepEqual(await pieceOnTopAt(page, both), [over.col, over.row], 'it still lies on top after the reload');
  const s = await h.state(page);
  const z = (p) => s.pieces.find((q) => q.col === p.col && q.row === p.row).z;
  assert.ok(z(over) > z(under), 'and is drawn above the other');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a saved game of the earlier form, without the stacking order, resumes in piece order', async () => {
  const { context, page, errors } = await freshPage();
  // Pieces 5 and 2 of the 4 x 3 over each other on the board; the later listed lies on top.
  const groups = [[0.05, -0.1, 5], [-0.2, 0.1, 2], ...[0, 1, 3, 4, 6, 7, 8, 9, 10, 11].map((k, n) => [0, 0, k])
    .map((g, n) => [g[0] + (n - 5) * 0.3, 1.2, g[2]])];
  await h.openSaved(page, puzzle, { version: 2, across: 4, down: 3, elapsed: 0, started: false, placed: [], groups });
  const s = await h.state(page);
  const at = (c, r) => s.pieces.find((q) => q.col === c && q.row === r);
  assert.ok(at(2, 0).z > at(1, 1).z, 'the group listed later lies on top');
  assert.equal(s.progress, '0 / 12');
  assert.deepEqual(errors, []);
  await context.close();
});

// Snapshots the saved game at the end of each pointer or key event, after
// the page's own handlers: what a reload at that moment would find.
const watchSaves = (page) => page.evaluate(() => {
  const key = document.getElementById('table').dataset.saveKey;
  window.savesSeen = [];
  const snap = () => window.savesSeen.push(localStorage.getItem(key));
  window.addEventListener('pointerup', snap);
  window.addEventListener('keydown', snap);
});
const lastSave = async (page) => JSON.parse(await page.evaluate(() => window.savesSeen[window.savesSeen.length - 1]));

test('a move is saved as it ends, and a reload at once finds it', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  for (let placed = 1; placed <= 3; placed++) {
    await watchSaves(page);
    const p = await placeOne(page);
    const saved = await lastSave(page);
    assert.ok(saved && saved.placed.includes(p.row * 4 + p.col), `placement ${placed}: saved by the end of the pointer's release`);
    // No look at the page between the drop and the reload.
    await page.reload();
    await h.ready(page, puzzle);
    assert.equal((await h.state(page)).progress, `${placed} / 12`, `placement ${placed} survived the reload`);
  }
  // By keys: the piece is put down with Enter, and saved by the end of that key's handling.
  await watchSaves(page);
  await page.focus('#table');
  await page.keyboard.press('Tab');
  const before = JSON.parse(await savedGame(page));
  await page.keyboard.press('Control+ArrowRight');
  await page.keyboard.press('Enter');
  assert.notDeepEqual(await lastSave(page), before, 'the key move is saved by the end of the Enter');
  assert.deepEqual(errors, []);
  await context.close();
});

// Chromium may hand a page that reads the storage soon after a reload one
// without what the page before wrote there: the tab's own copy brings the
// game back. Solving clears both.
test('a reload finds the game in the tab when the shared storage has lost it', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  await placeOne(page);
  const before = await h.state(page);
  // Every page from now on starts on a storage without the game.
  await context.addInitScript((k) => localStorage.removeItem(k), before.saveKey);
  await page.reload();
  await h.ready(page, puzzle);
  const after = await h.state(page);
  assert.equal(after.progress, '1 / 12', 'the placement is back');
  after.pieces.forEach((p, k) => assert.ok(Math.hypot(p.x - before.pieces[k].x, p.y - before.pieces[k].y) < 1,
    `piece ${p.col},${p.row} kept its spot`));
  await h.solve(page, mouse(page));
  assert.deepEqual(await page.evaluate((k) => [localStorage.getItem(k), sessionStorage.getItem(k)], before.saveKey),
    [null, null], 'solving clears both copies');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a press that moves nothing is no move: the clock stays, a restart needs no question', async () => {
  const { context, page, errors } = await freshPage();
  await h.open(page, puzzle);
  const p = h.topLoose(await h.state(page));
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.up();
  await page.focus('#table');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  const s = await h.state(page);
  assert.equal(s.status, h.messages.start, 'the clock has not started');
  const spots = s.pieces.map((q) => [q.x, q.y]);
  await page.click('#restart');
  assert.ok(await page.evaluate(() => document.getElementById('confirm').hidden), 'no question asked');
  assert.notDeepEqual((await h.state(page)).pieces.map((q) => [q.x, q.y]), spots, 'dealt anew at once');
  assert.deepEqual(errors, []);
  await context.close();
});

test('screen readers meet a group once, by its size and place, and loose pieces by their kind', async () => {
  const { context, page, errors } = await freshPage();
  // Rows 1 to 5 of the 6 x 6 in one group, the last row loose.
  const big = [...Array(30).keys()];
  const groups = [[0.3, 0.3, ...big], ...[...Array(6).keys()].map((k) => [0.1 + 0.15 * k, 0.97, 30 + k])];
  await h.openSaved(page, six, { version: 2, across: 6, down: 6, elapsed: 0, started: false, placed: [], groups });
  const tree = await page.locator('#table').ariaSnapshot();
  const buttons = tree.split('\n').map((l) => l.match(/- button "([^"]*)"/)).filter(Boolean).map((m) => m[1]);
  assert.deepEqual(buttons.filter((b) => b.startsWith('Group')), ['Group of 30 pieces, rows 1 to 5, columns 1 to 6'],
    'one object for the whole group');
  assert.deepEqual(buttons.filter((b) => !b.startsWith('Group')).sort(),
    ['Corner piece', 'Corner piece', 'Edge piece', 'Edge piece', 'Edge piece', 'Edge piece'], 'the bottom row, by kind');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.piece[tabindex="0"]').length), 7, 'one stop of Tab each');
  assert.deepEqual(errors, []);
  await context.close();
});

test('keyboard: N finds a piece that belongs beside the placed ones, O takes it to an open place; a 20 x 20 in at most 8 presses a piece', async () => {
  const { context, page, errors } = await freshPage({ viewport: { width: 1200, height: 900 } });
  await h.open(page, twenty);
  await page.focus('#table');
  let presses = 0;
  const press = async (key) => { presses++; await page.keyboard.press(key); };
  // The first piece by hand: onto the board, then cell by cell to its place.
  await press('Tab');
  await press('Home');
  let p = await focusedPiece(page);
  for (let steps = 0; steps < 40 && (p.cellX !== p.col || p.cellY !== p.row); steps++) {
    const key = p.cellX !== p.col ? (p.cellX < p.col ? 'ArrowRight' : 'ArrowLeft') : (p.cellY < p.row ? 'ArrowDown' : 'ArrowUp');
    await press(`Control+${key}`);
    p = await focusedPiece(page);
  }
  await press('Enter');
  const progress = () => page.evaluate(() => document.getElementById('progress').textContent);
  assert.equal(await progress(), '1 / 400');
  // From then on the focus lands on a piece that belongs beside the placed ones.
  for (let rounds = 0; rounds < 800 && (await progress()) !== '400 / 400'; rounds++) {
    p = await focusedPiece(page);
    if (!p.piece) {
      await press('n');
      continue;
    }
    for (let tries = 0; tries < 8; tries++) {
      await press('o');
      p = await focusedPiece(page);
      if (p.cellX === p.col && p.cellY === p.row) break;
    }
    await press('Enter');
  }
  assert.equal(await progress(), '400 / 400', 'solved by keyboard');
  assert.match(await page.textContent('#status'), new RegExp(`^${h.messages.solved}\\d+ s$`));
  assert.ok(presses / 400 <= 8, `${presses} presses for 400 pieces (${(presses / 400).toFixed(2)} a piece)`);
  console.log(`# keyboard: ${presses} presses for 400 pieces`);
  assert.deepEqual(errors, []);
  await context.close();
});
