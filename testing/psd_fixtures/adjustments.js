// Writes small layered files with ag-psd for the adjustment, fill and blending-range tests: each
// adjustment kind over one palette, an adjustment clipped to a layer and one under a mask, gradient
// and pattern fills without stored pixels, a fill whose pixels cover a band, blending ranges, and
// gradient fills beside the same gradients as overlays; and one file of a drop shadow, a gradient
// fill, a pattern fill and a colour overlay written again with one of their numbers made hostile in
// its bytes (NaN, infinite, 1e308), each as number-<case>.psd beside the file as written
// (numbers.psd).
//   node adjustments.js write <folder>
//                                     (and palette.rgb, the palette as raw RGB bytes for ImageMagick)
//   node adjustments.js numbers <folder>     only the files of hostile numbers
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

// Sixteen colours a row: greys, primaries, secondaries and mixed tones.
const PALETTE = [
  [0, 0, 0], [64, 64, 64], [128, 128, 128], [192, 192, 192], [255, 255, 255],
  [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0], [0, 255, 255], [255, 0, 255],
  [200, 100, 50], [30, 160, 90], [90, 60, 200], [240, 200, 170], [20, 40, 30],
];
const W = PALETTE.length, H = 2;

// RGBA pixels painted by a function of the position.
function pixels(width, height, paint) {
  const at = Array.from({ length: width * height }, (_, i) => paint(i % width, Math.floor(i / width)));
  return { width, height, data: Uint8ClampedArray.from(at.flat()) };
}
const palette = () => pixels(W, H, (x) => [...PALETTE[x], 255]);
const solid = (w, h, rgba) => pixels(w, h, () => rgba);

const stops = (colors) => colors.map((c, i) => ({ color: c, location: i / (colors.length - 1), midpoint: 0.5 }));

const KINDS = {
  levels: { type: 'levels', channels: [
    { shadowInput: 20, highlightInput: 230, shadowOutput: 10, highlightOutput: 245, midtoneInput: 1.4 },
    { shadowInput: 0, highlightInput: 200, shadowOutput: 0, highlightOutput: 255, midtoneInput: 1 },
    { shadowInput: 0, highlightInput: 255, shadowOutput: 0, highlightOutput: 255, midtoneInput: 1 },
    { shadowInput: 50, highlightInput: 255, shadowOutput: 0, highlightOutput: 255, midtoneInput: 1 }] },
  curves: { type: 'curves', channels: [
    [{ input: 0, output: 0 }, { input: 64, output: 40 }, { input: 192, output: 220 }, { input: 255, output: 255 }],
    [{ input: 0, output: 30 }, { input: 255, output: 255 }]] },
  brightness_legacy: { type: 'brightness/contrast', brightness: 20, contrast: 30, meanValue: 127, useLegacy: true },
  brightness: { type: 'brightness/contrast', brightness: 40, contrast: 20, meanValue: 127, useLegacy: false },
  hue_saturation: { type: 'hue/saturation', master: { hue: 60, saturation: -30, lightness: 10 },
    reds: { a: 315, b: 345, c: 15, d: 45, hue: 0, saturation: 0, lightness: -50 } },
  hue_master: { type: 'hue/saturation', master: { hue: 60, saturation: -30, lightness: 0 } },
  colorize: { type: 'hue/saturation', colorize: true, colorization: { hue: 200, saturation: 50, lightness: 0 } },
  color_balance: { type: 'color balance', shadows: { cyanRed: 0, magentaGreen: 0, yellowBlue: 30 },
    midtones: { cyanRed: 40, magentaGreen: -20, yellowBlue: 0 }, highlights: { cyanRed: 0, magentaGreen: 0, yellowBlue: -30 },
    preserveLuminosity: false },
  vibrance: { type: 'vibrance', vibrance: 50, saturation: -20 },
  exposure: { type: 'exposure', exposure: 0.75, offset: 0.02, gamma: 1.1 },
  black_white: { type: 'black & white', reds: 40, yellows: 60, greens: 40, cyans: 60, blues: 20, magentas: 80 },
  photo_filter: { type: 'photo filter', color: { r: 236, g: 138, b: 0 }, density: 0.5, preserveLuminosity: false },
  channel_mixer: { type: 'channel mixer', monochrome: false, red: { red: 50, green: 50, blue: 0, constant: 0 },
    green: { red: 0, green: 100, blue: 0, constant: 0 }, blue: { red: 0, green: 0, blue: 80, constant: 10 },
    gray: { red: 40, green: 40, blue: 20, constant: 0 } },
  invert: { type: 'invert' },
  posterize: { type: 'posterize', levels: 4 },
  threshold: { type: 'threshold', level: 100 },
  gradient_map: { type: 'gradient map', gradientType: 'solid',
    colorStops: stops([{ r: 20, g: 0, b: 80 }, { r: 255, g: 120, b: 0 }, { r: 255, g: 255, b: 200 }]),
    opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] },
  selective_color: { type: 'selective color', mode: 'relative', reds: { c: 0, m: -40, y: 30, k: 0 },
    neutrals: { c: 10, m: 0, y: 0, k: 10 }, whites: { c: 0, m: 0, y: 0, k: 0 } },
};

