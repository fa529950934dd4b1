'use strict';
// Shared pieces of the page tests: making puzzles with the real programs,
// driving Chromium, and reading the game's state from the DOM.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = (() => {
  try {
    return require('playwright-core');
  } catch (e) {
    throw new Error('playwright-core is missing: run scripts/install-deps (npm ci in tests/browser)');
  }
})();

const repo = path.resolve(__dirname, '../..');
const photo = path.join(repo, 'bench/data/photo.jpg');
const messages = {
  start: 'Timer will started with a first click',
  running: 'Time of game, sec',
  solved: 'Congratulation! You did it in ',
  again: 'Start again',
};

// The page template's placeholders and how many of each it must carry
// (0 stands for "any number").
const placeholders = {
  title: 1, puzzlewidth: 2, puzzleheight: 2, piecewidth: 1, pieceheight: 1, piecehor: 1, piecever: 1, pictures: 1,
  ext: 1, framecolor: 1, msgcongratul: 1, msgtimestart: 1, msgstartagain: 1, msgtimeprocess: 0, thumbimg: 1,
};

// The placeholder words found in a text, in order.
function placeholdersIn(text) {
  const words = Object.keys(placeholders).sort((a, b) => b.length - a.length).join('|');
  return text.match(new RegExp(`\\$(${words})`, 'g')) || [];
}

function tool(name) {
  const file = process.env[name];
  if (!file || !fs.existsSync(file)) throw new Error(`${name} must name the built program (got ${file})`);
  return file;
}

// Builds a puzzle in a fresh folder; "compressed" goes through the command
// line exactly as users do, "plain" keeps the page script uncompressed.
const offscreen = { ...process.env, QT_QPA_PLATFORM: 'offscreen' };

function makePuzzle({ kind = 'compressed', pieces = '4x3', size = '480x360' } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pictavia-page-'));
  const out = kind === 'plain'
    ? execFileSync(tool('PICTAVIA_PLAIN_PAGE'), [photo, dir, pieces, size], { env: offscreen })
    : execFileSync(tool('PICTAVIA_CLI'), ['create', photo, dir, '--pieces', pieces, '--size', size],
      { env: offscreen });
  const url = out.toString().trim().split('\n').pop();
  const [cols, rows] = pieces.split('x').map(Number);
  return { dir, url, cols, rows, html: fs.readFileSync(path.join(dir, 'puzzle.htm'), 'latin1') };
}

function removeDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
}

async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // No address bar pop-up: it is a web page the browser loads at start.
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup'],
  });
}

// Collects console errors and uncaught exceptions of a page.
function watchErrors(page) {
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  return errors;
}

async function open(page, puzzle) {
  await page.goto(puzzle.url);
  await ready(page, puzzle);
}

// Waits until every piece is drawn on the table (or the page shows an error).
async function ready(page, puzzle) {
  await page.waitForFunction((n) => (document.querySelectorAll('.piece').length === n
    && document.getElementById('table').classList.contains('ready'))
    || !document.getElementById('error').hidden, puzzle.cols * puzzle.rows);
}

// Waits until the page has followed the table's size and no zoom or pan
// gesture is left to commit.
async function settled(page) {
  await page.waitForFunction(() => {
    const t = document.getElementById('table');
    return t.dataset.laidOut === `${t.clientWidth}x${t.clientHeight}@${window.devicePixelRatio || 1}` && !t.dataset.gesture;
  });
}

// Waits until the running clock shows at least `seconds`.
async function clockPast(page, seconds) {
  await page.waitForFunction((n) => Number((document.getElementById('status').textContent.split(': ')[1] || '').trim()) >= n,
    seconds);
}

