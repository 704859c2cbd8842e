// Writes shape layers that are costly to draw from their paths, with ag-psd, each beside the same
// file with its shapes filled but not stroked ("plain") or without them ("bare"):
//   node shape_costs.js stroked <file> <side> <count> [plain]
//       <count> rectangles over a <side> x <side> canvas, each filled and stroked across its path
//       with a line of 12 px
//   node shape_costs.js post <file> frame|six|thin [bare]
//       a 1080 x 1350 post (a light background, a photo, a label) with a frame round its edge, six
//       outline shapes (rounded rectangles, circles, a rectangle: strokes without fills), or 120
//       thin frames of 2 px
//   node shape_costs.js long <file> <width> <height> <knots> [plain]
//       one closed path of <knots> corner knots, a circle with a ripple along it, stroked across
//       its path with a line of 3 px (plain: filled)
//   node shape_costs.js star <file> <side> <knots>
//       one closed path of <knots> corner knots, a star whose every edge runs a third of the
//       canvas's height, filled
//   node shape_costs.js compound <file> <width> <height> <subpaths> [<layers>] [crossing] [plain]
//       <layers> shape layers (one unless given), each one path of <subpaths> rectangles combined
//       by the four operations in turn (combine, subtract, intersect, exclude), filled and stroked
//       across the combined outline with a line of 4 px: rectangles over the whole canvas, each
//       a few pixels in from its edges (a different few for each), or with crossing, squares of a
//       third of the canvas's smaller side scattered over it, crossing each other; plain: not stroked
// The shapes have no stored pixels: they are drawn from their paths and settings alone.
'use strict';
const fs = require('fs');
const { writePsd } = require('ag-psd');

const px = (value) => ({ value, units: 'Pixels' });
const rgb = ([r, g, b]) => ({ r, g, b });
const { corner, rect, roundRect, circle } = require('./knots');

// A circle of `n` corner knots whose radius ripples by a tenth of itself, a ripple every ten knots.
function ripple(cx, cy, r, n) {
  const knots = [];
  for (let i = 0; i < n; i++) {
    const a = 2 * Math.PI * i / n, rr = r * (1 + 0.1 * Math.sin(a * n / 10));
    knots.push(corner(cx + rr * Math.cos(a), cy + rr * Math.sin(a)));
  }
  return knots;
}

// A shape layer of `knots`: filled in `fill` (none: not filled) and stroked `align` with a line of
// `width` in `color` (no width: not stroked).
function shape(id, name, knots, { fill = null, width = 0, color = [20, 30, 160], align = 'center' }) {
  return {
    id, name,
    vectorFill: { type: 'color', color: rgb(fill || color) },
    vectorStroke: {
      strokeEnabled: width > 0, fillEnabled: !!fill, lineWidth: px(width || 1), lineDashOffset: { value: 0, units: 'Points' },
      miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: align, scaleLock: false,
      strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
      content: { type: 'color', color: rgb(color) },
    },
    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots }] },
  };
}

function picture(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  const o = [0, 0, 0, 255];
  for (let y = 0, i = 0; y < height; y++)
    for (let x = 0; x < width; x++, i += 4) {
      paint(x, y, o);
      data[i] = o[0]; data[i + 1] = o[1]; data[i + 2] = o[2]; data[i + 3] = o[3];
    }
  return { width, height, data };
}

function stroked(side, count, plain) {
  const children = [];
  for (let i = 0; i < count; i++) {
    const inset = side * (0.05 + 0.02 * i);
    children.push(shape(i + 1, 'frame ' + (i + 1), rect(inset, inset, side - inset, side - inset),
      { fill: [200 - 10 * i, 60, 40], width: plain ? 0 : 12 }));
  }
  return { width: side, height: side, children };
}

