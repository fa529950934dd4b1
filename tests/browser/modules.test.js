'use strict';
// The page's script modules that need no browser, run in Node: geometry,
// the game state and saved games.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const pageDir = path.resolve(__dirname, '../../resources/puzzle/page');

// Runs script modules (bodies of the page's one function) in a context of
// their own that holds `globals`; answers that context, where their
// functions and variables now live.
function load(modules, globals = {}) {
  const context = vm.createContext({ ...globals });
  const source = modules.map((m) => fs.readFileSync(path.join(pageDir, 'script', `${m}.js`), 'latin1')).join('');
  vm.runInContext(source, context, { filename: modules.join('+') });
  return context;
}

// A puzzle's sizes as the page reads them from its table.
function puzzleOf(cols, rows, pw = 60, ph = 45) {
  const unit = Math.min(pw, ph);
  return {
    cols, rows, pw, ph, count: cols * rows, unit, margin: Math.ceil(unit * 0.3) + 2, bw: cols * pw, bh: rows * ph,
    names: Array.from({ length: cols * rows }, (_, k) => (0xa00000 + k * 7919).toString(16)).join(''), LOOSE_AREA: 1.6,
  };
}

test('geometry: every inner side is its neighbour\'s walked backwards, the same for the same names', () => {
  for (const [cols, rows] of [[1, 1], [2, 3], [7, 5], [20, 20]]) {
    const g = load(['geometry'], puzzleOf(cols, rows));
    const edges = g.buildEdges();
    const sides = (i, j) => g.sidesOf(i, j, edges);
    for (let j = 0; j < rows; j++) {
      for (let i = 0; i < cols; i++) {
        const s = sides(i, j);
        if (i + 1 < cols) assert.deepEqual(s[1], g.reversed(sides(i + 1, j)[3]), `${cols}x${rows}: ${i},${j} right`);
        if (j + 1 < rows) assert.deepEqual(s[2], g.reversed(sides(i, j + 1)[0]), `${cols}x${rows}: ${i},${j} below`);
        // Each side ends where the next begins: the outline is closed.
        for (let k = 0; k < 4; k++) {
          const a = s[k], b = s[(k + 1) % 4];
          assert.deepEqual([a[a.length - 2], a[a.length - 1]], [b[0], b[1]], `${cols}x${rows}: ${i},${j} side ${k}`);
        }
        const reach = g.reachOf(i, j, s);
        assert.ok(reach.every(([c, r]) => c >= 0 && r >= 0 && c < cols && r < rows), `${i},${j} reaches off the picture`);
      }
    }
    assert.equal(JSON.stringify(load(['geometry'], puzzleOf(cols, rows)).buildEdges()), JSON.stringify(edges),
      'the same shapes at every load');
  }
});

test('geometry: the table chosen holds the board on any screen', () => {
  for (const [cols, rows] of [[2, 2], [6, 6], [20, 20], [20, 3]]) {
    const g = load(['geometry'], puzzleOf(cols, rows));
    for (const [aw, ah] of [[390, 700], [1920, 1000], [568, 270], [50, 50]]) {
      const t = g.chooseTable(aw, ah);
      assert.ok(t.fit > 0 && t.fit <= 1, `${cols}x${rows} on ${aw}x${ah}: fit ${t.fit}`);
      assert.ok(t.bx >= 0 && t.by >= 0 && t.bx + cols * 60 <= t.width + 1e-6 && t.by + rows * 45 <= t.height + 1e-6,
        `${cols}x${rows} on ${aw}x${ah}: the board lies on the table`);
      assert.ok(Math.abs(t.width * t.fit - aw) < 1e-6 && Math.abs(t.height * t.fit - ah) < 1e-6, 'the table fills the screen');
    }
    assert.equal(g.coverShare(0, 0), 1);
    assert.equal(g.coverShare(60, 0), 0);
    assert.equal(g.coverShare(-30, 22.5), 0.25);
  }
});

