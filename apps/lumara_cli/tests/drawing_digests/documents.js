// Writes with ag-psd the documents whose drawings the engine's drawing version answers for: each
// is opened, told of, saved and previewed, and what comes out is held against digests.json. Every
// document keeps its layers in their settings or in small pictures made here, so that they are the
// same on every machine; texts name only the fonts the engine ships.
//   node documents.js <ag-psd folder> <folder>
//     patterns.psd     2400 x 1600 (a preview of 0.43): pattern fills of a tile of a line across
//                      and one down, of hashed colours with rows half transparent and of checks, at
//                      8 to 250 %, straight, turned 30, 135 and a hair off a right angle, and turned
//                      right angles either way; a pattern overlay turned 45 and a pattern stroke
//     fills.psd        1200 x 900 (0.85, the save shrunk): colour and gradient fills of every style
//                      in shapes (a rounded rectangle, a circle, a star), reversed, scaled, faded by
//                      an opacity stop, a wash over the canvas in multiply, a shape's own stroke, a
//                      gradient overlay
//     effects.psd      2400 x 1600 (0.43): shapes and pictures with each layer effect (shadows,
//                      glows, bevel, satin, overlays, strokes at each position), a group with
//                      effects, blend modes, opacities, a layer mask and a clipped layer
//     frames.psd       3200 x 2400 (0.32): photo frames that keep no stored pixels (laid plain,
//                      turned 30 degrees, in perspective, a picture of 2 x 2 stretched over a large
//                      frame), one whose picture carries its own colour profile, and one that
//                      keeps its stored pixels
//     texts.psd        900 x 700 (drawn at its size): Persian in Vazirmatn and Vazir right-aligned,
//                      Latin in Montserrat and Poppins, a title with a stroke and a drop shadow
//     adjustments.psd  2048 x 1536 (0.5): a photo under bands of each kind of adjustment layer,
//                      one clipped to a picture above it
//     long-8192.psd, long-16384.psd   8192 and 16384 x 600 (an eighth and a sixteenth): turned
//                      patterns, small gradient shapes and a shadowed card
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [, , agPsd, folder] = process.argv;
const { writePsd } = require(agPsd);

const rgb = (r, g, b) => ({ r, g, b });
const px = (value) => ({ value, units: 'Pixels' });

