// Writes designers' templates larger than a preview with ag-psd, their layers keeping what they
// draw in their settings (no stored pixels) wherever a layer can: fills of gradients and patterns,
// shapes stroked along their paths, layer effects of every kind drawn, a smart object bent by a
// custom warp, and photos under masks. They keep no stored composite: they are for comparing the
// engine's own drawings of them (a preview against the full size shrunk).
//   node previews.js write <folder>   writes
//     story.psd        1080 x 1920: a gradient background, a radial blob, a linear card and an
//                      angle-gradient ring kept as shapes' fills, a reflected and a diamond
//                      gradient fill layer under vector masks, a pattern fill layer (scaled and
//                      moved) and a shape filled with a turned pattern, shapes stroked along their
//                      paths (one filled with a gradient), photos with shadows, glows, strokes,
//                      bevels, satins and overlays, a group with effects of its own, and a warped
//                      smart object
//     story-blob.psd   1080 x 1920: a story template of one radial blob over a flat colour, and a
//                      photo
//     square.psd       2400 x 2400: a post of the same kinds at other sizes: large shadows and
//                      glows, patterns at a tenth and at three times their size, a fill layer's
//                      gradient moved off its centre
//     scales.psd       1001 x 1777: pattern fill layers at every scale from 1 % to 1000 %, pattern
//                      overlays laid from their layer's corner and from the canvas's, a pattern stroke
//     long.psd         1100 x 8300: fine patterns at 5 % to 250 % (lines a pixel wide at 100 %) and
//                      an overlay, in a document longer than 8192 pixels
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { circle, rect, roundRect } = require('./knots');
const { pixels, png } = require('./pictures');

const px = (value) => ({ value, units: 'Pixels' });
const rgb = (r, g, b) => ({ r, g, b });
const stops = (...colours) => colours.map((c, i) => ({ color: c, location: i / (colours.length - 1), midpoint: 0.5 }));
const opaque = [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 1, location: 1, midpoint: 0.5 }];
const fading = [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 0, location: 1, midpoint: 0.5 }];

// A gradient as a fill's settings keep it.
const gradient = (style, angle, colours, o = {}) => Object.assign({ type: 'solid', name: 'g', style, angle, scale: 1, align: true,
  reverse: false, colorStops: stops(...colours), opacityStops: opaque }, o);
// A pattern fill's settings.
const patternFill = (id, o = {}) => Object.assign({ type: 'pattern', name: id, id, scale: 1, angle: 0, phase: { x: 0, y: 0 } }, o);

// A vector stroke's settings: off, or a line of `width` pixels.
function vectorStroke(on, width = 2, align = 'center', colour = rgb(20, 20, 20)) {
  return {
    strokeEnabled: on, fillEnabled: true, lineWidth: px(width), lineDashOffset: { value: 0, units: 'Points' },
    miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: align, scaleLock: false, strokeAdjust: false,
    lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72, content: { type: 'color', color: colour },
  };
}
const path1 = (knots, operation) => ({ paths: [{ open: false, fillRule: 'non-zero', knots, ...(operation ? { operation } : {}) }] });

// A shape of the paths whose fill is `fill`, its stroke off (the fill kept only in its settings).
const shape = (id, name, knots, fill, o = {}) => Object.assign({ id, name, vectorFill: fill, vectorStroke: vectorStroke(false),
  vectorMask: path1(knots) }, o);
// A fill layer of `fill` under a vector mask of the knots (no stroke: a fill layer, not a shape).
const maskedFill = (id, name, knots, fill, o = {}) => Object.assign({ id, name, vectorFill: fill, vectorMask: path1(knots) }, o);

// Tiles: a checker of 2 x 2 squares with a dot in one corner, and a tile of soft stripes and a
// transparent hole.
function checker(id, n, a, b) {
  return { name: id, id, x: 0, y: 0, bounds: { x: 0, y: 0, w: n, h: n },
           data: pixels(n, n, (x, y) => (x === 1 && y === 1 ? [255, 255, 255, 255] : ((x >> 1) + (y >> 1)) % 2 ? a : b)).data };
}
function stripes(id, w, h) {
  return { name: id, id, x: 0, y: 0, bounds: { x: 0, y: 0, w, h },
           data: pixels(w, h, (x, y) => {
             const hole = Math.hypot(x - w * 0.7, y - h * 0.3) < Math.min(w, h) * 0.18;
             const t = 0.5 + 0.5 * Math.sin((x + 2 * y) * 2 * Math.PI / w * 3);
             return [40 + 180 * t, 120 - 60 * t, 200 - 120 * t, hole ? 0 : 255];
           }).data };
}