test('game state: loose groups, edges and whether a restart loses anything', () => {
  const s = load(['state'], puzzleOf(3, 2));
  s.pieces = [];
  for (let k = 0; k < 6; k++) s.pieces.push({ col: k % 3, row: Math.floor(k / 3), group: null });
  s.game = s.newGameState();
  s.pieces.forEach((p, k) => s.newGroup([p], 11 + k));
  assert.equal(s.looseGroups().length, 6);
  assert.equal(s.hasProgress(), false, 'a fresh deal has nothing to lose');
  assert.deepEqual(s.pieces.map((p) => s.isEdge(p)), [true, true, true, true, true, true]);
  const joined = s.newGroup([s.pieces[0], s.pieces[1]], 20);
  assert.equal(s.pieces[1].group, joined);
  assert.equal(s.looseGroups().length, 5);
  assert.equal(s.hasProgress(), true, 'a join is progress');
  s.game = s.newGameState();
  s.pieces.forEach((p, k) => s.newGroup([p], 11 + k));
  s.game.elapsed = 1;
  assert.equal(s.hasProgress(), true, 'time played is progress');
  s.game.solved = true;
  assert.equal(s.hasProgress(), false, 'a solved game has nothing to lose');
});

const puzzle = { id: 'pictavia.game.1a2b', across: 4, down: 3 };
const saving = () => load(['saving']);
const good = () => ({
  version: 3, id: puzzle.id, across: 4, down: 3, elapsed: 1234, started: true, placed: [0, 1],
  groups: [[0.1, -0.2, 2, 3, 6], [1.5, 0.3, 4], [0.2, 0.9, 5, 9], [-0.4, 0.5, 7, 11, 10], [0.3, 0.3, 8]],
});

test('saved games: what is read, and what is left alone', () => {
  const s = saving();
  const read = (record) => s.savedGameFrom(typeof record === 'string' ? record : JSON.stringify(record), puzzle);
  assert.deepEqual(JSON.parse(JSON.stringify(read(good()))), good(), 'a good record');
  for (const version of [1, 2]) assert.ok(read({ ...good(), version }), `version ${version} is still read`);
  const bad = {
    'nothing saved': null,
    'not JSON': '{"version":3,',
    'a number': '42',
    'a later version': { ...good(), version: 4 },
    'another puzzle': { ...good(), id: 'pictavia.game.0' },
    'another size': { ...good(), across: 3, down: 4 },
    'a piece twice': { ...good(), placed: [0, 1, 2] },
    'a piece missing': { ...good(), groups: good().groups.slice(1) },
    'a piece out of range': { ...good(), placed: [0, 12] },
    'a fraction of a piece': { ...good(), placed: [0, 1.5] },
    'a spot that is no number': { ...good(), groups: [['x', 0, 2, 3, 6], ...good().groups.slice(1)] },
    'a spot far away': { ...good(), groups: [[1e9, 0, 2, 3, 6], ...good().groups.slice(1)] },
    'a group of pieces that do not touch': { ...good(), groups: [[0, 0, 2, 3], [0, 0, 4, 6], ...good().groups.slice(2)] },
    'an empty group': { ...good(), groups: [...good().groups, [0, 0]] },
    'a negative time': { ...good(), elapsed: -5 },
    'a time that is no number': { ...good(), elapsed: '5' },
    'everything placed': { ...good(), placed: [...Array(12).keys()], groups: [] },
  };
  for (const [name, record] of Object.entries(bad)) assert.equal(read(record), null, name);
});

test('saved games: of the shared copy and the tab\'s own, the one saved last is taken', () => {
  const s = saving();
  const at = (savedAt) => ({ ...good(), savedAt });
  const rows = [
    ['only the shared copy', at(5), null, 5],
    ['only the tab\'s copy', null, at(5), 5],
    ['the tab\'s copy is newer', at(5), at(9), 9],
    ['the shared copy is newer (played on in another tab)', at(9), at(5), 9],
    ['a copy from before saves were timed is the older', good(), at(1), 1],
  ];
  for (const [name, shared, own, expected] of rows) assert.equal(s.newerSave(shared, own).savedAt, expected, name);
  assert.equal(s.newerSave(null, null), null, 'nothing saved');
});

