// A rasteriser of vector shapes written apart from the engine, for the pictures the tests hold the
// engine's against: ag-psd's subpaths cut into short lines (Bézier segments in 96 steps), each
// pixel sampled n × n times, each sample in or out of each shape by that shape's winding rule, the
// shapes folded in order by their operations. A stroke is the union of bands along the lines of
// the region's edge, the joins at its corners and the caps at open ends: the edge is found by
// cutting every line at every crossing and keeping the pieces with the region on one side only.
'use strict';

function cubic(out, p0, p1, p2, p3, steps) {
  for (let i = 1; i <= steps; i++) {
    const t = i / steps, u = 1 - t;
    const a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    out.push([a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]]);
  }
}
const same = (p, q) => Math.abs(p[0] - q[0]) < 1e-12 && Math.abs(p[1] - q[1]) < 1e-12;

// The points of a subpath's knots (ag-psd's: points [in x, in y, x, y, out x, out y]), the first
// not repeated at the end of a closed one.
function flatten(knots, closed) {
  const pts = [];
  const n = knots.length;
  if (!n) return pts;
  const at = (k, i) => [knots[k].points[i], knots[k].points[i + 1]];
  pts.push(at(0, 2));
  for (let k = 0; k < (closed ? n : n - 1); k++) {
    const a = k, b = (k + 1) % n;
    const straight = same(at(a, 4), at(a, 2)) && same(at(b, 0), at(b, 2));
    cubic(pts, at(a, 2), at(a, 4), at(b, 0), at(b, 2), straight ? 1 : 96);
  }
  if (closed) pts.pop();
  return pts;
}

// Whether the region holds a point, given each shape's winding number there.
function holds(program, w) {
  let r = program.start;
  program.shapes.forEach((s, k) => {
    const inside = s.rule === 'even-odd' ? (w[k] & 1) !== 0 : w[k] !== 0;
    if (s.op === 'combine') r = r || inside;
    else if (s.op === 'subtract') r = r && !inside;
    else if (s.op === 'intersect') r = r && inside;
    else r = r !== inside;
  });
  return r;
}

// The rings of ag-psd's paths (open ones closed, as they are filled) with the shape each belongs
// to, and how the shapes fold: a subpath with an operation begins a shape; a first shape that
// subtracts or intersects meets the whole plane.
function shapesOf(paths) {
  const rings = [], shapes = [];
  for (const p of paths) {
    if (p.operation !== undefined || shapes.length === 0) shapes.push({ op: p.operation || 'combine', rule: p.fillRule || 'even-odd' });
    rings.push({ pts: flatten(p.knots, true), shape: shapes.length - 1, open: !!p.open, knots: p.knots });
  }
  const first = shapes[0].op;
  return { rings, program: { shapes, start: first === 'subtract' || first === 'intersect' } };
}

// Every sample of a w × h canvas (n × n a pixel, row by row) in the region or not.
function samples(w, h, rings, program, n) {
  const edges = new Map();  // by the pixel row they cross
  for (const r of rings)
    r.pts.forEach((a, i) => {
      const b = r.pts[(i + 1) % r.pts.length];
      if (a[1] === b[1]) return;
      const top = a[1] < b[1] ? a : b, bottom = a[1] < b[1] ? b : a;
      const e = { y0: top[1], y1: bottom[1], x0: top[0], slope: (bottom[0] - top[0]) / (bottom[1] - top[1]), dir: a[1] < b[1] ? 1 : -1, shape: r.shape };
      for (let row = Math.max(0, Math.floor(e.y0)); row <= Math.min(h - 1, Math.floor(e.y1)); row++) {
        if (!edges.has(row)) edges.set(row, []);
        edges.get(row).push(e);
      }
    });
  const out = new Uint8Array(w * n * h * n);
  const wind = new Array(program.shapes.length).fill(0);
  for (let sy = 0; sy < h * n; sy++) {
    const y = (sy + 0.5) / n;
    const xs = (edges.get(Math.floor(y)) || []).filter((e) => y >= e.y0 && y < e.y1)
      .map((e) => ({ x: e.x0 + (y - e.y0) * e.slope, dir: e.dir, shape: e.shape })).sort((p, q) => p.x - q.x);
    wind.fill(0);
    let k = 0;
    for (let sx = 0; sx < w * n; sx++) {
      const x = (sx + 0.5) / n;
      while (k < xs.length && xs[k].x < x) wind[xs[k].shape] += xs[k++].dir;
      out[sy * w * n + sx] = holds(program, wind) ? 1 : 0;
    }
  }
  return out;
}