// Where everything is, after the page has drawn its pending moves. Runs in
// the page, in any engine.
async function readState() {
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const table = document.getElementById('table');
  const b = document.getElementById('board').getBoundingClientRect();
  const cols = Number(table.dataset.across), rows = Number(table.dataset.down);
  // A piece's outline as the page drew it: the points of each side, rounded.
  const round2 = (v) => Math.round(v * 100) / 100;
  const edgesOf = (piece) => piece.sides.map((side) => side.map(round2).join(' ')).join('|');
  const pieces = [...document.querySelectorAll('.piece')].map((el) => {
    const r = el.getBoundingClientRect();
    const col = Number(el.dataset.col), row = Number(el.dataset.row);
    return {
      col, row, locked: el.dataset.locked === 'true', group: el.dataset.group,
      z: Number(getComputedStyle(el).zIndex), edges: edgesOf(el.piece),
      x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left, top: r.top,
      homeX: b.left + (col + 0.5) * b.width / cols, homeY: b.top + (row + 0.5) * b.height / rows,
    };
  }).sort((p, q) => p.row - q.row || p.col - q.col);
  return {
    pieces, cols, rows, board: { left: b.left, top: b.top, width: b.width, height: b.height },
    status: document.getElementById('status').textContent,
    progress: document.getElementById('progress').textContent,
    saveKey: table.dataset.saveKey, zoom: Number(table.dataset.zoom || 1),
    ready: table.classList.contains('ready'), error: document.getElementById('error').hidden ? '' : 'error',
    pieceWidth: b.width / cols, pieceHeight: b.height / rows,
  };
}

async function state(page) {
  return page.evaluate(readState);
}

function topLoose(s) {
  return s.pieces.filter((p) => !p.locked).sort((a, b) => b.z - a.z)[0];
}

async function mouseDrag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

function touchDragger(cdp) {
  return async (from, to) => {
    const point = (x, y) => [{ x, y, radiusX: 2, radiusY: 2, force: 1, id: 1 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from.x, from.y) });
    for (let k = 1; k <= 5; k++) {
      const x = from.x + (to.x - from.x) * k / 5, y = from.y + (to.y - from.y) * k / 5;
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(x, y) });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
}

// Plays the puzzle to the end: always the topmost loose piece, grabbed at the
// middle of its own rectangle, dropped a few pixels off its place so that it
// has to snap.
async function solve(page, drag, onFirstMove) {
  for (let moves = 0; ; moves++) {
    const s = await state(page);
    const p = topLoose(s);
    if (!p) return moves;
    if (moves > s.pieces.length * 2) throw new Error('the puzzle does not get solved');
    await drag({ x: p.x, y: p.y }, { x: p.homeX + 4, y: p.homeY - 3 });
    if (moves === 0 && onFirstMove) await onFirstMove();
  }
}

// Loose pieces whose rectangles cover half of another's or more, and loose
// pieces that touch the board.
function crowding(s) {
  const loose = s.pieces.filter((p) => !p.locked);
  const w = s.pieceWidth, h = s.pieceHeight;
  const stacked = [];
  for (let a = 0; a < loose.length; a++) {
    for (let b = a + 1; b < loose.length; b++) {
      const dx = Math.abs(loose[a].x - loose[b].x), dy = Math.abs(loose[a].y - loose[b].y);
      if (Math.max(0, w - dx) * Math.max(0, h - dy) >= 0.5 * w * h) stacked.push([loose[a], loose[b]]);
    }
  }
  const b = s.board;
  const onBoard = loose.filter((p) => p.x + w / 2 > b.left && p.x - w / 2 < b.left + b.width
    && p.y + h / 2 > b.top && p.y - h / 2 < b.top + b.height);
  return { stacked, onBoard };
}

// Pairs of loose pieces whose rectangles overlap by more than `share` of a piece.
function overlapping(s, share) {
  const loose = s.pieces.filter((p) => !p.locked);
  const w = s.pieceWidth, hh = s.pieceHeight, pairs = [];
  for (let a = 0; a < loose.length; a++) {
    for (let b = a + 1; b < loose.length; b++) {
      const dx = Math.abs(loose[a].x - loose[b].x), dy = Math.abs(loose[a].y - loose[b].y);
      if (Math.max(0, w - dx) * Math.max(0, hh - dy) > share * w * hh) pairs.push([loose[a], loose[b]]);
    }
  }
  return pairs;
}

