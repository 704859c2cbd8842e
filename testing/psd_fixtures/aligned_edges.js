// Shapes whose edges the design program aligns to the pixel grid ("align edges", block 'sn2P'),
// written with ag-psd without stored pixels, so that a reader draws them from their paths: a 40 x 32
// canvas over a white layer (id 2).
//   node aligned_edges.js write <folder>   writes aligned.psd, whose rectangles are
//     id 3 "Off grid"     aligned, its corners at fractions of a pixel
//     id 4 "On grid"      aligned, its corners on whole pixels
//     id 5 "Not aligned"  at fractions of a pixel, not aligned
//     id 6 "Outline"      aligned, at fractions of a pixel, stroked and not filled
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const W = 40;
const H = 32;

const corner = (x, y) => ({ linked: false, points: [x, y, x, y, x, y] });
const rect = (x0, y0, x1, y1) => [corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)];
const px = (value) => ({ value, units: 'Pixels' });

function shape(id, name, knots, aligned, stroked) {
  const layer = {
    id, name, top: 0, left: 0,
    vectorFill: { type: 'color', color: { r: 200, g: 60, b: 40 } },
    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots }] },
    usingAlignedRendering: aligned,
  };
  if (stroked)
    layer.vectorStroke = {
      strokeEnabled: true, fillEnabled: false, lineWidth: px(2), lineDashOffset: { value: 0, units: 'Points' },
      miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: 'center', scaleLock: false,
      strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
      content: { type: 'color', color: { r: 20, g: 30, b: 160 } },
    };
  return layer;
}

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const white = new Uint8ClampedArray(W * H * 4).fill(255);
  const psd = {
    width: W, height: H,
    imageData: { width: W, height: H, data: white },
    children: [
      { id: 2, name: 'Background', top: 0, left: 0, imageData: { width: W, height: H, data: white } },
      shape(3, 'Off grid', rect(2.5, 2.25, 14.5, 12.75), true, false),
      shape(4, 'On grid', rect(20, 2, 34, 12), true, false),
      shape(5, 'Not aligned', rect(2.5, 16.5, 14.5, 28.5), false, false),
      shape(6, 'Outline', rect(20.5, 16.25, 34.5, 28.75), true, true),
    ],
  };
  fs.writeFileSync(path.join(folder, 'aligned.psd'), Buffer.from(writePsd(psd)));
}

const [, , mode, target] = process.argv;
if (mode === 'write') {
  write(target);
} else {
  process.stderr.write('usage: aligned_edges.js write <folder>\n');
  process.exit(2);
}