// A photo: smooth colours with fine detail, and a soft or hard edge.
function photo(w, h, seed, soft = false) {
  return pixels(w, h, (x, y) => {
    const u = x / w, v = y / h;
    const r = 128 + 90 * Math.sin(6 * u + seed) * Math.cos(4 * v);
    const g = 120 + 80 * Math.sin(5 * v + 2 * seed + 3 * u);
    const b = 110 + 100 * Math.cos(7 * u * v + seed);
    const grain = ((x * 73856093) ^ (y * 19349663) ^ seed) % 23 - 11;
    let a = 255;
    if (soft) a = Math.round(255 * Math.min(1, Math.max(0, 1.6 - 2.2 * Math.hypot(u - 0.5, v - 0.5))));
    return [r + grain, g + grain, b + grain, a];
  });
}
// A badge: a disc (or a rounded square) of one colour, anti-aliased, in a layer of `side` x `side`.
function badge(side, colour, square = false) {
  const r = side / 2 - side * 0.12;
  return pixels(side, side, (x, y) => {
    const cx = x + 0.5 - side / 2, cy = y + 0.5 - side / 2;
    const d = square ? Math.max(Math.abs(cx), Math.abs(cy)) - r : Math.hypot(cx, cy) - r;
    return [...colour, Math.round(255 * Math.min(1, Math.max(0, 0.5 - d)))];
  });
}

const shadow = (o) => Object.assign({ enabled: true, color: rgb(0, 0, 0), opacity: 0.6, blendMode: 'multiply', angle: 120,
  useGlobalLight: false, distance: px(18), size: px(30), choke: px(0) }, o);
const glow = (o) => Object.assign({ enabled: true, color: rgb(255, 220, 90), opacity: 0.8, blendMode: 'screen',
  technique: 'softer', size: px(28), choke: px(0), range: 0.5 }, o);
const strokeFx = (o) => Object.assign({ enabled: true, position: 'outside', fillType: 'color', size: px(10),
  color: rgb(250, 250, 250), opacity: 1, blendMode: 'normal' }, o);
const bevel = (o) => Object.assign({ enabled: true, style: 'inner bevel', technique: 'smooth', strength: 1,
  direction: 'up', size: px(22), soften: px(4), angle: 120, altitude: 30, useGlobalLight: false,
  highlightBlendMode: 'screen', highlightColor: rgb(255, 255, 255), highlightOpacity: 0.75,
  shadowBlendMode: 'multiply', shadowColor: rgb(0, 0, 0), shadowOpacity: 0.75 }, o);
const satin = (o) => Object.assign({ enabled: true, blendMode: 'multiply', color: rgb(30, 0, 60), opacity: 0.5, angle: 19,
  distance: px(30), size: px(40), invert: true }, o);
const gradientFx = (o) => Object.assign({ enabled: true, blendMode: 'normal', opacity: 0.85, type: 'radial', angle: 90,
  scale: 1, align: true, reverse: false,
  gradient: { name: 'g', type: 'solid', colorStops: stops(rgb(255, 240, 120), rgb(200, 40, 90)), opacityStops: opaque } }, o);
const patternFx = (id, o) => Object.assign({ enabled: true, blendMode: 'multiply', opacity: 0.7, scale: 1, angle: 0,
  pattern: { name: id, id }, phase: { x: 0, y: 0 }, align: true }, o);

// A custom warp of one patch over a content of cw x ch: its top and bottom edges bowed by `bow`
// pixels, its sides pulled in.
function warp(cw, ch, bow) {
  const points = [];
  for (let j = 0; j <= 3; j++)
    for (let i = 0; i <= 3; i++) {
      const inner = i > 0 && i < 3;
      points.push({ x: (cw * i) / 3 + (j > 0 && j < 3 ? (i < 2 ? 1 : -1) * bow * 0.3 : 0), y: (ch * j) / 3 + (inner ? bow : 0) });
    }
  return {
    style: 'custom', value: 0, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
    bounds: { top: px(0), left: px(0), bottom: px(ch), right: px(cw) }, uOrder: 4, vOrder: 4,
    customEnvelopeWarp: { meshPoints: points },
  };
}
// A smart object with no stored pixels: its embedded picture bent by the warp into the transform.
function warpedFrame(id, uid, [x0, y0, x1, y1], cw, ch, bow) {
  const layer = { id, name: 'Warped frame',
                  placedLayer: { id: uid, type: 'raster', transform: [x0, y0, x1, y0, x1, y1, x0, y1], width: cw, height: ch,
                                 warp: warp(cw, ch, bow) } };
  const picture = pixels(cw, ch, (x, y) => [200 + 55 * x / cw, 110 + 100 * y / ch, 60 + 120 * ((x >> 4) % 2), 255]);
  return { layer, file: { id: uid, creator: '8BIM', name: 'frame.png', type: 'png ', data: new Uint8Array(png(picture)) } };
}

