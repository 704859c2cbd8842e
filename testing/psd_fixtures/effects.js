// Writes the small layered files of the layer-effects oracle with ag-psd: a 96 x 96 backdrop with
// colours that vary (so that blend modes show) and one anti-aliased rounded rectangle, each file
// with one effect or parameter set on it; and a 1080 x 1350 template of 40 layers, 10 of them with
// effects, and 3 adjustment layers, beside the same template without the effects, for the benchmarks.
//   node effects.js <folder>
//   node effects.js template <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels } = require('./pictures');

const N = 96;

const backdrop = () => pixels(N, N, (x, y) => [120 + x, 150 + (y >> 1), 230 - x, 255]);

// A rounded rectangle (24..72 x 30..66, corners of radius 10) in a layer of 60 x 52 at (18, 22).
function shape(color = [200, 60, 40]) {
  const [x0, y0, x1, y1, r] = [24, 30, 72, 66, 10];
  return pixels(60, 52, (px, py) => {
    const x = px + 18 + 0.5, y = py + 22 + 0.5;
    const cx = Math.min(Math.max(x, x0 + r), x1 - r), cy = Math.min(Math.max(y, y0 + r), y1 - r);
    const d = Math.hypot(x - cx, y - cy) - r;
    const a = Math.round(255 * Math.min(1, Math.max(0, 0.5 - d)));
    return [...color, a];
  });
}

const px = (value) => ({ value, units: 'Pixels' });
const black = { r: 0, g: 0, b: 0 };

const shadow = (o) => Object.assign({ enabled: true, color: black, opacity: 0.75, blendMode: 'multiply', angle: 120,
  useGlobalLight: false, distance: px(6), size: px(6), choke: px(0) }, o);
const glow = (o) => Object.assign({ enabled: true, color: { r: 255, g: 230, b: 60 }, opacity: 0.9, blendMode: 'normal',
  technique: 'softer', size: px(10), choke: px(0), range: 0.5 }, o);
// A glow of a gradient has no colour of its own.
const gradientGlow = (o) => { const { color, ...g } = glow(o); return g; };
const stroke = (o) => Object.assign({ enabled: true, position: 'outside', fillType: 'color', size: px(4),
  color: { r: 20, g: 30, b: 160 }, opacity: 1, blendMode: 'normal' }, o);
const gradient = (o) => Object.assign({ enabled: true, blendMode: 'normal', opacity: 1, type: 'linear', angle: 90,
  scale: 1, align: true, reverse: false,
  gradient: { name: 'g', type: 'solid', colorStops: [
    { color: { r: 250, g: 240, b: 30 }, location: 0, midpoint: 0.5 },
    { color: { r: 20, g: 40, b: 200 }, location: 1, midpoint: 0.5 }],
  opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] } }, o);

const white = { r: 255, g: 255, b: 255 };
const bevel = (o) => Object.assign({ enabled: true, style: 'inner bevel', technique: 'smooth', strength: 1,
  direction: 'up', size: px(8), soften: px(0), angle: 120, altitude: 30, useGlobalLight: false,
  highlightBlendMode: 'screen', highlightColor: white, highlightOpacity: 0.75,
  shadowBlendMode: 'multiply', shadowColor: black, shadowOpacity: 0.75 }, o);
const satin = (o) => Object.assign({ enabled: true, blendMode: 'multiply', color: black, opacity: 0.5, angle: 19,
  distance: px(11), size: px(14), invert: true }, o);
// A 6 x 6 tile: a 4 x 4 square of one colour on another, with a pixel of half alpha.
const tile = pixels(6, 6, (x, y) => (x === 5 && y === 5 ? [0, 0, 0, 128]
  : x >= 1 && x < 5 && y >= 1 && y < 5 ? [250, 220, 40, 255] : [40, 90, 200, 255]));
const pattern = (o) => Object.assign({ enabled: true, blendMode: 'normal', opacity: 1, scale: 1, angle: 0,
  pattern: { name: 'Squares', id: 'squares-1' }, phase: { x: 0, y: 0 }, align: true }, o);