// Pictures as ag-psd takes them: paint(x, y) gives each pixel's [r, g, b, a].
function pixels(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) data.set(paint(x, y), 4 * (y * width + x));
  return { width, height, data };
}
// A picture as a PNG file of 8-bit RGBA, with the colour profile `icc` where one is given.
function png(img, icc) {
  const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, 'ascii');
    body.copy(out, 8);
    out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(img.width, 0), head.writeUInt32BE(img.height, 4), head[8] = 8, head[9] = 6;
  const rows = Buffer.alloc((img.width * 4 + 1) * img.height);
  for (let y = 0; y < img.height; y++)
    Buffer.from(img.data.buffer, y * img.width * 4, img.width * 4).copy(rows, y * (img.width * 4 + 1) + 1);
  const profile = icc ? [chunk('iCCP', Buffer.concat([Buffer.from('profile\0\0', 'binary'), zlib.deflateSync(icc)]))] : [];
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', head), ...profile, chunk('IDAT', zlib.deflateSync(rows)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// An ICC profile (version 2) of RGB colours of the given primaries and white (XYZ, adapted to D50)
// on one gamma curve.
function rgbProfile(description, primaries, white, gamma) {
  const fixed = (v) => Math.round(v * 65536);
  const xyz = ([x, y, z]) => {
    const b = Buffer.alloc(20);
    b.write('XYZ ', 0, 'ascii'), b.writeInt32BE(fixed(x), 8), b.writeInt32BE(fixed(y), 12), b.writeInt32BE(fixed(z), 16);
    return b;
  };
  const curve = () => {
    const b = Buffer.alloc(14);
    b.write('curv', 0, 'ascii'), b.writeUInt32BE(1, 8), b.writeUInt16BE(Math.round(gamma * 256), 12);
    return b;
  };
  const desc = Buffer.alloc(12 + description.length + 1 + 12 + 67);
  desc.write('desc', 0, 'ascii'), desc.writeUInt32BE(description.length + 1, 8), desc.write(description, 12, 'ascii');
  const text = Buffer.concat([Buffer.from('text\0\0\0\0', 'binary'), Buffer.from('No copyright, use freely\0', 'ascii')]);
  const tags = [['desc', desc], ['cprt', text], ['wtpt', xyz(white)], ['rXYZ', xyz(primaries[0])], ['gXYZ', xyz(primaries[1])],
                ['bXYZ', xyz(primaries[2])], ['rTRC', curve()], ['gTRC', curve()], ['bTRC', curve()]];
  const pad = (b) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4)]);
  let at = 128 + 4 + 12 * tags.length;
  const table = Buffer.alloc(4 + 12 * tags.length), bodies = [];
  table.writeUInt32BE(tags.length, 0);
  tags.forEach(([sig, body], i) => {
    table.write(sig, 4 + 12 * i, 'ascii'), table.writeUInt32BE(at, 8 + 12 * i), table.writeUInt32BE(body.length, 12 + 12 * i);
    bodies.push(pad(body));
    at += pad(body).length;
  });
  const head = Buffer.alloc(128);
  head.writeUInt32BE(at, 0), head.writeUInt32BE(0x02100000, 8);
  head.write('mntr', 12, 'ascii'), head.write('RGB ', 16, 'ascii'), head.write('XYZ ', 20, 'ascii'), head.write('acsp', 36, 'ascii');
  head.writeInt32BE(fixed(0.9642), 68), head.writeInt32BE(fixed(1), 72), head.writeInt32BE(fixed(0.8249), 76);
  return Buffer.concat([head, table, ...bodies]);
}
// Adobe RGB (1998)'s primaries adapted to D50, on its gamma of 563/256.
const adobeRgb = () => rgbProfile('Adobe RGB (1998) as the fixtures write it',
  [[0.6097, 0.3111, 0.0195], [0.2053, 0.6257, 0.0609], [0.1492, 0.0632, 0.7446]], [0.9642, 1, 0.8249], 563 / 256);

// Paths: corners without handles, Bezier quarters for round corners and circles.
const K = 0.5522847498;
const corner = (x, y) => ({ linked: false, points: [x, y, x, y, x, y] });
const knot = (ix, iy, x, y, ox, oy) => ({ linked: true, points: [ix, iy, x, y, ox, oy] });
const rect = (x0, y0, x1, y1) => [corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)];
function roundRect(x0, y0, x1, y1, r) {
  const k = K * r;
  return [knot(x0 + r - k, y0, x0 + r, y0, x0 + r, y0), knot(x1 - r, y0, x1 - r, y0, x1 - r + k, y0),
    knot(x1, y0 + r - k, x1, y0 + r, x1, y0 + r), knot(x1, y1 - r, x1, y1 - r, x1, y1 - r + k),
    knot(x1 - r + k, y1, x1 - r, y1, x1 - r, y1), knot(x0 + r, y1, x0 + r, y1, x0 + r - k, y1),
    knot(x0, y1 - r + k, x0, y1 - r, x0, y1 - r), knot(x0, y0 + r, x0, y0 + r, x0, y0 + r - k)];
}
function circle(cx, cy, r) {
  const k = K * r;
  return [knot(cx - k, cy - r, cx, cy - r, cx + k, cy - r), knot(cx + r, cy - k, cx + r, cy, cx + r, cy + k),
    knot(cx + k, cy + r, cx, cy + r, cx - k, cy + r), knot(cx - r, cy + k, cx - r, cy, cx - r, cy - k)];
}
function star(cx, cy, r) {
  const out = [];
  for (let i = 0; i < 10; i++) {
    const a = (Math.PI * i) / 5 - Math.PI / 2, d = i % 2 ? r * 0.45 : r;
    out.push(corner(cx + d * Math.cos(a), cy + d * Math.sin(a)));
  }
  return out;
}
const mask = (knots) => ({ paths: [{ open: false, fillRule: 'non-zero', knots }] });