function windingsAt(rings, count, x, y) {
  const w = new Array(count).fill(0);
  for (const r of rings)
    r.pts.forEach((a, i) => {
      const b = r.pts[(i + 1) % r.pts.length];
      const down = a[1] < b[1], top = down ? a : b, bottom = down ? b : a;
      if (a[1] === b[1] || !(y >= top[1] && y < bottom[1])) return;
      if (top[0] + (y - top[1]) * (bottom[0] - top[0]) / (bottom[1] - top[1]) < x) w[r.shape] += down ? 1 : -1;
    });
  return w;
}

// The pieces of the rings' lines with the region on one side only, each running with the region on
// its left (y down: at a + t (b - a) + e (-dy, dx)); a piece two shapes share, once.
function edgePieces(rings, program) {
  const segs = [];
  for (const r of rings) r.pts.forEach((a, i) => segs.push([a, r.pts[(i + 1) % r.pts.length]]));
  const cuts = segs.map(() => [0, 1]);
  for (let i = 0; i < segs.length; i++) {
    const [a, b] = segs[i];
    for (let j = i + 1; j < segs.length; j++) {
      const [c, d] = segs[j];
      if (Math.max(c[0], d[0]) < Math.min(a[0], b[0]) - 1e-9 || Math.min(c[0], d[0]) > Math.max(a[0], b[0]) + 1e-9 ||
          Math.max(c[1], d[1]) < Math.min(a[1], b[1]) - 1e-9 || Math.min(c[1], d[1]) > Math.max(a[1], b[1]) + 1e-9) continue;
      const rx = b[0] - a[0], ry = b[1] - a[1], ux = d[0] - c[0], uy = d[1] - c[1], qx = c[0] - a[0], qy = c[1] - a[1];
      const den = rx * uy - ry * ux;
      const inner = (t) => t > 1e-9 && t < 1 - 1e-9;
      if (Math.abs(den) < 1e-14) {
        // On one line: each one's ends that lie within the other.
        if (Math.abs(qx * ry - qy * rx) > 1e-9 * Math.hypot(rx, ry)) continue;
        for (const p of [c, d]) { const t = ((p[0] - a[0]) * rx + (p[1] - a[1]) * ry) / (rx * rx + ry * ry); if (inner(t)) cuts[i].push(t); }
        for (const p of [a, b]) { const t = ((p[0] - c[0]) * ux + (p[1] - c[1]) * uy) / (ux * ux + uy * uy); if (inner(t)) cuts[j].push(t); }
        continue;
      }
      const t = (qx * uy - qy * ux) / den, u = (qx * ry - qy * rx) / den;
      if (t < -1e-9 || t > 1 + 1e-9 || u < -1e-9 || u > 1 + 1e-9) continue;
      if (inner(t)) cuts[i].push(t);
      if (inner(u)) cuts[j].push(u);
    }
  }
  const pieces = [], seen = new Set();
  const key = (p) => `${Math.round(p[0] * 4096)},${Math.round(p[1] * 4096)}`;
  segs.forEach(([a, b], i) => {
    const t = cuts[i].sort((p, q) => p - q);
    for (let k = 0; k + 1 < t.length; k++) {
      const p = [a[0] + (b[0] - a[0]) * t[k], a[1] + (b[1] - a[1]) * t[k]];
      const q = [a[0] + (b[0] - a[0]) * t[k + 1], a[1] + (b[1] - a[1]) * t[k + 1]];
      const dx = q[0] - p[0], dy = q[1] - p[1], len = Math.hypot(dx, dy);
      if (len < 1e-9) continue;
      const e = Math.min(1e-4, len / 4) / len, mx = (p[0] + q[0]) / 2, my = (p[1] + q[1]) / 2;
      const left = holds(program, windingsAt(rings, program.shapes.length, mx - dy * e, my + dx * e));
      const right = holds(program, windingsAt(rings, program.shapes.length, mx + dy * e, my - dx * e));
      if (left === right) continue;
      const piece = left ? [p, q] : [q, p];
      const k2 = key(piece[0]) + '>' + key(piece[1]);
      if (!seen.has(k2)) seen.add(k2), pieces.push(piece);
    }
  });
  return pieces;
}

