// Writes with ag-psd documents whose previews are drawn at their own scale or far smaller than
// their canvas, their fills kept only in their settings (no stored pixels, no composite); each
// folder's cases.json names every fill with the box it covers, for comparing the preview with the
// full drawing shrunk box by box.
//   node pattern_previews.js drift <folder>   writes
//     fills.psd    3000 x 1200 (a preview at 0.341): pattern fill layers under vector masks, of a
//                  tile of 4-pixel checks, at 12.5, 50 and 101 %, and one of thin lines at 30 %
//     banner.psd   4000 x 1600 (0.256): shapes of one colour with pattern overlays at 13, 25, 50
//                  and 101 %
//     cards.psd    4000 x 1600 (0.256): pattern overlays at 75 and 101 % laid from shapes whose
//                  first column or row the file's fractions of the canvas keep a hair short of a
//                  whole pixel (a rectangle, a rounded one, a circle, and a group of one)
//     print.psd    4000 x 5000 (0.205): strips of pattern fill layers at 20, 40 and 75 %, and small
//                  gradient shapes (150 px and 90 px, linear, radial and reflected)
//   node pattern_previews.js turned <folder>   writes long documents whose previews are a half, an
//     eighth, 1/8.2, a tenth and a sixteenth of them (2048, 8192, 8400, 10240 and 16384 x 480): in
//     each, fills of a tile of hashed colours with rows half transparent (37 x 23) and of a fine
//     plaid (lines a texel wide every third texel) at 3, 8, 20, 50, 100 and 250 % turned 15 to 60
//     degrees, fills of one-pixel stripes at 100 % (one straight, one turned), and a card with a
//     pattern overlay of the plaid at 30 % turned 30 degrees
//   node pattern_previews.js deep <folder>   writes documents 600 high whose previews are an eighth,
//     a tenth, 1/11.7 and a sixteenth of them (8192, 10240, 12000 and 16384 wide): in each, small
//     gradient shapes of every style (150 and 90 px, and radial ones at 50 and 150 %, each laid
//     further off the preview's pixels than the last) and fills of a
//     4 x 4 tile of a line across and one down at 50, 75, 99.9 and 100 % turned a right angle either
//     way, three right angles and a hair off one, and a card with a pattern overlay of it at 100 %
//     turned 90 degrees (each such case names its pattern's scale, angle and phase)
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { rect, roundRect, circle } = require('./knots');
const { pixels } = require('./pictures');

const rgb = (r, g, b) => ({ r, g, b });

const checks = {
  name: 'Checks', id: 'checks-16', x: 0, y: 0, bounds: { x: 0, y: 0, w: 16, h: 16 },
  data: pixels(16, 16, (x, y) => (((x >> 2) + (y >> 2)) % 2 ? [230, 40, 30, 255] : [30, 50, 220, 255])).data,
};
const lines = {
  name: 'Lines', id: 'lines-9', x: 0, y: 0, bounds: { x: 0, y: 0, w: 9, h: 9 },
  data: pixels(9, 9, (x, y) => (x === 4 || y === 2 ? [250, 250, 240, 255] : [20, 30, 60, 255])).data,
};
// Hashed colours at every texel, every seventh row transparent to half.
const hashed = {
  name: 'Hashed', id: 'hashed-37', x: 0, y: 0, bounds: { x: 0, y: 0, w: 37, h: 23 },
  data: pixels(37, 23, (x, y) => {
    const h = (Math.imul(x, 73856093) ^ Math.imul(y, 19349663)) >>> 0;
    return [((x / 6 | 0) + (y / 5 | 0)) % 2 ? 230 : 20, h & 255, x % 2 ? 250 : 10, y % 7 === 3 ? 128 : 255];
  }).data,
};
// Lines one texel wide every third texel across and down, on a dark ground: a fine plaid.
const plaid = {
  name: 'Plaid', id: 'plaid-9', x: 0, y: 0, bounds: { x: 0, y: 0, w: 9, h: 9 },
  data: pixels(9, 9, (x, y) => (x % 3 === 1 ? [250, 240, 40, 255] : y % 3 === 1 ? [40, 220, 250, 255] : [30, 20, 60, 255])).data,
};
// Stripes a pixel wide at their own size, white every third.
const stripes = {
  name: 'Stripes', id: 'stripes-3', x: 0, y: 0, bounds: { x: 0, y: 0, w: 3, h: 3 },
  data: pixels(3, 3, (x) => (x === 0 ? [255, 255, 255, 255] : [0, 0, 0, 255])).data,
};

