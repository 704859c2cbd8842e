// Writes with ag-psd prints and posters whose gradient and pattern fills are kept only in their
// settings (no stored pixels, no composite) and carry layer effects, over a paper of one colour:
//   node effect_fills.js washes <file> <width> <height> <count> <effect> [<size>] [colour]
//     <count> canvas-wide gradient washes (with colour, of one colour each) at 50 % opacity (shapes
//     whose path is the canvas's rectangle), each with <effect> of <size> px (3 unless given):
//       none                         no effect (the same print without its effects)
//       inside, centre, outside      a stroke of that position
//       shadow                       a drop shadow <size> px away at 135 degrees, of <size> px
//       outer-glow, inner-glow       a glow of <size> px
//       bevel, satin                 an inner bevel, a satin of <size> px
//       seven                        an inside stroke, drop and inner shadows, outer and inner
//                                    glows, an inner bevel and a satin, each of <size> px
//       patterns                     no effect: fills of a 64 x 48 tile at 30 % turned 33 degrees
//                                    (node effect_fills.js patterns ... 33)
//   node effect_fills.js patterns <file> <width> <height> <count> <angle> [<side> <percent>] [<how>]
//     <count> canvas-wide pattern fills at 40 % opacity (fill layers without a mask), each turned
//     <angle> degrees from a phase of its own, of the 64 x 48 tile of checks at 30 % or of a tile of
//     <side> x <side> texels of hashed colours at <percent>; <how>:
//       mixed      each fill of a tile of its own (hashed from its number, its side less by 16
//                  texels each), at a scale 5 % more each and (turned) 7 degrees more each
//       overlay    instead, canvas-wide gradient washes (as washes ... none) each with a pattern
//                  overlay of the tile at that scale and angle
//       stroke     the same washes each with a 20 px inside stroke of the pattern
//   node effect_fills.js panels <file> <side> <count> [plain] [colour]
//     <count> panels of 90 % of the canvas's side (a gradient, with colour one colour, under a
//     rectangle vector mask, each moved a little from the one before), each with a drop shadow of
//     40 px at 60 px (with plain, none)
//   node effect_fills.js edges <folder>
//     small cases of each effect on a fill that crosses rows and columns: edges-<effect>.psd at
//     240 x 200, a gradient with a transparent end under a rounded rectangle
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { rect, roundRect } = require('./knots');

const { rgb, colours, gradient, tile, vectorStroke } = require('./washes');
const px = (value) => ({ value, units: 'Pixels' });

// The effects of a fill: `kind` of `size` px, the colours turning with the fill's number.
function effects(kind, size, i) {
  const ink = [rgb(20, 30, 160), rgb(200, 30, 40), rgb(30, 140, 60)][i % 3];
  switch (kind) {
    case 'inside': case 'centre': case 'outside':
      return { stroke: [{ enabled: true, position: kind === 'centre' ? 'center' : kind, fillType: 'color', size: px(size), color: ink,
                          opacity: 1, blendMode: 'normal' }] };
    case 'shadow':
      return { dropShadow: [{ enabled: true, color: rgb(0, 0, 0), opacity: 0.6, blendMode: 'multiply', angle: 135, useGlobalLight: false,
                              distance: px(size), size: px(size), choke: px(0) }] };
    case 'outer-glow': case 'inner-glow':
      return { [kind === 'outer-glow' ? 'outerGlow' : 'innerGlow']: { enabled: true, color: rgb(255, 230, 60), opacity: 0.8,
               blendMode: 'normal', technique: 'softer', size: px(size), choke: px(0), range: 0.5,
               ...(kind === 'inner-glow' ? { source: 'edge' } : {}) } };
    case 'bevel':
      return { bevel: { enabled: true, style: 'inner bevel', technique: 'smooth', strength: 1, direction: 'up', size: px(size),
                        soften: px(0), angle: 120, altitude: 30, useGlobalLight: false, highlightBlendMode: 'screen',
                        highlightColor: rgb(255, 255, 255), highlightOpacity: 0.75, shadowBlendMode: 'multiply',
                        shadowColor: rgb(0, 0, 0), shadowOpacity: 0.75 } };
    case 'satin':
      return { satin: { enabled: true, blendMode: 'multiply', color: ink, opacity: 0.5, angle: 19, distance: px(size),
                        size: px(size), invert: true } };
    case 'seven': {
      const all = {};
      for (const k of ['inside', 'shadow', 'outer-glow', 'inner-glow', 'bevel', 'satin']) Object.assign(all, effects(k, size, i));
      all.innerShadow = [{ enabled: true, color: rgb(40, 0, 60), opacity: 0.5, blendMode: 'multiply', angle: 60, useGlobalLight: false,
                           distance: px(size), size: px(size), choke: px(0) }];
      return all;
    }
    default: return undefined;
  }
}

// The fill of wash or panel `i`: its gradient, or with `colour` one of the gradient's colours.
const fillOf = (i, colour, fade) => colour ? { type: 'color', color: colours[i % colours.length][i % 2] } : gradient(i, fade);

const paper = () => ({ name: 'paper', vectorFill: { type: 'color', color: rgb(246, 242, 232) } });

function washes(width, height, count, kind, size, colour) {
  const children = [paper()];
  for (let i = 0; i < count; i++) {
    const name = 'wash ' + (i + 1);
    const layer = { name, opacity: 0.5, vectorFill: fillOf(i, colour), vectorStroke: vectorStroke(),
                    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: rect(0, 0, width, height) }] } };
    const fx = effects(kind, size, i);
    if (fx) layer.effects = fx;
    children.push(layer);
  }
  return { width, height, children };
}

