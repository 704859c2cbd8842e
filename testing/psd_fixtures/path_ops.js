// Writes shape layers whose paths are made of several shapes combined by their operations, with
// ag-psd, each over a white backdrop on a 128 x 96 canvas (no stored pixels: the shapes are drawn
// from their paths):
//   bubble.psd        a rounded rectangle and a tail that overlaps its lower edge, combined
//   cut.psd           a rectangle less a circle that reaches past its right side
//   lens.psd          two circles intersected
//   exclude.psd       two rectangles, each excluding the other
//   ring-and-dot.psd  a ring (two circles in one shape, filled even-odd) and a dot in its hole
//   subtract-first.psd one circle whose operation subtracts it: all but the circle
//   photo-mask.psd    a photo whose vector mask is two overlapping circles combined
//   photo-mask-feathered.psd the same mask feathered by 3 px (ag-psd keeps a vector mask's feather
//                     in a user mask record of no pixels, its default colour black)
//   photo-empty-mask.psd the photo with such a user mask record and no vector mask
//   stroked-bubble.psd the bubble filled and stroked across its outline, 4 px with round joins
//   lens-outside.psd  the lens stroked outside its outline, 3 px with round joins
//   cut-inside.psd    the cut stroked inside its outline, 4 px with mitred joins
// The test draws the same shapes from their geometry; the numbers here are its.
//   node path_ops.js <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels } = require('./pictures');

const W = 128, H = 96;
const { polygon, rect, roundRect, circle } = require('./knots');

const sub = (operation, knots, fillRule = 'non-zero') => (operation ? { open: false, operation, fillRule, knots }
  : { open: false, fillRule, knots });
const bubble = [sub('combine', roundRect(20, 16, 100, 64, 12)), sub('combine', polygon([[36, 56], [58, 60], [30, 84]]))];

const red = { r: 200, g: 60, b: 40 }, blue = { r: 20, g: 30, b: 160 };
const backdrop = () => ({ id: 1, name: 'Backdrop', left: 0, top: 0, imageData: pixels(W, H, () => [255, 255, 255, 255]) });
const stroke = (on, width = 4, lineAlignment = 'center', lineJoinType = 'round') => ({
  strokeEnabled: on, fillEnabled: true, lineWidth: { value: width, units: 'Pixels' }, lineDashOffset: { value: 0, units: 'Points' },
  miterLimit: 100, lineCapType: 'butt', lineJoinType, lineAlignment, scaleLock: false, strokeAdjust: false,
  lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72, content: { type: 'color', color: blue },
});
const shape = (name, paths, line = null) => ({
  id: 2, name, vectorFill: { type: 'color', color: red }, vectorMask: { paths },
  ...(line ? { vectorStroke: line } : {}),
});
const photo = () => pixels(W, H, (x, y) => [40 + x, 90 + (y >> 1), 200 - x, 255]);
const twoCircles = [sub('combine', circle(46, 48, 26)), sub('combine', circle(82, 48, 26))];
const lens = [sub('combine', circle(50, 48, 26)), sub('intersect', circle(78, 48, 26))];
const cut = [sub('combine', rect(24, 24, 88, 72)), sub('subtract', circle(88, 48, 20))];

const files = {
  'bubble': shape('Bubble', bubble),
  'cut': shape('Cut', cut),
  'lens': shape('Lens', lens),
  'exclude': shape('Exclude', [sub('combine', rect(20, 20, 76, 64)), sub('exclude', rect(48, 36, 104, 80))]),
  'ring-and-dot': shape('Ring', [sub('combine', circle(64, 48, 36), 'even-odd'), sub(null, circle(64, 48, 20), 'even-odd'),
                                 sub('combine', circle(64, 48, 8))]),
  'subtract-first': shape('Hole', [sub('subtract', circle(64, 48, 24))]),
  'photo-mask': { id: 2, name: 'Photo', left: 0, top: 0,
                  imageData: photo(),
                  vectorMask: { paths: twoCircles } },
  'photo-mask-feathered': { id: 2, name: 'Photo', left: 0, top: 0, imageData: photo(), vectorMask: { paths: twoCircles },
                            mask: { vectorMaskFeather: 3 } },
  'photo-empty-mask': { id: 2, name: 'Photo', left: 0, top: 0, imageData: photo(), mask: { defaultColor: 0 } },
  'stroked-bubble': shape('Bubble', bubble, stroke(true)),
  'lens-outside': shape('Lens', lens, stroke(true, 3, 'outside', 'round')),
  'cut-inside': shape('Cut', cut, stroke(true, 4, 'inside', 'miter')),
};

const folder = process.argv[2];
if (!folder) {
  process.stderr.write('usage: path_ops.js <folder>\n');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
for (const [name, layer] of Object.entries(files))
  fs.writeFileSync(path.join(folder, name + '.psd'),
    Buffer.from(writePsd({ width: W, height: H, children: [backdrop(), layer] }, { noBackground: true })));