// A line a texel wide down the second column and across the third row, red on white.
const cross = {
  name: 'Cross', id: 'cross-4', x: 0, y: 0, bounds: { x: 0, y: 0, w: 4, h: 4 },
  data: pixels(4, 4, (x, y) => (x === 1 || y === 2 ? [230, 20, 30, 255] : [255, 255, 255, 255])).data,
};

const patternFill = (p, scale, angle = 0, phase = { x: 0, y: 0 }) => ({ type: 'pattern', name: p.name, id: p.id, scale: scale / 100, angle, phase });
const vectorStroke = () => ({ strokeEnabled: false, fillEnabled: true, lineWidth: { value: 1, units: 'Pixels' },
  lineDashOffset: { value: 0, units: 'Points' }, miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter',
  lineAlignment: 'center', scaleLock: false, strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
  content: { type: 'color', color: rgb(0, 0, 0) } });
const mask = (b) => ({ paths: [{ open: false, fillRule: 'non-zero', knots: rect(b[0], b[1], b[2], b[3]) }] });
const paper = () => ({ name: 'paper', vectorFill: { type: 'color', color: rgb(246, 242, 232) } });
const gradient = (style, angle, a, b) => ({ type: 'solid', name: 'g', style, angle, scale: 1, align: true, reverse: false,
  colorStops: [{ color: a, location: 0, midpoint: 0.5 }, { color: b, location: 1, midpoint: 0.5 }],
  opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] });

