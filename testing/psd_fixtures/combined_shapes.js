// Shape layers of several subpaths written with ag-psd, each on a 160 x 120 canvas over white with
// no stored pixels, beside the picture it should draw, computed by shape_geometry.js (not by the
// engine): <name>.psd and <name>.rgb (8-bit RGB, row by row), and cases.txt naming them.
//   operations in orders and kinds the other fixtures leave out: a cut, then a shape added back
//   inside it; a shape kept where it meets a rectangle, then another excluded from it; a first
//   shape that subtracts, then one added; shapes that exclude from the first; an open subpath
//   (filled as closed) combined with a rectangle; Bézier curves less a star; two rings of one shape
//   wound either way (non-zero: a hole, or none); shapes sharing a side, one inside another, one
//   drawn twice; two circles apart intersected; everything subtracted; three circles excluding
//   each other
//   strokes along the combined outline: a plus sign of two bars inside, across and outside its
//   outline with mitred, round and bevelled joins; an arrow's sharp head under a miter limit that
//   cuts it and one that keeps it; an open zigzag with each cap; the cut-and-added shape inside, the
//   curves less the star across with round joins, the three circles across with bevels, a star
//   and a circle outside with miters, a first shape that subtracts outside, shapes sharing a side
//   and one inside another across
//   node combined_shapes.js <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { corner, polygon, rect, circle } = require('./knots');
const { shapeShares } = require('./shape_geometry');

const W = 160, H = 120;
const RED = [200, 60, 40], BLUE = [20, 30, 160];

const knot = (ix, iy, x, y, ox, oy) => ({ linked: true, points: [ix, iy, x, y, ox, oy] });
const reversed = (ks) => ks.slice().reverse().map((k) => ({ linked: k.linked, points: [k.points[4], k.points[5], k.points[2], k.points[3], k.points[0], k.points[1]] }));
function star(cx, cy, r0, r1, n) {
  const pts = [];
  for (let i = 0; i < 2 * n; i++) pts.push([cx + (i % 2 ? r1 : r0) * Math.sin(Math.PI * i / n), cy - (i % 2 ? r1 : r0) * Math.cos(Math.PI * i / n)]);
  return polygon(pts);
}
// Four knots with uneven handles.
const blob = (cx, cy) => [knot(cx - 10, cy - 38, cx + 20, cy - 40, cx + 55, cy - 42), knot(cx + 60, cy - 10, cx + 48, cy + 20, cx + 36, cy + 50),
  knot(cx + 5, cy + 45, cx - 25, cy + 38, cx - 60, cy + 30), knot(cx - 55, cy + 5, cx - 45, cy - 20, cx - 35, cy - 45)];
const sub = (operation, knots, extra = {}) => ({ open: false, fillRule: 'non-zero', knots, ...(operation ? { operation } : {}), ...extra });
const line = (align, join, cap = 'butt', width = 6, miterLimit = 100) => ({ width, align, join, cap, miterLimit });

const plus = [sub('combine', rect(30, 48, 130, 72)), sub('combine', rect(68, 12, 92, 108))];
const arrow = [sub('combine', rect(20, 50, 100, 70)), sub('combine', polygon([[96, 26], [146, 60], [96, 94]]))];
const cutAndAdded = [sub('combine', rect(20, 20, 130, 100)), sub('subtract', circle(125, 60, 28)), sub('subtract', circle(60, 60, 22)), sub('combine', circle(60, 60, 10))];
const curves = [sub('combine', blob(80, 60)), sub('subtract', star(80, 60, 30, 12, 5))];
const three = [sub('combine', circle(60, 50, 32)), sub('exclude', circle(100, 50, 32)), sub('exclude', circle(80, 82, 32))];
const sharing = [sub('combine', rect(20, 30, 80, 90)), sub('combine', rect(80, 30, 140, 90))];
const within = [sub('combine', rect(20, 20, 140, 100)), sub('combine', circle(80, 60, 25))];
const zigzag = [corner(20, 90), knot(50, 20, 60, 20, 70, 20), corner(100, 90), corner(140, 30)];

