  // ---- The game -------------------------------------------------------------
  // Pieces (and their elements) live for the whole page; a group is a set of
  // pieces that move together. `x`, `y` is a group's offset from its place on
  // the board in puzzle pixels; `u`, `v` where the player left it, as a share
  // of the table, so that it keeps its spot when the table changes shape.
  var pieces = [], grid = [], pageOrder = [];
  var picture = null;
  var game = null;

  function newGameState() {
    return {
      home: { x: 0, y: 0, locked: true, pieces: [] },
      zTop: 10, elapsed: 0, startTime: 0, running: false, paused: false, solved: false,
      milestone: 0, drags: {}, keyGroup: null, keyAnchor: null, openAt: -1, findAt: -1
    };
  }

  function looseGroups() {
    var seen = [];
    pieces.forEach(function (p) {
      if (p.group && !p.group.locked && seen.indexOf(p.group) < 0) seen.push(p.group);
    });
    return seen;
  }

  function isEdge(p) { return p.col === 0 || p.row === 0 || p.col === cols - 1 || p.row === rows - 1; }

  // Whether a restart would lose anything: a piece moved (which starts the
  // clock), placed or joined.
  function hasProgress() {
    var started = game.running || game.elapsed > 0 || game.wasRunning === true;
    return !game.solved && (started || game.home.pieces.length > 0 || looseGroups().length < count - game.home.pieces.length);
  }

  function newGroup(list, z) {
    var g = { x: 0, y: 0, u: 0, v: 0, z: z, locked: false, pieces: list };
    list.forEach(function (p) { p.group = g; });
    return g;
  }

