// Writes with ag-psd documents of a story's and a square post's size whose gradient and pattern
// fills are kept only in their settings (shapes' fills beside their stroke's settings, the stroke
// off; fill layers under vector masks), with no stored pixels, over a backdrop of smooth colours;
// each file's stored composite is the picture computed here from the same settings, and cases.json
// names each fill with its path's box:
//   story-fills.psd   1080 x 1920: a radial blob fading out (a shape), a linear card at 30 degrees
//                     (a fill layer), an angle-gradient disc (a shape), a reflected band at 80 %
//                     of its length (a fill layer), checks tiled from a phase of 7, 13 (a fill
//                     layer) and stripes at twice their size (a shape)
//   post-fills.psd    2400 x 2400: a radial glow moved off its centre (a fill layer), a diamond
//                     square turned by 20 degrees (a shape), a linear slab at 75 degrees stretched
//                     to 130 % (a shape), a reversed angle-gradient disc (a fill layer), checks
//                     tiled from a phase of 5, 2 (a fill layer) and stripes at twice their size
//                     moved by 40, 10 (a shape)
// The gradients are the fill's formula at each pixel's centre: through the centre of the path's
// box (moved by the offset, a share of the box), along the angle; linear and reflected spanning
// the box's extent along it, radial and diamond reaching half of it, the angle form turning
// clockwise on screen from the direction; the stops' colours and opacities mixed straight between
// them (midpoints at half way). A pattern at its own size is its pixel (the tile laid from the
// phase); at twice its size, its pixels mixed bilinearly (premultiplied) at the pixel's centre.
// The shapes' edges cover a pixel by half a pixel less their signed distance from its centre.
//   node large_fills.js write <folder>
//   node large_fills.js too-large <folder>   writes too-large.psd, 64 x 48 over white: a pattern of
//                     4100 x 4100 pixels (one grey, more than a pattern drawn may hold) filling a
//                     fill layer without pixels (id 2), and over a badge (id 3) as its pattern
//                     overlay and as the pattern of its stroke effect
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { circle, rect, roundRect } = require('./knots');
const { pixels } = require('./pictures');

const rgb = (r, g, b) => ({ r, g, b });

// Signed distances (negative inside) of the paths' shapes.
const circleShape = (cx, cy, r) => ({ knots: circle(cx, cy, r), box: [cx - r, cy - r, cx + r, cy + r],
                                      distance: (x, y) => Math.hypot(x - cx, y - cy) - r });
function roundShape(x0, y0, x1, y1, r) {
  return {
    knots: r > 0 ? roundRect(x0, y0, x1, y1, r) : rect(x0, y0, x1, y1), box: [x0, y0, x1, y1],
    distance: (x, y) => {
      const qx = Math.abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), qy = Math.abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
      return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
    },
  };
}

// A gradient's settings, and its colour and opacity at (x, y) over the box.
function gradient(style, angle, colours, o = {}) {
  const opacities = o.opacities || [1, 1];
  return {
    settings: {
      type: 'solid', name: 'g', style, angle, scale: o.scale || 1, align: true, reverse: Boolean(o.reverse),
      ...(o.offset ? { offset: o.offset } : {}),
      colorStops: colours.map((c, i) => ({ color: rgb(...c), location: i / (colours.length - 1), midpoint: 0.5 })),
      opacityStops: opacities.map((v, i) => ({ opacity: v, location: i / (opacities.length - 1), midpoint: 0.5 })),
    },
    at([bx0, by0, bx1, by1], x, y) {
      const w = bx1 - bx0, h = by1 - by0, a = (angle * Math.PI) / 180, dx = Math.cos(a), dy = -Math.sin(a);
      const cx = bx0 + w / 2 + (o.offset ? o.offset.x * w : 0), cy = by0 + h / 2 + (o.offset ? o.offset.y * h : 0);
      const half = Math.max(0.5, ((Math.abs(w * dx) + Math.abs(h * dy)) / 2) * (o.scale || 1));
      const px = x - cx, py = y - cy, along = px * dx + py * dy, across = -px * dy + py * dx;
      let t;
      if (style === 'linear') t = (along / half + 1) / 2;
      else if (style === 'reflected') t = 1 - Math.abs(along) / half;
      else if (style === 'radial') t = Math.hypot(along, across) / half;
      else if (style === 'diamond') t = (Math.abs(along) + Math.abs(across)) / half;
      else {
        let turn = Math.atan2(-across, along) / (2 * Math.PI);
        if (turn < 0) turn += 1;
        t = 1 - turn;
      }
      t = Math.min(1, Math.max(0, t));
      if (o.reverse) t = 1 - t;
      const mix = (list, k) => {
        const at = t * (list.length - 1), i = Math.min(Math.floor(at), list.length - 2), f = at - i;
        return k === undefined ? list[i] + (list[i + 1] - list[i]) * f : list[i][k] + (list[i + 1][k] - list[i][k]) * f;
      };
      return [mix(colours, 0), mix(colours, 1), mix(colours, 2), mix(opacities)];
    },
  };
}