const cases = {
  'cut-then-added': { paths: cutAndAdded },
  'kept-then-excluded': { paths: [sub('combine', circle(60, 60, 40)), sub('intersect', rect(40, 30, 150, 90)), sub('exclude', circle(100, 60, 18))] },
  'subtracted-then-added': { paths: [sub('subtract', circle(80, 60, 40)), sub('combine', rect(60, 50, 150, 110))] },
  'excluded-first': { paths: [sub('exclude', circle(60, 60, 35)), sub('exclude', circle(100, 60, 35)), sub('combine', rect(74, 10, 86, 110))] },
  'open-and-closed': { paths: [sub('combine', [knot(20, 20, 20, 20, 60, 0), knot(110, 30, 120, 60, 130, 90), corner(40, 100)], { open: true }),
                               sub('combine', rect(90, 70, 150, 110))] },
  'curves-less-star': { paths: curves },
  'rings-wound-apart': { paths: [sub('combine', circle(80, 60, 45)), sub(null, reversed(circle(80, 60, 25)))] },
  'rings-wound-alike': { paths: [sub('combine', circle(80, 60, 45)), sub(null, circle(80, 60, 25))] },
  'sharing-a-side': { paths: sharing },
  'one-inside-another': { paths: within },
  'drawn-twice': { paths: [sub('combine', rect(30, 30, 130, 90)), sub('combine', rect(30, 30, 130, 90))] },
  'apart-intersected': { paths: [sub('combine', circle(45, 60, 25)), sub('intersect', circle(115, 60, 25))] },
  'all-subtracted': { paths: [sub('combine', circle(80, 60, 25)), sub('subtract', rect(10, 10, 150, 110))] },
  'three-excluded': { paths: three },
  'arrow-miter-cut': { paths: arrow, stroke: line('center', 'miter', 'butt', 8, 1.5) },
  'arrow-miter-kept': { paths: arrow, stroke: line('center', 'miter', 'butt', 8, 10) },
  'cut-then-added-inside': { paths: cutAndAdded, stroke: line('inside', 'miter', 'butt', 5) },
  'curves-less-star-across': { paths: curves, stroke: line('center', 'round', 'butt', 4) },
  'three-excluded-bevelled': { paths: three, stroke: line('center', 'bevel', 'butt', 3) },
  'star-and-circle-outside': { paths: [sub('combine', star(80, 60, 48, 20, 5)), sub('combine', circle(80, 60, 14))], stroke: line('outside', 'miter', 'butt', 4, 10) },
  'subtracted-first-outside': { paths: [sub('subtract', circle(80, 60, 30))], stroke: line('outside', 'round', 'butt', 5) },
  'sharing-a-side-across': { paths: sharing, stroke: line('center', 'miter') },
  'one-inside-another-across': { paths: within, stroke: line('center', 'round') },
};
for (const align of ['inside', 'center', 'outside'])
  for (const join of ['miter', 'round', 'bevel']) cases[`plus-${align}-${join}`] = { paths: plus, stroke: line(align, join) };
for (const cap of ['butt', 'round', 'square'])
  cases[`zigzag-${cap}`] = { paths: [sub('combine', zigzag, { open: true })], noFill: true, stroke: line('center', 'miter', cap, 8, 4) };

const folder = process.argv[2];
if (!folder) {
  process.stderr.write('usage: combined_shapes.js <folder>\n');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
const colour = ([r, g, b]) => ({ r, g, b });
const white = { width: W, height: H, data: new Uint8ClampedArray(W * H * 4).fill(255) };
for (const [name, c] of Object.entries(cases)) {
  const layer = { id: 2, name, vectorFill: { type: 'color', color: colour(RED) }, vectorMask: { paths: c.paths } };
  if (c.stroke) {
    const s = c.stroke;
    layer.vectorStroke = {
      strokeEnabled: true, fillEnabled: !c.noFill, lineWidth: { value: s.width, units: 'Pixels' }, lineDashOffset: { value: 0, units: 'Points' },
      miterLimit: s.miterLimit, lineCapType: s.cap, lineJoinType: s.join, lineAlignment: s.align, scaleLock: false, strokeAdjust: false,
      lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72, content: { type: 'color', color: colour(BLUE) },
    };
  }
  const psd = { width: W, height: H, children: [{ id: 1, name: 'Backdrop', left: 0, top: 0, imageData: white }, layer] };
  fs.writeFileSync(path.join(folder, name + '.psd'), Buffer.from(writePsd(psd, { noBackground: true })));
  const shares = shapeShares(W, H, c.paths, c.stroke || null);
  const rgb = Buffer.alloc(W * H * 3);
  for (let i = 0; i < W * H; i++) {
    const s = shares.line[i], f = c.noFill ? 0 : shares.fill[i];
    for (let k = 0; k < 3; k++) rgb[3 * i + k] = Math.round(BLUE[k] * s + RED[k] * f + 255 * (1 - s - f));
  }
  fs.writeFileSync(path.join(folder, name + '.rgb'), rgb);
}
fs.writeFileSync(path.join(folder, 'cases.txt'), Object.keys(cases).join('\n') + '\n');
