// Writes layered files that are small on disk and costly to draw, with ag-psd, each beside the
// same file without its effects where one is asked for:
//   node heavy.js nested <file> <width> <height> <depth> [plain]
//       groups nested <depth> deep, an outside stroke of 4 px on each, around one 10 x 10 layer
//   node heavy.js nested-fx <file> <width> <height> <depth> <size> [glow] [plain]
//       groups nested <depth> deep around one 10 x 10 layer, each with a drop shadow of <size> px
//       and an outside stroke of 4 px (and an outer glow of <size> px with glow); inner=<side>
//       makes the layer a <side> x <side> opaque photo
//   node heavy.js siblings <file> <width> <height> <count> [plain]
//       <count> groups side by side, each with a stroke and around a 10 x 10 layer of its own
//   node heavy.js big-effects <file> <side> [<size>] [plain] [hidden]
//       a <side> x <side> layer (a disc filling it) with seven effects of <size> px (250 unless
//       given): a drop shadow, an inner shadow, outer and inner glows, a bevel, a satin and a stroke;
//       with hidden, the layer is hidden
//   node heavy.js patterns <file> <width> <height> <pattern side> <count>
//       one pattern of <pattern side> x <pattern side> and <count> 8 x 8 layers, each with a
//       pattern overlay and a pattern stroke of it
//   node heavy.js texts <file> <side> <count>
//       <count> paragraph texts of 150 px over most of a <side> x <side> canvas, without pixels
//   node heavy.js small-fills <file> <width> <height> <count> [pattern] [backdrop] [plain]
//       <count> shapes of 6 x 4 % of the canvas in a grid, each filled from its settings alone (no
//       stored pixels): a linear gradient, or with pattern a 48 x 48 tile at 100 %; with backdrop
//       over a layer of colour bands covering the canvas, and with plain the backdrop alone
//   node heavy.js stickers <file> <width> <height> <count> [zip]
//       <count> photo layers of 40 x 30 scattered over a backdrop of one colour, their channels
//       stored ZIP-compressed with zip (packed in runs otherwise)
'use strict';
const fs = require('fs');
const { writePsd } = require('ag-psd');
const { rect } = require('./knots');

const px = (value) => ({ value, units: 'Pixels' });
const black = { r: 0, g: 0, b: 0 };
const stroke = (size) => ({ enabled: true, position: 'outside', fillType: 'color', size: px(size),
  color: { r: 20, g: 30, b: 160 }, opacity: 1, blendMode: 'normal' });

// RGBA pixels from paint(x, y, out) writing the four bytes of one pixel.
function pixels(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  const px4 = [0, 0, 0, 0];
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++, i += 4) {
      paint(x, y, px4);
      data[i] = px4[0]; data[i + 1] = px4[1]; data[i + 2] = px4[2]; data[i + 3] = px4[3];
    }
  }
  return { width, height, data };
}

const dot = (name, left, top) => ({ name, left, top,
  imageData: pixels(10, 10, (x, y, o) => { o[0] = 200; o[1] = 60 + x * 10; o[2] = 40 + y * 10; o[3] = 255; }) });

function nested(width, height, depth, plain) {
  let inner = [dot('dot', Math.floor(width / 2) - 5, Math.floor(height / 2) - 5)];
  for (let d = depth; d >= 1; d--) {
    const group = { name: 'group ' + d, opened: true, children: inner };
    if (!plain) group.effects = { stroke: [stroke(4)] };
    inner = [group];
  }
  return { width, height, children: inner };
}

function nestedFx(width, height, depth, size, glow, plain, side) {
  const c = side ? pixels(side, side, (x, y, o) => {
    o[0] = (x * 7 + y) & 255; o[1] = (y * 3) & 255; o[2] = ((x ^ y) >> 1) & 255; o[3] = 255; }) : null;
  let inner = [side ? { name: 'photo', left: Math.floor((width - side) / 2), top: Math.floor((height - side) / 2), imageData: c }
    : dot('dot', Math.floor(width / 2) - 5, Math.floor(height / 2) - 5)];
  for (let d = depth; d >= 1; d--) {
    const group = { name: 'group ' + d, opened: true, children: inner };
    if (!plain) {
      group.effects = { stroke: [stroke(4)], dropShadow: [{ enabled: true, color: black, opacity: 0.5,
        blendMode: 'multiply', angle: 120, useGlobalLight: false, distance: px(8), size: px(size), choke: px(0) }] };
      if (glow) group.effects.outerGlow = { enabled: true, color: { r: 255, g: 230, b: 60 }, opacity: 0.6,
        blendMode: 'screen', technique: 'softer', size: px(size), choke: px(0), range: 0.5 };
    }
    inner = [group];
  }
  return { width, height, children: inner };
}