function post(kind, bare) {
  const w = 1080, h = 1350, brand = [230, 90, 20];
  const children = [
    { id: 1, name: 'Background', left: 0, top: 0, imageData: picture(w, h, (x, y, o) => { o[0] = o[1] = o[2] = 246; }) },
    { id: 2, name: 'Photo', left: 0, top: 400,
      imageData: picture(w, 600, (x, y, o) => { o[0] = 200 + (x % 50); o[1] = 180 + (y % 60); o[2] = 160; }) },
    { id: 3, name: 'Label', left: 390, top: 1155,
      imageData: picture(300, 40, (x, y, o) => { const on = (x % 40) < 30 && y >= 6 && y < 34; o[0] = o[1] = o[2] = 30; o[3] = on ? 255 : 0; }) },
  ];
  if (!bare) {
    const line = (knots, i, width = 4) => shape(10 + i, 'Outline ' + (i + 1), knots, { width, color: brand });
    if (kind === 'frame') children.push(line(rect(24, 24, w - 24, h - 24), 0, 8));
    else if (kind === 'six') {
      [roundRect(340, 1120, 740, 1230, 30), roundRect(60, 60, 1020, 360, 40), circle(180, 1200, 90), circle(900, 1200, 90),
       rect(40, 380, 1040, 1020), roundRect(300, 200, 780, 300, 50)].forEach((k, i) => children.push(line(k, i)));
    } else {
      for (let i = 0; i < 120; i++) {
        const x = 20 + (i % 10) * 104, y = 20 + Math.floor(i / 10) * 109;
        children.push(line(rect(x, y, x + 90, y + 95), i, 2));
      }
    }
  }
  return { width: w, height: h, children };
}

function long(width, height, knots, plain) {
  const r = Math.min(width, height) * 0.4;
  return { width, height, children: [shape(1, 'ripple', ripple(width / 2, height / 2, r, knots),
    plain ? { fill: [200, 60, 40] } : { width: 3 })] };
}

function star(side, n) {
  const knots = [];
  for (let i = 0; i < n; i++) {
    const a = 2 * Math.PI * i / n, r = side * (i % 2 ? 0.1 : 0.45);
    knots.push(corner(side / 2 + r * Math.cos(a), side / 2 + r * Math.sin(a)));
  }
  return { width: side, height: side, children: [shape(1, 'star', knots, { fill: [200, 60, 40] })] };
}

// Numbers from a seed, each in [0, 1), the same on every machine.
function numbers(seed) {
  let x = seed >>> 0;
  return () => {
    x = (x + 0x6D2B79F5) >>> 0;
    let t = Math.imul(x ^ (x >>> 15), 1 | x);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function compound(width, height, subpaths, layers, crossing, plain) {
  const ops = ['combine', 'subtract', 'intersect', 'exclude'];
  const children = [];
  for (let l = 0; l < layers; l++) {
    const next = numbers(1000 + l), paths = [];
    const side = Math.min(width, height) / 3;
    for (let i = 0; i < subpaths; i++) {
      let knots;
      if (crossing) {
        const x = next() * (width - side), y = next() * (height - side);
        knots = rect(x, y, x + side, y + side);
      } else {
        const d = 1 + (i % 37) * 0.5;
        knots = rect(d, d, width - d, height - d);
      }
      paths.push({ open: false, operation: ops[i % 4], fillRule: 'non-zero', knots });
    }
    const layer = shape(l + 1, 'compound ' + (l + 1), [], { fill: [200, 60, 40], width: plain ? 0 : 4 });
    layer.vectorMask = { paths };
    children.push(layer);
  }
  return { width, height, children };
}

const [, , mode, file, ...rest] = process.argv;
const n = rest.map(Number);
let psd;
if (mode === 'stroked' && rest.length >= 2) psd = stroked(n[0], n[1], rest.includes('plain'));
else if (mode === 'post' && ['frame', 'six', 'thin'].includes(rest[0])) psd = post(rest[0], rest.includes('bare'));
else if (mode === 'long' && rest.length >= 3) psd = long(n[0], n[1], n[2], rest.includes('plain'));
else if (mode === 'star' && rest.length >= 2) psd = star(n[0], n[1]);
else if (mode === 'compound' && rest.length >= 3)
  psd = compound(n[0], n[1], n[2], Number.isInteger(n[3]) && n[3] > 0 ? n[3] : 1, rest.includes('crossing'), rest.includes('plain'));
if (!psd || !file) {
  process.stderr.write('usage: shape_costs.js stroked <file> <side> <count> [plain] | post <file> frame|six|thin [bare] | ' +
    'long <file> <width> <height> <knots> [plain] | star <file> <side> <knots> | ' +
    'compound <file> <width> <height> <subpaths> [<layers>] [crossing] [plain]\n');
  process.exit(2);
}
fs.writeFileSync(file, Buffer.from(writePsd(psd, { noBackground: true })));