function story(width = 1080, height = 1920) {
  const frame = warpedFrame(40, '4b0e8f6a-1c2d-4e3f-9a8b-7c6d5e4f3a21', [130, 1420, 530, 1720], 320, 240, 60);
  const cardKnots = roundRect(90, 880, 990, 1290, 48);
  return {
    width, height,
    patterns: [checker('checks-1', 12, [30, 40, 90, 255], [220, 200, 120, 255]), stripes('stripes-1', 60, 36)],
    linkedFiles: [frame.file],
    children: [
      { id: 1, name: 'Background', vectorFill: gradient('linear', 90, [rgb(20, 24, 60), rgb(120, 40, 110)]) },
      shape(2, 'Radial blob', circle(760, 420, 330), gradient('radial', 0, [rgb(255, 200, 80), rgb(240, 60, 90), rgb(60, 20, 90)],
                                                                  { opacityStops: fading })),
      shape(3, 'Linear card', cardKnots, gradient('linear', 30, [rgb(250, 250, 255), rgb(80, 160, 230)])),
      shape(4, 'Angle ring', circle(250, 650, 170), gradient('angle', 45, [rgb(255, 0, 80), rgb(255, 220, 0), rgb(0, 200, 160)])),
      maskedFill(5, 'Reflected band', roundRect(40, 1320, 1040, 1400, 40),
                 gradient('reflected', 0, [rgb(250, 120, 40), rgb(30, 30, 30)], { scale: 0.8 })),
      maskedFill(6, 'Diamond badge', rect(780, 1450, 1040, 1860),
                 gradient('diamond', 20, [rgb(255, 255, 255), rgb(40, 90, 200)], { offset: { x: 0.12, y: -0.08 } })),
      maskedFill(7, 'Checks', rect(60, 90, 520, 330), patternFill('checks-1', { scale: 0.75, phase: { x: 7, y: 13 } })),
      shape(8, 'Striped pill', roundRect(560, 1000, 1010, 1180, 90), patternFill('stripes-1', { scale: 1.5, angle: 30 })),
      Object.assign(shape(9, 'Outlined star', [[540, 60], [600, 200], [750, 210], [630, 300], [680, 450], [540, 360], [400, 450],
                                                [450, 300], [330, 210], [480, 200]].map(([x, y]) => ({ linked: false, points: [x, y, x, y, x, y] })),
                          { type: 'color', color: rgb(250, 210, 60) }),
                    { vectorStroke: vectorStroke(true, 14, 'outside', rgb(90, 20, 40)) }),
      Object.assign(shape(10, 'Stroked gradient', roundRect(140, 960, 520, 1220, 30), gradient('linear', 0, [rgb(40, 200, 120), rgb(20, 60, 160)])),
                    { vectorStroke: vectorStroke(true, 8, 'center', rgb(255, 255, 255)) }),
      { id: 11, name: 'Photo', top: 1470, left: 560, imageData: photo(400, 300, 3),
        mask: { top: 1490, left: 580, bottom: 1750, right: 940, defaultColor: 0, imageData: badge(360, [255, 255, 255], true) },
        effects: { dropShadow: [shadow({})], outerGlow: glow({}) } },
      { id: 12, name: 'Badge', top: 520, left: 620, imageData: badge(300, [220, 60, 50]),
        effects: { stroke: [strokeFx({})], innerShadow: [shadow({ distance: px(12), size: px(16) })],
                   bevel: bevel({}), innerGlow: glow({ color: rgb(255, 255, 255), size: px(20), source: 'edge', blendMode: 'normal' }),
                   satin: satin({}) } },
      { id: 13, name: 'Overlaid', top: 100, left: 640, imageData: badge(240, [120, 120, 120], true),
        effects: { gradientOverlay: [gradientFx({})], patternOverlay: patternFx('checks-1', { scale: 2, phase: { x: 5, y: 3 } }) } },
      { id: 14, name: 'Group', opened: true, blendMode: 'normal',
        effects: { dropShadow: [shadow({ distance: px(24), size: px(20), color: rgb(10, 0, 40) })], stroke: [strokeFx({ size: px(6), color: rgb(255, 200, 0) })] },
        children: [
          { id: 15, name: 'Group disc', top: 1500, left: 60, imageData: badge(200, [80, 200, 220]) },
          { id: 16, name: 'Group square', top: 1620, left: 200, imageData: badge(180, [240, 140, 200], true) },
        ] },
      frame.layer,
    ],
  };
}