function siblings(width, height, count, plain) {
  const children = [];
  const across = Math.ceil(Math.sqrt(count));
  for (let i = 0; i < count; i++) {
    const left = Math.floor(((i % across) + 0.5) * width / across) - 5;
    const top = Math.floor((Math.floor(i / across) + 0.5) * height / across) - 5;
    const group = { name: 'group ' + (i + 1), opened: true, children: [dot('dot ' + (i + 1), left, top)] };
    if (!plain) group.effects = { stroke: [stroke(4)] };
    children.push(group);
  }
  return { width, height, children };
}

function bigEffects(side, size, plain, hidden) {
  const r = side / 2 - 1, c = side / 2;
  const disc = pixels(side, side, (x, y, o) => {
    const d = Math.hypot(x + 0.5 - c, y + 0.5 - c) - r;
    o[0] = (x * 7 + y) & 255; o[1] = (y * 3) & 255; o[2] = ((x ^ y) >> 1) & 255;
    o[3] = Math.round(255 * Math.min(1, Math.max(0, 0.5 - d)));
  });
  const layer = { name: 'disc', left: 0, top: 0, imageData: disc, hidden };
  if (!plain) {
    const shadow = { enabled: true, color: black, opacity: 0.75, blendMode: 'multiply', angle: 120,
      useGlobalLight: false, distance: px(40), size: px(size), choke: px(10) };
    const glow = { enabled: true, color: { r: 255, g: 230, b: 60 }, opacity: 0.8, blendMode: 'screen',
      technique: 'softer', size: px(size), choke: px(10), range: 0.5 };
    layer.effects = {
      dropShadow: [shadow], innerShadow: [Object.assign({}, shadow)], outerGlow: glow,
      innerGlow: Object.assign({ source: 'edge' }, glow), stroke: [stroke(size)],
      bevel: { enabled: true, style: 'inner bevel', technique: 'smooth', strength: 1, direction: 'up', size: px(size),
        soften: px(0), angle: 120, altitude: 30, useGlobalLight: false, highlightBlendMode: 'screen',
        highlightColor: { r: 255, g: 255, b: 255 }, highlightOpacity: 0.75, shadowBlendMode: 'multiply',
        shadowColor: black, shadowOpacity: 0.75 },
      satin: { enabled: true, blendMode: 'multiply', color: black, opacity: 0.5, angle: 19, distance: px(size),
        size: px(size), invert: true },
    };
  }
  return { width: side, height: side, children: [layer] };
}

function patterned(width, height, side, count) {
  const tile = pixels(side, side, (x, y, o) => {
    const on = ((x >> 5) + (y >> 5)) % 2 === 0;
    o[0] = on ? 230 : 30; o[1] = on ? 180 : 60; o[2] = on ? 40 : 200; o[3] = 255;
  });
  const pattern = { name: 'Checks', id: 'checks-1' };
  const children = [];
  const across = Math.ceil(Math.sqrt(count));
  for (let i = 0; i < count; i++) {
    const layer = dot('dot ' + (i + 1), Math.floor(((i % across) + 0.5) * width / across) - 4,
      Math.floor((Math.floor(i / across) + 0.5) * height / across) - 4);
    layer.imageData = pixels(8, 8, (x, y, o) => { o[0] = 200; o[1] = 60; o[2] = 40; o[3] = 255; });
    layer.effects = {
      patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: 1, angle: 0, pattern,
        phase: { x: 0, y: 0 }, align: true },
      stroke: [Object.assign(stroke(3), { fillType: 'pattern',
        pattern: Object.assign({ align: true, phase: { x: 0, y: 0 }, scale: 1, angle: 0 }, pattern) })],
    };
    children.push(layer);
  }
  return { width, height, children,
    patterns: [{ name: pattern.name, id: pattern.id, x: 0, y: 0, bounds: { x: 0, y: 0, w: side, h: side }, data: tile.data }] };
}

function texts(side, count) {
  const words = 'summer sale every day of the week come and see what is new in the shop ';
  const children = [];
  for (let i = 0; i < count; i++) {
    const inset = 20 + (i % 10) * 4;
    children.push({ name: 'text ' + (i + 1), text: {
      text: words.repeat(12), transform: [1, 0, 0, 1, inset, inset], shapeType: 'box',
      boxBounds: [0, 0, side - 2 * inset, side - 2 * inset],
      style: { font: { name: 'DejaVuSans' }, fontSize: 150, fillColor: { r: 20 + i % 200, g: 40, b: 90 } } } });
  }
  return { width: side, height: side, children };
}

