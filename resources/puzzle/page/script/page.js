  // ---- The page and the puzzle it describes --------------------------------
  function byId(id) { return document.getElementById(id); }
  var table = byId('table'), stage = byId('stage'), liftEl = byId('lift');
  var frameEl = byId('frame'), boardEl = byId('board');
  var statusEl = byId('status'), progressEl = byId('progress'), announceEl = byId('announce');
  var restartEl = byId('restart'), confirmEl = byId('confirm');
  var loadingEl = byId('loading'), errorEl = byId('error');
  var ghostEl = byId('ghost'), pauseEl = byId('pause'), edgesEl = byId('edges');
  var data = table.dataset;
  var cols = parseInt(data.across, 10), rows = parseInt(data.down, 10);
  var pw = parseInt(data.pieceWidth, 10), ph = parseInt(data.pieceHeight, 10);
  var names = data.pieces, extension = data.ext;
  var count = cols * rows, nameLength = names.length / count;
  var msgStart = statusEl.textContent, msgRunning = statusEl.dataset.running;
  var msgSolved = statusEl.dataset.solved, msgAgain = restartEl.textContent;
  [msgStart, msgRunning + ': 00000', msgSolved + '00000 s'].forEach(function (text, k) {
    document.querySelectorAll('.status-size')[k].textContent = text;
  });
  var bw = cols * pw, bh = rows * ph;
  progressEl.style.minWidth = (2 * String(count).length + 3) + 'ch';
  var unit = Math.min(pw, ph);
  // Room around each piece for the tabs that reach into its neighbours.
  var margin = Math.ceil(unit * 0.3) + 2;
  var identity = 'pictavia.game.' + hashText(names + '|' + cols + 'x' + rows + '|' + pw + 'x' + ph).toString(16);
  table.dataset.saveKey = identity;

  document.getElementById('heading').textContent = document.title;
  // The preview keeps its width while its file loads, so the bar does not jump.
  var thumb = ghostEl.querySelector('img');
  if (thumb) thumb.style.aspectRatio = data.puzzleWidth + ' / ' + data.puzzleHeight;
  frameEl.style.background = '#' + data.frame;
  byId('confirm-text').textContent = msgAgain + '?';
  byId('confirm-yes').setAttribute('aria-label', msgAgain);