function drift(folder) {
  const cases = {};
  const fill = (children, list, name, box, vectorFill) => {
    children.push({ name, vectorFill, vectorMask: mask(box) });
    list.push({ name, box });
  };
  {
    const children = [paper()], list = [];
    fill(children, list, 'checks at 12.5 %', [100.5, 150, 900, 1050], patternFill(checks, 12.5));
    fill(children, list, 'checks at 50 %', [1050, 150.25, 1850, 1050], patternFill(checks, 50, 0, { x: 3, y: 1 }));
    fill(children, list, 'checks at 101 %', [2000, 150, 2900.5, 1050], patternFill(checks, 101));
    fill(children, list, 'lines at 30 %', [300, 1080, 2700, 1180], patternFill(lines, 30));
    fs.writeFileSync(path.join(folder, 'fills.psd'), Buffer.from(writePsd({ width: 3000, height: 1200, patterns: [checks, lines], children },
      { noBackground: true })));
    cases['fills.psd'] = list;
  }
  {
    const children = [paper()], list = [];
    [13, 25, 50, 101].forEach((scale, i) => {
      const box = [150 + i * 950, 200, 950 + i * 950, 1400];
      children.push({ name: 'card ' + scale, vectorFill: { type: 'color', color: rgb(240, 230, 200) }, vectorStroke: vectorStroke(),
        vectorMask: mask(box), effects: { patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: scale / 100, angle: 0,
          pattern: { name: checks.name, id: checks.id }, phase: { x: 0, y: 0 }, align: true } } });
      list.push({ name: 'overlay at ' + scale + ' %', box });
    });
    fs.writeFileSync(path.join(folder, 'banner.psd'), Buffer.from(writePsd({ width: 4000, height: 1600, patterns: [checks], children },
      { noBackground: true })));
    cases['banner.psd'] = list;
  }
  {
    // 1401 / 4000 and 321 / 1600 are kept a hair below 1401 and 321: the pixels before are left empty.
    const children = [paper()], list = [];
    const overlay = (scale) => ({ patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: scale / 100, angle: 0,
      pattern: { name: checks.name, id: checks.id }, phase: { x: 0, y: 0 }, align: true } });
    const card = (name, knots, box, scale) => {
      children.push({ name, vectorFill: { type: 'color', color: rgb(240, 230, 200) }, vectorStroke: vectorStroke(),
        vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots }] }, effects: overlay(scale) });
      list.push({ name, box });
    };
    card('rectangle with an overlay at 101 %', rect(201, 321, 901, 1021), [201, 321, 901, 1021], 101);
    card('rectangle with an overlay at 75 %', rect(1001, 200, 1701, 1321), [1001, 200, 1701, 1321], 75);
    card('rounded rectangle with an overlay at 101 %', roundRect(1801, 321, 2501, 1321, 40), [1841, 361, 2461, 1281], 101);
    card('circle with an overlay at 101 %', circle(3001, 801, 450), [2721, 521, 3281, 1081], 101);
    children.push({ name: 'group', opened: true, effects: overlay(101), children: [
      { name: 'inner', vectorFill: { type: 'color', color: rgb(200, 210, 220) }, vectorStroke: vectorStroke(), vectorMask: mask([3501, 121, 3901, 1521]) }] });
    list.push({ name: 'group with an overlay at 101 %', box: [3501, 121, 3901, 1521] });
    fs.writeFileSync(path.join(folder, 'cards.psd'), Buffer.from(writePsd({ width: 4000, height: 1600, patterns: [checks], children },
      { noBackground: true })));
    cases['cards.psd'] = list;
  }
  {
    const children = [paper()], list = [];
    [20, 40, 75].forEach((scale, i) => fill(children, list, 'strip at ' + scale + ' %', [200, 300 + i * 700, 3800, 800 + i * 700],
      patternFill(checks, scale)));
    const shapes = [['linear', 0, 150], ['radial', 0, 150], ['reflected', 90, 150], ['linear', 45, 90], ['radial', 0, 90]];
    shapes.forEach(([style, angle, side], i) => {
      const x0 = 400 + i * 700, y0 = 3000 + (i % 2) * 600;
      const box = [x0, y0, x0 + side, y0 + side];
      children.push({ name: style + ' ' + side, vectorFill: gradient(style, angle, rgb(250, 220, 40), rgb(20, 40, 180)),
        vectorStroke: vectorStroke(), vectorMask: mask(box) });
      list.push({ name: style + ' gradient of ' + side + ' px', box });
    });
    fs.writeFileSync(path.join(folder, 'print.psd'), Buffer.from(writePsd({ width: 4000, height: 5000, patterns: [checks], children },
      { noBackground: true })));
    cases['print.psd'] = list;
  }
  fs.writeFileSync(path.join(folder, 'cases.json'), JSON.stringify(cases, null, 1));
}

function turned(folder) {
  const cases = {};
  const scales = [3, 8, 20, 50, 100, 250], angles = [15, 30, 45, 60];
  for (const width of [2048, 8192, 8400, 10240, 16384]) {
    const children = [paper()], list = [];
    const n = scales.length * 2 + 3, cell = Math.floor(width / n);
    let k = 0;
    const add = (name, vectorFill) => {
      const box = [k * cell + Math.floor(cell / 8), 40, (k + 1) * cell - Math.floor(cell / 8), 440];
      k++;
      children.push({ name, vectorFill, vectorMask: mask(box) });
      list.push({ name, box });
    };
    scales.forEach((scale, i) => {
      add('hashed at ' + scale + ' % turned ' + angles[i % 4], patternFill(hashed, scale, angles[i % 4], { x: 5, y: 2 }));
      add('plaid at ' + scale + ' % turned ' + angles[(i + 2) % 4], patternFill(plaid, scale, angles[(i + 2) % 4]));
    });
    add('stripes at 100 %', patternFill(stripes, 100));
    add('stripes at 100 % turned 30', patternFill(stripes, 100, 30));
    // A card of one colour with a pattern overlay turned 30 degrees at 30 %, laid from its corner.
    const box = [k * cell + Math.floor(cell / 8), 40, (k + 1) * cell - Math.floor(cell / 8), 440];
    children.push({ name: 'card', vectorFill: { type: 'color', color: rgb(240, 230, 200) }, vectorStroke: vectorStroke(), vectorMask: mask(box),
      effects: { patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: 0.3, angle: 30,
        pattern: { name: plaid.name, id: plaid.id }, phase: { x: 0, y: 0 }, align: true } } });
    list.push({ name: 'overlay of plaid at 30 % turned 30', box });
    const file = 'turned-' + width + '.psd';
    fs.writeFileSync(path.join(folder, file), Buffer.from(writePsd({ width, height: 480, patterns: [hashed, plaid, stripes], children },
      { noBackground: true })));
    cases[file] = list;
  }
  fs.writeFileSync(path.join(folder, 'cases.json'), JSON.stringify(cases, null, 1));
}