// Writes a saved game for the page's puzzle from another page of its folder
// (leaving the puzzle saves its own game over it) and opens the puzzle on it.
// The tab's own copy of the game left is dropped, as it would be taken
// over an older record.
async function openSaved(page, puzzle, record) {
  await page.goto(puzzle.url);
  await ready(page, puzzle);
  const key = await page.evaluate(() => document.getElementById('table').dataset.saveKey);
  await page.goto(puzzle.url.replace(/puzzle\.htm$/, 'preview.jpg'));
  await page.evaluate(([k, v]) => {
    localStorage.setItem(k, JSON.stringify({ ...v, id: k }));
    sessionStorage.removeItem(k);
  }, [key, record]);
  await open(page, puzzle);
}

// A saved game (in the first form the page wrote) with every piece placed
// except those listed, each loose near the table's lower edge.
function nearlySolved(puzzle, loose) {
  const placed = [], groups = [];
  for (let k = 0; k < puzzle.cols * puzzle.rows; k++) {
    if (loose.includes(k)) groups.push([0.1 + 0.2 * groups.length, 0.97, k]);
    else placed.push(k);
  }
  return { version: 1, across: puzzle.cols, down: puzzle.rows, elapsed: 1000, started: true, placed, groups };
}

// The pixels of a PNG screenshot (8 bits per channel, not interlaced) as
// luminance, row by row.
function pngLuminance(buffer) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4, 0: 1, 4: 2 }[body[9]];
      if (body[8] !== 8 || body[12] !== 0 || !channels) throw new Error('unsupported PNG');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data)), stride = width * channels;
  const pixels = Buffer.alloc(stride * height), lum = new Float32Array(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0, b = y ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
    for (let x = 0; x < width; x++) {
      const o = y * stride + x * channels;
      lum[y * width + x] = channels < 3 ? pixels[o] : 0.299 * pixels[o] + 0.587 * pixels[o + 1] + 0.114 * pixels[o + 2];
    }
  }
  return { width, height, lum };
}

// Leaves three pieces where a player builds rough areas: one loose on the
// board away from its place, one covering most of it, one dropped just
// short of its own place; answers the state after.
async function roughWork(page, read = state) {
  const s = await read(page);
  const cw = s.pieceWidth, ch = s.pieceHeight, b = s.board;
  const loose = s.pieces.filter((p) => !p.locked);
  const far = (p, x, y) => Math.hypot(p.homeX - x, p.homeY - y) > 2 * cw;
  const spot = { x: b.left + b.width / 2 + cw * 0.3, y: b.top + b.height / 2 + ch * 0.2 };
  const a = loose.find((p) => far(p, spot.x, spot.y));
  const near = (p, q) => Math.abs(p.col - q.col) + Math.abs(p.row - q.row) <= 1;
  const c = loose.find((p) => p !== a && !near(p, a) && far(p, spot.x, spot.y));
  const d = loose.find((p) => p !== a && p !== c && !near(p, a) && !near(p, c));
  await mouseDrag(page, a, spot);
  await mouseDrag(page, c, { x: spot.x + cw * 0.35, y: spot.y + ch * 0.2 });
  await mouseDrag(page, d, { x: d.homeX + cw * 0.6, y: d.homeY + ch * 0.1 });
  const after = await read(page);
  if (after.pieces.some((p) => p.locked)) throw new Error('a piece snapped in');
  return after;
}


// Serves a puzzle's folder over HTTP on 127.0.0.1; the files named in held
// wait until the test calls the senders they leave in waiting.
async function serve(dir, held = new Set(), waiting = []) {
  const server = http.createServer((req, res) => {
    const name = path.basename(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const send = () => fs.readFile(path.join(dir, name), (err, body) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': name.endsWith('.htm') ? 'text/html' : 'image/jpeg' });
      res.end(body);
    });
    if (held.has(name)) waiting.push(send); else send();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server;
}

module.exports = {
  settled, clockPast, roughWork, ready, crowding, readState, overlapping, openSaved, nearlySolved, pngLuminance,
  placeholders, placeholdersIn, messages, makePuzzle, removeDir, serve, tool, launch, watchErrors, open, state, topLoose, mouseDrag, touchDragger, solve,
};
