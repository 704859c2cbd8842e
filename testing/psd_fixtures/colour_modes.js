// Layered files of grey and CMYK documents written with ag-psd.
//   node colour_modes.js grey <folder>   grey.psd: a 96 x 64 grey document whose effects and shapes
//                                        store RGB colours, as other writers store them: over a
//                                        backdrop of level 200, a badge under a red colour overlay,
//                                        one with a green stroke outside it, one with a blue drop
//                                        shadow (multiply, hard, 6 px down), a shape filled orange,
//                                        and a shape filled cyan with a purple stroke inside it.
//                                        grey-twin.psd: the same with each colour given as a grey
//                                        ('Grsc'), the level of the colour's luminance (sRGB's
//                                        primaries under D50, its tone curve).
//   node colour_modes.js cmyk <folder>   cmyk.psd: a 64 x 32 CMYK document: an opaque photo, an
//                                        opaque plain badge in normal mode over its left part, two
//                                        overlapping bars in multiply mode over its right part, and
//                                        a small bar whose shadow's colour is given in CMYK.
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels } = require('./pictures');

const px = (value) => ({ value, units: 'Pixels' });

// The level of an sRGB colour's luminance in a grey of sRGB's tone curve.
function level({ r, g, b }) {
  const lin = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
  const y = 0.2225 * lin(r) + 0.7169 * lin(g) + 0.0606 * lin(b);
  return 255 * (y <= 0.0031308 ? 12.92 * y : 1.055 * Math.pow(y, 1 / 2.4) - 0.055);
}

const flat = (w, h, v) => pixels(w, h, () => [v, v, v, 255]);
const rect = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]].map(([x, y]) => ({ linked: false, points: [x, y, x, y, x, y] }));

// The grey document, its colours as given by `colour`.
function greyDocument(colour) {
  const red = colour({ r: 255, g: 0, b: 0 }), green = colour({ r: 0, g: 255, b: 0 }), blue = colour({ r: 0, g: 0, b: 255 });
  const orange = colour({ r: 255, g: 128, b: 0 }), cyan = colour({ r: 0, g: 200, b: 255 }), purple = colour({ r: 128, g: 0, b: 255 });
  const shape = (id, name, knots, fill, stroke) => ({
    id, name, top: 0, left: 0,
    vectorFill: { type: 'color', color: fill },
    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots }] },
    ...(stroke ? { vectorStroke: {
      strokeEnabled: true, fillEnabled: true, lineWidth: px(2), lineDashOffset: { value: 0, units: 'Points' },
      miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: 'inside', scaleLock: false,
      strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
      content: { type: 'color', color: stroke } } } : {}),
  });
  return {
    width: 96, height: 64, colorMode: 1 /* grey */,
    children: [
      { id: 1, name: 'Backdrop', top: 0, left: 0, imageData: flat(96, 64, 200) },
      { id: 2, name: 'Overlay', top: 8, left: 8, imageData: flat(24, 16, 60),
        effects: { solidFill: [{ enabled: true, blendMode: 'normal', color: red, opacity: 1 }] } },
      { id: 3, name: 'Stroke', top: 8, left: 40, imageData: flat(16, 16, 60),
        effects: { stroke: [{ enabled: true, position: 'outside', fillType: 'color', size: px(3), color: green, opacity: 1,
          blendMode: 'normal' }] } },
      { id: 4, name: 'Shadow', top: 8, left: 66, imageData: flat(16, 16, 230),
        effects: { dropShadow: [{ enabled: true, color: blue, opacity: 1, blendMode: 'multiply', angle: 90, useGlobalLight: false,
          distance: px(6), size: px(0), choke: px(0) }] } },
      shape(5, 'Shape', rect(8, 36, 40, 56), orange),
      shape(6, 'Stroked shape', rect(48, 36, 88, 56), cyan, purple),
    ],
  };
}

function writeGrey(folder) {
  fs.writeFileSync(path.join(folder, 'grey.psd'), Buffer.from(writePsd(greyDocument((c) => c))));
  // 'Gry ' is the percentage of black: k is 255 less the level.
  fs.writeFileSync(path.join(folder, 'grey-twin.psd'), Buffer.from(writePsd(greyDocument((c) => ({ k: 255 - level(c) })))));
}

function writeCmyk(folder) {
  const photo = pixels(64, 32, (x, y) => [60 + 3 * x, 200 - 4 * y, 120 + 2 * x - 2 * y, 255]);
  const bar = (w, h, c) => pixels(w, h, () => [...c, 255]);
  const psd = {
    width: 64, height: 32, colorMode: 4 /* CMYK */,
    children: [
      { id: 1, name: 'Photo', top: 0, left: 0, imageData: photo },
      { id: 2, name: 'Plain', top: 4, left: 4, imageData: bar(20, 24, [40, 120, 200]) },
      { id: 3, name: 'Multiply 1', top: 2, left: 32, blendMode: 'multiply', imageData: bar(24, 20, [230, 90, 60]) },
      { id: 4, name: 'Multiply 2', top: 12, left: 40, blendMode: 'multiply', imageData: bar(22, 18, [70, 180, 230]) },
      // A shadow whose colour is given in CMYK's terms ('CMYC').
      { id: 5, name: 'Shadowed', top: 26, left: 4, imageData: bar(10, 4, [250, 250, 250]),
        effects: { dropShadow: [{ enabled: true, color: { c: 0, m: 100, y: 100, k: 0 }, opacity: 1, blendMode: 'normal',
          angle: 90, useGlobalLight: false, distance: px(1), size: px(0), choke: px(0) }] } },
    ],
  };
  fs.writeFileSync(path.join(folder, 'cmyk.psd'), Buffer.from(writePsd(psd)));
}

const [, , what, folder] = process.argv;
const writers = { grey: writeGrey, cmyk: writeCmyk };
if (!writers[what] || !folder) {
  process.stderr.write('usage: colour_modes.js grey|cmyk <folder>\n');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
writers[what](folder);