function storyBlob() {
  return {
    width: 1080, height: 1920,
    children: [
      { id: 1, name: 'Paper', vectorFill: { type: 'color', color: rgb(245, 238, 226) } },
      shape(2, 'Blob', circle(380, 700, 420), gradient('radial', 0, [rgb(255, 140, 120), rgb(250, 200, 90)], { opacityStops: fading })),
      { id: 3, name: 'Photo', top: 1100, left: 140, imageData: photo(800, 600, 7) },
    ],
  };
}

function square() {
  const frame = warpedFrame(30, '9f3a2b1c-4d5e-4f60-8a7b-6c5d4e3f2a10', [1300, 1540, 1720, 2280], 480, 400, 120);
  return {
    width: 2400, height: 2400,
    patterns: [checker('checks-2', 16, [200, 40, 60, 255], [250, 240, 230, 255]), stripes('stripes-2', 90, 50)],
    linkedFiles: [frame.file],
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: photo(2400, 2400, 11) },
      maskedFill(2, 'Radial glow', circle(1700, 700, 600),
                 gradient('radial', 0, [rgb(255, 255, 220), rgb(255, 120, 40)], { opacityStops: fading, offset: { x: -0.15, y: 0.2 } })),
      shape(3, 'Angle disc', circle(600, 600, 380), gradient('angle', 0, [rgb(20, 60, 200), rgb(230, 230, 255), rgb(20, 60, 200)])),
      shape(4, 'Linear slab', roundRect(200, 1150, 2200, 1450, 60), gradient('linear', 75, [rgb(30, 30, 30), rgb(250, 250, 250)], { scale: 1.3 })),
      maskedFill(5, 'Fine checks', rect(150, 1550, 1250, 2250), patternFill('checks-2', { scale: 0.1, phase: { x: 3, y: 9 } })),
      shape(6, 'Big stripes', circle(2020, 2020, 260), patternFill('stripes-2', { scale: 3, angle: -20, phase: { x: 40, y: 10 } })),
      maskedFill(7, 'Canvas checks', rect(1300, 100, 2300, 400), patternFill('checks-2', { scale: 1, phase: { x: 5, y: 2 } })),
      Object.assign(shape(8, 'Ring', circle(1200, 1300, 500), { type: 'color', color: rgb(255, 255, 255) }),
                    { vectorStroke: Object.assign(vectorStroke(true, 30, 'inside', rgb(255, 80, 0)), { fillEnabled: false }) }),
      { id: 9, name: 'Badge', top: 300, left: 300, imageData: badge(600, [40, 170, 90]),
        effects: { dropShadow: [shadow({ distance: px(60), size: px(120) })], outerGlow: glow({ size: px(80), range: 0.7 }),
                   stroke: [strokeFx({ size: px(24), position: 'center' })], bevel: bevel({ size: px(50), soften: px(10), technique: 'chisel soft' }) } },
      { id: 10, name: 'Tile', top: 500, left: 1650, imageData: badge(500, [90, 90, 200], true),
        effects: { innerShadow: [shadow({ distance: px(40), size: px(50) })], innerGlow: glow({ size: px(60), source: 'center' }),
                   patternOverlay: patternFx('stripes-2', { scale: 0.5, phase: { x: 11, y: 7 } }), satin: satin({ distance: px(70), size: px(90) }) } },
      frame.layer,
    ],
  };
}