// ---- the polygons of a stroke, all wound one way (their union is where any holds a point) ----
function polygon(out, pts) {
  let area = 0;
  pts.forEach((a, i) => { const b = pts[(i + 1) % pts.length]; area += a[0] * b[1] - a[1] * b[0]; });
  if (Math.abs(area) < 1e-12) return;
  out.push(area < 0 ? pts.reverse() : pts);
}
const unit = (a, b) => { const dx = b[0] - a[0], dy = b[1] - a[1], l = Math.hypot(dx, dy); return [dx / l, dy / l]; };
function band(out, a, b, h) {
  const [dx, dy] = unit(a, b), nx = -dy * h, ny = dx * h;
  polygon(out, [[a[0] + nx, a[1] + ny], [b[0] + nx, b[1] + ny], [b[0] - nx, b[1] - ny], [a[0] - nx, a[1] - ny]]);
}
// What fills the outer side of the corner at v between a line along d0 and the next along d1.
function join(out, v, d0, d1, h, style) {
  const turn = d0[0] * d1[1] - d0[1] * d1[0], along = d0[0] * d1[0] + d0[1] * d1[1];
  if (Math.abs(turn) < 1e-12 && along > 0) return;
  const side = turn > 0 ? -1 : 1;
  const n0 = [-d0[1] * side, d0[0] * side], n1 = [-d1[1] * side, d1[0] * side];
  const a = [v[0] + n0[0] * h, v[1] + n0[1] * h], b = [v[0] + n1[0] * h, v[1] + n1[1] * h];
  const theta = Math.acos(Math.max(-1, Math.min(1, along)));  // how far the line turns
  const tip = (len) => { const m = [n0[0] + n1[0], n0[1] + n1[1]], ml = Math.hypot(m[0], m[1]); return [v[0] + m[0] * len / ml, v[1] + m[1] * len / ml]; };
  // A curve's own turns between its short lines: the wedge between the bands, whatever the style.
  if (theta < 0.05) return polygon(out, [v, a, tip(h), b]);
  if (style.join === 'round') {
    const from = Math.atan2(n0[1], n0[0]);
    let sweep = Math.atan2(n1[1], n1[0]) - from;
    while (sweep > Math.PI) sweep -= 2 * Math.PI;
    while (sweep < -Math.PI) sweep += 2 * Math.PI;
    const steps = Math.max(4, Math.ceil(Math.abs(sweep) / (Math.PI / 96)));
    const pts = [v];
    for (let i = 0; i <= steps; i++) pts.push([v[0] + h * Math.cos(from + sweep * i / steps), v[1] + h * Math.sin(from + sweep * i / steps)]);
    return polygon(out, pts);
  }
  // The miter's length over the line's width: 1 / sin of half the angle between the lines.
  const ratio = 1 / Math.sin((Math.PI - theta) / 2);
  if (style.join === 'miter' && ratio <= style.miterLimit) return polygon(out, [v, a, tip(h * ratio), b]);
  polygon(out, [v, a, b]);
}
function cap(out, end, outward, h, kind) {
  if (kind === 'round') {
    const pts = [];
    for (let i = 0; i < 192; i++) pts.push([end[0] + h * Math.cos(Math.PI * i / 96), end[1] + h * Math.sin(Math.PI * i / 96)]);
    polygon(out, pts);
  } else if (kind === 'square') {
    const n = [-outward[1] * h, outward[0] * h], far = [end[0] + outward[0] * h, end[1] + outward[1] * h];
    polygon(out, [[end[0] + n[0], end[1] + n[1]], [far[0] + n[0], far[1] + n[1]], [far[0] - n[0], far[1] - n[1]], [end[0] - n[0], end[1] - n[1]]]);
  }
}
// Along one subpath's points.
function alongPoints(out, pts, closed, h, style) {
  const n = pts.length;
  for (let i = 0; i < (closed ? n : n - 1); i++) band(out, pts[i], pts[(i + 1) % n], h);
  for (let i = closed ? 0 : 1; i < (closed ? n : n - 1); i++)
    join(out, pts[i], unit(pts[(i + n - 1) % n], pts[i]), unit(pts[i], pts[(i + 1) % n]), h, style);
  if (!closed) {
    cap(out, pts[0], unit(pts[1], pts[0]), h, style.cap);
    cap(out, pts[n - 1], unit(pts[n - 2], pts[n - 1]), h, style.cap);
  }
}
// Along the region's edge pieces, joined where one ends and another starts.
function alongPieces(out, pieces, h, style) {
  const key = (p) => `${Math.round(p[0] * 4096)},${Math.round(p[1] * 4096)}`;
  const starts = new Map();
  for (const pc of pieces) {
    band(out, pc[0], pc[1], h);
    if (!starts.has(key(pc[0]))) starts.set(key(pc[0]), []);
    starts.get(key(pc[0])).push(pc);
  }
  for (const pc of pieces)
    for (const next of starts.get(key(pc[1])) || []) join(out, pc[1], unit(pc[0], pc[1]), unit(next[0], next[1]), h, style);
}

