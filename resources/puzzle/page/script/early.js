// Asks for the piece files the moment the table's markup is read, before
// the game's script is unpacked and compiled: that takes a browser a tenth
// of a second or more, in which the files are already being read. The game
// takes them from the table (see requestFile); a page whose piece list
// does not fit its size is left to it, which says so.
(function () {
  var table = document.getElementById('table');
  var names = table.getAttribute('data-pieces'), ext = table.getAttribute('data-ext');
  var cols = parseInt(table.getAttribute('data-across'), 10), rows = parseInt(table.getAttribute('data-down'), 10);
  var nameLength = names.length / (cols * rows);
  if (!(nameLength >= 1) || nameLength !== Math.floor(nameLength)) return;
  var files = [];
  // Two rows at a time, column by column, as the game draws them.
  for (var j = 0; j < rows; j += 2) {
    for (var i = 0; i < cols; i++) {
      for (var r = j; r < j + 2 && r < rows; r++) {
        var k = r * cols + i, img = new Image();
        img.src = names.substr(k * nameLength, nameLength) + '.' + ext;
        files[k] = img;
      }
    }
  }
  table.pieceFiles = files;
})();
