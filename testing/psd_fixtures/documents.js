// Writes layered files with ag-psd for the tests of what a document as a whole sets: artboards, and
// a colour profile of its own. The stored composite of each file is computed here from the layers
// by the formulas a design program draws them with (normal blending of straight-alpha 8-bit
// pixels, in the document's own colours), so that it is a reference independent of the engine.
//   node documents.js artboards <folder>
//     boards.psd        132 x 56: four artboards side by side, their backgrounds white, black,
//                       transparent and a colour of the file's; in each a half-opaque photo that
//                       bleeds 5 px past both sides of the board and a soft-edged badge; over them a
//                       strip outside every board, which no board clips
//     board-post.psd    1080 x 1350: a post in a white artboard 1000 px wide, its photo bleeding 20 px
//                       past the board's edge on either side
//     board-abdd.psd    board-post.psd with its block under the later key 'abdd'
//     board-unknown.psd board-post.psd with a background of a kind no version writes (7)
//   node documents.js profiles <folder>
//     wide-post.psd     1080 x 1350 in the Adobe RGB (1998) compatible profile of libgs-common: a
//                       photo, a veil over its left half at 50 % whose edge is soft, an opaque badge
//     wider-post.psd    the same in its ROMM RGB profile
//   node documents.js big-profile <file> <side> <grid>
//     a <side> x <side> document of one opaque photo whose own RGB profile turns its colours into
//     Lab through a table of <grid> points a side (254: a table of 98 MB), and back through one of
//     17; its composite is the photo as it is
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels } = require('./pictures');

// A canvas of straight-alpha RGBA floats (0..255, alpha 0..1), transparent.
function canvas(w, h) {
  return { w, h, px: Array.from({ length: w * h }, () => [0, 0, 0, 0]) };
}

// `src` (r, g, b, a 0..255) over the canvas pixel at (x, y), its alpha times `opacity`.
function over(c, x, y, src, opacity) {
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  const d = c.px[y * c.w + x];
  const sa = (src[3] / 255) * opacity;
  const a = sa + d[3] * (1 - sa);
  if (a <= 0) return;
  for (let k = 0; k < 3; k++) d[k] = (src[k] * sa + d[k] * d[3] * (1 - sa)) / a;
  d[3] = a;
}

// A layer drawn over the canvas, only where `inside(x, y)` (a board's rectangle) holds.
function drawLayer(c, layer, inside = () => true) {
  const { left, top, imageData: img } = layer;
  const opacity = layer.opacity === undefined ? 1 : layer.opacity;
  for (let y = 0; y < img.height; y++)
    for (let x = 0; x < img.width; x++) {
      const cx = left + x, cy = top + y;
      if (!inside(cx, cy)) continue;
      const i = 4 * (y * img.width + x);
      over(c, cx, cy, Array.from(img.data.slice(i, i + 4)), opacity);
    }
}

// The background of each kind as the board draws it: 1 white, 2 black, 3 none, 4 its colour.
function backgroundOf(board) {
  const kind = board.backgroundType;
  if (kind === 1) return [255, 255, 255, 255];
  if (kind === 2) return [0, 0, 0, 255];
  if (kind === 4) return [board.color.r, board.color.g, board.color.b, 255];
  return null;
}

// The composite of top-level items (bottom first): layers, and boards whose background and
// children (bottom first) lie within their rectangle.
function composite(w, h, items) {
  const c = canvas(w, h);
  for (const it of items) {
    if (!it.artboard) {
      drawLayer(c, it);
      continue;
    }
    const r = it.artboard.rect;
    const inside = (x, y) => x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    const bg = backgroundOf(it.artboard);
    if (bg) for (let y = r.top; y < r.bottom; y++) for (let x = r.left; x < r.right; x++) over(c, x, y, bg, 1);
    for (const child of it.children) drawLayer(c, child, inside);
  }
  return pixels(w, h, (x, y) => {
    const p = c.px[y * w + x];
    return [Math.round(p[0]), Math.round(p[1]), Math.round(p[2]), Math.round(p[3] * 255)];
  });
}

// A photo-like picture: smooth gradients with some texture.
function photo(w, h) {
  return pixels(w, h, (x, y) => [
    Math.round(60 + (150 * x) / w + 20 * Math.sin(y / 3)),
    Math.round(200 - (120 * y) / h),
    Math.round(110 + 60 * Math.cos((x + y) / 7)),
    255,
  ]);
}

// A square badge with a soft edge (its alpha falls off over its outer pixels).
function badge(size, rgb) {
  const c = (size - 1) / 2;
  return pixels(size, size, (x, y) => {
    const d = Math.max(Math.abs(x - c), Math.abs(y - c));
    return [...rgb, Math.round(255 * Math.min(1, Math.max(0, c + 0.5 - d)))];
  });
}

