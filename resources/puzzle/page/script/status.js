  // ---- Status, announcements and the timer ------------------------------------
  function seconds() {
    return Math.floor((game.elapsed + (game.running ? performance.now() - game.startTime : 0)) / 1000);
  }

  var ticker = 0;

  function tick() { statusEl.textContent = msgRunning + ': ' + seconds(); }

  function announce(text) {
    // A fresh text node, so the same words are read again when repeated.
    announceEl.textContent = '';
    setTimeout(function () { announceEl.textContent = text; }, 50);
  }

  function showProgress() {
    var placed = game.home.pieces.length;
    progressEl.textContent = placed + ' / ' + count;
    while (game.milestone < MILESTONES.length && placed >= MILESTONES[game.milestone] * count) {
      game.milestone++;
      if (placed < count) announce(progressEl.textContent);
    }
  }

  function startTimer() {
    if (game.running || game.solved || game.paused) return;
    game.running = true;
    game.startTime = performance.now();
    tick();
    clearInterval(ticker);
    ticker = setInterval(tick, TICK_MS);
  }

  function stopTimer() {
    if (game.running) game.elapsed += performance.now() - game.startTime;
    game.running = false;
    clearInterval(ticker);
  }

  function setPaused(paused) {
    if (!game || game.solved) paused = false;
    if (paused) {
      game.wasRunning = game.running;
      stopTimer();
      Object.keys(game.drags).forEach(function (id) { release({ pointerId: id }); });
      dropKeyGroup();
    }
    game.paused = paused;
    table.classList.toggle('paused', paused);
    pauseEl.setAttribute('aria-pressed', String(paused));
    if (!paused && game && game.wasRunning) {
      game.wasRunning = false;
      startTimer();
    }
    if (game) save();
  }

  function finish() {
    stopTimer();
    game.solved = true;
    statusEl.textContent = msgSolved + seconds() + ' s';
    document.body.classList.add('solved');
    drawPicture();
    announce(statusEl.textContent);
    forget();
  }

