  // ---- Input: zoom and pan ----------------------------------------------------------
  // Pointers on the bare table pan it, two of them pinch; the wheel zooms
  // around the pointer. The browser scales the stage while the gesture lasts.
  var tablePointers = {};

  function beginGestureState() {
    if (gesture.active) return;
    clearTimeout(gesture.timer);
    gesture.active = true;
    table.dataset.gesture = 'true';
    gesture.scale = 1;
    gesture.tx = view.panX;
    gesture.ty = view.panY;
  }

  function zoomAt(clientX, clientY, factor) {
    beginGestureState();
    var rect = table.getBoundingClientRect();
    var fx = clientX - rect.left, fy = clientY - rect.top;
    var limit = maxZoom() / view.zoom;
    var next = Math.max(1 / view.zoom, Math.min(limit, gesture.scale * factor));
    gesture.tx = fx - (fx - gesture.tx) * next / gesture.scale;
    gesture.ty = fy - (fy - gesture.ty) * next / gesture.scale;
    gesture.scale = next;
    applyStageTransform();
  }

  function panBy(dx, dy) {
    beginGestureState();
    gesture.tx += dx;
    gesture.ty += dy;
    applyStageTransform();
  }

  function endGesture() {
    clearTimeout(gesture.timer);
    gesture.active = false;
    delete table.dataset.gesture;
    gesture.scale = 1;
    applyStageTransform();
  }

  // Makes the gesture's scale the view's: pieces are laid out and drawn again
  // at the new size, on the same spots of the screen.
  function commitGesture() {
    if (!gesture.active) return;
    clearTimeout(gesture.timer);
    var oldSx = view.sx, oldSy = view.sy;
    var wanted = view.zoom * gesture.scale;
    setScale(wanted);
    // Keep the point at the screen's centre where it was.
    var cx = view.screenW / 2, cy = view.screenH / 2;
    var wx = (cx - gesture.tx) / (gesture.scale * oldSx), wy = (cy - gesture.ty) / (gesture.scale * oldSy);
    view.panX = cx - wx * view.sx;
    view.panY = cy - wy * view.sy;
    clampPan();
    gesture.active = false;
    delete table.dataset.gesture;
    gesture.scale = 1;
    applyStageTransform();
    resized();
  }

  function resized() {
    placeBoard();
    pieces.forEach(sizePiece);
    pieces.forEach(markDirty);
    render();
    table.dataset.zoom = round2(view.zoom);
  }

  function scheduleCommit() {
    clearTimeout(gesture.timer);
    gesture.timer = setTimeout(commitGesture, COMMIT_ZOOM_MS);
  }

  function fitTable() {
    endGesture();
    view.panX = view.panY = 0;
    setScale(1);
    clampPan();
    applyStageTransform();
    resized();
  }

  function startTablePointer(e) {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    tablePointers[e.pointerId] = { x: e.clientX, y: e.clientY };
    try { table.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ }
  }

  function pointersShape() {
    var ids = Object.keys(tablePointers);
    var a = tablePointers[ids[0]], b = tablePointers[ids[1]] || a;
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, span: Math.hypot(a.x - b.x, a.y - b.y), n: ids.length };
  }

  function moveTablePointers(e) {
    var pt = tablePointers[e.pointerId];
    if (!pt) return;
    e.preventDefault();
    var before = pointersShape();
    pt.x = e.clientX;
    pt.y = e.clientY;
    var after = pointersShape();
    if (before.n !== after.n) return;
    // A fitted table has nothing to pan to; one pointer only pans when zoomed in.
    if (after.n > 1 || view.zoom * gesture.scale > 1.001) panBy(after.x - before.x, after.y - before.y);
    if (after.n > 1 && before.span > 0 && after.span > 0) zoomAt(after.x, after.y, after.span / before.span);
  }

  function endTablePointer(e) {
    if (!tablePointers[e.pointerId]) return;
    delete tablePointers[e.pointerId];
    if (!Object.keys(tablePointers).length && gesture.active) commitGesture();
  }

  function onWheel(e) {
    if (!game) return;
    if (!pieces.length || game.paused) return;
    e.preventDefault();
    var lines = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 400 : 1;
    if (e.ctrlKey || !e.shiftKey) zoomAt(e.clientX, e.clientY, Math.exp(-e.deltaY * lines * 0.0015));
    else panBy(-e.deltaY * lines, 0);
    scheduleCommit();
  }