// Patterns at every scale a file holds, in a canvas of odd sides: a fill layer for each scale (a
// fine checker and soft stripes, each moved by a phase) and one turned, overlays laid from a
// layer's corner, a group's and the canvas's, and a stroke of a pattern.
const SCALES = [0.01, 0.015, 0.02, 0.03, 0.05, 0.12, 0.33, 0.5, 0.75, 1, 2.5, 10];
function scales() {
  const children = [{ id: 1, name: 'Background', top: 0, left: 0, imageData: photo(1001, 1777, 3) }];
  SCALES.forEach((scale, i) => {
    const x = 31 + (i % 3) * 321, y = 27 + Math.floor(i / 3) * 331;
    children.push(maskedFill(10 + i, `Checks at ${scale * 100} %`, rect(x, y, x + 150, y + 290),
                             patternFill('checks-3', { scale, phase: { x: 7 + i, y: 3 * i } })));
    children.push(maskedFill(30 + i, `Stripes at ${scale * 100} %`, rect(x + 160, y, x + 301, y + 290),
                             patternFill('stripes-3', { scale, phase: { x: 2 * i, y: 11 - i } })));
  });
  children.push(maskedFill(42, 'Turned checks at 12 %', rect(31, 1641, 690, 1765),
                           patternFill('checks-3', { scale: 0.12, angle: 30, phase: { x: 3, y: 2 } })));
  const at = (id, name, left, top, effects) => ({ id, name, top, left, imageData: badge(260, [90, 90, 200], true), effects });
  children.push(at(50, 'Overlay at 2 %', 37, 1361, { patternOverlay: patternFx('checks-3', { scale: 0.02, blendMode: 'normal', opacity: 1 }) }));
  children.push(at(51, 'Overlay at 33 %', 333, 1367, { patternOverlay: patternFx('stripes-3', { scale: 0.33, phase: { x: 5, y: 9 } }) }));
  children.push(at(52, 'Overlay from the canvas', 631, 1371, {
    patternOverlay: patternFx('checks-3', { scale: 0.75, align: false, blendMode: 'normal', opacity: 1, phase: { x: 3, y: 1 } }) }));
  children.push(at(53, 'Pattern stroke', 741, 1093, { stroke: [strokeFx({ fillType: 'pattern', size: px(40), position: 'inside',
    pattern: { name: 'stripes-3', id: 'stripes-3', align: false, phase: { x: 4, y: 6 }, scale: 0.05, angle: 0 } })] }));
  children.push({ id: 54, name: 'Card', opened: true, blendMode: 'normal',
    effects: { patternOverlay: patternFx('checks-3', { scale: 1, blendMode: 'normal', opacity: 1, phase: { x: 2, y: 5 } }) },
    children: [{ id: 55, name: 'Card face', top: 1437, left: 707, imageData: badge(283, [200, 200, 90], true) }] });
  return { width: 1001, height: 1777, children,
           patterns: [checker('checks-3', 12, [30, 40, 90, 255], [230, 210, 120, 255]), stripes('stripes-3', 48, 30)] };
}

// A document longer than 8192 pixels (its preview an eighth of it on each side, a little less), of
// fine patterns drawn smaller than, at and larger than their tiles (lines a pixel wide among them),
// and an overlay.
function long() {
  const children = [{ id: 1, name: 'Background', top: 0, left: 0, imageData: pixels(1100, 8300, () => [240, 236, 228, 255]) }];
  [['checks-4', 0.05], ['stripes-4', 0.33], ['lines-4', 1], ['checks-4', 1], ['stripes-4', 2.5]].forEach(([id, scale], i) => {
    children.push(maskedFill(10 + i, `${id} at ${scale * 100} %`, rect(40, 90 + 1600 * i, 1060, 1590 + 1600 * i),
                             patternFill(id, { scale, phase: { x: 3 * i, y: 5 } })));
  });
  children.push({ id: 20, name: 'Overlay', top: 7930, left: 300, imageData: badge(340, [200, 90, 90], true),
                  effects: { patternOverlay: patternFx('checks-4', { scale: 1, blendMode: 'normal', opacity: 1, phase: { x: 1, y: 2 } }) } });
  return { width: 1100, height: 8300, children,
           patterns: [checker('checks-4', 8, [20, 20, 20, 255], [250, 250, 250, 255]), stripes('stripes-4', 30, 18),
             { name: 'lines-4', id: 'lines-4', x: 0, y: 0, bounds: { x: 0, y: 0, w: 2, h: 2 },
               data: pixels(2, 2, (x) => (x ? [250, 250, 250, 255] : [10, 10, 10, 255])).data }] };
}

const [, , verb, folder] = process.argv;
if (verb !== 'write' || !folder) {
  console.error('usage: node previews.js write <folder>');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
for (const [name, psd] of [['story', story()], ['story-blob', storyBlob()], ['square', square()], ['scales', scales()],
  ['long', long()]])
  fs.writeFileSync(path.join(folder, name + '.psd'), Buffer.from(writePsd(psd)));