// A shape's stroke of its own, off unless asked for.
const vectorStroke = (on = false, width = 4) => ({ strokeEnabled: on, fillEnabled: true, lineWidth: px(width),
  lineDashOffset: { value: 0, units: 'Points' }, miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter',
  lineAlignment: 'center', scaleLock: false, strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
  content: { type: 'color', color: rgb(30, 30, 60) } });
const shape = (name, knots, vectorFill, more = {}) => ({ name, vectorFill, vectorStroke: vectorStroke(), vectorMask: mask(knots), ...more });
const colour = (r, g, b) => ({ type: 'color', color: rgb(r, g, b) });
const stops = { colorStops: [{ color: rgb(250, 220, 40), location: 0, midpoint: 0.5 }, { color: rgb(200, 30, 90), location: 0.55, midpoint: 0.35 },
  { color: rgb(20, 40, 180), location: 1, midpoint: 0.5 }],
opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] };
const faded = { ...stops, opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 0.3, location: 1, midpoint: 0.5 }] };
const gradient = (style, angle, o = {}) => ({ type: 'solid', name: 'g', style, angle, scale: 1, align: true, reverse: false, ...stops, ...o });
const paper = () => ({ name: 'paper', vectorFill: colour(246, 242, 232) });

// Tiles.
const cross = { name: 'Cross', id: 'cross-4', x: 0, y: 0, bounds: { x: 0, y: 0, w: 4, h: 4 },
  data: pixels(4, 4, (x, y) => (x === 1 || y === 2 ? [230, 20, 30, 255] : [255, 255, 255, 255])).data };
const hashed = { name: 'Hashed', id: 'hashed-37', x: 0, y: 0, bounds: { x: 0, y: 0, w: 37, h: 23 },
  data: pixels(37, 23, (x, y) => {
    const h = (Math.imul(x, 73856093) ^ Math.imul(y, 19349663)) >>> 0;
    return [((x / 6 | 0) + (y / 5 | 0)) % 2 ? 230 : 20, h & 255, x % 2 ? 250 : 10, y % 7 === 3 ? 128 : 255];
  }).data };
const checks = { name: 'Checks', id: 'checks-16', x: 0, y: 0, bounds: { x: 0, y: 0, w: 16, h: 16 },
  data: pixels(16, 16, (x, y) => (((x >> 2) + (y >> 2)) % 2 ? [230, 40, 30, 255] : [30, 50, 220, 255])).data };
const patternFill = (p, scale, angle = 0, phase = { x: 0, y: 0 }) => ({ type: 'pattern', name: p.name, id: p.id, scale: scale / 100, angle, phase });
const patternOverlay = (p, scale, angle) => ({ enabled: true, blendMode: 'normal', opacity: 1, scale: scale / 100, angle,
  pattern: { name: p.name, id: p.id }, phase: { x: 3, y: 1 }, align: true });

// Pictures: smooth colours, a disc of soft edge on a clear ground.
const photo = (w, h) => pixels(w, h, (x, y) => [40 + (x * 180) / w, 80 + (y * 140) / h, 200 - (x * 120) / w + ((x * 7 + y * 3) % 11), 255]);
const disc = (side, color) => pixels(side, side, (x, y) => {
  const d = Math.hypot(x + 0.5 - side / 2, y + 0.5 - side / 2) - side / 2 + 2;
  return [...color, Math.round(255 * Math.min(1, Math.max(0, 0.5 - d)))];
});
const picture = (name, left, top, imageData, more = {}) => ({ name, left, top, imageData, ...more });

function write(file, doc) {
  fs.writeFileSync(path.join(folder, file), Buffer.from(writePsd(doc, { noBackground: true })));
}

