  // ---- A new game --------------------------------------------------------------
  function newGame(saved) {
    if (game) stopTimer();
    Object.keys((game && game.drags) || {}).forEach(function (id) { release({ pointerId: id }, true); });
    game = newGameState();
    dropLayers();
    document.body.classList.remove('solved');
    table.classList.remove('paused');
    pauseEl.setAttribute('aria-pressed', 'false');
    pieces.forEach(function (p) {
      p.group = null;
      p.el.classList.remove('locked', 'lifted', 'kbd');
      p.el.dataset.locked = 'false';
      p.el.removeAttribute('aria-hidden');
      p.el.setAttribute('role', 'button');
      p.el.setAttribute('aria-describedby', 'keys-short');
    });
    if (!saved || !restore(saved)) {
      var singles = shuffled(pieces).map(function (p) { return newGroup([p], ++game.zTop); });
      deal(singles, false);
      statusEl.textContent = msgStart;
      announce(msgStart);
      forget();
    }
    looseGroups().forEach(updateNames);
    veil();
    showProgress();
    pieces.forEach(markDirty);
  }

