  // ---- Controls ---------------------------------------------------------------------------
  function askRestart() {
    if (!game) return;
    if (game && hasProgress()) {
      confirmEl.hidden = false;
      byId('confirm-no').focus();
      return;
    }
    restart();
  }

  function closeConfirm() { confirmEl.hidden = true; }

  function restart() {
    closeConfirm();
    forget();
    newGame(null);
    // Keys pressed next belong to the game, not to the button.
    table.focus();
  }

  function toggle(button) {
    var on = button.getAttribute('aria-pressed') !== 'true';
    button.setAttribute('aria-pressed', String(on));
    return on;
  }

  function wireControls() {
    restartEl.addEventListener('click', askRestart);
    byId('confirm-yes').addEventListener('click', restart);
    byId('confirm-no').addEventListener('click', function () { closeConfirm(); table.focus(); });
    confirmEl.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') { closeConfirm(); restartEl.focus(); }
    });
    var showGhost = function () {
      document.body.classList.toggle('ghost-on', toggle(ghostEl));
      drawPicture();
    };
    ghostEl.addEventListener('click', showGhost);
    ghostEl.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); showGhost(); }
    });
    pauseEl.addEventListener('click', function () { if (game) setPaused(!game.paused); });
    edgesEl.addEventListener('click', function () { toggle(edgesEl); if (game) veil(); });
    byId('tidy').addEventListener('click', function () {
      if (!game || game.solved) return;
      var singles = looseGroups().filter(function (g) { return g.pieces.length === 1; });
      var mx = view.bx + bw / 2, my = view.by + bh / 2;
      var around = function (g) { var c = centreOf(g.pieces[0], g.x, g.y); return Math.atan2(c[1] - my, c[0] - mx); };
      singles.sort(function (a, b) { return around(a) - around(b); });
      deal(singles, true);
      save();
    });
    byId('fit').addEventListener('click', function () { if (game) fitTable(); });
    var full = byId('fullscreen');
    if (document.fullscreenEnabled && document.documentElement.requestFullscreen) {
      full.hidden = false;
      full.addEventListener('click', function () {
        if (document.fullscreenElement) document.exitFullscreen();
        else document.documentElement.requestFullscreen().catch(function () { /* refused: stay as we are */ });
      });
      document.addEventListener('fullscreenchange', function () {
        full.setAttribute('aria-pressed', String(!!document.fullscreenElement));
      });
    }
  }

  // The keyboard help: shown on request, by its button or the "?" key.
  var helpEl = byId('help'), keysEl = byId('keys');

  function showHelp(show) {
    helpEl.hidden = !show;
    keysEl.setAttribute('aria-expanded', String(show));
  }

  function wireHelp() {
    keysEl.addEventListener('click', function () { showHelp(helpEl.hidden); });
    byId('help-close').addEventListener('click', function () { showHelp(false); keysEl.focus(); });
    document.addEventListener('keydown', function (e) {
      if (e.key === '?' && !e.ctrlKey && !e.altKey && !e.metaKey) {
        e.preventDefault();
        showHelp(helpEl.hidden);
      } else if (e.key === 'Escape' && !helpEl.hidden) {
        showHelp(false);
      }
    });
  }

  // The icon buttons' names, shown on hover with a mouse and on a long press
  // on a touch screen (which then does not press the button).
  var TIP_DELAY_MS = 450, LONG_PRESS_MS = 500, TIP_LINGER_MS = 1500;

  function wireTips() {
    var tip = byId('tip'), timer = 0, pressed = false;
    var show = function (el) {
      tip.textContent = el.getAttribute('aria-label');
      tip.hidden = false;
      var r = el.getBoundingClientRect(), w = tip.offsetWidth;
      tip.style.left = Math.max(4, Math.min(window.innerWidth - w - 4, r.left + r.width / 2 - w / 2)) + 'px';
      tip.style.top = (r.bottom + 6) + 'px';
    };
    var hide = function () {
      clearTimeout(timer);
      tip.hidden = true;
    };
    var icons = [ghostEl].concat(Array.prototype.slice.call(document.querySelectorAll('.tool')));
    icons.forEach(function (el) {
      el.addEventListener('pointerenter', function (e) {
        if (e.pointerType !== 'mouse') return;
        clearTimeout(timer);
        timer = setTimeout(function () { show(el); }, TIP_DELAY_MS);
      });
      el.addEventListener('pointerleave', function (e) { if (e.pointerType === 'mouse') hide(); });
      el.addEventListener('pointerdown', function (e) {
        hide();
        pressed = false;
        if (e.pointerType === 'mouse') return;
        timer = setTimeout(function () {
          pressed = true;
          show(el);
        }, LONG_PRESS_MS);
      });
      var lift = function (e) {
        if (e.pointerType === 'mouse') return;
        clearTimeout(timer);
        if (pressed) timer = setTimeout(hide, TIP_LINGER_MS);
      };
      el.addEventListener('pointerup', lift);
      el.addEventListener('pointercancel', lift);
      el.addEventListener('contextmenu', function (e) { e.preventDefault(); });
      // Registered before the button's own handlers: a long press only names it.
      el.addEventListener('click', function (e) {
        if (!pressed) return;
        pressed = false;
        e.preventDefault();
        e.stopImmediatePropagation();
      }, true);
    });
  }

  function wireTable() {
    table.addEventListener('pointerdown', onPointerDown);
    table.addEventListener('pointermove', onPointerMove);
    table.addEventListener('pointerup', release);
    table.addEventListener('pointercancel', release);
    table.addEventListener('lostpointercapture', release);
    table.addEventListener('wheel', onWheel, { passive: false });
    table.addEventListener('keydown', onPieceKey);
    table.addEventListener('focusout', function (e) {
      if (game && game.keyGroup && e.target.piece && e.target.piece.group === game.keyGroup) dropKeyGroup();
    });
    // A long press would otherwise open the image menu on touch screens.
    table.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    // The table follows its own size, which also changes when the bar
    // above it wraps differently.
    var resizeTimer = 0;
    var resized = function () {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(function () { if (game && tableSize() !== view.size) layout(); }, 60);
    };
    window.addEventListener('resize', resized);
    if (window.ResizeObserver) new ResizeObserver(resized).observe(table);
    var keep = function () { if (game && !game.solved) save(); };
    window.addEventListener('pagehide', keep);
    document.addEventListener('visibilitychange', function () { if (document.hidden) keep(); });
  }