function patterns() {
  const children = [paper()];
  const fills = [[checks, 100, 0], [checks, 37, 0], [checks, 250, 0], [hashed, 50, 30], [hashed, 8, 135], [cross, 100, 90],
    [cross, 75, -90], [cross, 100, 270], [cross, 100, 89.99], [cross, 12.5, -270], [hashed, 100, 180]];
  fills.forEach(([tile, scale, angle], i) => {
    const x = 60 + (i % 6) * 390, y = 60 + Math.floor(i / 6) * 520;
    children.push(shape('fill ' + i, rect(x, y, x + 350.5, y + 470.25), patternFill(tile, scale, angle, { x: 5 * i, y: 2 })));
  });
  children.push(shape('overlaid', roundRect(1660, 1100, 2340, 1540, 40), colour(240, 230, 200),
    { effects: { patternOverlay: patternOverlay(hashed, 60, 45) } }));
  children.push(picture('stroked', 1300, 1150, disc(300, [90, 160, 90]), { effects: { stroke: [{ enabled: true, position: 'outside',
    fillType: 'pattern', size: px(14), opacity: 1, blendMode: 'normal', pattern: { name: checks.name, id: checks.id }, scale: 0.5,
    angle: 30, align: true, phase: { x: 0, y: 0 } }] } }));
  write('patterns.psd', { width: 2400, height: 1600, patterns: [cross, hashed, checks], children });
}

function fills() {
  const children = [paper()];
  const styles = ['linear', 'radial', 'angle', 'reflected', 'diamond'];
  styles.forEach((style, i) => {
    const x = 40 + i * 230;
    children.push(shape(style, roundRect(x, 40, x + 200, 260, 24), gradient(style, 25 * i)));
    children.push(shape(style + ' reversed', circle(x + 100, 390, 95), gradient(style, 40 + 25 * i, { reverse: true, scale: 0.7 })));
    children.push(shape(style + ' faded', star(x + 100, 620, 110), gradient(style, 15 * i, faded)));
  });
  children.push(shape('colour', rect(40, 760, 560, 860), colour(40, 120, 90), { vectorStroke: vectorStroke(true, 6) }));
  children.push(shape('overlaid', roundRect(620, 760, 1160, 860, 20), colour(200, 200, 200), { effects: { gradientOverlay: [{
    enabled: true, blendMode: 'normal', opacity: 0.8, type: 'radial', angle: 30, scale: 1, align: true, reverse: true,
    gradient: { name: 'g', type: 'solid', ...stops } }] } }));
  children.push({ name: 'wash', blendMode: 'multiply', opacity: 0.5, vectorFill: gradient('linear', 70) });
  write('fills.psd', { width: 1200, height: 900, children });
}