// A tile of side x side texels of colours hashed from `seed`, opaque.
function hashed(side, seed) {
  const data = new Uint8ClampedArray(side * side * 4);
  for (let i = 0; i < side * side; i++) {
    const h = Math.imul(i + Math.imul(seed, 40503), 2654435761) >>> 0;
    data[i * 4] = h >>> 24; data[i * 4 + 1] = (h >>> 16) & 255; data[i * 4 + 2] = (h >>> 8) & 255; data[i * 4 + 3] = 255;
  }
  const id = 'hashed-' + side + '-' + seed;
  return { name: 'Hashed ' + seed, id, x: 0, y: 0, bounds: { x: 0, y: 0, w: side, h: side }, data };
}

function patterns(width, height, count, angle, side, percent, how) {
  const tiles = [], children = [paper()];
  const tileOf = (i) => {
    const t = side ? hashed(how === 'mixed' ? Math.max(8, side - 16 * i) : side, how === 'mixed' ? i : 0) : tile();
    if (!tiles.some((u) => u.id === t.id)) tiles.push(t);
    return { name: t.name, id: t.id };
  };
  for (let i = 0; i < count; i++) {
    const name = 'wash ' + (i + 1), ref = tileOf(i);
    const mixed = how === 'mixed' ? i : 0;
    const scale = (side ? percent / 100 : 0.3) * (1 + 0.05 * mixed), turn = angle === 0 ? 0 : angle + 7 * mixed;
    const phase = { x: 3 * i, y: 5 * i };
    if (how === 'overlay' || how === 'stroke') {
      const layer = { name, opacity: 0.5, vectorFill: gradient(i), vectorStroke: vectorStroke(),
                      vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: rect(0, 0, width, height) }] } };
      layer.effects = how === 'overlay'
        ? { patternOverlay: { enabled: true, blendMode: 'normal', opacity: 0.6, scale, angle: turn, pattern: ref, phase,
                              align: true } }
        : { stroke: [{ enabled: true, position: 'inside', fillType: 'pattern', size: px(20), opacity: 1, blendMode: 'normal',
                       pattern: { ...ref, scale, angle: turn, phase, align: true } }] };
      children.push(layer);
      continue;
    }
    children.push({ name, opacity: 0.4, vectorFill: { type: 'pattern', ...ref, scale, angle: turn, phase } });
  }
  return { width, height, children, patterns: tiles };
}

function panels(side, count, plain, colour) {
  const children = [paper()];
  const w = Math.round(side * 0.9), step = Math.max(1, Math.round(side * 0.01));
  for (let i = 0; i < count; i++) {
    const x0 = Math.round(side * 0.05) - Math.floor(count / 2) * step + i * step, y0 = x0;
    const layer = { name: 'panel ' + (i + 1), vectorFill: fillOf(i, colour, 1), vectorStroke: vectorStroke(),
                    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: rect(x0, y0, x0 + w, y0 + w) }] } };
    if (!plain) layer.effects = effects('shadow', 40, i);
    if (!plain) layer.effects.dropShadow[0].distance = px(60);
    children.push(layer);
  }
  return { width: side, height: side, children };
}

// A gradient that fades to nothing at one end under a rounded rectangle, with one effect.
function edge(kind) {
  const g = gradient(1, 0);
  const layer = { name: 'fill', vectorFill: g, vectorStroke: vectorStroke(), effects: effects(kind, 9, 1),
                  vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: roundRect(30, 24, 212, 170, 26) }] } };
  return { width: 240, height: 200, children: [paper(), layer] };
}

const save = (file, psd) => fs.writeFileSync(file, Buffer.from(writePsd(psd, { noBackground: true })));

const [, , mode, ...rest] = process.argv;
if (mode === 'washes' && rest.length >= 5 && rest[4] === 'patterns') {
  const [file, w, h, count] = rest;
  save(file, patterns(Number(w), Number(h), Number(count), 33));
} else if (mode === 'washes' && rest.length >= 5) {
  const colour = rest.includes('colour');
  const [file, w, h, count, kind, size] = rest.filter((k) => k !== 'colour');
  save(file, washes(Number(w), Number(h), Number(count), kind, Number(size || 3), colour));
} else if (mode === 'patterns' && rest.length >= 5) {
  const [file, w, h, count, angle, ...more] = rest;
  const how = ['mixed', 'overlay', 'stroke'].find((k) => more.includes(k));
  const numbers = more.filter((k) => k !== how).map(Number);
  save(file, patterns(Number(w), Number(h), Number(count), Number(angle), numbers[0], numbers[1], how));
} else if (mode === 'panels' && rest.length >= 3) {
  const [file, side, count] = rest;
  save(file, panels(Number(side), Number(count), rest.includes('plain'), rest.includes('colour')));
} else if (mode === 'edges' && rest.length === 1) {
  fs.mkdirSync(rest[0], { recursive: true });
  for (const kind of ['inside', 'centre', 'outside', 'shadow', 'outer-glow', 'inner-glow', 'bevel', 'satin'])
    save(path.join(rest[0], 'edges-' + kind + '.psd'), edge(kind));
} else {
  process.stderr.write('usage: effect_fills.js washes <file> <width> <height> <count> <effect> [<size>] [colour] | ' +
    'patterns <file> <width> <height> <count> <angle> [<side> <percent>] [mixed|overlay|stroke] | panels <file> <side> <count> [plain] [colour] | edges <folder>\n');
  process.exit(2);
}
