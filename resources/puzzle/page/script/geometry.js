  // ---- Pure geometry --------------------------------------------------------
  function hashText(text) {
    var h = 2166136261;
    for (var i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
    return h >>> 0;
  }

  // Tab shapes come from the piece names, so a puzzle looks the same at every load.
  function seededRandom(text) {
    var state = hashText(text) | 0;
    return function () {
      state = (state + 0x6d2b79f5) | 0;
      var t = Math.imul(state ^ (state >>> 15), 1 | state);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function shuffled(list) {
    var out = list.slice();
    for (var n = out.length - 1; n > 0; n--) {
      var m = Math.floor(Math.random() * (n + 1));
      var t = out[n]; out[n] = out[m]; out[m] = t;
    }
    return out;
  }

  // One inner edge from (x0, y0) to (x1, y1) as cubic segments in board
  // coordinates; the piece on the other side walks the same points backwards.
  function makeEdge(x0, y0, x1, y1, random) {
    var len = Math.abs(x1 - x0) + Math.abs(y1 - y0);
    var tx = (x1 - x0) / len, ty = (y1 - y0) / len;
    var side = random() < 0.5 ? 1 : -1;
    var nx = ty * side, ny = -tx * side;
    var s = unit;
    var c = len * (0.5 + (random() - 0.5) * 0.12);
    var d = s * (0.24 + random() * 0.04);
    var r = s * (0.11 + random() * 0.025);
    var w = s * (0.065 + random() * 0.02);
    var tilt = s * (random() - 0.5) * 0.04;
    var k1 = s * (random() - 0.5) * 0.05, k2 = s * (random() - 0.5) * 0.05;
    var hs = d - r, q = 0.552 * r;
    var local = [
      [(c - w) * 0.4, k1, c - w - 0.02 * s, -0.04 * s, c - w, 0],
      [c - w + 0.035 * s, 0.07 * s, c - r + tilt, hs - 0.08 * s, c - r + tilt, hs],
      [c - r + tilt, hs + q, c + tilt - q, d, c + tilt, d],
      [c + tilt + q, d, c + r + tilt, hs + q, c + r + tilt, hs],
      [c + r + tilt, hs - 0.08 * s, c + w - 0.035 * s, 0.07 * s, c + w, 0],
      [c + w + 0.02 * s, -0.04 * s, len - (len - c - w) * 0.4, k2, len, 0]
    ];
    var points = [x0, y0];
    local.forEach(function (seg) {
      for (var i = 0; i < 6; i += 2) {
        points.push(x0 + seg[i] * tx + seg[i + 1] * nx, y0 + seg[i] * ty + seg[i + 1] * ny);
      }
    });
    points[points.length - 2] = x1;
    points[points.length - 1] = y1;
    return points;
  }

  function straight(x0, y0, x1, y1) { return [x0, y0, x1, y1]; }

  function reversed(points) {
    var out = [];
    for (var i = points.length - 2; i >= 0; i -= 2) out.push(points[i], points[i + 1]);
    return out;
  }

  function buildEdges() {
    var random = seededRandom(names + '|' + cols + 'x' + rows);
    var across = [], down = [];
    for (var j = 1; j < rows; j++) {
      across[j] = [];
      for (var i = 0; i < cols; i++) across[j][i] = makeEdge(i * pw, j * ph, (i + 1) * pw, j * ph, random);
    }
    for (var i2 = 1; i2 < cols; i2++) {
      down[i2] = [];
      for (var j2 = 0; j2 < rows; j2++) down[i2][j2] = makeEdge(i2 * pw, j2 * ph, i2 * pw, (j2 + 1) * ph, random);
    }
    return { across: across, down: down };
  }

  // The four sides of a piece, clockwise from its top left corner.
  function sidesOf(i, j, edges) {
    var x0 = i * pw, y0 = j * ph, x1 = x0 + pw, y1 = y0 + ph;
    return [
      j > 0 ? edges.across[j][i] : straight(x0, y0, x1, y0),
      i < cols - 1 ? edges.down[i + 1][j] : straight(x1, y0, x1, y1),
      j < rows - 1 ? reversed(edges.across[j + 1][i]) : straight(x1, y1, x0, y1),
      i > 0 ? reversed(edges.down[i][j]) : straight(x0, y1, x0, y0)
    ];
  }

  // The outline as SVG path data, each point mapped by at(x, y).
  function pathOf(sides, at) {
    var d = 'M' + at(sides[0][0], sides[0][1]);
    sides.forEach(function (p) {
      if (p.length === 4) {
        d += 'L' + at(p[2], p[3]);
        return;
      }
      for (var i = 2; i < p.length; i += 6) {
        d += 'C' + at(p[i], p[i + 1]) + ' ' + at(p[i + 2], p[i + 3]) + ' ' + at(p[i + 4], p[i + 5]);
      }
    });
    return d + 'Z';
  }

  // The side neighbours whose picture a piece's tabs reach into, as [col, row].
  // Points on the curves, not their control points, which reach further.
  function reachOf(i, j, sides) {
    var left = i * pw, top = j * ph, right = left + pw, bottom = top + ph, keep = 0.25;
    var minX = left, maxX = right, minY = top, maxY = bottom;
    for (var s = 0; s < 4; s++) {
      var p = sides[s];
      for (var n = 2; n + 5 < p.length; n += 6) {
        for (var t = 0; t <= 1; t += 0.125) {
          var u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          var x = a * p[n - 2] + b * p[n] + c * p[n + 2] + d * p[n + 4];
          var y = a * p[n - 1] + b * p[n + 1] + c * p[n + 3] + d * p[n + 5];
          if (x < minX) minX = x; else if (x > maxX) maxX = x;
          if (y < minY) minY = y; else if (y > maxY) maxY = y;
        }
      }
    }
    var out = [[i, j]];
    if (minX < left - keep) out.push([i - 1, j]);
    if (maxX > right + keep) out.push([i + 1, j]);
    if (minY < top - keep) out.push([i, j - 1]);
    if (maxY > bottom + keep) out.push([i, j + 1]);
    return out;
  }

  function round2(v) { return Math.round(v * 100) / 100; }

  // Share of one piece's rectangle that another, offset by (dx, dy), covers.
  function coverShare(dx, dy) {
    var ox = Math.max(0, pw - Math.abs(dx)), oy = Math.max(0, ph - Math.abs(dy));
    return (ox * oy) / (pw * ph);
  }

  // Where the loose pieces lie (around the board, below or beside it): the
  // choice that lets the table appear largest on a screen of aw x ah.
  function chooseTable(aw, ah) {
    var area = bw * bh * LOOSE_AREA;
    var gap = margin + unit * 0.3;
    var perimeter = bw + bh;
    var ring = Math.max((Math.sqrt(perimeter * perimeter + 4 * area) - perimeter) / 4, Math.max(pw, ph) * 1.3);
    var below = Math.max(area / (bw + 2 * gap), ph * 1.6);
    var beside = Math.max(area / (bh + 2 * gap), pw * 1.6);
    var options = [
      { kind: 'ring', w: bw + 2 * (ring + gap), h: bh + 2 * (ring + gap) },
      { kind: 'below', w: bw + 2 * gap, h: bh + 3 * gap + below },
      { kind: 'beside', w: bw + 3 * gap + beside, h: bh + 2 * gap }
    ];
    var best = null;
    options.forEach(function (o) {
      o.fit = Math.min(aw / o.w, ah / o.h, 1);
      if (!best || o.fit > best.fit + 1e-6) best = o;
    });
    var w = aw / best.fit, h = ah / best.fit;
    var bx = (w - bw) / 2, by = (h - bh) / 2;
    if (best.kind === 'below') by = gap;
    if (best.kind === 'beside') bx = gap;
    return { fit: best.fit, width: w, height: h, bx: bx, by: by, gap: gap };
  }