// Random saved games, and good ones mutated, never make the reader throw,
// and whatever it accepts is a table play could leave: every piece once,
// each group in one piece, every number finite.
test('saved games: a fuzzed reader never throws and accepts only whole tables', () => {
  const s = saving();
  let seed = 12345;
  const random = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x80000000; };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const anything = (depth = 0) => pick([
    () => null, () => true, () => Math.floor(random() * 14) - 1, () => random() * 200 - 100, () => NaN, () => 1e308,
    () => 'x', () => puzzle.id, () => (depth < 3 ? Array.from({ length: Math.floor(random() * 5) }, () => anything(depth + 1)) : []),
    () => (depth < 3 ? { version: anything(depth + 1) } : {}),
  ])();
  const mutate = (record) => {
    const r = JSON.parse(JSON.stringify(record));
    for (let n = 1 + Math.floor(random() * 3); n > 0; n--) {
      const field = pick(['version', 'id', 'across', 'down', 'elapsed', 'started', 'placed', 'groups']);
      if (field === 'placed' || field === 'groups') {
        const list = r[field];
        if (!Array.isArray(list)) { r[field] = anything(); continue; }
        const at = Math.floor(random() * (list.length + 1));
        const what = pick(['drop', 'add', 'swap', 'inner', 'move']);
        if (what === 'drop') list.splice(at, 1);
        else if (what === 'move' && field === 'groups' && list.length > 1 && Array.isArray(list[0]) && Array.isArray(list[1])
          && list[0].length > 3) list[1].push(list[0].pop());
        else if (what === 'add') list.splice(at, 0, field === 'placed' ? Math.floor(random() * 13) : [random(), random(), Math.floor(random() * 12)]);
        else if (what === 'swap' && list.length > 1) list.push(list.shift());
        else if (Array.isArray(list[at])) list[at][Math.floor(random() * list[at].length)] = anything();
      } else {
        r[field] = anything();
      }
    }
    return r;
  };
  const whole = (r) => {
    const all = r.placed.concat(...r.groups.map((g) => g.slice(2)));
    const touching = (list) => {
      const reached = new Set([list[0]]);
      for (let grew = true; grew;) {
        grew = false;
        for (const k of list) {
          if (reached.has(k)) continue;
          if ([...reached].some((q) => Math.abs(q % 4 - k % 4) + Math.abs(Math.floor(q / 4) - Math.floor(k / 4)) === 1)) {
            reached.add(k);
            grew = true;
          }
        }
      }
      return reached.size === list.length;
    };
    return all.length === 12 && new Set(all).size === 12 && all.every((k) => Number.isInteger(k) && k >= 0 && k < 12)
      && r.groups.every((g) => g.length >= 3 && Number.isFinite(g[0]) && Number.isFinite(g[1]) && touching(g.slice(2)))
      && Number.isFinite(r.elapsed) && r.elapsed >= 0;
  };
  // A budget of time, not of cases: the harness runs as long as the test may.
  const end = Date.now() + 3000;
  let runs = 0, accepted = 0;
  for (; Date.now() < end; runs++) {
    const record = random() < 0.2 ? anything() : mutate(good());
    const text = random() < 0.1 ? JSON.stringify(record).slice(0, Math.floor(random() * 80)) : JSON.stringify(record);
    const read = s.savedGameFrom(text, puzzle);
    if (read) {
      accepted++;
      assert.ok(whole(read), `accepted a table play cannot leave: ${text}`);
    }
  }
  assert.ok(runs > 1000 && accepted > 0, `${runs} saved games read, ${accepted} accepted`);
});