// Two overlapping discs (the second of another colour, 4 px down and right of where it would
// touch) for the group cases: the group's effects follow their union.
function disc(cx, cy, r, color) {
  return pixels(N, N, (x, y) => {
    const d = Math.hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
    return [...color, Math.round(255 * Math.min(1, Math.max(0, 0.5 - d)))];
  });
}
const discs = () => [{ name: 'red', top: 0, left: 0, imageData: disc(38, 44, 16, [200, 60, 40]) },
  { name: 'green', top: 0, left: 0, imageData: disc(58, 52, 16, [40, 160, 60]) }];

// name: [effects, layer fields]; with `group` among the fields, the effects go on a group of the
// discs (Krita draws a group's effects only when the group is not pass-through).
const cases = {
  'drop-shadow': [{ dropShadow: [shadow({})]}],
  'drop-shadow-global': [{ dropShadow: [shadow({ useGlobalLight: true, distance: px(7), size: px(10), choke: px(30) })] }],
  'drop-shadow-spread': [{ dropShadow: [shadow({ distance: px(7), size: px(10), choke: px(30) })] }],
  'drop-shadow-hard': [{ dropShadow: [shadow({ blendMode: 'normal', color: { r: 30, g: 60, b: 220 }, opacity: 0.5,
    angle: 30, distance: px(5), size: px(0) })] }],
  // Several of one kind go into 'lmfx' (Krita reads only the first: no picture of its own).
  'drop-shadow-twice': [{ dropShadow: [shadow({ angle: 45, color: { r: 200, g: 0, b: 0 } }), shadow({ angle: 225, size: px(3) })] }],
  'stroke-outside': [{ stroke: [stroke({})] }],
  'stroke-inside': [{ stroke: [stroke({ position: 'inside', size: px(3), color: { r: 255, g: 255, b: 255 } })] }],
  'stroke-center': [{ stroke: [stroke({ position: 'center', size: px(6), opacity: 0.6, blendMode: 'multiply' })] }],
  'shadow-stroke-opacity': [{ dropShadow: [shadow({})], stroke: [stroke({})] }, { opacity: 0.5 }],
  'stroke-gradient': [{ stroke: [stroke({ fillType: 'gradient', size: px(6),
    gradient: Object.assign(gradient({}).gradient, { style: 'linear', angle: 0, scale: 1, align: true, reverse: false }) })] }],
  'stroke-pattern': [{ stroke: [stroke({ fillType: 'pattern', size: px(6),
    pattern: { name: 'Squares', id: 'squares-1', align: false, phase: { x: 0, y: 0 }, scale: 1, angle: 0 } })] }],
  'stroke-mask': [{ stroke: [stroke({})] }, { mask: { top: 0, left: 0, bottom: N, right: 48, defaultColor: 0,
    imageData: pixels(48, N, () => [255, 255, 255, 255]) } }],
  'outer-glow': [{ outerGlow: glow({}) }],
  'outer-glow-spread': [{ outerGlow: glow({ blendMode: 'screen', size: px(14), choke: px(40), range: 0.8 }) }],
  'outer-glow-precise': [{ outerGlow: glow({ technique: 'precise', size: px(8), range: 1 }) }],
  'inner-shadow': [{ innerShadow: [shadow({ distance: px(5), size: px(6) })] }],
  'inner-glow-edge': [{ innerGlow: glow({ color: { r: 255, g: 255, b: 255 }, size: px(8), source: 'edge' }) }],
  'inner-glow-center': [{ innerGlow: glow({ color: { r: 255, g: 255, b: 255 }, size: px(8), source: 'center' }) }],
  'gradient-linear': [{ gradientOverlay: [gradient({})] }],
  'gradient-linear-angle': [{ gradientOverlay: [gradient({ angle: 30, scale: 0.6, reverse: true })] }],
  'gradient-radial': [{ gradientOverlay: [gradient({ type: 'radial' })] }],
  'gradient-angle': [{ gradientOverlay: [gradient({ type: 'angle', angle: 0 })] }],
  'gradient-reflected': [{ gradientOverlay: [gradient({ type: 'reflected', angle: 0 })] }],
  'gradient-multiply': [{ gradientOverlay: [gradient({ blendMode: 'multiply', opacity: 0.7 })] }],
  'bevel-inner': [{ bevel: bevel({}) }],
  'bevel-inner-down': [{ bevel: bevel({ direction: 'down', strength: 2, size: px(5), angle: 60, altitude: 45 }) }],
  'bevel-soften': [{ bevel: bevel({ soften: px(4), highlightColor: { r: 255, g: 240, b: 120 }, highlightBlendMode: 'normal',
    highlightOpacity: 0.6, shadowColor: { r: 40, g: 0, b: 90 }, shadowOpacity: 0.9 }) }],
  'bevel-outer': [{ bevel: bevel({ style: 'outer bevel', size: px(6) }) }],
  'bevel-emboss': [{ bevel: bevel({ style: 'emboss', size: px(6) }) }],
  // Krita raises the pillow's edge where the effect presses it in: no picture of its own.
  'bevel-pillow': [{ bevel: bevel({ style: 'pillow emboss', size: px(6) }) }],
  'bevel-chisel-hard': [{ bevel: bevel({ technique: 'chisel hard', size: px(10), strength: 1.5 }) }],
  'bevel-chisel-soft': [{ bevel: bevel({ technique: 'chisel soft', size: px(10) }) }],
  // Krita takes no global light from the file: no picture of its own.
  'bevel-global': [{ bevel: bevel({ useGlobalLight: true }) }],
  'satin': [{ satin: satin({}) }],
  'satin-plain': [{ satin: satin({ invert: false, color: { r: 255, g: 250, b: 200 }, blendMode: 'screen', opacity: 0.8,
    angle: 120, distance: px(6), size: px(8) }) }],
  // Krita tiles from the canvas's corner and takes no phase: the aligned, moved one has no picture.
  'pattern-overlay': [{ patternOverlay: pattern({ phase: { x: 3, y: 1 } }) }],
  'pattern-overlay-scaled': [{ patternOverlay: pattern({ align: false, scale: 2, blendMode: 'multiply', opacity: 0.8 }) }],
  'pattern-overlay-canvas': [{ patternOverlay: pattern({ align: false }) }],
  // Glows of a gradient: its first stop where the glow is strongest.
  'outer-glow-gradient': [{ outerGlow: gradientGlow({ size: px(12), gradient: gradient({}).gradient }) }],
  'inner-glow-gradient': [{ innerGlow: gradientGlow({ size: px(10), source: 'edge', gradient: Object.assign({}, gradient({}).gradient, {
    opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 0.3, location: 1, midpoint: 0.5 }] }) }) }],
  // Contours (Krita draws none: no pictures of their own): a ring with corners, anti-aliased, on
  // a glow; a bevel's gloss and profile.
  'outer-glow-contour': [{ outerGlow: glow({ size: px(12), range: 1, antialiased: true,
    contour: { name: 'Ring', curve: [{ x: 0, y: 0, curved: false }, { x: 128, y: 255, curved: false }, { x: 255, y: 0, curved: false }] } }) }],
  'bevel-contour': [{ bevel: bevel({ useShape: true, antialiased: false, antialiasGloss: true,
    shapeContour: { name: 'Cove', curve: [{ x: 0, y: 0 }, { x: 128, y: 64 }, { x: 255, y: 255 }] },
    contour: { name: 'Gloss', curve: [{ x: 0, y: 255 }, { x: 255, y: 0 }] } }) }],
  'group-shadow-stroke': [{ dropShadow: [shadow({})], stroke: [stroke({})] }, { group: true, blendMode: 'normal' }],
  // Krita draws a group with effects at full opacity: its opacity is checked by its formula.
  'group-glow-inner': [{ outerGlow: glow({ size: px(8) }), innerShadow: [shadow({ distance: px(4), size: px(5) })] },
    { group: true, blendMode: 'normal' }],
  'group-mask-stroke': [{ stroke: [stroke({ size: px(3) })] }, { group: true, blendMode: 'normal',
    mask: { top: 0, left: 0, bottom: N, right: 52, defaultColor: 0, imageData: pixels(52, N, () => [255, 255, 255, 255]) } }],
  // Pass-through: Krita leaves the effects out; drawn as the same group in normal mode.
  'group-pass-through': [{ dropShadow: [shadow({})], stroke: [stroke({})] }, { group: true }],
};

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, [effects, extra]] of Object.entries(cases)) {
    const bg = backdrop();
    const { group, ...fields } = extra || {};
    const layer = group ? Object.assign({ name: 'group', opened: true, effects, children: discs() }, fields)
      : Object.assign({ name: 'shape', top: 22, left: 18, imageData: shape(), effects }, fields);
    const psd = { width: N, height: N, imageResources: { globalAngle: 45, globalAltitude: 30 }, imageData: bg,
      patterns: name.includes('pattern') ? [{ name: 'Squares', id: 'squares-1', x: 0, y: 0,
        bounds: { x: 0, y: 0, w: 6, h: 6 }, data: tile.data }] : undefined,
      children: [{ name: 'backdrop', top: 0, left: 0, imageData: bg }, layer] };
    fs.writeFileSync(path.join(folder, name + '.psd'), Buffer.from(writePsd(psd)));
  }
}