// Tiles: checks of 2 x 2 squares with a white dot, and soft stripes with a transparent hole.
function tile(id, w, h, paint) {
  const img = pixels(w, h, paint);
  return { pattern: { name: id, id, x: 0, y: 0, bounds: { x: 0, y: 0, w, h }, data: img.data }, img };
}
const checks = (id, n, a, b) => tile(id, n, n, (x, y) => (x === 1 && y === 1 ? [255, 255, 255, 255] : ((x >> 1) + (y >> 1)) % 2 ? a : b));
const stripes = (id, w, h) => tile(id, w, h, (x, y) => {
  const hole = Math.hypot(x - w * 0.7, y - h * 0.3) < Math.min(w, h) * 0.18;
  const t = 0.5 + 0.5 * Math.sin(((x + 2 * y) * 2 * Math.PI * 3) / w);
  return [Math.round(40 + 180 * t), Math.round(120 - 60 * t), Math.round(200 - 120 * t), hole ? 0 : 255];
});
// A pattern fill's settings, and its colour at (x, y): at its own size the tile's pixel, larger its
// pixels mixed bilinearly.
function pattern(t, scale, phase) {
  const { img } = t, W = img.width, H = img.height;
  const texel = (u, v) => {
    const i = 4 * ((((v % H) + H) % H) * W + (((u % W) + W) % W));
    return [img.data[i], img.data[i + 1], img.data[i + 2], img.data[i + 3] / 255];
  };
  return {
    settings: { type: 'pattern', name: t.pattern.id, id: t.pattern.id, scale, angle: 0, phase },
    at(box, x, y) {
      if (scale === 1) return texel(Math.floor(x - phase.x), Math.floor(y - phase.y));
      const u = (x - phase.x) / scale - 0.5, v = (y - phase.y) / scale - 0.5, fu = Math.floor(u), fv = Math.floor(v);
      const wu = u - fu, wv = v - fv, acc = [0, 0, 0, 0];
      for (const [du, dv, k] of [[0, 0, (1 - wu) * (1 - wv)], [1, 0, wu * (1 - wv)], [0, 1, (1 - wu) * wv], [1, 1, wu * wv]]) {
        const c = texel(fu + du, fv + dv), a = c[3] * k;
        for (let j = 0; j < 3; j++) acc[j] += c[j] * a;
        acc[3] += a;
      }
      return acc[3] > 0 ? [acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3]] : [0, 0, 0, 0];
    },
  };
}

const backdrop = (w, h) => pixels(w, h, (x, y) => [60 + Math.round((150 * x) / w), 90 + Math.round((120 * y) / h),
                                                    200 - Math.round((100 * (x + y)) / (w + h)), 255]);

// The document: its fills (each a shape or a fill layer of a path and a paint) over the backdrop,
// the composite computed from the same settings.
function document(width, height, fills, tiles) {
  const data = backdrop(width, height).data;
  for (const f of fills) {
    const [x0, y0, x1, y1] = f.shape.box.map((v, i) => Math.min(i % 2 ? height : width, Math.max(0, Math.floor(v) + (i < 2 ? -1 : 1))));
    for (let y = y0; y < y1; y++)
      for (let x = x0; x < x1; x++) {
        const cover = Math.min(1, Math.max(0, 0.5 - f.shape.distance(x + 0.5, y + 0.5)));
        if (cover <= 0) continue;
        const [r, g, b, a0] = f.paint.at(f.shape.box, x + 0.5, y + 0.5), a = a0 * cover, i = 4 * (y * width + x);
        data[i] = Math.round(r * a + data[i] * (1 - a));
        data[i + 1] = Math.round(g * a + data[i + 1] * (1 - a));
        data[i + 2] = Math.round(b * a + data[i + 2] * (1 - a));
      }
  }
  const children = [{ id: 1, name: 'Backdrop', top: 0, left: 0, imageData: backdrop(width, height) }];
  fills.forEach((f, k) => {
    const layer = { id: k + 2, name: f.name, vectorFill: f.paint.settings,
                    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: f.shape.knots }] } };
    // A shape keeps its fill beside its stroke's settings; a fill layer keeps none.
    if (f.kind === 'shape')
      layer.vectorStroke = { strokeEnabled: false, fillEnabled: true, lineWidth: { value: 2, units: 'Pixels' },
                             lineDashOffset: { value: 0, units: 'Points' }, miterLimit: 100, lineCapType: 'butt',
                             lineJoinType: 'miter', lineAlignment: 'center', scaleLock: false, strokeAdjust: false,
                             lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
                             content: { type: 'color', color: rgb(0, 0, 0) } };
    children.push(layer);
  });
  return {
    psd: { width, height, imageData: { width, height, data }, patterns: tiles.map((t) => t.pattern), children },
    cases: fills.map((f, k) => ({ id: k + 2, name: f.name, kind: f.kind, box: f.shape.box })),
  };
}

