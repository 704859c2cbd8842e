// Writes shape layers with a vector stroke with ag-psd: a solid-colour fill shaped by a vector mask,
// its stroke ('vstk') inside, across or outside the path, with the fill on or off, and the layer's
// stored pixels drawn here as a design program writes them (the fill and the stroke together, each
// edge anti-aliased by its distance from the pixel's centre). The stored composite is those pixels
// over the backdrop.
//   node shapes.js <folder>         the small files of the drawing's oracle (96 x 96)
//   node shapes.js poster <folder>  outline-button.psd, a 1080 x 1350 post whose button is a
//                                   stroke-only shape round its label
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels } = require('./pictures');

const N = 96;

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const knot = (ix, iy, x, y, ox, oy) => ({ linked: true, points: [ix, iy, x, y, ox, oy] });
const corner = (x, y) => knot(x, y, x, y, x, y);
const K = 0.5522847498;

// A shape: its path's knots and its signed distance (negative inside). A rectangle's offsets keep
// its square corners (as a mitred stroke does); a rounded rectangle's and a circle's are round.
function rect(x0, y0, x1, y1) {
  const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
  return { knots: [corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)],
           sdf: (x, y) => Math.max(Math.abs(x - cx) - hx, Math.abs(y - cy) - hy) };
}
function roundRect(x0, y0, x1, y1, r) {
  const k = K * r;
  const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  return {
    knots: [
      knot(x0 + r - k, y0, x0 + r, y0, x0 + r, y0), knot(x1 - r, y0, x1 - r, y0, x1 - r + k, y0),
      knot(x1, y0 + r - k, x1, y0 + r, x1, y0 + r), knot(x1, y1 - r, x1, y1 - r, x1, y1 - r + k),
      knot(x1 - r + k, y1, x1 - r, y1, x1 - r, y1), knot(x0 + r, y1, x0 + r, y1, x0 + r - k, y1),
      knot(x0, y1 - r + k, x0, y1 - r, x0, y1 - r), knot(x0, y0 + r, x0, y0 + r, x0, y0 + r - k)],
    sdf: (x, y) => {
      const qx = Math.abs(x - cx) - hx, qy = Math.abs(y - cy) - hy;
      return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
    },
  };
}
function circle(cx, cy, r) {
  const k = K * r;
  return {
    knots: [knot(cx + r, cy - k, cx + r, cy, cx + r, cy + k), knot(cx + k, cy + r, cx, cy + r, cx - k, cy + r),
            knot(cx - r, cy + k, cx - r, cy, cx - r, cy - k), knot(cx - k, cy - r, cx, cy - r, cx + k, cy - r)],
    sdf: (x, y) => Math.hypot(x - cx, y - cy) - r,
  };
}

// The share of a pixel whose centre lies `d` from an edge (negative inside) that the edge covers.
const cover = (d) => clamp01(0.5 - d);

// The stored pixels of a shape over the canvas (w x h): the fill, then the stroke over it. `ink`
// gives the stroke's colour and a factor of its coverage at a point (dashes, gradients); none: the
// stroke's colour as it is.
function shapePixels(w, h, shape, s) {
  const [a, b] = s.align === 'inside' ? [-s.width, 0] : s.align === 'outside' ? [0, s.width] : [-s.width / 2, s.width / 2];
  return pixels(w, h, (px, py) => {
    const x = px + 0.5, y = py + 0.5, d = shape.sdf(x, y);
    const [sc, k] = s.ink ? s.ink(x, y) : [s.color, 1];
    const sa = s.on ? clamp01(cover(d - b) - cover(d - a)) * s.opacity * k : 0;
    // The stroke lies over the fill, each covering the pixel by its own edges.
    const fa = s.fill ? cover(d) * (1 - sa) : 0;
    const al = sa + fa;
    if (al <= 0) return [0, 0, 0, 0];
    const mix = (i) => Math.round((sc[i] * sa + (s.fill ? s.fill[i] * fa : 0)) / al);
    return [mix(0), mix(1), mix(2), Math.round(al * 255)];
  });
}

// `top` over `under` (straight alpha, `under` opaque).
function over(under, top) {
  const out = pixels(under.width, under.height, () => [0, 0, 0, 255]);
  for (let i = 0; i < out.data.length; i += 4) {
    const a = top.data[i + 3] / 255;
    for (let c = 0; c < 3; c++) out.data[i + c] = Math.round(top.data[i + c] * a + under.data[i + c] * (1 - a));
  }
  return out;
}

const px = (value) => ({ value, units: 'Pixels' });
const rgb = ([r, g, b]) => ({ r, g, b });

// The shape layer of `shape` and stroke settings `s`; `stored` false: a layer without stored pixels.
function shapeLayer(id, name, w, h, shape, s, stored = true) {
  const layer = {
    id, name, top: 0, left: 0,
    vectorFill: { type: 'color', color: rgb(s.fillColor || s.fill) },
    vectorStroke: {
      strokeEnabled: s.on, fillEnabled: !!s.fill, lineWidth: px(s.width), lineDashOffset: { value: 0, units: 'Points' },
      miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: s.align, scaleLock: false,
      strokeAdjust: false, lineDashSet: s.dashes ? s.dashes.map((v) => ({ value: v, units: 'Points' })) : [],
      blendMode: 'normal', opacity: s.opacity, resolution: 72,
      content: s.gradient ? { type: 'linear', angle: 0, gradient: s.gradient } : { type: 'color', color: rgb(s.color) },
    },
    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: shape.knots }] },
  };
  if (stored) layer.imageData = shapePixels(w, h, shape, s);
  return layer;
}