function smallFills(width, height, count, patterned, backdrop, plain) {
  const children = [];
  if (backdrop)
    children.push({ name: 'backdrop', left: 0, top: 0, imageData: pixels(width, height, (x, y, o) => {
      o[0] = 40 + ((x >> 6) * 7) % 180; o[1] = 60 + ((y >> 6) * 5) % 160; o[2] = 120; o[3] = 255; }) });
  const tile = pixels(48, 48, (x, y, o) => {
    const on = ((x >> 3) + (y >> 3)) % 2 === 0;
    o[0] = on ? 240 : 20; o[1] = on ? 200 : 70; o[2] = on ? 60 : 180; o[3] = 255;
  });
  const pattern = { name: 'Checks', id: 'checks-48' };
  const across = Math.ceil(Math.sqrt(count)), fw = Math.round(width * 0.06), fh = Math.round(height * 0.04);
  for (let i = 0; !plain && i < count; i++) {
    const x0 = Math.floor(((i % across) + 0.5) * width / across - fw / 2);
    const y0 = Math.floor((Math.floor(i / across) + 0.5) * height / across - fh / 2);
    const vectorFill = patterned ? { type: 'pattern', name: pattern.name, id: pattern.id, scale: 1, angle: 0, phase: { x: 0, y: 0 } }
      : { type: 'solid', name: 'g', style: 'linear', angle: 30, scale: 1, align: true, reverse: false,
          colorStops: [{ color: { r: 250, g: 200, b: 40 }, location: 0, midpoint: 0.5 },
                       { color: { r: 30, g: 60, b: 200 }, location: 1, midpoint: 0.5 }],
          opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] };
    children.push({ name: 'fill ' + (i + 1), vectorFill,
      vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: rect(x0, y0, x0 + fw, y0 + fh) }] } });
  }
  const psd = { width, height, children };
  if (patterned && !plain) psd.patterns = [{ name: pattern.name, id: pattern.id, x: 0, y: 0, bounds: { x: 0, y: 0, w: 48, h: 48 }, data: tile.data }];
  return psd;
}

function stickers(width, height, count) {
  const children = [{ name: 'backdrop', left: 0, top: 0, imageData: pixels(width, height, (x, y, o) => {
    o[0] = 246; o[1] = 242; o[2] = 232; o[3] = 255; }) }];
  for (let i = 0; i < count; i++)
    children.push({ name: 'sticker ' + (i + 1), left: (i * 53) % (width - 40), top: (i * 37) % (height - 30),
      imageData: pixels(40, 30, (x, y, o) => { o[0] = (x * 7 + i) & 255; o[1] = (y * 9) & 255; o[2] = (x ^ y) & 255; o[3] = 255; }) });
  return { width, height, children };
}

const [, , mode, file, ...rest] = process.argv;
const n = rest.map(Number);
const plain = rest.includes('plain');
let psd;
if (mode === 'nested' && rest.length >= 3) psd = nested(n[0], n[1], n[2], plain);
else if (mode === 'nested-fx' && rest.length >= 4) psd = nestedFx(n[0], n[1], n[2], n[3], rest.includes('glow'), plain,
  Number((rest.find((a) => a.startsWith('inner=')) || 'inner=0').slice(6)));
else if (mode === 'siblings' && rest.length >= 3) psd = siblings(n[0], n[1], n[2], plain);
else if (mode === 'big-effects' && rest.length >= 1) psd = bigEffects(n[0], rest.length > 1 && !isNaN(n[1]) ? n[1] : 250, plain,
  rest.includes('hidden'));
else if (mode === 'patterns' && rest.length >= 4) psd = patterned(n[0], n[1], n[2], n[3]);
else if (mode === 'texts' && rest.length >= 2) psd = texts(n[0], n[1]);
else if (mode === 'small-fills' && rest.length >= 3) psd = smallFills(n[0], n[1], n[2], rest.includes('pattern'),
  rest.includes('backdrop'), plain);
else if (mode === 'stickers' && rest.length >= 3) psd = stickers(n[0], n[1], n[2]);
if (!psd || !file) {
  process.stderr.write('usage: heavy.js nested|siblings <file> <width> <height> <n> [plain] | ' +
    'nested-fx <file> <width> <height> <depth> <size> [glow] [plain] [inner=<side>] | ' +
    'big-effects <file> <side> [<size>] [plain] [hidden] | ' +
    'patterns <file> <width> <height> <pattern side> <count> | texts <file> <side> <count> | ' +
    'small-fills <file> <width> <height> <count> [pattern] [backdrop] [plain] | stickers <file> <width> <height> <count> [zip]\n');
  process.exit(2);
}
fs.writeFileSync(file, Buffer.from(writePsd(psd, { noBackground: true, compress: mode === 'stickers' && rest.includes('zip') })));