function story() {
  const c = checks('checks-s', 12, [30, 40, 90, 255], [220, 200, 120, 255]), s = stripes('stripes-s', 60, 36);
  return document(1080, 1920, [
    { name: 'Radial blob', kind: 'shape', shape: circleShape(760, 420, 330),
      paint: gradient('radial', 0, [[255, 200, 80], [240, 60, 90], [60, 20, 90]], { opacities: [1, 0] }) },
    { name: 'Linear card', kind: 'fill', shape: roundShape(90, 880, 990, 1290, 48), paint: gradient('linear', 30, [[250, 250, 255], [80, 160, 230]]) },
    { name: 'Angle disc', kind: 'shape', shape: circleShape(250, 650, 170),
      paint: gradient('angle', 45, [[255, 0, 80], [255, 220, 0], [0, 200, 160]]) },
    { name: 'Reflected band', kind: 'fill', shape: roundShape(40, 1320, 1040, 1400, 40),
      paint: gradient('reflected', 0, [[250, 120, 40], [30, 30, 30]], { scale: 0.8 }) },
    { name: 'Checks', kind: 'fill', shape: roundShape(60, 1450, 520, 1850, 0), paint: pattern(c, 1, { x: 7, y: 13 }) },
    { name: 'Striped pill', kind: 'shape', shape: roundShape(560, 1500, 1010, 1700, 90), paint: pattern(s, 2, { x: 0, y: 0 }) },
  ], [c, s]);
}

function post() {
  const c = checks('checks-p', 16, [200, 40, 60, 255], [250, 240, 230, 255]), s = stripes('stripes-p', 90, 50);
  return document(2400, 2400, [
    { name: 'Radial glow', kind: 'fill', shape: circleShape(1700, 700, 600),
      paint: gradient('radial', 0, [[255, 255, 220], [255, 120, 40]], { opacities: [1, 0], offset: { x: -0.15, y: 0.2 } }) },
    { name: 'Diamond square', kind: 'shape', shape: roundShape(200, 200, 1000, 1000, 0),
      paint: gradient('diamond', 20, [[255, 255, 255], [40, 90, 200]]) },
    { name: 'Linear slab', kind: 'shape', shape: roundShape(200, 1150, 2200, 1450, 60),
      paint: gradient('linear', 75, [[30, 30, 30], [250, 250, 250]], { scale: 1.3 }) },
    { name: 'Angle disc', kind: 'fill', shape: circleShape(600, 1900, 380),
      paint: gradient('angle', 0, [[20, 60, 200], [230, 230, 255], [20, 60, 200]], { reverse: true }) },
    { name: 'Checks', kind: 'fill', shape: roundShape(1300, 1550, 2300, 2300, 0), paint: pattern(c, 1, { x: 5, y: 2 }) },
    { name: 'Stripes', kind: 'shape', shape: circleShape(1900, 300, 260), paint: pattern(s, 2, { x: 40, y: 10 }) },
  ], [c, s]);
}

function tooLarge() {
  const n = 4100, id = 'huge-1';
  const huge = { name: 'Huge', id, x: 0, y: 0, bounds: { x: 0, y: 0, w: n, h: n }, data: new Uint8ClampedArray(n * n * 4).fill(200) };
  const ref = { name: 'Huge', id };
  return {
    width: 64, height: 48, patterns: [huge],
    children: [
      { id: 1, name: 'White', vectorFill: { type: 'color', color: rgb(255, 255, 255) } },
      { id: 2, name: 'Band', vectorFill: { type: 'pattern', name: 'Huge', id, scale: 1, angle: 0, phase: { x: 0, y: 0 } } },
      { id: 3, name: 'Badge', top: 10, left: 20, imageData: pixels(20, 20, () => [40, 90, 200, 255]),
        effects: {
          patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: 1, angle: 0, pattern: ref, phase: { x: 0, y: 0 }, align: true },
          stroke: [{ enabled: true, position: 'outside', fillType: 'pattern', size: { value: 3, units: 'Pixels' }, opacity: 1, blendMode: 'normal',
                     pattern: ref, scale: 1, angle: 0, phase: { x: 0, y: 0 }, align: true }],
        } },
    ],
  };
}

const [, , verb, folder] = process.argv;
if ((verb !== 'write' && verb !== 'too-large') || !folder) {
  console.error('usage: node large_fills.js write|too-large <folder>');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
if (verb === 'too-large') {
  fs.writeFileSync(path.join(folder, 'too-large.psd'), Buffer.from(writePsd(tooLarge())));
} else {
  const cases = {};
  for (const [name, doc] of [['story-fills', story()], ['post-fills', post()]]) {
    fs.writeFileSync(path.join(folder, name + '.psd'), Buffer.from(writePsd(doc.psd)));
    cases[name] = doc.cases;
  }
  fs.writeFileSync(path.join(folder, 'cases.json'), JSON.stringify(cases, null, 1));
}
