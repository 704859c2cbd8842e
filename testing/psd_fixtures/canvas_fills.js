// Writes with ag-psd prints whose gradient and pattern fills span the whole canvas, kept only in
// their settings (no stored pixels, no composite), over a paper of one colour:
//   node canvas_fills.js print <file> <width> <height> <kind> <count> [plain]
//     <count> fills of <kind>, each a gradient at its own angle and colours:
//       washes     shapes whose path is the canvas's rectangle, at 50 % opacity
//       fills      fill layers without a mask
//       inverted   small shapes (a tenth of the canvas's side) whose path is inverted, so that all
//                  the canvas but the shape shows, at 40 % opacity
//       patterns   fill layers without a mask of a 64 x 48 tile at 30 % turned 35 degrees, at 40 %
//                  opacity
//     with plain, the paper alone
//   node canvas_fills.js write <folder>   writes the same kinds at 1600 x 1200 (four of each, and the
//     paper alone) for comparing drawings: washes.psd, fills.psd, inverted.psd, patterns.psd,
//     paper.psd
//   node canvas_fills.js tile <file> <width> <height> <side> <percent>   a fill layer without a mask
//     over the paper, of a tile of side x side texels of hashed colours at the scale
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { rect } = require('./knots');

const { rgb, gradient, tile, vectorStroke } = require('./washes');

function print(width, height, kind, count, plain) {
  const children = [{ name: 'paper', vectorFill: { type: 'color', color: rgb(246, 242, 232) } }];
  const side = Math.round(Math.min(width, height) / 10);
  for (let i = 0; !plain && i < count; i++) {
    const name = kind + ' ' + (i + 1);
    if (kind === 'washes') {
      children.push({ name, opacity: 0.5, vectorFill: gradient(i), vectorStroke: vectorStroke(),
        vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: rect(0, 0, width, height) }] } });
    } else if (kind === 'fills') {
      children.push({ name, opacity: 0.6, vectorFill: gradient(i) });
    } else if (kind === 'inverted') {
      const x0 = Math.round((0.1 + 0.1 * i) * width) % (width - side), y0 = Math.round((0.15 + 0.11 * i) * height) % (height - side);
      children.push({ name, opacity: 0.4, vectorFill: gradient(i), vectorStroke: vectorStroke(),
        vectorMask: { invert: true, paths: [{ open: false, fillRule: 'non-zero', knots: rect(x0, y0, x0 + side, y0 + side) }] } });
    } else if (kind === 'patterns') {
      children.push({ name, opacity: 0.4,
        vectorFill: { type: 'pattern', name: 'Checks', id: 'checks-64', scale: 0.3, angle: 35 + 7 * i, phase: { x: 3 * i, y: 5 * i } } });
    }
  }
  const psd = { width, height, children };
  if (kind === 'patterns' && !plain) psd.patterns = [tile()];
  return psd;
}

function tiled(width, height, side, percent) {
  const data = new Uint8ClampedArray(side * side * 4);
  for (let i = 0; i < side * side; i++) {
    const h = Math.imul(i, 2654435761) >>> 0;
    data[i * 4] = h >>> 24; data[i * 4 + 1] = (h >>> 16) & 255; data[i * 4 + 2] = (h >>> 8) & 255; data[i * 4 + 3] = 255;
  }
  return { width, height, patterns: [{ name: 'Hashed', id: 'hashed', x: 0, y: 0, bounds: { x: 0, y: 0, w: side, h: side }, data }],
    children: [{ name: 'paper', vectorFill: { type: 'color', color: rgb(246, 242, 232) } },
               { name: 'tiled', vectorFill: { type: 'pattern', name: 'Hashed', id: 'hashed', scale: percent / 100, angle: 0, phase: { x: 0, y: 0 } } }] };
}

const save = (file, psd) => fs.writeFileSync(file, Buffer.from(writePsd(psd, { noBackground: true, psb: psd.width > 30000 })));

const [, , mode, ...rest] = process.argv;
if (mode === 'print' && rest.length >= 5) {
  const [file, w, h, kind, count] = rest;
  save(file, print(Number(w), Number(h), kind, Number(count), rest.includes('plain')));
} else if (mode === 'tile' && rest.length === 5) {
  const [file, w, h, side, percent] = rest;
  save(file, tiled(Number(w), Number(h), Number(side), Number(percent)));
} else if (mode === 'write' && rest.length === 1) {
  fs.mkdirSync(rest[0], { recursive: true });
  for (const kind of ['washes', 'fills', 'inverted', 'patterns']) save(path.join(rest[0], kind + '.psd'), print(1600, 1200, kind, 4, false));
  save(path.join(rest[0], 'paper.psd'), print(1600, 1200, 'washes', 0, true));
} else {
  process.stderr.write('usage: canvas_fills.js print <file> <width> <height> washes|fills|inverted|patterns <count> [plain] | ' +
    'write <folder> | tile <file> <width> <height> <side> <percent>\n');
  process.exit(2);
}
