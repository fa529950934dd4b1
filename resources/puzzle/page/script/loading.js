  // ---- Loading ---------------------------------------------------------------------------
  function showError(message) {
    loadingEl.hidden = true;
    errorEl.textContent = message;
    errorEl.hidden = false;
  }

  // Makes every piece and starts the game at once, before the picture files
  // have arrived: the table shows at once and fills as they come in.
  function build() {
    var edges = buildEdges();
    for (var j = 0; j < rows; j++) makeRow(j, edges);
    startPlay();
  }

  function makeRow(j, edges) {
    grid[j] = [];
    for (var i = 0; i < cols; i++) {
      var sides = sidesOf(i, j, edges);
      var el = document.createElement('div');
      el.className = 'piece pending';
      el.dataset.col = i;
      el.dataset.row = j;
      el.dataset.locked = 'false';
      el.setAttribute('aria-describedby', 'keys-short');
      var piece = { col: i, row: j, el: el, group: null, label: 0, order: 0, dirty: false, sides: sides,
        path: null, reach: reachOf(i, j, sides), made: false, shown: false, drawnAt: '', queued: false };
      el.piece = piece;
      pieces.push(piece);
      grid[j][i] = piece;
    }
  }

  function offsetBy(dx, dy) {
    return function (x, y) { return round2(x + dx) + ',' + round2(y + dy); };
  }

  function startPlay() {
    // Tab order and labels follow no pattern that gives the solution away.
    pageOrder = shuffled(pieces);
    var boxes = document.createDocumentFragment();
    pageOrder.forEach(function (p, k) {
      p.label = k + 1;
      p.order = k;
      boxes.appendChild(p.el);
    });
    stage.insertBefore(boxes, liftEl);
    layout();
    newGame(readSaved());
    loadingEl.hidden = true;
  }

  // Draws the queued pieces a slice at a time, so that no drawing is a long task.
  var drawQueue = [], drawScheduled = false, drawQueueSorted = true, lastLoadingPaint = -Infinity;

  function queueDrawing(p) {
    if (p.queued) return;
    p.queued = true;
    drawQueue.push(p);
    drawQueueSorted = false;
    resumeDrawing();
  }

  function resumeDrawing() {
    if (drawScheduled || !drawQueue.length) return;
    drawScheduled = true;
    afterYieldInTurn(drawSlice);
  }

  function drawSlice() {
    // A drag while pieces still arrive gets the page to itself: the rest are
    // drawn once it is put down.
    if (game && Object.keys(game.drags).length) {
      drawScheduled = false;
      return;
    }
    // Top of the table first: a frame then changes few of its strips, where
    // pieces drawn in the order their files came would change them all.
    // Sorted again only once more have come: a piece moved meanwhile costs
    // a strip more at most, not a wrong picture.
    if (!drawQueueSorted) {
      drawQueueSorted = true;
      drawQueue.forEach(function (p) { p.queuedAt = p.group ? piecePosition(p)[1] : 0; });
      drawQueue.sort(function (a, b) { return b.queuedAt - a.queuedAt; });
    }
    var until = performance.now() + SLICE_MS;
    while (drawQueue.length && performance.now() < until) {
      var p = drawQueue.pop();
      p.queued = false;
      makeSprite(p);
      p.made = true;
      reveal(p);
    }
    // While more wait, the table is shown afresh only every LOADING_PAINT_MS:
    // each frame that changes it costs the browser more than a few pieces do.
    var now = performance.now();
    if (!drawQueue.length || now - lastLoadingPaint >= LOADING_PAINT_MS) {
      lastLoadingPaint = now;
      requestPaint();
    }
    drawScheduled = drawQueue.length > 0;
    if (drawScheduled) afterYieldInTurn(drawSlice);
  }

  var arrived = [], shownCount = 0, broken = false;

  // Whether a piece's own file and those its tabs reach into have arrived.
  function complete(p) {
    for (var n = 0; n < p.reach.length; n++) {
      if (!arrived[p.reach[n][1] * cols + p.reach[n][0]]) return false;
    }
    return true;
  }

  // A piece is drawn once it is complete, and plays from the moment it shows.
  function reveal(p) {
    if (p.shown || broken) return;
    p.shown = true;
    p.el.classList.remove('pending');
    if (++shownCount === 1) showSoon();
    if (shownCount === count) {
      warmLift();
      table.classList.add('ready');
    }
  }

  // Files only arrive once the table is made (see load), so each piece is
  // drawn as soon as its last file is in.
  function arrive(img, k) {
    arrived[k] = true;
    pictureFiles[k] = img;
    drawPictureCell(k);
    var i = k % cols, j = Math.floor(k / cols);
    [[i, j], [i - 1, j], [i + 1, j], [i, j - 1], [i, j + 1]].forEach(function (c) {
      var p = grid[c[1]] && grid[c[1]][c[0]];
      if (p && !p.made && complete(p)) queueDrawing(p);
    });
  }

  // The files in the order that completes pieces soonest, since a piece
  // waits for the files its tabs reach into: two rows at a time, column by
  // column, rather than a whole row before the first piece of the next.
  function requestOrder() {
    var order = [];
    for (var j = 0; j < rows; j += 2) {
      for (var i = 0; i < cols; i++) {
        order.push(j * cols + i);
        if (j + 1 < rows) order.push((j + 1) * cols + i);
      }
    }
    return order;
  }

  // Each file is decoded away from the page's thread before it is drawn,
  // where the browser can: drawing it then costs no decoding. Asked for
  // with the request, the decoding starts as soon as the file is in, not
  // after the load event's turn. WebKit decodes a file again every time the
  // page draws it, and each piece draws those of its neighbours as well:
  // there a file is made a bitmap once, a slice at a time. Elsewhere the
  // bitmap costs more than it saves.
  var bitmapsFirst = navigator.vendor === 'Apple Computer, Inc.' && !!window.createImageBitmap;
  var toBitmap = [], makingBitmaps = false;

  // Asks for file k; calls done with what to draw of it once that is
  // ready, or failed.
  function requestFile(k, done, failed) {
    var img = new Image();
    img.src = fileOf(k);
    if (!bitmapsFirst && img.decode) {
      // A decoding may be refused even though the file is in; then it is
      // decoded where it is drawn.
      img.decode().then(function () { done(img); }, function () {
        if (img.naturalWidth) done(img);
        else failed();
      });
      return;
    }
    img.onerror = failed;
    img.onload = function () {
      if (!bitmapsFirst) return done(img);
      toBitmap.push([img, done]);
      if (!makingBitmaps) {
        makingBitmaps = true;
        afterYieldInTurn(bitmapSlice);
      }
    };
  }

  function bitmapSlice() {
    var until = performance.now() + SLICE_MS;
    while (toBitmap.length && performance.now() < until) {
      var job = toBitmap.shift();
      createImageBitmap(job[0]).then(job[1], job[1].bind(null, job[0]));
    }
    makingBitmaps = toBitmap.length > 0;
    if (makingBitmaps) afterYieldInTurn(bitmapSlice);
  }

  // Loads every piece file; any that fails is named so the user knows which is missing.
  function load() {
    var failed = [], done = 0;
    if (!(count > 0) || nameLength !== Math.floor(nameLength) || nameLength < 1 || !(pw > 0) || !(ph > 0) ||
        bw > parseInt(data.puzzleWidth, 10) || bh > parseInt(data.puzzleHeight, 10)) {
      showError(say('This puzzle page is damaged: its piece list does not match its size.'));
      return;
    }
    picture = document.createElement('canvas');
    picture.id = 'picture';
    picture.setAttribute('aria-hidden', 'true');
    stage.insertBefore(picture, liftEl);
    tableEl = document.createElement('div');
    tableEl.id = 'pieces';
    tableEl.setAttribute('aria-hidden', 'true');
    stage.insertBefore(tableEl, liftEl);
    var finished = function (k, ok, drawable) {
      if (ok) arrive(drawable, k);
      else failed.push(fileOf(k));
      if (++done < count || !failed.length) return;
      broken = true;
      table.classList.add('broken');
      var files = failed.slice(0, 6).join(', ');
      if (failed.length > 6) files = say('{files} and {n} more', { files: files, n: failed.length - 6 });
      showError(failed.length === 1
        ? say('The piece image {files} could not be loaded. It must lie in the same folder as this page.', { files: files })
        : say('The piece images {files} could not be loaded. They must lie in the same folder as this page.', { files: files }));
    };
    // The files of the first two rows are asked for before the table is
    // made, the rest two rows at a time once it is, a turn each. Asking costs
    // the page's thread most of a millisecond a file, and no answer is taken
    // in until the asking is done: 400 asked for at once held back the first
    // pieces by as long as the asking took. An image asks for its file in a
    // microtask of its own, so the table is made in one queued behind the
    // first ones: they go out first, and no answer can come in before the
    // table is there to take it.
    var order = requestOrder(), asked = 0;
    var ask = function () {
      for (var end = Math.min(order.length, asked + 2 * cols); asked < end; asked++) {
        var k = order[asked];
        requestFile(k, finished.bind(null, k, true), finished.bind(null, k, false, null));
      }
    };
    var askRest = function () {
      ask();
      if (asked < order.length) afterYieldInTurn(askRest);
    };
    ask();
    Promise.resolve().then(function () {
      build();
      if (asked < order.length) afterYieldInTurn(askRest);
    });
  }

  wireTips();
  wireControls();
  wireHelp();
  wireTable();
  load();
