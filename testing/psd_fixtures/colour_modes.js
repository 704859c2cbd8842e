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
//                                        grey-texts.psd: a 120 x 60 grey document of level 230, a
//                                        title (Poppins Bold) whose colour the text engine keeps as a
//                                        grey (its type 0: the level, 90), and one whose colour it
//                                        keeps in CMYK inks (its type 2).
//   node colour_modes.js cmyk <folder>   cmyk.psd: a 64 x 32 CMYK document: an opaque photo, an
//                                        opaque plain badge in normal mode over its left part, two
//                                        overlapping bars in multiply mode over its right part, a
//                                        small bar whose shadow's colour is given in CMYK, a disc
//                                        of soft edges (its opacity falling from its centre) and a
//                                        disc of hard, antialiased edges, both in normal mode.
//   node colour_modes.js stops <folder>  stops.psd: an 80 x 60 RGB document of gradients drawn from
//                                        their settings, some with stops given in CMYK ('CMYC') or
//                                        Lab ('LbCl'): a gradient fill layer, a shape whose gradient
//                                        is kept beside its stroke's settings, a gradient overlay,
//                                        and a gradient fill of RGB stops only.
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

// A title of `colour` at (x, y) of the text engine's baseline.
const title = (id, name, x, y, colour) => ({ id, name, text: { text: 'Sale', transform: [1, 0, 0, 1, x, y],
  style: { font: { name: 'Poppins-Bold' }, fontSize: 30, fillColor: colour } } });

function writeGrey(folder) {
  fs.writeFileSync(path.join(folder, 'grey.psd'), Buffer.from(writePsd(greyDocument((c) => c))));
  // ag-psd keeps the value of { k } as the text engine's grey.
  fs.writeFileSync(path.join(folder, 'grey-texts.psd'), Buffer.from(writePsd({
    width: 120, height: 60, colorMode: 1,
    children: [{ id: 1, name: 'Backdrop', top: 0, left: 0, imageData: flat(120, 60, 230) },
               title(2, 'Grey title', 4, 26, { k: 90 }), title(3, 'Inked title', 4, 56, { c: 0, m: 255, y: 255, k: 0 })],
  }), { invalidateTextLayers: true }));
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
      // Discs of radius 5 about the middle of a 12 x 12 layer: one whose opacity falls from its
      // centre to its rim, one of hard edges, each pixel covered by its share of 4 x 4 samples.
      { id: 6, name: 'Soft', top: 14, left: 20, imageData: disc((d) => Math.max(0, 1 - d / 5), [20, 20, 60]) },
      { id: 7, name: 'Hard', top: 20, left: 52, imageData: disc((d) => (d <= 5 ? 1 : 0), [240, 200, 30]) },
    ],
  };
  fs.writeFileSync(path.join(folder, 'cmyk.psd'), Buffer.from(writePsd(psd)));
}

function disc(cover, colour) {
  return pixels(12, 12, (x, y) => {
    let a = 0;
    for (let j = 0; j < 4; j++)
      for (let i = 0; i < 4; i++) a += cover(Math.hypot(x + (i + 0.5) / 4 - 6, y + (j + 0.5) / 4 - 6)) / 16;
    return [...colour, Math.round(255 * a)];
  });
}

function writeStops(folder) {
  const stop = (color, location) => ({ color, location, midpoint: 0.5 });
  const gradient = (a, b) => ({ type: 'solid', name: 'g', style: 'linear', angle: 0, scale: 1, align: true,
    colorStops: [stop(a, 0), stop(b, 1)],
    opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] });
  const yellowInk = { c: 0, m: 0, y: 255, k: 0 }, cyanInk = { c: 255, m: 0, y: 0, k: 0 }, red = { r: 230, g: 30, b: 30 };
  const mask = (x0, y0, x1, y1) => ({ paths: [{ open: false, fillRule: 'non-zero', knots: rect(x0, y0, x1, y1) }] });
  const psd = {
    width: 80, height: 60,
    children: [
      { id: 1, name: 'Backdrop', top: 0, left: 0, imageData: flat(80, 60, 240) },
      { id: 2, name: 'Inked ribbon', vectorFill: gradient(yellowInk, cyanInk), vectorMask: mask(4, 4, 76, 14) },
      { id: 3, name: 'Inked badge', vectorFill: gradient(red, yellowInk), vectorMask: mask(4, 18, 36, 30),
        vectorStroke: { strokeEnabled: true, fillEnabled: true, lineWidth: px(2), lineDashOffset: { value: 0, units: 'Points' },
          miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: 'inside', scaleLock: false,
          strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
          content: { type: 'color', color: { r: 20, g: 20, b: 20 } } } },
      { id: 4, name: 'Glossy', top: 18, left: 44, imageData: flat(32, 12, 128),
        effects: { gradientOverlay: [{ enabled: true, blendMode: 'normal', opacity: 1, align: true, scale: 1, type: 'linear', angle: 90,
          gradient: gradient({ l: 60, a: 40, b: -30 }, red) }] } },
      { id: 5, name: 'Plain ribbon', vectorFill: gradient(red, { r: 30, g: 30, b: 200 }), vectorMask: mask(4, 40, 76, 52) },
    ],
  };
  fs.writeFileSync(path.join(folder, 'stops.psd'), Buffer.from(writePsd(psd)));
}

const [, , what, folder] = process.argv;
const writers = { grey: writeGrey, cmyk: writeCmyk, stops: writeStops };
if (!writers[what] || !folder) {
  process.stderr.write('usage: colour_modes.js grey|cmyk|stops <folder>\n');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
writers[what](folder);
