  // ---- View: the table on screen ---------------------------------------------
  // Pieces sit on one grid of whole device pixels: a cell is cellX x cellY
  // device pixels at every zoom, so placed neighbours always meet exactly.
  var view = {
    width: 0, height: 0, bx: 0, by: 0, gap: 0, fit: 1, zoom: 1, dpr: 1,
    cellX: 1, cellY: 1, sx: 1, sy: 1, mX: 0, mY: 0, ox: 0, oy: 0, scale: '',
    panX: 0, panY: 0, screenW: 0, screenH: 0, size: ''
  };
  // An uncommitted pinch or wheel zoom: the stage is scaled by the browser
  // until the gesture ends and the pieces are drawn sharp at the new size.
  var gesture = { scale: 1, tx: 0, ty: 0, active: false, timer: 0 };

  function snapPx(v) { return Math.round(v * view.dpr) / view.dpr; }

  // Zooming stops where more device pixels only cost memory, but never
  // before the smallest side of a piece is fingertip-sized: a blurry piece
  // plays, a tiny one does not.
  function maxZoom() {
    var sharp = Math.min(MAX_ZOOM, MAX_RASTER / (view.fit * view.dpr));
    return Math.max(1, sharp, FINGERTIP_PX / (unit * view.fit));
  }

  function setScale(zoom) {
    view.zoom = Math.max(1, Math.min(maxZoom(), zoom));
    var s = view.fit * view.zoom, dpr = view.dpr;
    // Cells round down, so the fitted table never grows past the screen;
    // the allowance keeps a whole number that floating point missed.
    view.cellX = Math.max(1, Math.floor(pw * s * dpr + 1e-6));
    view.cellY = Math.max(1, Math.floor(ph * s * dpr + 1e-6));
    view.sx = view.cellX / (pw * dpr);
    view.sy = view.cellY / (ph * dpr);
    view.mX = Math.ceil(margin * view.cellX / pw);
    view.mY = Math.ceil(margin * view.cellY / ph);
    // What a piece's drawing depends on.
    view.scale = view.cellX + 'x' + view.cellY + '@' + dpr;
    view.ox = snapPx(view.bx * view.sx);
    view.oy = snapPx(view.by * view.sy);
  }

  function clampPan() {
    var w = view.width * view.sx, h = view.height * view.sy;
    view.panX = w <= view.screenW ? (view.screenW - w) / 2 : Math.min(0, Math.max(view.screenW - w, view.panX));
    view.panY = h <= view.screenH ? (view.screenH - h) / 2 : Math.min(0, Math.max(view.screenH - h, view.panY));
    view.panX = snapPx(view.panX);
    view.panY = snapPx(view.panY);
  }

  function applyStageTransform() {
    stage.style.transform = gesture.active
      ? 'translate(' + gesture.tx + 'px,' + gesture.ty + 'px) scale(' + gesture.scale + ')'
      : 'translate(' + view.panX + 'px,' + view.panY + 'px)';
    requestPaint();
  }

  function placeBox(el, x, y, w, h) {
    el.style.left = x + 'px';
    el.style.top = y + 'px';
    el.style.width = w + 'px';
    el.style.height = h + 'px';
  }

  function placeBoard() {
    var dpr = view.dpr;
    var w = cols * view.cellX / dpr, h = rows * view.cellY / dpr;
    stage.style.width = snapPx(view.width * view.sx) + 'px';
    stage.style.height = snapPx(view.height * view.sy) + 'px';
    var f = snapPx(Math.max(6, unit * 0.1 * view.sx));
    placeBox(frameEl, view.ox - f, view.oy - f, w + 2 * f, h + 2 * f);
    placeBox(boardEl, view.ox, view.oy, w, h);
    placeBox(picture, view.ox, view.oy, w, h);
    drawPicture();
  }

  // The whole picture, shown faintly on the board and whole once solved. It
  // is one bitmap on the board's own device pixels, so no seam shows between
  // pieces at any display scale; drawn only while it can be seen.
  var pictureFiles = [], pictureCell = null;

  function pictureShown() {
    return document.body.classList.contains('ghost-on') || document.body.classList.contains('solved');
  }

  function drawPicture() {
    if (!picture || !pictureShown()) return;
    var shrink = Math.min(1, PICTURE_MAX_PX / Math.max(cols * view.cellX, rows * view.cellY));
    var cw = Math.max(1, Math.round(view.cellX * shrink)), ch = Math.max(1, Math.round(view.cellY * shrink));
    if (pictureCell && pictureCell[0] === cw && pictureCell[1] === ch) return;
    pictureCell = [cw, ch];
    picture.width = cols * cw;
    picture.height = rows * ch;
    pictureFiles.forEach(function (img, k) { drawPictureCell(k); });
  }

  function drawPictureCell(k) {
    var img = pictureFiles[k];
    if (!img || !pictureCell) return;
    var cw = pictureCell[0], ch = pictureCell[1];
    picture.getContext('2d').drawImage(img, (k % cols) * cw, Math.floor(k / cols) * ch, cw, ch);
  }

  // Fits the table to the screen. Loose groups go back to where the player
  // left them, scaled to the new table, then move aside where that spot is
  // now on the board or taken.
  function layout() {
    // A table zoomed in stays zoomed in on the same spot when the window
    // changes, a zoom still under the fingers included.
    var k = gesture.active ? gesture.scale : 1;
    var panX = gesture.active ? gesture.tx : view.panX, panY = gesture.active ? gesture.ty : view.panY;
    // The spot is the point of the board in the middle of the screen.
    var keep = view.screenW ? {
      zoom: view.zoom * k,
      u: ((view.screenW / 2 - panX) / k - view.ox) / (cols * view.cellX / view.dpr),
      v: ((view.screenH / 2 - panY) / k - view.oy) / (rows * view.cellY / view.dpr)
    } : { zoom: 1 };
    endGesture();
    view.size = tableSize();
    var aw = Math.max(table.clientWidth, 50), ah = Math.max(table.clientHeight, 50);
    var t = chooseTable(aw, ah);
    view.screenW = aw;
    view.screenH = ah;
    view.width = t.width;
    view.height = t.height;
    view.bx = t.bx;
    view.by = t.by;
    view.gap = t.gap;
    view.fit = t.fit;
    view.dpr = window.devicePixelRatio || 1;
    setScale(keep.zoom);
    view.panX = view.panY = 0;
    if (view.zoom > 1) {
      view.panX = aw / 2 - view.ox - keep.u * cols * view.cellX / view.dpr;
      view.panY = ah / 2 - view.oy - keep.v * rows * view.cellY / view.dpr;
    }
    clampPan();
    applyStageTransform();
    placeBoard();
    if (game) {
      arrange(looseGroups());
    }
    pieces.forEach(sizePiece);
    pieces.forEach(markDirty);
    table.dataset.zoom = round2(view.zoom);
    // The size the table is laid out for, which scripts compare with its
    // size to know the page has followed a resize.
    table.dataset.laidOut = view.size;
  }

  function tableSize() { return table.clientWidth + 'x' + table.clientHeight + '@' + (window.devicePixelRatio || 1); }

  // Keeps a group's pieces on the table.
  function clampGroup(g) {
    var minI = cols, maxI = 0, minJ = rows, maxJ = 0;
    g.pieces.forEach(function (p) {
      minI = Math.min(minI, p.col); maxI = Math.max(maxI, p.col);
      minJ = Math.min(minJ, p.row); maxJ = Math.max(maxJ, p.row);
    });
    var pad = margin * 0.5;
    var loX = pad - view.bx - minI * pw, hiX = view.width - pad - view.bx - (maxI + 1) * pw;
    var loY = pad - view.by - minJ * ph, hiY = view.height - pad - view.by - (maxJ + 1) * ph;
    g.x = Math.max(loX, Math.min(hiX, g.x));
    g.y = Math.max(loY, Math.min(hiY, g.y));
  }

  // Where the player left a group: its offset from its place, as a share of
  // the board. The board keeps its size in puzzle pixels on every screen, so
  // the spot holds across reloads, resizes and turns.
  function placeFromSpot(g) {
    g.x = g.u * bw;
    g.y = g.v * bh;
  }

  function rememberSpot(g) {
    g.u = g.x / bw;
    g.v = g.y / bh;
  }

  // Centre of piece p of a group at offset (x, y), in table coordinates.
  function centreOf(p, x, y) {
    return [view.bx + x + (p.col + 0.5) * pw, view.by + y + (p.row + 0.5) * ph];
  }

  function offBoard(cx, cy) {
    var keep = view.gap * 0.5;
    return cx + pw / 2 <= view.bx - keep || cx - pw / 2 >= view.bx + bw + keep ||
      cy + ph / 2 <= view.by - keep || cy - ph / 2 >= view.by + bh + keep;
  }

  // Slots for single pieces: a grid of cells off the board, as loose as the
  // table allows while there is one cell for each piece.
  function cellsFor(needed, taken, limit) {
    var pad = margin * 0.5, cells = [];
    for (var f = 1.3; f >= 0.55; f -= 0.05) {
      var cw = pw * f, ch = ph * f;
      var nx = Math.floor((view.width - 2 * pad - pw + cw) / cw), ny = Math.floor((view.height - 2 * pad - ph + ch) / ch);
      var x0 = (view.width - (nx - 1) * cw) / 2, y0 = (view.height - (ny - 1) * ch) / 2;
      cells = [];
      for (var a = 0; a < ny; a++) {
        for (var b = 0; b < nx; b++) {
          var cx = x0 + b * cw, cy = y0 + a * ch;
          if (offBoard(cx, cy) && freeOf(taken, cx, cy, limit)) cells.push([cx, cy]);
        }
      }
      if (cells.length >= needed) break;
    }
    return cells;
  }

  function freeOf(taken, cx, cy, limit) {
    var most = limit === undefined ? MAX_COVER : limit;
    for (var n = 0; n < taken.length; n++) {
      if (coverShare(taken[n][0] - cx, taken[n][1] - cy) > most) return false;
    }
    return true;
  }

  function piecesCentres(g, x, y) {
    return g.pieces.map(function (p) { return centreOf(p, x, y); });
  }

  function groupFits(g, x, y, taken, limit) {
    var centres = piecesCentres(g, x, y);
    return centres.every(function (c) { return offBoard(c[0], c[1]) && freeOf(taken, c[0], c[1], limit); });
  }

  // Whether every piece of a group at offset (x, y) lies on the table.
  function onTable(g, x, y) {
    return g.pieces.every(function (p) {
      var c = centreOf(p, x, y);
      return c[0] - pw / 2 > -1 && c[0] + pw / 2 < view.width + 1 && c[1] - ph / 2 > -1 && c[1] + ph / 2 < view.height + 1;
    });
  }

  // Puts loose groups where the player left them, on the board or off it,
  // over others or not. Only those that would lie off this screen's table
  // move, to free room anywhere on it, nearest first; their spots stay, so
  // the screen's first shape brings every one back.
  function arrange(list) {
    var moving = [], taken = [];
    list.forEach(function (g) {
      placeFromSpot(g);
      if (onTable(g, g.x, g.y)) taken = taken.concat(piecesCentres(g, g.x, g.y));
      else moving.push(g);
    });
    var multi = moving.filter(function (g) { return g.pieces.length > 1; });
    var singles = moving.filter(function (g) { return g.pieces.length === 1; });
    multi.sort(function (a, b) { return b.pieces.length - a.pieces.length; });
    multi.forEach(function (g) {
      var best = null, p = g.pieces[0];
      cellsFor(0, taken, ROOM_COVER).forEach(function (c) {
        var x = c[0] - view.bx - (p.col + 0.5) * pw, y = c[1] - view.by - (p.row + 0.5) * ph;
        var d = Math.hypot(x - g.x, y - g.y);
        if ((!best || d < best.d) && onTable(g, x, y) && groupFits(g, x, y, taken, ROOM_COVER)) best = { x: x, y: y, d: d };
      });
      if (best) {
        g.x = best.x;
        g.y = best.y;
      } else {
        clampGroup(g);
      }
      taken = taken.concat(piecesCentres(g, g.x, g.y));
    });
    var cells = cellsFor(singles.length, taken, ROOM_COVER);
    singles.forEach(function (g) {
      var p = g.pieces[0], c = centreOf(p, g.x, g.y), best = -1, bestD = Infinity;
      for (var n = 0; n < cells.length; n++) {
        if (!cells[n]) continue;
        var d = (cells[n][0] - c[0]) * (cells[n][0] - c[0]) + (cells[n][1] - c[1]) * (cells[n][1] - c[1]);
        if (d < bestD) { bestD = d; best = n; }
      }
      if (best < 0) {
        clampGroup(g);
        return;
      }
      g.x = cells[best][0] - view.bx - (p.col + 0.5) * pw;
      g.y = cells[best][1] - view.by - (p.row + 0.5) * ph;
      cells[best] = null;
    });
  }

  // Puts the single loose pieces into cells, in the given order; cells are
  // taken nearest the board first when `tidy`, at random otherwise.
  function deal(list, tidy) {
    var groups = looseGroups().filter(function (g) { return list.indexOf(g) < 0; });
    var taken = [];
    groups.forEach(function (g) { taken = taken.concat(piecesCentres(g, g.x, g.y)); });
    var cells = cellsFor(list.length, taken);
    if (tidy) {
      var mx = view.bx + bw / 2, my = view.by + bh / 2;
      var distance = function (c) { return Math.max(Math.abs(c[0] - mx) / bw, Math.abs(c[1] - my) / bh); };
      cells.sort(function (a, b) { return distance(a) - distance(b) || a[1] - b[1] || a[0] - b[0]; });
    } else {
      cells = shuffled(cells);
    }
    list.forEach(function (g, k) {
      var p = g.pieces[0], c = cells[k];
      if (!c) c = [pw / 2 + Math.random() * (view.width - pw), ph / 2 + Math.random() * (view.height - ph)];
      g.x = c[0] - view.bx - (p.col + 0.5) * pw;
      g.y = c[1] - view.by - (p.row + 0.5) * ph;
      clampGroup(g);
      rememberSpot(g);
      p.el.dataset.group = p.row * cols + p.col;
      g.pieces.forEach(markDirty);
    });
  }