const backdrop = () => pixels(N, N, (x, y) => [120 + x, 150 + (y >> 1), 230 - x, 255]);

const blue = [20, 30, 160], red = [200, 60, 40];
const stroke = (o) => Object.assign({ on: true, align: 'outside', width: 4, color: blue, opacity: 1, fill: red }, o);
const twoStops = { name: 'g', type: 'solid',
  colorStops: [{ color: { r: 250, g: 240, b: 30 }, location: 0, midpoint: 0.5 }, { color: { r: 20, g: 40, b: 200 }, location: 1, midpoint: 0.5 }],
  opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] };

// The oracle's cases: name, shape, stroke, and whether the layer has stored pixels.
const CASES = [
  ['rect-outside', rect(24, 30, 72, 66), stroke({})],
  ['rect-inside-no-fill', rect(24, 30, 72, 66), stroke({ align: 'inside', width: 3, fill: null, fillColor: [250, 250, 250] })],
  ['ring-center', circle(48, 48, 26), stroke({ align: 'center', width: 6, color: [240, 200, 20], opacity: 0.6, fill: null, fillColor: red })],
  ['round-outside-half', roundRect(20, 28, 76, 68, 12), stroke({ width: 5, opacity: 0.5 })],
  ['fraction-center', rect(20.5, 25.5, 75.25, 70.75), stroke({ align: 'center', width: 3 })],
  ['stroke-off', roundRect(20, 28, 76, 68, 12), stroke({ on: false })],
  // What is drawn from the stored pixels: a dashed ring, a gradient along a frame.
  ['dashed', circle(48, 48, 26), stroke({ align: 'center', width: 4, fill: null, fillColor: red, dashes: [4, 2],
    ink: (x, y) => [blue, (Math.atan2(y - 48, x - 48) + Math.PI) * 26 % 24 < 16 ? 1 : 0] })],
  ['gradient-frame', rect(24, 30, 72, 66), stroke({ width: 5, fill: null, fillColor: red, gradient: twoStops,
    ink: (x) => { const t = clamp01((x - 19) / 58); return [[250 + (20 - 250) * t, 240 + (40 - 240) * t, 30 + (200 - 30) * t].map(Math.round), 1]; } })],
];

function writeOracle(folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, shape, s] of CASES) {
    const layer = shapeLayer(2, name, N, N, shape, s);
    const psd = { width: N, height: N, imageData: over(backdrop(), layer.imageData),
                  children: [{ id: 1, name: 'Backdrop', top: 0, left: 0, imageData: backdrop() }, layer] };
    fs.writeFileSync(path.join(folder, name + '.psd'), Buffer.from(writePsd(psd)));
  }
  // A dashed stroke with no stored pixels to draw it from.
  const bare = shapeLayer(2, 'dashed-bare', N, N, CASES[6][1], CASES[6][2], false);
  fs.writeFileSync(path.join(folder, 'dashed-bare.psd'), Buffer.from(writePsd({ width: N, height: N, imageData: backdrop(),
    children: [{ id: 1, name: 'Backdrop', top: 0, left: 0, imageData: backdrop() }, bare] })));
}

// A post as templates have it: a light background, a photo place, a title inked in the background's
// colour (so that the composite does not hang on how text is set), a dark label and round it an
// outline button: a rounded rectangle stroked in the brand's colour, its fill (the same colour)
// turned off. Drawn filled, the button hides the label.
function writePoster(folder) {
  const w = 1080, h = 1350, bg = [246, 246, 246, 255], brand = [230, 90, 20];
  const button = roundRect(340, 1120, 740, 1230, 30);
  const label = pixels(300, 40, (x, y) => ((x % 40) < 30 && y >= 6 && y < 34 ? [30, 30, 30, 255] : [0, 0, 0, 0]));
  const photo = pixels(w, 600, (x, y) => [200 + (x % 50), 180 + (y % 60), 160, 255]);
  const layer = shapeLayer(14, 'Button', w, h, button,
                           { on: true, align: 'center', width: 4, color: brand, opacity: 1, fill: null, fillColor: brand });
  const composite = pixels(w, h, (x, y) => {
    let c = bg.slice(0, 3);
    if (y >= 400 && y < 1000) c = Array.from(photo.data.slice(4 * ((y - 400) * w + x), 4 * ((y - 400) * w + x) + 3));
    if (x >= 390 && x < 690 && y >= 1155 && y < 1195) {
      const i = 4 * ((y - 1155) * 300 + (x - 390));
      if (label.data[i + 3]) c = Array.from(label.data.slice(i, i + 3));
    }
    const i = 4 * (y * w + x), a = layer.imageData.data[i + 3] / 255;
    return [0, 1, 2].map((k) => Math.round(layer.imageData.data[i + k] * a + c[k] * (1 - a))).concat(255);
  });
  const psd = {
    width: w, height: h, imageData: composite,
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: pixels(w, h, () => bg) },
      { id: 11, name: 'Photo', top: 400, left: 0, imageData: photo },
      { id: 10, name: 'Title', top: 100, left: 100,
        text: { text: 'عنوان', transform: [1, 0, 0, 1, 100, 100], shapeType: 'box', boxBounds: [0, 0, 600, 200],
                style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 40, fillColor: rgb(bg) },
                paragraphStyle: { justification: 'right' } } },
      { id: 13, name: 'Label', top: 1155, left: 390, imageData: label },
      layer,
    ],
  };
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'outline-button.psd'), Buffer.from(writePsd(psd)));
}

const [, , mode, folder] = process.argv;
if (mode === 'poster') writePoster(folder);
else writeOracle(mode);
