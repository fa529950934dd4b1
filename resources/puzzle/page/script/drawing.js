  // ---- Rendering ------------------------------------------------------------
  // Every piece is drawn once into a small bitmap of its own (its outline
  // filled with its picture file and those of the neighbours its tabs reach
  // into, a bevel, and a dark copy below it for thickness), and the table
  // shows them all on canvas strips that cover the screen. A frame paints
  // again only where something changed, so lifting, dropping and dragging a
  // big group, or a piece arriving while others are dragged, each cost a few
  // copies of small bitmaps. The piece elements stay as the boxes that take
  // the pointer, the focus and the names read out.
  // The bitmaps are made on the page's own thread. Opened from disk, a piece
  // file counts as another origin: Chromium and WebKit hand no bitmap of it
  // to a worker, and in Firefox, which does, one worker drew them all later
  // than the page does itself.
  var dirty = [], frameRequested = false;
  var tableEl = null, paintedPlace = '', paintRequested = false;

  // The table's canvas is a stack of strips: a frame copies to the screen,
  // and clears, only the strips it drew on, where a single canvas the size
  // of the screen is copied whole at every frame that changes it (in
  // Chromium and Firefox that cost more than the drawing while pieces
  // arrive).
  var STRIP_PX = 256;
  var strips = [], stripsSize = '';

  // How far the table's top left corner lies off the screen's grid of
  // device pixels (a bar above it 62 pixels high puts it half a pixel off
  // at 125 %), in CSS pixels to add to come onto it.
  var gridShift = [0, 0];

  function toDeviceGrid() {
    var r = table.getBoundingClientRect(), dpr = view.dpr;
    return [r.left + table.clientLeft, r.top + table.clientTop].map(function (v) {
      return (Math.round(v * dpr) - v * dpr) / dpr;
    });
  }

  function fitStrips(w, h) {
    var n = Math.ceil(h / STRIP_PX);
    while (strips.length > n) tableEl.removeChild(strips.pop().canvas);
    while (strips.length < n) {
      var canvas = document.createElement('canvas');
      tableEl.appendChild(canvas);
      strips.push({ canvas: canvas });
    }
    strips.forEach(function (s, k) {
      s.y = k * STRIP_PX;
      s.h = Math.min(STRIP_PX, h - s.y);
      s.canvas.width = w;
      s.canvas.height = s.h;
      s.canvas.style.top = s.y + 'px';
      s.context = s.canvas.getContext('2d');
    });
  }

  function fileOf(k) { return names.substr(k * nameLength, nameLength) + '.' + extension; }

  // Device pixels a piece's bitmap may use, all pieces together; beyond
  // them bitmaps are drawn smaller and stretched.
  var SPRITE_BUDGET_PX = 24e6;

  function spriteShrink() {
    var w = view.cellX + 2 * view.mX, h = view.cellY + 2 * view.mY;
    return Math.min(1, Math.sqrt(SPRITE_BUDGET_PX / (count * w * h)));
  }

  // The bitmaps share a few sheets: a canvas of its own per piece costs far
  // more to make. A sheet is small enough for every browser, phones
  // included, and for a change to one not to copy much the browser still
  // shows. Sheets made at an earlier scale stay while pieces use them.
  var SHEET_SIDE = 1024;
  var sheets = null;

  // Where a piece's bitmap of w x h goes.
  function spriteSlot(k, w, h) {
    if (!sheets || sheets.w !== w || sheets.h !== h) {
      var across = Math.max(1, Math.floor(SHEET_SIDE / w)), down = Math.max(1, Math.floor(SHEET_SIDE / h));
      sheets = { w: w, h: h, across: across, perSheet: across * down, list: [] };
    }
    var n = Math.floor(k / sheets.perSheet), at = k % sheets.perSheet, sheet = sheets.list[n];
    if (!sheet) {
      var inSheet = Math.min(sheets.perSheet, count - n * sheets.perSheet);
      sheet = sheets.list[n] = document.createElement('canvas');
      sheet.width = Math.min(inSheet, sheets.across) * w;
      sheet.height = Math.ceil(inSheet / sheets.across) * h;
    }
    return { image: sheet, x: (at % sheets.across) * w, y: Math.floor(at / sheets.across) * h, w: w, h: h };
  }

  // Draws a piece's bitmap at the current scale.
  function makeSprite(p) {
    var r = spriteShrink();
    var kx = view.cellX / pw, ky = view.cellY / ph;
    var w = Math.max(1, Math.round((view.cellX + 2 * view.mX) * r)), h = Math.max(1, Math.round((view.cellY + 2 * view.mY) * r));
    var slot = spriteSlot(indexOf(p), w, h);
    var c = slot.image.getContext('2d');
    c.save();
    c.clearRect(slot.x, slot.y, w, h);
    c.beginPath();
    c.rect(slot.x, slot.y, w, h);
    c.clip();
    c.setTransform(r, 0, 0, r, slot.x, slot.y);
    var outline = new Path2D(pathOf(p.sides, function (x, y) {
      return round2((x - p.col * pw) * kx + view.mX) + ',' + round2((y - p.row * ph) * ky + view.mY);
    }));
    // The bevel's width, in device pixels.
    var bevel = Math.max(2, unit * kx / 40);
    // The piece's thickness: a dark copy just below it.
    c.fillStyle = 'rgba(0,0,0,.4)';
    c.translate(0, 1.2);
    c.fill(outline);
    c.translate(0, -1.2);
    c.save();
    c.clip(outline);
    p.reach.forEach(function (at) {
      c.drawImage(pictureFiles[at[1] * cols + at[0]], (at[0] - p.col) * view.cellX + view.mX,
        (at[1] - p.row) * view.cellY + view.mY, view.cellX, view.cellY);
    });
    // A soft bevel: light along the upper left, shade along the lower right.
    // Each is the part of the piece that a copy of it moved down and right
    // (or up and left) does not cover: all but that copy, filled within the
    // outline. A fill costs the browser far less than a stroke along the
    // tabs' curves, and one outline less than two.
    var band = function (d, colour) {
      var beside = new Path2D();
      beside.rect(-view.mX, -view.mY, view.cellX + 4 * view.mX, view.cellY + 4 * view.mY);
      beside.addPath(outline, { a: 1, b: 0, c: 0, d: 1, e: d, f: d });
      c.fillStyle = colour;
      c.fill(beside, 'evenodd');
    };
    band(bevel, 'rgba(255,255,255,.42)');
    band(-bevel, 'rgba(0,0,0,.38)');
    c.restore();
    c.lineWidth = 1;
    c.strokeStyle = 'rgba(0,0,0,.28)';
    c.stroke(outline);
    c.restore();
    p.sprite = slot;
    p.drawnAt = view.scale;
    p.version = (p.version || 0) + 1;
  }

  // A piece drawn at another scale is stretched to its new size until it is
  // drawn again.
  function sizePiece(p) {
    p.el.style.width = (2 * view.mX + view.cellX) / view.dpr + 'px';
    p.el.style.height = (2 * view.mY + view.cellY) / view.dpr + 'px';
    if (p.sprite && p.drawnAt !== view.scale) queueDrawing(p);
  }

  function requestPaint() {
    if (paintRequested) return;
    paintRequested = true;
    requestAnimationFrame(paintTable);
  }

  // Where the canvas lies: over the part of the stage the screen shows.
  function canvasPlace() {
    var k = gesture.active ? gesture.scale : 1;
    var tx = gesture.active ? gesture.tx : view.panX, ty = gesture.active ? gesture.ty : view.panY;
    return { k: k, tx: tx, ty: ty, w: Math.max(1, Math.round(view.screenW * view.dpr)),
      h: Math.max(1, Math.round(view.screenH * view.dpr)), key: [k, tx, ty, view.screenW, view.screenH, view.dpr].join() };
  }

  function drawsOnTable(p) {
    return p.shown && p.sprite && p.group && !p.el.classList.contains('veiled');
  }

  // Stacking: placed pieces row by row, so each one's thickness falls under
  // the row below; loose groups above them, in the order they were raised,
  // each row by row too, so a group looks the same at every load.
  function stackOrder(a, b) {
    var la = a.group.locked, lb = b.group.locked;
    if (la !== lb) return la ? -1 : 1;
    if (!la && a.group.z !== b.group.z) return a.group.z - b.group.z;
    return a.row - b.row || a.col - b.col;
  }

  function paintTable() {
    paintRequested = false;
    if (!tableEl) return;
    var place = canvasPlace(), dpr = view.dpr, k = place.k;
    var full = place.key !== paintedPlace, cleared = false;
    if (full) {
      paintedPlace = place.key;
      if (stripsSize !== place.w + 'x' + place.h) {
        stripsSize = place.w + 'x' + place.h;
        tableEl.style.width = place.w + 'px';
        tableEl.style.height = place.h + 'px';
        fitStrips(place.w, place.h);
        cleared = true;
        gridShift = toDeviceGrid();
      }
      // The strips' pixels lie one to one on the screen's: off its grid, or
      // scaled by the screen's size over theirs, each strip is resampled
      // on its own and a seam shows where two meet.
      tableEl.style.transform = 'translate(' + (gridShift[0] - place.tx / k) + 'px,' + (gridShift[1] - place.ty / k)
        + 'px) scale(' + 1 / (k * dpr) + ')';
    }
    var now = performance.now(), flashing = false;
    var shown = [], spots = [];
    var toCanvas = k * dpr, w = Math.round((view.cellX + 2 * view.mX) * k), h = Math.round((view.cellY + 2 * view.mY) * k);
    pieces.forEach(function (p) {
      var rect = null, glow = 0;
      if (drawsOnTable(p)) {
        var at = piecePosition(p);
        rect = [Math.round(at[0] * toCanvas + place.tx * dpr), Math.round(at[1] * toCanvas + place.ty * dpr), w, h];
        if (rect[0] >= place.w || rect[1] >= place.h || rect[0] + rect[2] <= 0 || rect[1] + rect[3] <= 0) rect = null;
        if (p.flashUntil > now) {
          glow = Math.round((p.flashUntil - now) / 35) / 10;
          flashing = true;
        }
      }
      var key = rect ? rect.join() + ',' + p.version + ',' + glow : '';
      if (rect) shown.push(p);
      p.nextRect = rect;
      p.glow = glow;
      if (!full && key !== p.paintedKey) {
        if (p.paintedRect) spots.push(p.paintedRect);
        if (rect) spots.push(rect);
      }
      p.paintedKey = key;
      p.paintedRect = rect;
    });
    if (flashing) requestPaint();
    if (!full && !spots.length) return;
    // New strips are clear already: one with nothing to show is left alone.
    if (cleared && !shown.length) return;
    shown.sort(stackOrder);
    strips.forEach(function (s) {
      var areas = full ? [[0, s.y, place.w, s.h]] : areasIn(spots, s);
      if (!areas.length) return;
      var c = s.context;
      c.save();
      c.translate(0, -s.y);
      if (!full) {
        c.beginPath();
        areas.forEach(function (a) { c.rect(a[0], a[1], a[2], a[3]); });
        c.clip();
      }
      if (!cleared) areas.forEach(function (a) { c.clearRect(a[0], a[1], a[2], a[3]); });
      shown.forEach(function (p) {
        var r = p.nextRect;
        if (!areas.some(function (a) { return overlap(a, r); })) return;
        var sprite = p.sprite;
        c.drawImage(sprite.image, sprite.x, sprite.y, sprite.w, sprite.h, r[0], r[1], r[2], r[3]);
        if (p.glow) {
          // Snapped in: briefly brighter, as by a third more light.
          c.globalCompositeOperation = 'lighter';
          c.globalAlpha = 0.35 * p.glow;
          c.drawImage(sprite.image, sprite.x, sprite.y, sprite.w, sprite.h, r[0], r[1], r[2], r[3]);
          c.globalCompositeOperation = 'source-over';
          c.globalAlpha = 1;
        }
      });
      c.restore();
    });
  }

  function overlap(a, b) {
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
  }

  // What changed within a strip, as [x, y, w, h]: each piece's old and new
  // place, so that pieces arriving all over the table redraw only what lies
  // under and over them. Beyond a few dozen places (a big group moved),
  // one box around them keeps the test of what to draw cheap, as their old
  // and new places overlap.
  var AREAS_MAX = 48;

  function areasIn(spots, strip) {
    var top = strip.y, bottom = strip.y + strip.h, areas = [];
    spots.forEach(function (r) {
      var y0 = Math.max(r[1], top), y1 = Math.min(r[1] + r[3], bottom);
      if (y0 < y1) areas.push([r[0], y0, r[2], y1 - y0]);
    });
    if (areas.length <= AREAS_MAX) return areas;
    var box = areas.reduce(function (b, r) {
      return [Math.min(b[0], r[0]), Math.min(b[1], r[1]), Math.max(b[2], r[0] + r[2]), Math.max(b[3], r[1] + r[3])];
    }, [Infinity, Infinity, -Infinity, -Infinity]);
    return [[box[0], box[1], box[2] - box[0], box[3] - box[1]]];
  }

  // Runs fn in a task of its own, so the browser may paint and answer input in between.
  var afterTask = (function () {
    if (!window.MessageChannel) return function (fn) { setTimeout(fn, 0); };
    var channel = new MessageChannel(), waiting = [];
    channel.port1.onmessage = function () { waiting.shift()(); };
    return function (fn) { waiting.push(fn); channel.port2.postMessage(0); };
  })();

  // The same, ahead of ordinary tasks (file requests and their answers)
  // where the browser lets the page say so.
  var afterYield = window.scheduler && scheduler.postTask
    ? function (fn) { scheduler.postTask(fn, { priority: 'user-blocking' }); }
    : afterTask;

  // Work put ahead of ordinary tasks may also come ahead of painting, and
  // an engine may then show nothing until it is all done: once a frame is
  // this long in coming, the next slice waits for it to begin. Ordinary
  // tasks leave room for frames in most engines. WebKit paints only once its
  // queue is empty, and a frame while files pour in from disk made loading
  // there twice as long, so it never waits for one: from disk every file is
  // in within a moment, and from a site they come slower than they are
  // drawn, which leaves it idle to paint in between.
  var FRAME_WAIT_MS = afterYield === afterTask ? Infinity : 40;
  var frameTurns = { last: 0, watching: false, waiting: [], soon: false };

  function afterYieldInTurn(fn) {
    if (!frameTurns.watching) {
      frameTurns.watching = true;
      requestAnimationFrame(function () {
        frameTurns.watching = false;
        frameTurns.last = performance.now();
        var waiting = frameTurns.waiting;
        frameTurns.waiting = [];
        waiting.forEach(afterYieldInTurn);
      });
    }
    var now = performance.now();
    if (!frameTurns.last) frameTurns.last = now;
    if (!frameTurns.soon && now - frameTurns.last < FRAME_WAIT_MS) {
      afterYield(fn);
    } else {
      frameTurns.soon = false;
      frameTurns.waiting.push(fn);
    }
  }

  // Lets the next frame show what was drawn before more work is queued,
  // where frames are waited for at all: the first pieces show at once,
  // however long the rest takes.
  function showSoon() { frameTurns.soon = FRAME_WAIT_MS < Infinity; }

  // Top left corner of a piece's element on the stage, in CSS pixels.
  function piecePosition(p) {
    var g = p.group, at = homePosition(p);
    return g.locked ? at : [at[0] + snapPx(g.x * view.sx), at[1] + snapPx(g.y * view.sy)];
  }

  // The same with the piece on its place.
  function homePosition(p) {
    var dpr = view.dpr;
    return [view.ox + (p.col * view.cellX - view.mX) / dpr, view.oy + (p.row * view.cellY - view.mY) / dpr];
  }

  // A big group's boxes have a layer of their own, made when it forms:
  // picking it up, moving it and putting it down then set one transform
  // rather than one per piece. Small groups ride the lift layer, and
  // placed ones keep the layer they had at offset 0 below the loose pieces.
  var layers = [];

  function giveLayer(g) {
    if (g.layer || g.pieces.length < LAYER_MIN) return;
    var el = document.createElement('div');
    el.className = 'layer';
    stage.insertBefore(el, liftEl);
    layers.push(el);
    g.layer = el;
    g.pieces.forEach(function (p) {
      p.el.classList.remove('lifted');
      el.appendChild(p.el);
      markDirty(p);
    });
    placeLayer(g);
  }

  // Moves the pieces of group `from` into the layer of `into`, which has one.
  function joinLayer(from, into) {
    from.pieces.forEach(function (p) {
      p.el.classList.remove('lifted');
      into.layer.appendChild(p.el);
    });
    if (from.layer) {
      from.layer.remove();
      layers.splice(layers.indexOf(from.layer), 1);
      from.layer = null;
    }
  }

  function placeLayer(g) {
    var el = g.layer;
    if (g.locked) {
      el.style.transform = '';
      el.style.zIndex = 2;
    } else {
      el.style.transform = 'translate(' + snapPx(g.x * view.sx) + 'px,' + snapPx(g.y * view.sy) + 'px)';
      el.style.zIndex = g.z;
    }
    requestPaint();
  }

  // Shows a group at its offset.
  function placeGroup(g) {
    if (g.layer) placeLayer(g);
    else g.pieces.forEach(markDirty);
  }

  function dropLayers() {
    layers.forEach(function (el) {
      Array.prototype.slice.call(el.children).forEach(function (child) { putBack(child.piece); });
      el.remove();
    });
    layers = [];
  }

  function markDirty(p) {
    if (!p.dirty) {
      p.dirty = true;
      dirty.push(p);
    }
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(render);
    }
    requestPaint();
  }

  function render() {
    frameRequested = false;
    var list = dirty;
    dirty = [];
    list.forEach(function (p) {
      p.dirty = false;
      var g = p.group;
      if (!g) return;
      var inLayer = p.el.parentNode !== stage && p.el.parentNode !== liftEl;
      var at = inLayer ? homePosition(p) : piecePosition(p);
      p.el.style.transform = 'translate(' + at[0] + 'px,' + at[1] + 'px)';
      p.el.style.zIndex = inLayer ? '' : g.locked ? 2 : g.z;
      if (g.layer) placeLayer(g);
    });
  }