function adjustmentFile(adjustment) {
  return {
    width: W, height: H, imageData: palette(),
    children: [
      { id: 1, name: 'Palette', top: 0, left: 0, imageData: palette() },
      { id: 2, name: 'Adjustment', adjustment },
    ],
  };
}

// An invert clipped to a layer over the left half, and a levels at half opacity under a mask that
// shows only the right half; the bottom row is left outside both by the base and the mask.
function scoped() {
  const half = W / 2;
  return {
    width: W, height: H, imageData: palette(),
    children: [
      { id: 1, name: 'Palette', top: 0, left: 0, imageData: palette() },
      { id: 2, name: 'Base', top: 0, left: 0, imageData: pixels(half, 1, (x) => [...PALETTE[x], 255]) },
      { id: 3, name: 'Clipped invert', clipping: true, adjustment: { type: 'invert' } },
      { id: 4, name: 'Masked levels', opacity: 0.5,
        adjustment: { type: 'levels', channels: [{ shadowInput: 0, highlightInput: 128, shadowOutput: 0, highlightOutput: 255, midtoneInput: 1 }] },
        mask: { top: 0, left: half, bottom: 1, right: W, defaultColor: 0, imageData: solid(half, 1, [255, 255, 255, 255]) } },
    ],
  };
}

// A pattern of 2 x 2 pixels (red, green, blue, half-transparent white) for the pattern fills.
const checks = () => ({ name: 'Checks', id: 'checks-1', x: 0, y: 0, bounds: { x: 0, y: 0, w: 2, h: 2 },
  data: pixels(2, 2, (x, y) => [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [255, 255, 255, 128]][y * 2 + x]).data });

// Fills drawn from their settings: no stored pixels.
function fills() {
  return {
    width: 8, height: 8, imageData: solid(8, 8, [255, 255, 255, 255]),
    patterns: [checks()],
    children: [
      { id: 1, name: 'White', top: 0, left: 0, imageData: solid(8, 8, [255, 255, 255, 255]) },
      { id: 2, name: 'Gradient', vectorFill: { type: 'solid', name: 'Red to blue', style: 'linear', angle: 0, scale: 1,
        colorStops: stops([{ r: 255, g: 0, b: 0 }, { r: 0, g: 0, b: 255 }]),
        opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] } },
      { id: 3, name: 'Pattern', hidden: true, vectorFill: { type: 'pattern', name: 'Checks', id: 'checks-1', scale: 1, angle: 0, phase: { x: 0, y: 0 } } },
    ],
  };
}

// A solid fill whose stored pixels cover a band of rows 4..8, no mask; the composite shows the band.
function band() {
  const w = 16, h = 16;
  return {
    width: w, height: h, imageData: pixels(w, h, (x, y) => (y >= 4 && y < 8 ? [200, 30, 30, 255] : [240, 240, 240, 255])),
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: solid(w, h, [240, 240, 240, 255]) },
      { id: 2, name: 'Band', top: 4, left: 0, imageData: solid(w, 4, [200, 30, 30, 255]), vectorFill: { type: 'color', color: { r: 200, g: 30, b: 30 } } },
    ],
  };
}