// A board: a group holding `children` (bottom first, as ag-psd lists layers).
function board(id, name, rect, backgroundType, color, children) {
  return { id, name, opened: true, blendMode: 'pass through', children,
           artboard: { rect, backgroundType, color, presetName: '', guideIndices: [] } };
}

// Writes the items (bottom first) with their composite, and `icc` as the document's profile when
// given; the file's bytes.
function write(file, w, h, items, icc) {
  const psd = { width: w, height: h, imageData: composite(w, h, items), children: items };
  if (icc) psd.imageResources = { iccProfile: icc };
  const bytes = Buffer.from(writePsd(psd));
  fs.writeFileSync(file, bytes);
  return bytes;
}

// The four kinds of background, a board each.
function boards(folder) {
  const W = 132, H = 56;
  const kinds = [[1, { r: 0, g: 0, b: 0 }], [2, { r: 0, g: 0, b: 0 }], [3, { r: 0, g: 0, b: 0 }], [4, { r: 30, g: 140, b: 90 }]];
  const items = kinds.map(([type, color], i) => {
    const left = 4 + 32 * i, top = 6;
    const rect = { left, top, right: left + 26, bottom: 50 };
    return board(10 * (i + 1), `Board ${i + 1}`, rect, type, color, [
      { id: 10 * (i + 1) + 1, name: 'Photo', left: left - 5, top: top + 8, opacity: 0.5, imageData: photo(36, 22) },
      { id: 10 * (i + 1) + 2, name: 'Badge', left: left + 9, top: top + 32, imageData: badge(9, [220, 60, 40]) },
    ]);
  });
  items.push({ id: 100, name: 'Strip', left: 0, top: 1, imageData: pixels(W, 4, (x) => [40, 40, 200, 128 + (x % 2) * 127]) });
  write(path.join(folder, 'boards.psd'), W, H, items);
}

// The post of one white board narrower than the canvas, and its variants.
function post(folder) {
  const W = 1080, H = 1350;
  const rect = { left: 40, top: 0, right: 1040, bottom: 1350 };
  const items = [board(1, 'Post', rect, 1, { r: 0, g: 0, b: 0 }, [
    { id: 2, name: 'Photo', left: 20, top: 200, imageData: photo(1040, 700) },
    { id: 3, name: 'Band', left: 40, top: 1000, opacity: 0.6, imageData: pixels(1000, 120, () => [200, 40, 60, 255]) },
  ])];
  const bytes = write(path.join(folder, 'board-post.psd'), W, H, items);
  // The same bytes with the block's key, or the background's kind, changed in place.
  const patched = (from, to) => {
    const at = bytes.indexOf(Buffer.from(from, 'latin1'));
    if (at < 0 || bytes.indexOf(Buffer.from(from, 'latin1'), at + 1) >= 0) throw new Error(`${from.length} bytes found not once`);
    const out = Buffer.from(bytes);
    Buffer.from(to, 'latin1').copy(out, at);
    return out;
  };
  fs.writeFileSync(path.join(folder, 'board-abdd.psd'), patched('8BIMartb', '8BIMabdd'));
  fs.writeFileSync(path.join(folder, 'board-unknown.psd'),
    patched('artboardBackgroundTypelong\0\0\0\x01', 'artboardBackgroundTypelong\0\0\0\x07'));
}

// The post in a wide space, its composite blended in that space's own samples.
function profiled(folder) {
  const W = 1080, H = 1350;
  const veil = pixels(W, H, (x) => [240, 40, 90, Math.round(255 * Math.min(1, Math.max(0, (560 - x) / 40)))]);
  const items = [
    { id: 1, name: 'Photo', left: 0, top: 0, imageData: photo(W, H) },
    { id: 2, name: 'Veil', left: 0, top: 0, opacity: 0.5, imageData: veil },
    { id: 3, name: 'Badge', left: 700, top: 900, imageData: pixels(240, 160, () => [20, 200, 60, 255]) },
  ];
  const icc = (name) => fs.readFileSync(path.join('/usr/share/color/icc/ghostscript', name));
  write(path.join(folder, 'wide-post.psd'), W, H, items, icc('a98.icc'));
  write(path.join(folder, 'wider-post.psd'), W, H, items, icc('rommrgb.icc'));
}

