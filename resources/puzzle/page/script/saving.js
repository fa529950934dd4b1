  // ---- Persistence ---------------------------------------------------------------
  // Saved games: 3 lists the loose groups from the bottom of the stack to
  // the top; 2 listed them in piece order, each group's offset from its place
  // as a share of the board; 1 kept where it lay as a share of the table.
  var SAVE_VERSION = 3;

  // The game in play is kept in localStorage under the puzzle's identity:
  // every loose group, from the bottom of the stack to the top, with its
  // spot on the table and the pieces in it, the placed pieces and the time
  // played. Each move is saved as it ends, in its own handler, so a reload
  // or a closed tab right after it finds it.
  //
  // The tab keeps a copy of its own in sessionStorage. Chromium may hand a
  // page that reads localStorage soon after a reload a storage without
  // what the page before wrote, and never bring it in later; the tab's copy
  // is the tab's own. Both carry the time they were saved, and the newer is
  // taken, so a game played on in another tab since is not undone.
  var STORES = ['localStorage', 'sessionStorage'];

  function eachStore(use) {
    STORES.forEach(function (name) {
      try { use(window[name]); } catch (e) { /* storage full or off: play on */ }
    });
  }

  function save() {
    if (!game || game.solved) return;
    var record = {
      version: SAVE_VERSION, id: identity, across: cols, down: rows, savedAt: Date.now(),
      elapsed: Math.round(game.elapsed + (game.running ? performance.now() - game.startTime : 0)),
      started: game.running || game.elapsed > 0 || game.wasRunning === true,
      placed: game.home.pieces.map(indexOf),
      groups: looseGroups().sort(function (a, b) { return a.z - b.z; }).map(function (g) {
        return [Math.round(g.u * 1e5) / 1e5, Math.round(g.v * 1e5) / 1e5].concat(g.pieces.map(indexOf));
      })
    };
    var text = JSON.stringify(record);
    eachStore(function (store) { store.setItem(identity, text); });
  }

  function forget() {
    eachStore(function (store) { store.removeItem(identity); });
  }

  function indexOf(p) { return p.row * cols + p.col; }

  function readSaved() {
    var found = [];
    eachStore(function (store) { found.push(savedGameFrom(store.getItem(identity), { id: identity, across: cols, down: rows })); });
    return found.reduce(newerSave, null);
  }

  // Of two saved games (or null), the one saved last; a record from before
  // saves were timed counts as the oldest.
  function newerSave(a, b) {
    if (!a || !b) return a || b;
    return (b.savedAt || 0) > (a.savedAt || 0) ? b : a;
  }

  // The saved game that `text` holds when it is one of `puzzle` (its id,
  // across and down) that can be restored, else null. Never throws.
  function savedGameFrom(text, puzzle) {
    var record;
    try {
      record = JSON.parse(text);
      return validSave(record, puzzle) ? record : null;
    } catch (e) {
      return null;
    }
  }

  // A saved game is used only when it is this puzzle's, accounts for every
  // piece exactly once and each of its groups hangs together: anything else
  // would put pieces on the table that no play could have left there.
  function validSave(r, puzzle) {
    var across = puzzle.across, down = puzzle.down, all = across * down;
    if (!r || typeof r !== 'object' || [1, 2, SAVE_VERSION].indexOf(r.version) < 0 || r.id !== puzzle.id) return false;
    if (r.across !== across || r.down !== down || !Array.isArray(r.placed) || !Array.isArray(r.groups)) return false;
    if (typeof r.elapsed !== 'number' || !(r.elapsed >= 0 && r.elapsed < 1e10)) return false;
    var seen = [], ok = true;
    var take = function (k) {
      if (typeof k !== 'number' || k !== Math.floor(k) || k < 0 || k >= all || seen[k]) ok = false;
      else seen[k] = true;
    };
    r.placed.forEach(take);
    r.groups.forEach(function (g) {
      if (!Array.isArray(g) || g.length < 3 || typeof g[0] !== 'number' || typeof g[1] !== 'number' ||
          !(Math.abs(g[0]) < 100) || !(Math.abs(g[1]) < 100)) { ok = false; return; }
      g.slice(2).forEach(take);
      if (ok && !connected(g.slice(2), across)) ok = false;
    });
    return ok && r.placed.length < all && seen.filter(Boolean).length === all;
  }

  // Whether the pieces numbered in `list` (row * across + column) form one
  // piece of the picture, each reached from another through a shared side.
  function connected(list, across) {
    var inside = {}, reached = {}, todo = [list[0]], n = 1;
    list.forEach(function (k) { inside[k] = true; });
    reached[list[0]] = true;
    while (todo.length) {
      var k = todo.pop(), col = k % across;
      var next = [col > 0 ? k - 1 : -1, col < across - 1 ? k + 1 : -1, k - across, k + across];
      for (var a = 0; a < 4; a++) {
        if (inside[next[a]] && !reached[next[a]]) {
          reached[next[a]] = true;
          n++;
          todo.push(next[a]);
        }
      }
    }
    return n === list.length;
  }

  // Groups are stacked in the order listed: bottom to top since version 3,
  // piece order before.
  function restore(r) {
    r.placed.forEach(function (k) {
      var p = pieces[k];
      game.home.pieces.push(p);
      p.group = game.home;
      markPlaced(p);
    });
    r.groups.forEach(function (entry) {
      var g = newGroup(entry.slice(2).map(function (k) { return pieces[k]; }), ++game.zTop);
      if (r.version === 1) {
        // Its first piece's centre as a share of the table.
        var p = g.pieces[0];
        g.x = Math.max(0, Math.min(1, entry[0])) * view.width - view.bx - (p.col + 0.5) * pw;
        g.y = Math.max(0, Math.min(1, entry[1])) * view.height - view.by - (p.row + 0.5) * ph;
        clampGroup(g);
        rememberSpot(g);
      } else {
        g.u = entry[0];
        g.v = entry[1];
      }
    });
    arrange(looseGroups());
    looseGroups().forEach(giveLayer);
    game.elapsed = r.elapsed;
    game.milestone = 0;
    while (game.milestone < MILESTONES.length && r.placed.length >= MILESTONES[game.milestone] * count) game.milestone++;
    statusEl.textContent = r.started ? msgRunning + ': ' + seconds() : msgStart;
    game.wasRunning = r.started;
    announce(statusEl.textContent + ' ' + r.placed.length + ' / ' + count);
    return true;
  }