// A black layer over the palette that shows only where the palette's grey is at least 100, fading
// in up to 160 (the underlying black slider split).
function blendIf() {
  const all = [0, 0, 255, 255];
  return {
    width: W, height: H, imageData: palette(),
    children: [
      { id: 1, name: 'Palette', top: 0, left: 0, imageData: palette() },
      { id: 2, name: 'Black if light', top: 0, left: 0, imageData: solid(W, H, [0, 0, 0, 255]),
        blendingRanges: { compositeGrayBlendSource: all, compositeGraphBlendDestinationRange: [100, 160, 255, 255],
          ranges: [{ sourceRange: all, destRange: all }, { sourceRange: all, destRange: all }, { sourceRange: all, destRange: all }] } },
    ],
  };
}

// One gradient twice over a 24 x 16 canvas: as a gradient fill layer, and as the gradient overlay
// of a full-canvas layer (aligned with it), which must draw alike.
const GRADIENTS = {
  'linear-30': { style: 'linear', angle: 30 },
  'reflected-0': { style: 'reflected', angle: 0 },
  'reflected-60-reverse': { style: 'reflected', angle: 60, reverse: true },
  'angle-0': { style: 'angle', angle: 0 },
  'angle-45': { style: 'angle', angle: 45 },
  'angle-0-reverse': { style: 'angle', angle: 0, reverse: true },
  'radial-0': { style: 'radial', angle: 0 },
  // Stops stored outside their range (locations beyond both ends, a midpoint past 100 %), and the
  // same stops brought within it.
  'linear-0-out-of-range': { style: 'linear', angle: 0, colorStops: [
    { color: { r: 250, g: 240, b: 30 }, location: -0.5, midpoint: 1.6 }, { color: { r: 20, g: 40, b: 200 }, location: 1.75, midpoint: 0.5 }],
    opacityStops: [{ opacity: 1, location: -1, midpoint: 0.5 }, { opacity: 0.2, location: 3, midpoint: 0.5 }] },
  'linear-0-within-range': { style: 'linear', angle: 0, colorStops: [
    { color: { r: 250, g: 240, b: 30 }, location: 0, midpoint: 1 }, { color: { r: 20, g: 40, b: 200 }, location: 1, midpoint: 0.5 }],
    opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 0.2, location: 1, midpoint: 0.5 }] },
};
function gradientPair(g) {
  const [gw, gh] = [24, 16];
  const gradient = { colorStops: g.colorStops || stops([{ r: 250, g: 240, b: 30 }, { r: 20, g: 40, b: 200 }]),
    opacityStops: g.opacityStops || [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] };
  const reverse = Boolean(g.reverse);
  const file = (layer) => ({ width: gw, height: gh, imageData: solid(gw, gh, [255, 255, 255, 255]),
    children: [{ id: 1, name: 'White', top: 0, left: 0, imageData: solid(gw, gh, [255, 255, 255, 255]) }, layer] });
  return {
    fill: file({ id: 2, name: 'Fill', vectorFill: { type: 'solid', name: 'g', style: g.style, angle: g.angle, scale: 1,
      align: true, reverse, ...gradient } }),
    overlay: file({ id: 2, name: 'Overlay', top: 0, left: 0, imageData: solid(gw, gh, [128, 128, 128, 255]),
      effects: { gradientOverlay: [{ enabled: true, blendMode: 'normal', opacity: 1, type: g.style, angle: g.angle,
        scale: 1, align: true, reverse, gradient: { name: 'g', type: 'solid', ...gradient } }] } }),
  };
}

