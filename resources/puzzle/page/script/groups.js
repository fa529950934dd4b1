  // ---- Groups: lifting, joining and locking ------------------------------------
  // A loose piece is named by what a player can tell from it: whether it
  // belongs in a corner, on the edge or inside.
  function looseName(p) {
    var corner = (p.col === 0 || p.col === cols - 1) && (p.row === 0 || p.row === rows - 1);
    return say(corner ? 'Corner piece' : isEdge(p) ? 'Edge piece' : 'Inner piece');
  }

  // A group by its size and the part of the picture it covers.
  function groupName(g) {
    var span = groupSpan(g);
    var part = function (one, many, from, to) {
      return from === to ? say(one, { a: from + 1 }) : say(many, { a: from + 1, b: to + 1 });
    };
    return say('Group of {n} pieces, {rows}, {cols}', {
      n: g.pieces.length,
      rows: part('row {a}', 'rows {a} to {b}', span.minJ, span.maxJ),
      cols: part('column {a}', 'columns {a} to {b}', span.minI, span.maxI)
    });
  }

  // Names a group: its first piece stands for the whole group, the one
  // object assistive technology meets; the others are hidden from it. Only
  // what changed is written: a big group is put down often, and every write
  // makes the browser look at the piece again.
  function updateNames(g) {
    if (g.locked) return;
    var id = String(g.pieces[0].row * cols + g.pieces[0].col);
    var name = g.pieces.length > 1 ? groupName(g) : looseName(g.pieces[0]);
    g.pieces.forEach(function (p, k) {
      var el = p.el, first = k === 0;
      if (el.tabIndex !== (first ? 0 : -1)) el.tabIndex = first ? 0 : -1;
      if (first) {
        if (el.getAttribute('aria-label') !== name) el.setAttribute('aria-label', name);
        if (el.getAttribute('role') !== 'button') el.setAttribute('role', 'button');
        if (el.hasAttribute('aria-hidden')) el.removeAttribute('aria-hidden');
        if (!el.hasAttribute('aria-describedby')) el.setAttribute('aria-describedby', 'keys-short');
      } else if (!el.hasAttribute('aria-hidden')) {
        el.setAttribute('aria-hidden', 'true');
        el.removeAttribute('role');
        el.removeAttribute('aria-label');
        el.removeAttribute('aria-describedby');
      }
      if (el.dataset.group !== id) el.dataset.group = id;
    });
  }

  function veil() {
    var only = edgesEl.getAttribute('aria-pressed') === 'true';
    looseGroups().forEach(function (g) {
      var hide = only && !g.pieces.some(isEdge);
      g.pieces.forEach(function (p) { p.el.classList.toggle('veiled', hide); });
    });
    requestPaint();
  }

  function raise(g) {
    g.z = ++game.zTop;
    placeGroup(g);
  }

  // A piece on its place: out of the tab order, named by its row and column.
  function markPlaced(p) {
    p.el.classList.add('locked');
    p.el.classList.remove('veiled', 'kbd');
    p.el.dataset.locked = 'true';
    p.el.tabIndex = -1;
    p.el.removeAttribute('aria-hidden');
    p.el.setAttribute('role', 'img');
    p.el.removeAttribute('aria-describedby');
    p.el.setAttribute('aria-label', say('Row {row}, column {col}', { row: p.row + 1, col: p.col + 1 }));
  }

  function lock(g) {
    g.locked = true;
    if (g.layer) placeLayer(g);
    g.pieces.forEach(function (p) {
      p.group = game.home;
      game.home.pieces.push(p);
      markPlaced(p);
      // A flash for what snapped in, when it is a few pieces.
      if (g.pieces.length <= FLASH_MAX) p.flashUntil = performance.now() + 350;
      markDirty(p);
    });
  }

  // Joins the dropped group to every neighbour that meets it in the right
  // relative position, then locks it when it lies near its place on the board.
  function drop(g) {
    var tolerance = Math.min(Math.max(unit * 0.22, 14 / view.sx), unit * 0.45);
    var joined = true;
    while (joined && !g.locked) {
      joined = false;
      for (var n = 0; n < g.pieces.length && !joined; n++) {
        var p = g.pieces[n];
        var around = [[1, 0], [-1, 0], [0, 1], [0, -1]];
        for (var a = 0; a < 4 && !joined; a++) {
          var row = grid[p.row + around[a][1]], q = row && row[p.col + around[a][0]];
          if (!q || q.group === g) continue;
          var other = q.group;
          if (Math.abs(other.x - g.x) < tolerance && Math.abs(other.y - g.y) < tolerance) {
            if (other.locked) {
              lock(g);
            } else {
              var theirs = other.pieces.slice();
              g.pieces.forEach(function (m) { m.group = other; other.pieces.push(m); });
              other.z = g.z;
              if (g.layer && !other.layer) {
                // The bigger move is the other group's pieces into this layer.
                other.layer = g.layer;
                g.layer = null;
                joinLayer({ pieces: theirs, layer: null }, other);
              } else if (other.layer) {
                joinLayer(g, other);
              } else {
                giveLayer(other);
              }
              other.pieces.forEach(markDirty);
              g = other;
            }
            joined = true;
          }
        }
      }
    }
    if (!g.locked && Math.abs(g.x) < tolerance && Math.abs(g.y) < tolerance) lock(g);
    if (!g.locked) {
      rememberSpot(g);
      updateNames(g);
    }
    veil();
    showProgress();
    if (game.home.pieces.length === count) finish();
    else save();
    return g;
  }

