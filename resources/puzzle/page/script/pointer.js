  // ---- Input: pieces under the pointer -------------------------------------------
  var shapeTester = document.createElement('canvas').getContext('2d');

  // The loose piece whose shape, not just its rectangle, lies under the point.
  function pieceAt(x, y) {
    var hits = document.elementsFromPoint(x, y);
    for (var n = 0; n < hits.length; n++) {
      var p = hits[n].piece;
      if (!p || !p.group || p.group.locked) continue;
      var rect = p.el.getBoundingClientRect();
      var lx = ((x - rect.left) / rect.width * (view.cellX + 2 * view.mX) - view.mX) * pw / view.cellX;
      var ly = ((y - rect.top) / rect.height * (view.cellY + 2 * view.mY) - view.mY) * ph / view.cellY;
      // The outline is made the first time a finger comes near the piece.
      if (!p.path) p.path = new Path2D(pathOf(p.sides, offsetBy(-p.col * pw, -p.row * ph)));
      if (shapeTester.isPointInPath(p.path, lx, ly)) return p;
    }
    return null;
  }

  // A lifted group rides on one layer made when the page loads, so picking
  // up a piece never waits for the browser to build layers.
  function lift(g) {
    if (g.layer) {
      raise(g);
      return;
    }
    Array.prototype.slice.call(liftEl.children).forEach(function (el) {
      if (!el.classList.contains('lifted')) putBack(el.piece);
    });
    raise(g);
    render();
    g.pieces.forEach(function (p) {
      p.el.classList.add('lifted');
      liftEl.appendChild(p.el);
    });
  }

  // The browser builds the lift layer's tiles the first time something rides
  // on it: one piece hops on and off while the table is shown, not when the
  // player first picks one up. It is one that lies on the stage itself: a
  // piece of a group with a layer of its own would come back beside that
  // layer, its box away from the piece as drawn.
  function warmLift() {
    var p = null;
    for (var k = 0; k < pageOrder.length && !p; k++) {
      if (pageOrder[k].el.parentNode === stage) p = pageOrder[k];
    }
    if (!p) {
      table.dataset.lift = 'warm';
      return;
    }
    liftEl.appendChild(p.el);
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        if (p.el.parentNode === liftEl && !p.el.classList.contains('lifted')) putBack(p);
        table.dataset.lift = 'warm';
      });
    });
  }

  // Back among the others, in the page order they had, which scripts and
  // assistive technology may walk.
  function putBack(p) {
    var next = liftEl;
    for (var k = p.order + 1; k < pageOrder.length; k++) {
      if (pageOrder[k].el.parentNode === stage) { next = pageOrder[k].el; break; }
    }
    stage.insertBefore(p.el, next);
  }

  function moveLifted(g, x0, y0) {
    var dx = snapPx((g.x - x0) * view.sx), dy = snapPx((g.y - y0) * view.sy);
    liftEl.style.transform = 'translate(' + dx + 'px,' + dy + 'px)';
    requestPaint();
  }

  function land(g) {
    g.pieces.slice().sort(function (a, b) { return b.order - a.order; }).forEach(function (p) {
      p.el.classList.remove('lifted');
      putBack(p);
      markDirty(p);
    });
    render();
    liftEl.style.transform = '';
  }

  // A second finger that lands just after the first makes a pinch, even
  // when the first one landed on a piece: that piece goes back unmoved.
  function pinchFromDrag(e) {
    if (e.pointerType !== 'touch') return false;
    for (var id in game.drags) {
      var d = game.drags[id];
      if (d.touch && performance.now() - d.at < PINCH_JOIN_MS) {
        delete game.drags[id];
        if (!d.wasRunning) {
          stopTimer();
          game.elapsed = d.elapsed;
          statusEl.textContent = d.status;
        }
        d.group.x = d.gx;
        d.group.y = d.gy;
        if (d.riding) land(d.group);
        else placeGroup(d.group);
        tablePointers[id] = { x: d.cx, y: d.cy };
        resumeDrawing();
        return true;
      }
    }
    return false;
  }

  function onPointerDown(e) {
    if (!game) return;
    if (game.paused || (e.pointerType === 'mouse' && e.button !== 0)) return;
    closeConfirm();
    var p = game.solved || pinchFromDrag(e) ? null : pieceAt(e.clientX, e.clientY);
    if (!p || Object.keys(tablePointers).length) {
      startTablePointer(e);
      return;
    }
    var g = p.group;
    for (var id in game.drags) if (game.drags[id].group === g) return;
    e.preventDefault();
    commitGesture();
    dropKeyGroup();
    var before = { wasRunning: game.running, elapsed: game.elapsed, status: statusEl.textContent };
    game.drags[e.pointerId] = { group: g, x: e.clientX, y: e.clientY, gx: g.x, gy: g.y, cx: e.clientX, cy: e.clientY,
      touch: e.pointerType === 'touch', at: performance.now(),
      wasRunning: before.wasRunning, elapsed: before.elapsed, status: before.status };
    try { table.setPointerCapture(e.pointerId); } catch (err) { /* the pointer is already gone */ }
    // Only one group can ride the lift layer; further fingers move theirs in
    // place, and a big group moves its own layer.
    var riding = g.layer || Object.keys(game.drags).some(function (k) { return game.drags[k].riding; });
    game.drags[e.pointerId].riding = !riding;
    if (riding) raise(g); else lift(g);
  }

  function onPointerMove(e) {
    var d = game && game.drags[e.pointerId];
    if (!d) {
      moveTablePointers(e);
      return;
    }
    e.preventDefault();
    var g = d.group;
    d.cx = e.clientX;
    d.cy = e.clientY;
    g.x = d.gx + (e.clientX - d.x) / view.sx;
    g.y = d.gy + (e.clientY - d.y) / view.sy;
    clampGroup(g);
    // The clock starts with the first piece that really moves, not with a press.
    if (g.x !== d.gx || g.y !== d.gy) startTimer();
    if (d.riding) moveLifted(g, d.gx, d.gy);
    else placeGroup(g);
  }

  function release(e, quiet) {
    var d = game && game.drags[e.pointerId];
    if (!d) {
      endTablePointer(e);
      return;
    }
    delete game.drags[e.pointerId];
    if (d.riding) land(d.group);
    var moved = d.group.x !== d.gx || d.group.y !== d.gy;
    // A press that moved nothing is no move: it only brought the group to the top.
    if (!quiet && moved) drop(d.group);
    else if (!quiet) save();
    resumeDrawing();
  }

