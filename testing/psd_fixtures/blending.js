// Writes the small layered files of the blending options with ag-psd: over a 64 x 32 backdrop whose
// colours vary (so that blend modes show), one title of 48 x 16 at (8, 8) whose left column is half
// transparent, in multiply mode with an interior effect, "blend interior effects as group" left
// out (as a design program's default), stored off or stored on; and files that set the other
// blending options stored beside it.
//   node blending.js <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const W = 64, H = 32;

function pixels(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) data.set(paint(x, y), 4 * (y * width + x));
  return { width, height, data };
}

const backdrop = () => pixels(W, H, (x, y) => [150 + x, 100 + y, 220 - 2 * x, 255]);
const title = () => pixels(48, 16, (x) => [200, 120, 60, x === 0 ? 128 : 255]);
const orange = { r: 255, g: 80, b: 0 };
const px = (value) => ({ value, units: 'Pixels' });

const overlay = (opacity = 1) => ({ solidFill: [{ enabled: true, blendMode: 'normal', color: orange, opacity }] });
const gradient = { gradientOverlay: [{ enabled: true, blendMode: 'normal', opacity: 1, type: 'linear', angle: 0,
  scale: 1, align: true, reverse: false, gradient: { name: 'g', type: 'solid',
    colorStops: [{ color: { r: 250, g: 240, b: 30 }, location: 0, midpoint: 0.5 }, { color: { r: 20, g: 40, b: 200 }, location: 1, midpoint: 0.5 }],
    opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] } }] };
const innerShadow = { innerShadow: [{ enabled: true, color: { r: 0, g: 0, b: 90 }, opacity: 0.8, blendMode: 'normal',
  angle: 120, useGlobalLight: false, distance: px(3), size: px(2), choke: px(0) }] };
const stroke = { stroke: [{ enabled: true, position: 'outside', fillType: 'color', size: px(2), color: { r: 20, g: 30, b: 160 },
  opacity: 1, blendMode: 'normal' }] };
const mask = { top: 0, left: 0, bottom: H, right: 40, defaultColor: 0, imageData: pixels(40, H, () => [255, 255, 255, 255]) };
const vectorMask = { paths: [{ open: false, fillRule: 'non-zero', knots: [
  { linked: true, points: [0, 0, 0, 0, 0, 0] }, { linked: true, points: [40, 0, 40, 0, 40, 0] },
  { linked: true, points: [40, H, 40, H, 40, H] }, { linked: true, points: [0, H, 0, H, 0, H] }] }] };
const clippedLayer = { name: 'clipped', top: 0, left: 0, clipping: true, imageData: pixels(W, H, (x) => [x * 4, 200, 90, 255]) };

const layer = (fields) => Object.assign({ name: 'title', top: 8, left: 8, blendMode: 'multiply', imageData: title() }, fields);
const file = (...layers) => ({ width: W, height: H, imageData: backdrop(),
  children: [{ name: 'backdrop', top: 0, left: 0, imageData: backdrop() }, ...layers] });

const cases = {
  // A colour overlay, full and at 60 %, and at half fill opacity.
  'overlay-unset': file(layer({ effects: overlay() })),
  'overlay-off': file(layer({ effects: overlay(), blendInteriorElements: false })),
  'overlay-on': file(layer({ effects: overlay(), blendInteriorElements: true })),
  'overlay-60-off': file(layer({ effects: overlay(0.6) })),
  'overlay-60-on': file(layer({ effects: overlay(0.6), blendInteriorElements: true })),
  'overlay-fill-off': file(layer({ effects: overlay(), fillOpacity: 0.5 })),
  'overlay-fill-on': file(layer({ effects: overlay(), fillOpacity: 0.5, blendInteriorElements: true })),
  // A layer clipped to the title lies over its overlay.
  'overlay-clipped': file(layer({ effects: overlay() }), clippedLayer),
  // A gradient overlay, and what each way must draw as: the same layer in normal mode (off), the
  // layer in normal mode in a multiply group (on).
  'gradient-off': file(layer({ effects: gradient })),
  'gradient-on': file(layer({ effects: gradient, blendInteriorElements: true })),
  'gradient-normal': file(layer({ effects: gradient, blendMode: 'normal' })),
  'gradient-in-multiply-group': file({ name: 'group', opened: true, blendMode: 'multiply',
    children: [layer({ effects: gradient, blendMode: 'normal' })] }),
  // An inner shadow is not an interior effect: drawn alike either way.
  'inner-shadow-off': file(layer({ effects: innerShadow })),
  'inner-shadow-on': file(layer({ effects: innerShadow, blendInteriorElements: true })),
  // The other blending options, each set to what is not drawn, and all at their defaults.
  'clipped-not-as-group': file(layer({ blendClippendElements: false }), clippedLayer),
  'knockout': file(layer({ knockout: true, fillOpacity: 0.5 })),
  'shapes-off': file(layer({ effects: stroke, transparencyShapesLayer: false })),
  'mask-hides-effects': file(layer({ effects: stroke, mask, layerMaskAsGlobalMask: true })),
  'vector-mask-hides-effects': file(layer({ effects: stroke, vectorMask, vectorMaskAsGlobalMask: true })),
  'options-default': file(layer({ effects: stroke, mask, vectorMask, blendMode: 'normal', blendClippendElements: true,
    blendInteriorElements: false, knockout: false, transparencyShapesLayer: true, layerMaskAsGlobalMask: false,
    vectorMaskAsGlobalMask: false }), clippedLayer),
};

if (!process.argv[2]) {
  process.stderr.write('usage: blending.js <folder>\n');
  process.exit(2);
}
fs.mkdirSync(process.argv[2], { recursive: true });
for (const [name, psd] of Object.entries(cases)) fs.writeFileSync(path.join(process.argv[2], name + '.psd'), Buffer.from(writePsd(psd)));