function effects() {
  const black = rgb(0, 0, 0), white = rgb(255, 255, 255);
  const shadow = (o) => ({ enabled: true, color: black, opacity: 0.75, blendMode: 'multiply', angle: 120, useGlobalLight: false,
    distance: px(12), size: px(16), choke: px(0), ...o });
  const glow = (o) => ({ enabled: true, color: rgb(255, 230, 60), opacity: 0.9, blendMode: 'screen', technique: 'softer', size: px(20),
    choke: px(0), range: 0.5, ...o });
  const stroke = (position, o) => ({ enabled: true, position, fillType: 'color', size: px(8), color: rgb(20, 30, 160), opacity: 1,
    blendMode: 'normal', ...o });
  const list = [
    { dropShadow: [shadow({})] },
    { innerShadow: [shadow({ distance: px(8), size: px(10) })] },
    { outerGlow: glow({}) },
    { innerGlow: glow({ color: white, source: 'edge' }) },
    { innerGlow: glow({ color: white, source: 'center', technique: 'precise' }) },
    { bevel: { enabled: true, style: 'inner bevel', technique: 'smooth', strength: 1, direction: 'up', size: px(16), soften: px(2),
      angle: 120, altitude: 30, useGlobalLight: false, highlightBlendMode: 'screen', highlightColor: white, highlightOpacity: 0.75,
      shadowBlendMode: 'multiply', shadowColor: black, shadowOpacity: 0.75 } },
    { satin: { enabled: true, blendMode: 'multiply', color: black, opacity: 0.5, angle: 19, distance: px(22), size: px(28), invert: true } },
    { solidFill: [{ enabled: true, blendMode: 'overlay', color: rgb(40, 200, 160), opacity: 0.7 }] },
    { stroke: [stroke('outside', {})] },
    { stroke: [stroke('inside', { color: white, size: px(6) })] },
    { stroke: [stroke('center', { opacity: 0.6, blendMode: 'multiply', size: px(12) })], dropShadow: [shadow({ angle: 45 })] },
  ];
  const children = [picture('backdrop', 0, 0, pixels(2400, 1600, (x, y) => [120 + (x >> 4), 150 + (y >> 4) % 90, 230 - (x >> 4), 255]))];
  // A tall gradient fill whose effects are drawn a band of rows at a time, under the rest, and a
  // layer dissolved over it.
  children.push(shape('tall wash', rect(40.5, 40, 2360, 1560.5), gradient('linear', 80), { opacity: 0.85, effects: {
    stroke: [stroke('inside', { size: px(10) })], dropShadow: [shadow({ distance: px(18) })], outerGlow: glow({ size: px(14) }) } }));
  list.forEach((fx, i) => {
    const x = 80 + (i % 6) * 380, y = 80 + Math.floor(i / 6) * 420;
    if (i % 2) children.push(shape('shape ' + i, roundRect(x, y, x + 300, y + 300, 36), colour(200, 60, 40), { effects: fx }));
    else children.push(picture('picture ' + i, x, y, disc(300, [200, 90, 40]), { effects: fx }));
  });
  const modes = ['multiply', 'screen', 'overlay', 'soft light', 'difference', 'color dodge', 'hue', 'luminosity'];
  modes.forEach((blendMode, i) => children.push(picture('mode ' + blendMode, 100 + i * 280, 980, disc(240, [60 + 20 * i, 180, 255 - 25 * i]),
    { blendMode, opacity: i % 2 ? 0.7 : 1 })));
  children.push({ name: 'group', opened: true, effects: { dropShadow: [shadow({ distance: px(20) })], stroke: [stroke('outside', {})] },
    children: [picture('left', 1800, 1280, disc(200, [200, 60, 40])), picture('right', 1920, 1320, disc(200, [40, 160, 60]))] });
  const masked = picture('masked', 1300, 1300, photo(400, 260), { fillOpacity: 0.8,
    mask: { top: 1300, left: 1300, bottom: 1560, right: 1700, defaultColor: 0, imageData: pixels(400, 260, (x, y) => {
      const v = Math.round(255 * Math.min(1, Math.max(0, 1.3 - Math.hypot(x - 200, y - 130) / 150)));
      return [v, v, v, 255];
    }) } });
  children.push(masked, picture('clipped', 1250, 1350, pixels(500, 120, (x) => [255, (x * 2) % 255, 80, 255]),
    { clipping: true, blendMode: 'multiply' }));
  children.push(picture('dissolved', 2000, 1000, disc(320, [40, 90, 200]), { blendMode: 'dissolve', opacity: 0.6 }));
  write('effects.psd', { width: 2400, height: 1600, children });
}

