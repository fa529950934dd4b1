  // ---- Input: keyboard play ------------------------------------------------------------
  // Tab reaches each loose piece or group. Enter or Space picks it up and
  // puts it down, the arrow keys move it (Shift a pixel at a time, Control or
  // Alt a whole cell on the board's grid), Home takes it to the middle of the
  // board, and Escape puts it back where it was picked up.
  var KEY_MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  function dropKeyGroup() {
    var g = game && game.keyGroup;
    if (!g) return null;
    game.keyGroup = null;
    g.pieces.forEach(function (p) { p.el.classList.remove('kbd'); });
    return drop(g);
  }

  // Picks up the group of piece p for the keys; answers it, or null once it
  // is placed (putting down another group may have joined it to the board).
  function holdByKeys(p) {
    if (game.keyGroup && game.keyGroup === p.group) return p.group;
    dropKeyGroup();
    var g = p.group;
    if (!g || g.locked) return null;
    game.keyGroup = g;
    game.openAt = -1;
    g.keyFrom = [g.x, g.y];
    raise(g);
    g.pieces.forEach(function (m) { m.el.classList.add('kbd'); });
    return g;
  }

  function cancelKeyGroup() {
    var g = game.keyGroup;
    game.keyGroup = null;
    g.x = g.keyFrom[0];
    g.y = g.keyFrom[1];
    g.pieces.forEach(function (m) {
      m.el.classList.remove('kbd');
      markDirty(m);
    });
  }

  // The board cell under the middle of piece p, or null off the board.
  function cellUnder(p) {
    var c = centreOf(p, p.group.x, p.group.y);
    var i = Math.floor((c[0] - view.bx) / pw), j = Math.floor((c[1] - view.by) / ph);
    return i >= 0 && j >= 0 && i < cols && j < rows ? [i, j] : null;
  }

  function groupSpan(g) {
    var span = { minI: cols, maxI: 0, minJ: rows, maxJ: 0 };
    g.pieces.forEach(function (p) {
      span.minI = Math.min(span.minI, p.col); span.maxI = Math.max(span.maxI, p.col);
      span.minJ = Math.min(span.minJ, p.row); span.maxJ = Math.max(span.maxJ, p.row);
    });
    return span;
  }

  // Puts piece p (and its group) on the board's middle cell, or as near it
  // as the whole group fits on the board.
  function toBoardMiddle(p) {
    var g = p.group, span = groupSpan(g);
    var di = Math.floor((cols - 1) / 2) - p.col, dj = Math.floor((rows - 1) / 2) - p.row;
    g.x = Math.max(-span.minI, Math.min(cols - 1 - span.maxI, di)) * pw;
    g.y = Math.max(-span.minJ, Math.min(rows - 1 - span.maxJ, dj)) * ph;
  }

  // Cells beside group g that none of its pieces takes, row by row.
  function openPlaces(g) {
    var taken = [], seen = [], places = [];
    g.pieces.forEach(function (p) { taken[p.row * cols + p.col] = true; });
    g.pieces.forEach(function (p) {
      for (var a = 0; a < 4; a++) {
        var i = p.col + [1, -1, 0, 0][a], j = p.row + [0, 0, 1, -1][a], k = j * cols + i;
        if (i < 0 || j < 0 || i >= cols || j >= rows || taken[k] || seen[k]) continue;
        seen[k] = true;
        places.push(k);
      }
    });
    return places.sort(function (a, b) { return a - b; });
  }

  // The loose pieces that belong beside group g, row by row; hidden ones are left out.
  function looseNeighbours(g) {
    return openPlaces(g).map(function (k) { return pieces[k]; }).filter(function (q) {
      return q.group && !q.group.locked && !q.el.classList.contains('veiled');
    });
  }

  // The group the N and O keys work beside: the one last put down or
  // searched from by keys while it is loose, else the placed pieces.
  function keyAnchor(held) {
    var g = game.keyAnchor;
    // A group joined to another since lives on in that one.
    if (g && g.pieces.length) g = g.pieces[0].group;
    if (g && g !== held && (g === game.home || !g.locked) && g.pieces.length) return g;
    return game.home.pieces.length ? game.home : null;
  }

  // N: the focus goes to the next loose piece that belongs beside the
  // focused group (beside the placed pieces when the focus is on none).
  function findNeighbour(p) {
    var from = p && p.group && !p.group.locked ? p.group : game.home;
    if (from !== game.keyAnchor) game.findAt = -1;
    game.keyAnchor = from;
    var found = looseNeighbours(from);
    if (!found.length) return;
    game.findAt = (game.findAt + 1) % found.length;
    focusGroupOf(found[game.findAt]);
  }

  // O: the held group goes so that its piece p lies on the next open place
  // beside the anchor group.
  function toOpenPlace(p) {
    var g = p.group, anchor = keyAnchor(g);
    if (!anchor) return false;
    var places = openPlaces(anchor);
    if (!places.length) return false;
    game.openAt = (game.openAt + 1) % places.length;
    var k = places[game.openAt];
    g.x = anchor.x + (k % cols - p.col) * pw;
    g.y = anchor.y + (Math.floor(k / cols) - p.row) * ph;
    return true;
  }

  // The piece that stands for q's group takes the focus; a single piece is itself.
  function focusGroupOf(q) {
    var el = q.group.pieces[0].el;
    if (q.group.pieces.length === 1) el = q.el;
    el.focus();
  }

  function stepByCell(g, move) {
    g.x = (Math.round(g.x / pw) + move[0]) * pw;
    g.y = (Math.round(g.y / ph) + move[1]) * ph;
  }

  function onPieceKey(e) {
    if (!game) return;
    var p = e.target.piece;
    if (e.target === table && (e.key === 'n' || e.key === 'N') && !game.paused && !game.solved) {
      e.preventDefault();
      findNeighbour(null);
      return;
    }
    if (!p || !p.group || p.group.locked || game.paused || game.solved) return;
    var held = game.keyGroup === p.group, move = KEY_MOVES[e.key], g;
    if (move) {
      e.preventDefault();
      g = holdByKeys(p);
      if (!g) return;
      if (e.ctrlKey || e.altKey || e.metaKey) {
        stepByCell(g, move);
      } else {
        var step = e.shiftKey ? 1 : Math.max(4, unit * 0.25 * view.sx);
        g.x += move[0] * step / view.sx;
        g.y += move[1] * step / view.sy;
      }
      movedByKeys(p, e.ctrlKey || e.altKey || e.metaKey);
    } else if (e.key === 'Home') {
      e.preventDefault();
      g = holdByKeys(p);
      if (!g) return;
      toBoardMiddle(p);
      movedByKeys(p, true);
    } else if ((e.key === 'n' || e.key === 'N') && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      var put = dropKeyGroup();
      if (!game.solved) findNeighbour(put && !put.locked ? put.pieces[0] : p.group && !p.group.locked ? p : null);
    } else if ((e.key === 'o' || e.key === 'O') && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      g = holdByKeys(p);
      if (!g || !toOpenPlace(p)) return;
      movedByKeys(p, true);
    } else if (e.key === 'Escape') {
      if (!held) return;
      e.preventDefault();
      cancelKeyGroup();
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (!held) {
        holdByKeys(p);
        return;
      }
      var after = dropKeyGroup();
      if (after && !after.locked) {
        game.keyAnchor = after;
        after.pieces[0].el.focus();
      } else if (!game.solved) {
        // Placed: on with a piece that belongs beside the placed ones.
        game.keyAnchor = game.home;
        game.findAt = -1;
        var beside = looseNeighbours(game.home)[0];
        var next = looseGroups().filter(function (x) { return !x.pieces[0].el.classList.contains('veiled'); })[0];
        if (beside) focusGroupOf(beside);
        else if (next) next.pieces[0].el.focus();
        else table.focus();
      }
    }
  }

  // Shows a move made by keys; a move by cells tells where on the board the
  // piece is.
  function movedByKeys(p, byCell) {
    clampGroup(p.group);
    placeGroup(p.group);
    if (p.group.x !== p.group.keyFrom[0] || p.group.y !== p.group.keyFrom[1]) startTimer();
    keepInSight(p);
    if (!byCell) return;
    var cell = cellUnder(p);
    if (cell) announce(say('Row {row}, column {col}', { row: cell[1] + 1, col: cell[0] + 1 }));
  }

  // Pans a zoomed table so the piece moved by keys stays on screen.
  function keepInSight(p) {
    var at = piecePosition(p);
    var x = at[0] + view.panX, y = at[1] + view.panY;
    var w = (view.cellX + 2 * view.mX) / view.dpr, h = (view.cellY + 2 * view.mY) / view.dpr;
    var dx = x < 0 ? -x : x + w > view.screenW ? view.screenW - x - w : 0;
    var dy = y < 0 ? -y : y + h > view.screenH ? view.screenH - y - h : 0;
    if (!dx && !dy) return;
    view.panX += dx;
    view.panY += dy;
    clampPan();
    applyStageTransform();
  }