// An ICC profile (version 2, a display's) of RGB colours to Lab through a 16-bit table of `grid`
// points a side (A2B0), and back through one of 17 (B2A0); its white point D50. The tables map each
// colour to the Lab colour of its mean as lightness and its differences as a and b.
function tableProfile(grid) {
  const be = (n, bytes) => {
    const b = Buffer.alloc(bytes);
    if (bytes === 2) b.writeUInt16BE(n);
    else b.writeUInt32BE(n >>> 0);
    return b;
  };
  const s15 = (v) => be(Math.round(v * 65536) >>> 0, 4);
  // A lut16Type of `ins` channels to `outs`, `points` a side, identity curves of two entries.
  const lut16 = (ins, outs, points, value) => {
    const parts = [Buffer.from('mft2'), Buffer.alloc(4), Buffer.from([ins, outs, points, 0])];
    for (let i = 0; i < 9; i++) parts.push(s15(i % 4 === 0 ? 1 : 0));
    parts.push(be(2, 2), be(2, 2));
    for (let c = 0; c < ins; c++) parts.push(be(0, 2), be(65535, 2));
    const cells = points ** ins;
    const clut = Buffer.alloc(cells * outs * 2);
    const at = new Array(ins).fill(0);
    for (let i = 0; i < cells; i++) {
      let k = i;
      for (let c = ins - 1; c >= 0; c--) at[c] = (k % points) / (points - 1), k = Math.floor(k / points);
      const out = value(at);
      for (let o = 0; o < outs; o++) clut.writeUInt16BE(Math.max(0, Math.min(65535, Math.round(out[o] * 65535))), (i * outs + o) * 2);
    }
    parts.push(clut);
    for (let c = 0; c < outs; c++) parts.push(be(0, 2), be(65535, 2));
    return Buffer.concat(parts);
  };
  // Lab in the 16-bit legacy encoding, as shares of the range: L 0..100 to 0..0xFF00, a and b
  // -128..128 around 0x8000.
  const toLab = ([r, g, b]) => [((r + g + b) / 3) * (0xff00 / 65535), 0.5 + (r - g) / 4, 0.5 + (g - b) / 4];
  const fromLab = ([l, a, b]) => {
    const m = l * (65535 / 0xff00), d1 = (a - 0.5) * 4, d2 = (b - 0.5) * 4;
    const g = m + (d2 - d1) / 3;
    return [g + d1, g, g - d2];
  };
  const text = (t) => Buffer.concat([Buffer.from('desc'), Buffer.alloc(4), be(t.length + 1, 4), Buffer.from(t + '\0'), Buffer.alloc(79)]);
  const xyz = (x, y, z) => Buffer.concat([Buffer.from('XYZ '), Buffer.alloc(4), s15(x), s15(y), s15(z)]);
  const tags = [['desc', text('Table profile')], ['wtpt', xyz(0.9642, 1, 0.8249)], ['cprt', Buffer.concat([Buffer.from('text'), Buffer.alloc(4), Buffer.from('none\0')])],
                ['A2B0', lut16(3, 3, grid, toLab)], ['B2A0', lut16(3, 3, 17, fromLab)]];
  const pad = (b) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4)]);
  let offset = 128 + 4 + 12 * tags.length;
  const table = [be(tags.length, 4)], data = [];
  for (const [sig, body] of tags) {
    table.push(Buffer.from(sig), be(offset, 4), be(body.length, 4));
    const padded = pad(body);
    data.push(padded);
    offset += padded.length;
  }
  const header = Buffer.alloc(128);
  header.writeUInt32BE(offset, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntrRGB Lab ', 12, 'latin1');
  header.write('acsp', 36, 'latin1');
  s15(0.9642).copy(header, 68), s15(1).copy(header, 72), s15(0.8249).copy(header, 76);
  return Buffer.concat([header, ...table, ...data]);
}

const [, , mode, folder] = process.argv;
if (mode === 'big-profile' && folder) {
  const [side, grid] = process.argv.slice(4).map(Number);
  if (!(side > 0) || !(grid >= 2 && grid <= 255)) {
    console.error('usage: node documents.js big-profile <file> <side> <grid>');
    process.exit(2);
  }
  const picture = photo(side, side);
  const psd = { width: side, height: side, imageData: picture, imageResources: { iccProfile: tableProfile(grid) },
                children: [{ id: 1, name: 'Photo', left: 0, top: 0, imageData: picture }] };
  fs.writeFileSync(folder, Buffer.from(writePsd(psd)));
  process.exit(0);
}
if ((mode === 'artboards' || mode === 'profiles') && folder) {
  fs.mkdirSync(folder, { recursive: true });
  if (mode === 'artboards') {
    boards(folder);
    post(folder);
  } else {
    profiled(folder);
  }
} else {
  console.error('usage: node documents.js artboards|profiles <folder>');
  process.exit(2);
}