function frames() {
  const ID = ['4a1e6f0c-2b7d-4c39-8e51-0d9f3a6b7c21', '9c3b5e7a-1d2f-4a6b-8c0e-2f4a6b8c0e1d', '0e2c4a6b-8d1f-4e3a-9b5c-7d9f1b3d5e7f',
              '6d8f0a2c-4e6b-4d1f-a3c5-e7f9b1d3f5a7'];
  const W = 3200, H = 2400, CW = 400, CH = 270;
  const content = photo(CW, CH);
  const tiny = pixels(2, 2, (x, y) => [x ? 230 : 40, y ? 200 : 60, 120, 255]);
  const turn = (q, degrees) => {
    const a = (degrees * Math.PI) / 180, cx = (q[0] + q[4]) / 2, cy = (q[1] + q[5]) / 2, out = [];
    for (let i = 0; i < 8; i += 2) {
      const dx = q[i] - cx, dy = q[i + 1] - cy;
      out.push(cx + dx * Math.cos(a) - dy * Math.sin(a), cy + dx * Math.sin(a) + dy * Math.cos(a));
    }
    return out;
  };
  const place = (x0, y0, x1, y1) => [x0, y0, x1, y0, x1, y1, x0, y1];
  const frame = (name, id, transform, [w, h] = [CW, CH]) => ({ name, placedLayer: { id, type: 'raster', transform, width: w, height: h } });
  const children = [picture('backdrop', 0, 0, pixels(W, H, () => [236, 230, 220, 255])),
    frame('plain', ID[0], place(200, 200, 1400, 1010)),
    frame('turned', ID[0], turn(place(1700, 200, 2900, 1010), 30)),
    frame('perspective', ID[0], [300, 1300, 1500, 1400, 1400, 2200, 200, 2100]),
    frame('stretched', ID[1], place(1700, 1300, 2300, 1700), [2, 2]),
    // Its stored pixels: the content drawn on its place as a design program stores them.
    { ...frame('stored', ID[2], place(2500, 1300, 2900, 1570)), left: 2500, top: 1300, imageData: content },
    // The same photo in Adobe RGB's numbers, drawn through its own profile.
    frame('tagged', ID[3], place(1700, 1800, 2300, 2205))];
  write('frames.psd', { width: W, height: H, children,
    linkedFiles: [{ id: ID[0], name: 'photo.png', type: 'png ', creator: '8BIM', data: new Uint8Array(png(content)) },
      { id: ID[1], name: 'tiny.png', type: 'png ', creator: '8BIM', data: new Uint8Array(png(tiny)) },
      { id: ID[2], name: 'stored.png', type: 'png ', creator: '8BIM', data: new Uint8Array(png(content)) },
      { id: ID[3], name: 'tagged.png', type: 'png ', creator: '8BIM', data: new Uint8Array(png(content, adobeRgb())) }] });
}

function texts() {
  const persian = 'حراج بزرگ پاییزه';
  const text = (name, font, content, justification, top, size, more = {}) => ({ name, top, left: 40,
    text: { text: content, transform: [1, 0, 0, 1, 40, top], shapeType: 'box', boxBounds: [0, 0, 820, size * 1.5],
      style: { font: { name: font }, fontSize: size, fillColor: rgb(20, 20, 30) }, paragraphStyle: { justification } }, ...more });
  const children = [paper(),
    text('title', 'Vazirmatn-Black', persian, 'right', 30, 64, { effects: { stroke: [{ enabled: true, position: 'outside',
      fillType: 'color', size: px(3), color: rgb(230, 180, 40), opacity: 1, blendMode: 'normal' }], dropShadow: [{ enabled: true,
      color: rgb(0, 0, 0), opacity: 0.6, blendMode: 'multiply', angle: 90, useGlobalLight: false, distance: px(6), size: px(8),
      choke: px(0) }] } }),
    text('subtitle', 'Vazir-Medium', 'تخفیف ۳۰ درصدی تا پایان هفته', 'right', 160, 40),
    text('latin', 'Montserrat-Bold', 'Autumn Sale', 'left', 260, 56),
    text('caption', 'Poppins-Regular', 'Thirty per cent off, all week', 'center', 380, 32),
    text('mixed', 'Vazirmatn-Regular', 'Pelmora ۱۴۰۳ - ' + persian, 'right', 480, 36)];
  write('texts.psd', { width: 900, height: 700, children });
}

