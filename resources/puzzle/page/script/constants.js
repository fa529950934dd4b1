  // ---- Constants ----------------------------------------------------------
  var TICK_MS = 250;
  // Work done in one go while the page loads or after a zoom: short enough for no long task.
  var SLICE_MS = 8;
  // How often the table is shown afresh while pieces are still being drawn.
  var LOADING_PAINT_MS = 100;
  // Device pixels per puzzle pixel that zooming may reach: more costs memory, not detail.
  var MAX_RASTER = 2;
  var MAX_ZOOM = 4;
  // The largest side of the picture's bitmap: beyond it the browser stretches it.
  var PICTURE_MAX_PX = 4096;
  // The least size, in CSS pixels, that zooming lets the smaller side of a piece reach.
  var FINGERTIP_PX = 50;
  // Room for the loose pieces beside the board, as a share of the board's area.
  var LOOSE_AREA = 1.6;
  // How much of a piece another loose piece may cover where pieces are dealt.
  var MAX_COVER = 0.4;
  // How much of a piece may be covered where one is moved to make room.
  var ROOM_COVER = 0.1;
  var MILESTONES = [0.25, 0.5, 0.75];
  var COMMIT_ZOOM_MS = 180;
  // The most pieces that flash as they snap into place.
  var FLASH_MAX = 12;
  // Groups of this many pieces or more get a layer of their own.
  var LAYER_MIN = 12;
  // Fingers landing this close together are one two-finger gesture.
  var PINCH_JOIN_MS = 250;