function deep(folder) {
  const cases = {};
  const styles = ['linear', 'radial', 'reflected', 'angle', 'diamond'];
  const fills = [[50, 90], [75, -90], [99.9, 90], [100, 90], [100, -90], [100, 270], [100, 89.99]];
  // [style, side, the gradient's scale (percent), angle]: every style at 150 and 90 px, and radial
  // gradients of 150 px scaled to half and half again, each shape a few pixels further off the
  // preview's pixels than the last.
  const shapes = [];
  styles.forEach((style, i) => shapes.push([style, 150, 100, 30 * i], [style, 90, 100, 30 * i]));
  [50, 150, 100, 100].forEach((scale) => shapes.push(['radial', 150, scale, 0]));
  for (const width of [8192, 10240, 12000, 16384]) {
    const children = [paper()], list = [];
    let x = 203;
    shapes.forEach(([style, side, scale, angle], i) => {
      const y0 = 61 + (i % 3) * 170 + (i % 4) * 5;
      const box = [x, y0, x + side, y0 + side];
      x += side + 171 + (i % 5) * 3;
      const g = gradient(style, angle, rgb(250, 220, 40), rgb(20, 40, 180));
      g.scale = scale / 100;
      children.push({ name: style + ' ' + side, vectorFill: g, vectorStroke: vectorStroke(), vectorMask: mask(box) });
      list.push({ name: style + ' gradient of ' + side + ' px at ' + scale + ' % (' + i + ')', box });
    });
    const cell = Math.floor((width - x - 200) / (fills.length + 1));
    fills.forEach(([scale, angle], i) => {
      const box = [x + i * cell + 37, 40, x + (i + 1) * cell - 37, 560];
      children.push({ name: 'cross', vectorFill: patternFill(cross, scale, angle), vectorMask: mask(box) });
      list.push({ name: 'cross at ' + scale + ' % turned ' + angle, box, pattern: { scale, angle, phase: [0, 0] } });
    });
    const box = [x + fills.length * cell + 37, 40, x + (fills.length + 1) * cell - 37, 560];
    children.push({ name: 'card', vectorFill: { type: 'color', color: rgb(240, 230, 200) }, vectorStroke: vectorStroke(), vectorMask: mask(box),
      effects: { patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: 1, angle: 90,
        pattern: { name: cross.name, id: cross.id }, phase: { x: 0, y: 0 }, align: true } } });
    list.push({ name: 'overlay of the cross at 100 % turned 90', box, pattern: { scale: 100, angle: 90, phase: [box[0], box[1]] } });
    const file = 'deep-' + width + '.psd';
    fs.writeFileSync(path.join(folder, file), Buffer.from(writePsd({ width, height: 600, patterns: [cross], children },
      { noBackground: true })));
    cases[file] = list;
  }
  fs.writeFileSync(path.join(folder, 'cases.json'), JSON.stringify(cases, null, 1));
}

const verbs = { drift, turned, deep };
const [, , mode, folder] = process.argv;
if (verbs[mode] && folder) {
  fs.mkdirSync(folder, { recursive: true });
  verbs[mode](folder);
} else {
  process.stderr.write('usage: pattern_previews.js drift|turned|deep <folder>\n');
  process.exit(2);
}