function adjustments() {
  const W = 2048, H = 1536;
  const levels = (a, b, g) => ({ shadowInput: a, highlightInput: b, shadowOutput: 0, highlightOutput: 255, midtoneInput: g });
  const kinds = [
    { type: 'levels', channels: [levels(20, 230, 1.4), levels(0, 200, 1), levels(0, 255, 1), levels(50, 255, 1)] },
    { type: 'curves', channels: [[{ input: 0, output: 0 }, { input: 64, output: 40 }, { input: 192, output: 220 }, { input: 255, output: 255 }]] },
    { type: 'brightness/contrast', brightness: 40, contrast: 20, meanValue: 127, useLegacy: false },
    { type: 'hue/saturation', master: { hue: 60, saturation: -30, lightness: 10 } },
    { type: 'color balance', shadows: { cyanRed: 0, magentaGreen: 0, yellowBlue: 30 }, midtones: { cyanRed: 40, magentaGreen: -20, yellowBlue: 0 },
      highlights: { cyanRed: 0, magentaGreen: 0, yellowBlue: -30 }, preserveLuminosity: true },
    { type: 'vibrance', vibrance: 50, saturation: -20 },
    { type: 'exposure', exposure: 0.75, offset: 0.02, gamma: 1.1 },
    { type: 'black & white', reds: 40, yellows: 60, greens: 40, cyans: 60, blues: 20, magentas: 80 },
    { type: 'photo filter', color: rgb(236, 138, 0), density: 0.5, preserveLuminosity: true },
    { type: 'channel mixer', monochrome: false, red: { red: 50, green: 50, blue: 0, constant: 0 }, green: { red: 0, green: 100, blue: 0, constant: 0 },
      blue: { red: 0, green: 0, blue: 80, constant: 10 }, gray: { red: 40, green: 40, blue: 20, constant: 0 } },
    { type: 'posterize', levels: 4 },
    { type: 'threshold', level: 100 },
    { type: 'gradient map', gradientType: 'solid', colorStops: [{ color: rgb(20, 0, 80), location: 0, midpoint: 0.5 },
      { color: rgb(255, 120, 0), location: 0.5, midpoint: 0.5 }, { color: rgb(255, 255, 200), location: 1, midpoint: 0.5 }],
    opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }] },
    { type: 'selective color', mode: 'relative', reds: { c: 0, m: -40, y: 30, k: 0 }, neutrals: { c: 10, m: 0, y: 0, k: 10 } },
  ];
  const children = [picture('photo', 0, 0, photo(W, H))];
  const band = W / kinds.length;
  kinds.forEach((adjustment, i) => children.push({ name: adjustment.type, adjustment, opacity: i % 3 ? 1 : 0.7,
    vectorMask: mask(rect(i * band, 0, (i + 1) * band - 6, H - 300)) }));
  children.push(picture('label', 200, H - 260, pixels(1600, 200, (x, y) => [250, 250, 250, x % 200 < 100 || y < 20 ? 255 : 0])),
    { name: 'clipped invert', clipping: true, adjustment: { type: 'invert' } });
  write('adjustments.psd', { width: W, height: H, children });
}

function long(width) {
  const children = [paper()];
  const cell = width / 16;
  const at = (i) => [Math.round(i * cell + cell / 10) + 0.5, 40.25, Math.round((i + 1) * cell - cell / 10), 560];
  [[cross, 100, 90], [hashed, 20, 30], [checks, 50, 0], [cross, 50, -90]].forEach(([tile, scale, angle], i) => {
    const [x0, y0, x1, y1] = at(i);
    children.push(shape('fill ' + i, rect(x0, y0, x1, y1), patternFill(tile, scale, angle)));
  });
  ['radial', 'angle', 'diamond', 'linear', 'reflected'].forEach((style, i) => {
    const x0 = at(4 + i)[0], side = i % 2 ? 90 : 150;
    children.push(shape(style, rect(x0, 200.5, x0 + side, 200.5 + side), gradient(style, 20 * i, { scale: i ? 1 : 0.6 })));
  });
  const [x0, y0, x1, y1] = at(10);
  children.push(shape('card', roundRect(x0, y0, x1, y1, 30), colour(240, 230, 200), { effects: {
    dropShadow: [{ enabled: true, color: rgb(0, 0, 0), opacity: 0.6, blendMode: 'multiply', angle: 120, useGlobalLight: false,
      distance: px(20), size: px(30), choke: px(0) }], patternOverlay: patternOverlay(cross, 100, 90) } }));
  write('long-' + width + '.psd', { width, height: 600, patterns: [cross, hashed, checks], children });
}

fs.mkdirSync(folder, { recursive: true });
patterns();
fills();
effects();
frames();
texts();
adjustments();
long(8192);
long(16384);