// A shape layer's picture as shares of each pixel: the line's, and the fill's that shows beneath
// it (the line laid over the fill, each covering the pixel by its own edges). `stroke`: {width,
// align, join, cap, miterLimit}, or none.
function shapeShares(w, h, paths, stroke, n = 16) {
  const { rings, program } = shapesOf(paths);
  const region = samples(w, h, rings, program, n);
  let line = null;
  if (stroke) {
    const half = stroke.align === 'center' ? stroke.width / 2 : stroke.width;
    const polys = [];
    // Shapes made of several are stroked along the edge of their region; one, along its subpaths.
    if (program.shapes.length > 1) alongPieces(polys, edgePieces(rings, program), half, stroke);
    else for (const r of rings) alongPoints(polys, r.open ? flatten(r.knots, false) : r.pts, !r.open, half, stroke);
    line = samples(w, h, polys.map((pts) => ({ pts, shape: 0 })), { shapes: [{ op: 'combine', rule: 'non-zero' }], start: false }, n);
  }
  const fillShare = new Float64Array(w * h), lineShare = new Float64Array(w * h);
  for (let sy = 0; sy < h * n; sy++)
    for (let sx = 0; sx < w * n; sx++) {
      const i = sy * w * n + sx, p = Math.floor(sy / n) * w + Math.floor(sx / n);
      const inside = region[i] === 1;
      const lined = line !== null && line[i] === 1 && (stroke.align === 'inside' ? inside : stroke.align === 'outside' ? !inside : true);
      if (lined) lineShare[p] += 1 / (n * n);
      if (inside) fillShare[p] += 1 / (n * n);
    }
  for (let p = 0; p < w * h; p++) fillShare[p] *= 1 - lineShare[p];
  return { fill: fillShare, line: lineShare };
}

module.exports = { flatten, shapeShares };