// A drop shadow (its own light), a gradient fill, a pattern fill and a colour overlay over white, each number that a
// case makes hostile written with a value found nowhere else in the file.
function numbers() {
  return {
    width: 32, height: 32, imageData: solid(32, 32, [255, 255, 255, 255]),
    patterns: [checks()],
    children: [
      { id: 1, name: 'White', top: 0, left: 0, imageData: solid(32, 32, [255, 255, 255, 255]) },
      { id: 2, name: 'Gradient', opacity: 0.5, vectorFill: { type: 'solid', name: 'g', style: 'linear', angle: 33, scale: 1,
        colorStops: stops([{ r: 202, g: 0, b: 0 }, { r: 0, g: 0, b: 255 }]),
        opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] } },
      { id: 3, name: 'Pattern', opacity: 0.5, vectorFill: { type: 'pattern', name: 'Checks', id: 'checks-1', scale: 1, angle: 17,
        phase: { x: 0, y: 0 } } },
      { id: 4, name: 'Shadowed', top: 8, left: 8, imageData: solid(12, 12, [40, 120, 200, 255]),
        effects: { dropShadow: [{ enabled: true, color: { r: 201, g: 30, b: 40 }, opacity: 0.6, blendMode: 'multiply',
          angle: 123, useGlobalLight: false, distance: { value: 4, units: 'Pixels' }, size: { value: 3, units: 'Pixels' },
          choke: { value: 0, units: 'Pixels' } }] } },
      { id: 5, name: 'Overlaid', top: 22, left: 22, imageData: solid(8, 8, [90, 90, 90, 255]),
        effects: { solidFill: [{ enabled: true, color: { r: 203, g: 20, b: 30 }, opacity: 0.7, blendMode: 'normal' }] } },
    ],
  };
}
// Each case: the descriptor item (key, type, and the unit of a 'UntF') whose value the file holds
// once, and what is written over it.
const NUMBER_CASES = {
  'effect-colour-nan': ['Rd  ', 'doub', '', 201, NaN],
  'gradient-stop-nan': ['Rd  ', 'doub', '', 202, NaN],
  'pattern-angle-huge': ['Angl', 'UntF', '#Ang', 17, 1e308],
  'light-angle-huge': ['lagl', 'UntF', '#Ang', 123, 1e308],
  'gradient-angle-inf': ['Angl', 'UntF', '#Ang', 33, -Infinity],
  'shadow-distance-huge': ['Dstn', 'UntF', '#Pxl', 4, 1e308],
  'shadow-opacity-inf': ['Opct', 'UntF', '#Prc', 60, Infinity],
  'overlay-colour-nan': ['Rd  ', 'doub', '', 203, NaN],
};
function patched(bytes, [key, type, unit, was, value]) {
  const head = Buffer.from(key + type + unit, 'latin1');
  const out = Buffer.from(bytes);
  const found = [];
  for (let at = out.indexOf(head); at >= 0; at = out.indexOf(head, at + 1))
    if (out.readDoubleBE(at + head.length) === was) found.push(at + head.length);
  if (found.length !== 1) throw new Error(`${key} ${type} of ${was}: found ${found.length} times`);
  out.writeDoubleBE(value, found[0]);
  return out;
}

function writeNumbers(folder) {
  const base = Buffer.from(writePsd(numbers()));
  fs.writeFileSync(path.join(folder, 'numbers.psd'), base);
  for (const [name, c] of Object.entries(NUMBER_CASES)) fs.writeFileSync(path.join(folder, 'number-' + name + '.psd'), patched(base, c));
}

const [, , mode, folder] = process.argv;
if (mode === 'numbers') {
  fs.mkdirSync(folder, { recursive: true });
  writeNumbers(folder);
} else if (mode === 'write') {
  fs.mkdirSync(folder, { recursive: true });
  const out = (name, psd) => fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd)));
  for (const [name, adjustment] of Object.entries(KINDS)) out('adjust-' + name + '.psd', adjustmentFile(adjustment));
  out('scoped.psd', scoped());
  out('fills.psd', fills());
  out('band.psd', band());
  out('blend-if.psd', blendIf());
  for (const [name, g] of Object.entries(GRADIENTS)) {
    const pair = gradientPair(g);
    out('gradient-fill-' + name + '.psd', pair.fill);
    out('gradient-overlay-' + name + '.psd', pair.overlay);
  }
  writeNumbers(folder);
  // The palette as a picture for ImageMagick: raw RGB bytes, W x H.
  const raw = Buffer.alloc(W * H * 3);
  for (let y = 0; y < H; y++) PALETTE.forEach((c, x) => raw.set(c, 3 * (y * W + x)));
  fs.writeFileSync(path.join(folder, 'palette.rgb'), raw);
} else {
  process.stderr.write('usage: adjustments.js write|numbers <folder>\n');
  process.exit(2);
}