// 40 layers over a photo-like backdrop: photos, discs and text-like strips; every fourth from the
// fourth with a drop shadow and a stroke, every other one of those an outer glow, every third a
// gradient overlay. (Adjustment layers go between them once the engine draws them.)
function template(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const W = 1080, H = 1350;
  const layers = (withEffects) => {
    const children = [{ name: 'photo', top: 0, left: 0,
      imageData: pixels(W, H, (x, y) => [(x * 7 + y) & 255, (y * 3) & 255, ((x ^ y) >> 1) & 255, 255]) }];
    for (let i = 1, k = 0; i < 40; i++) {
      const kind = i % 3;
      const [w, h] = kind === 0 ? [600, 420] : kind === 1 ? [320, 320] : [860, 120];
      const img = pixels(w, h, (x, y) => {
        let a = 255;
        if (kind === 0) a = Math.round(255 * Math.min(1, Math.min(x + 1, w - x, y + 1, h - y) / 24));
        else if (kind === 1) a = Math.round(255 * Math.min(1, Math.max(0, Math.min(w, h) / 2 - Math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2))));
        else a = (Math.floor(x / 6) % 3 === 0 && y % 40 > 8) ? 255 : 0;
        return [(x * i) & 255, (y * 5) & 255, (x + y + i * 30) & 255, a];
      });
      const layer = { name: 'layer ' + i, top: (i * 131) % (H - h + 1), left: (i * 97) % (W - w + 1), imageData: img,
        blendMode: i % 10 === 3 ? 'multiply' : i % 10 === 7 ? 'screen' : 'normal' };
      if (withEffects && i % 4 === 3 && k < 10) {
        const effects = { dropShadow: [shadow({ opacity: 0.6, distance: px(8), size: px(16), choke: px(10) })],
          stroke: [stroke({ color: { r: 255, g: 255, b: 255 } })] };
        if (k % 2 === 0) effects.outerGlow = glow({ blendMode: 'screen', opacity: 0.8, size: px(20) });
        if (k % 3 === 0) effects.gradientOverlay = [gradient({ blendMode: 'overlay' })];
        layer.effects = effects;
        k++;
      }
      children.push(layer);
      // Three adjustment layers over what is below them, in both files.
      if (i === 13) children.push({ name: 'levels', adjustment: { type: 'levels', rgb: { shadowInput: 10, highlightInput: 230, shadowOutput: 0, highlightOutput: 255, midtoneInput: 1.2 } } });
      if (i === 26) children.push({ name: 'hue/saturation', adjustment: { type: 'hue/saturation', master: { hue: 20, saturation: -15, lightness: 0 } } });
      if (i === 38) children.push({ name: 'curves', adjustment: { type: 'curves', rgb: [{ input: 0, output: 0 }, { input: 64, output: 50 }, { input: 192, output: 210 }, { input: 255, output: 255 }] } });
    }
    return { width: W, height: H, imageResources: { globalAngle: 120, globalAltitude: 30 }, children };
  };
  fs.writeFileSync(path.join(folder, 'effects.psd'), Buffer.from(writePsd(layers(true))));
  fs.writeFileSync(path.join(folder, 'plain.psd'), Buffer.from(writePsd(layers(false))));
}

if (process.argv[2] === 'template' && process.argv[3]) {
  template(process.argv[3]);
} else if (process.argv[2]) {
  write(process.argv[2]);
} else {
  process.stderr.write('usage: effects.js <folder> | template <folder>\n');
  process.exit(2);
}
