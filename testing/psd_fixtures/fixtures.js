// Writes the layered test files of the psd component with ag-psd, an independent writer of the
// format, and reads files back to show what it understands of them.
//   node fixtures.js write <folder>     writes the fixtures
//   node fixtures.js write-bench <folder>  writes the bench's 1080 x 1350 template of 40 layers
//   node fixtures.js write-posters <folder>  writes 1080 x 1350 posters for curation: a title box
//                                       and a photo place whose stored composite is what they draw,
//                                       and the same with a group's effects, one the engine leaves out
//   node fixtures.js write-lettered <folder>  writes lettered.psd, the poster with a dark tagline
//                                       in a family installed nowhere
//   node fixtures.js write-design <folder>  writes design.psd, a 1080 x 1350 template: a Persian
//                                       title box (10), a photo place (11), a brand band fill (13)
//   node fixtures.js write-noise-design <folder>  writes noise-design.psd: design.psd with its band
//                                       (13) a noise gradient fill drawn from its stored pixels
//   node fixtures.js write-store-design <folder> [<title font> <subtitle font>]  writes
//                                       store-design.psd, the store's 1080 x 1350 template: a Persian
//                                       title box (10), a subtitle box (14), a smart-object photo
//                                       frame (11) and a brand band fill (13), its texts in
//                                       Vazirmatn-Regular or in the two PostScript names given
//   node fixtures.js write-bare-frame <folder>  writes bare-frame.psd, a 1080 x 1350 poster: a
//                                       Persian title (10) and subtitle (14) and a photo frame (11),
//                                       a smart object with no stored pixels drawn 800 x 540 at
//                                       (140, 378) from its embedded sample photo; and
//                                       bare-frame-turned.psd, its frame turned by 10 degrees
//   node fixtures.js write-frame-shapes <folder>  writes the same poster with its frame turned by
//                                       10 and 30 degrees, in perspective and moved 600 pixels right
//                                       (past the canvas's edge), each without stored pixels
//                                       (frame-turned-10.psd, frame-turned-30.psd,
//                                       frame-perspective.psd, frame-past-edge.psd) and with them
//                                       (frame-stored-turned-10.psd, ...); [<font>] sets their
//                                       texts in that font (Vazirmatn-Regular without)
//   node fixtures.js write-fonts <folder> <font> <text> [<font> <text> ...]  writes <font>.psd for
//                                       each pair: the poster with its title in that font and text
//   node fixtures.js write-photo-poster <folder>  writes photo-poster.psd, a 1080 x 1350 poster over
//                                       the full-bleed photo in <folder>/photo.rgba (raw 8-bit
//                                       RGBA): a translucent panel under a Persian title and
//                                       subtitle, and a red band with a line of text
//   node fixtures.js write-poster-set <folder> <n>  writes poster-00.psd, poster-01.psd, … (n files),
//                                       posters unlike each other: a background of its own colour,
//                                       a photo place of photo-like pixels, a band fill and a Persian
//                                       title box inked in the background's colour, the stored
//                                       composite what they draw
//   node fixtures.js write-seeds <folder>  writes small copies for the fuzzer's seeds
//   node fixtures.js read <file>        prints the layer tree as JSON
//   node fixtures.js bench <file> <n> <tree|channels>  reads the file n times (the layer tree and
//                                       text only, or with every layer's pixels), prints ms per read
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd, readPsd } = require('ag-psd');
const { pixels, png } = require('./pictures');

const solid = (w, h, rgba) => pixels(w, h, () => rgba);

// A small PNG (1x1, red) as the embedded file of the smart-object frame.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc000000301010018dd8db00000000049454e44ae426082',
  'hex');

function template(width, height) {
  return {
    width,
    height,
    imageData: solid(width, height, [250, 250, 250, 255]),
    children: [
      { id: 2, name: 'Background', imageData: solid(width, height, [240, 240, 240, 255]), top: 0, left: 0 },
      {
        id: 3, name: 'Photo frame', top: 10, left: 12, imageData: pixels(40, 30, (x, y) => [x * 6, y * 8, 100, 255]),
        mask: { top: 12, left: 14, bottom: 38, right: 50, defaultColor: 0, userMaskDensity: 0.5, userMaskFeather: 2.5,
                imageData: solid(36, 26, [255, 255, 255, 255]) },
      },
      { id: 4, name: 'Clipped tint', top: 10, left: 12, clipping: true, opacity: 0.5, imageData: solid(40, 30, [0, 0, 255, 255]) },
      {
        id: 5, name: 'Logo frame', top: 50, left: 60, imageData: solid(30, 30, [255, 0, 0, 255]),
        placedLayer: { id: '5d6f4a10-9391-11ec-b4f1-c15674f50bc4', type: 'raster', transform: [60, 50, 90, 50, 90, 80, 60, 80], width: 1, height: 1 },
      },
      { id: 6, name: 'Brand fill', top: 0, left: 0, vectorFill: { type: 'color', color: { r: 10, g: 120, b: 200 } }, fillOpacity: 0.8 },
      {
        id: 7, name: 'Overlaid', top: 70, left: 5, imageData: solid(20, 20, [0, 0, 0, 255]),
        effects: { solidFill: [{ enabled: true, blendMode: 'normal', color: { r: 255, g: 128, b: 0 }, opacity: 0.75 }] },
      },
      { id: 8, name: 'Hidden note', hidden: true, transparencyProtected: true, top: 5, left: 5, imageData: solid(4, 4, [9, 9, 9, 255]) },
      {
        id: 9, name: 'Outer', opened: true, children: [
          { id: 10, name: 'Inner', opened: false, children: [
            { id: 11, name: 'Deep pixel', top: 1, left: 2, imageData: solid(3, 2, [1, 2, 3, 255]) },
          ] },
          {
            id: 12, name: 'عنوان', top: 20, left: 100,
            text: {
              text: 'سلام دنیا\nخط دوم',
              transform: [1, 0, 0, 1, 100, 40],
              shapeType: 'box', boxBounds: [0, 0, 90, 50],
              style: { font: { name: 'Vazirmatn-Bold' }, fontSize: 24, fillColor: { r: 20, g: 20, b: 20 } },
              styleRuns: [
                { length: 4, style: { font: { name: 'Vazirmatn-Bold' }, fontSize: 24 } },
                { length: 13, style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 18 } },
              ],
              paragraphStyle: { justification: 'right' },
            },
          },
        ],
      },
      {
        id: 13, name: 'Headline', top: 90, left: 10,
        text: {
          text: 'Big Sale',
          transform: [2, 0, 0, 2, 10, 100],
          style: { font: { name: 'ArialMT' }, fontSize: 12, fillColor: { r: 255, g: 0, b: 0 } },
        },
      },
      {
        id: 14, name: 'Badge', top: 0, left: 0,
        vectorFill: { type: 'color', color: { r: 200, g: 30, b: 30 } },
        vectorStroke: { strokeEnabled: true, fillEnabled: true, lineWidth: { value: 2, units: 'Pixels' },
                        content: { type: 'color', color: { r: 0, g: 0, b: 0 } } },
        vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: [
          { linked: true, points: [120, 10, 120, 10, 120, 10] },
          { linked: true, points: [150, 10, 150, 10, 150, 10] },
          { linked: true, points: [150, 30, 150, 30, 150, 30] },
          { linked: true, points: [120, 30, 120, 30, 120, 30] },
        ] }] },
      },
      { id: 15, name: 'Brighten', adjustment: { type: 'brightness/contrast', brightness: 10, contrast: 0 } },
    ],
    linkedFiles: [{ id: '5d6f4a10-9391-11ec-b4f1-c15674f50bc4', name: 'photo.png', type: 'png ', creator: '8BIM', data: new Uint8Array(PNG) }],
  };
}

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const out = (name, psd, options) => fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd, options)));
  out('template.psd', template(160, 120));
  out('template.psb', template(160, 120), { psb: true });
  out('zip.psd', template(160, 120), { compress: true });
}

// The bench's template: 1080 x 1350 with 40 layers.
function writeBench(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const out = (name, psd, options) => fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd, options)));
  const big = { width: 1080, height: 1350, imageData: pixels(1080, 1350, (x, y) => [x & 255, y & 255, 128, 255]), children: [] };
  for (let i = 0; i < 40; i++) {
    if (i % 4 === 3) {
      big.children.push({ id: 100 + i, name: 'Text ' + i, top: 10 * i, left: 20,
        text: { text: 'متن نمونه ' + i, transform: [1, 0, 0, 1, 20, 10 * i + 20],
                style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 20 } } });
    } else {
      const w = 200 + 10 * i, h = 150 + 5 * i;
      big.children.push({ id: 100 + i, name: 'Layer ' + i, top: 20 * i, left: 5 * i,
        imageData: pixels(w, h, (x, y) => [(x * i) & 255, (y * 3) & 255, ((x + y) >> 2) & 255, 255]) });
    }
  }
  out('big.psd', big);
}

// A poster whose composite is its layers drawn: a near-white background, a photo place a shade
// lighter, an empty-looking Persian title box (its text not rendered into pixels, as a template
// leaves it for the studio to set).
function poster(shadow) {
  const w = 1080, h = 1350;
  const photo = { id: 11, name: 'Photo', top: 400, left: 0, imageData: solid(w, 600, [250, 250, 250, 255]) };
  // The shadow falls 150 pixels below the photo place; the composite shows it as the authoring
  // program drew it. It is the effect of a group holding the photo place, with a faint overlay in
  // a noise gradient, which the engine leaves out (the shadow it draws).
  const effects = {
    dropShadow: [{ enabled: true, color: { r: 0, g: 0, b: 0 }, opacity: 0.5, angle: 90, distance: { value: 150, units: 'Pixels' }, size: { value: 0, units: 'Pixels' } }],
    gradientOverlay: [{ enabled: true, blendMode: 'normal', opacity: 0.01, type: 'linear', angle: 90, scale: 1,
                        gradient: { name: 'Noise', type: 'noise', roughness: 0.5, colorModel: 'rgb', randomSeed: 7, min: [0, 0, 0, 0], max: [1, 1, 1, 1] } }],
  };
  const place = shadow ? { id: 12, name: 'Photo group', opened: true, effects, children: [photo] } : photo;
  const shade = (y) => (shadow && y >= 1000 && y < 1150 ? [123, 123, 123, 255] : [246, 246, 246, 255]);
  return {
    width: w, height: h,
    imageData: pixels(w, h, (x, y) => (y >= 400 && y < 1000 ? [250, 250, 250, 255] : shade(y))),
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: solid(w, h, [246, 246, 246, 255]) },
      place,
      { id: 10, name: 'Title', top: 100, left: 100,
        text: { text: 'عنوان', transform: [1, 0, 0, 1, 100, 100], shapeType: 'box', boxBounds: [0, 0, 600, 200],
                style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 40, fillColor: { r: 246, g: 246, b: 246 } },
                paragraphStyle: { justification: 'right' } } },
    ],
  };
}

function design() {
  const w = 1080, h = 1350;
  const rect = (x0, y0, x1, y1) => [{ open: false, fillRule: 'non-zero', knots: [
    { linked: true, points: [x0, y0, x0, y0, x0, y0] }, { linked: true, points: [x1, y0, x1, y0, x1, y0] },
    { linked: true, points: [x1, y1, x1, y1, x1, y1] }, { linked: true, points: [x0, y1, x0, y1, x0, y1] }] }];
  return {
    width: w, height: h, imageData: solid(w, h, [240, 240, 240, 255]),
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: solid(w, h, [240, 240, 240, 255]) },
      { id: 11, name: 'Photo', top: 400, left: 0, imageData: solid(w, 600, [128, 128, 128, 255]) },
      { id: 13, name: 'Band', top: 0, left: 0, vectorFill: { type: 'color', color: { r: 200, g: 30, b: 30 } },
        vectorMask: { paths: rect(0, 1100, 1080, 1160) } },
      { id: 10, name: 'Title', top: 100, left: 100,
        text: { text: 'عنوان', transform: [1, 0, 0, 1, 100, 100], shapeType: 'box', boxBounds: [0, 0, 600, 200],
                style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 40, fillColor: { r: 20, g: 20, b: 20 } },
                paragraphStyle: { justification: 'right' } } },
    ],
  };
}

// design() with its band a noise gradient fill, as a design program saves one: the gradient's
// settings and the pixels they drew (here a pattern of many colours, which no flat colour over it
// can be taken for), under the same vector mask.
function noiseDesign() {
  const d = design();
  const band = d.children[2];
  d.children[2] = {
    id: 13, name: 'Band', top: 1100, left: 0, vectorMask: band.vectorMask,
    imageData: pixels(1080, 60, (x, y) => [(x * 7) % 256, (y * 13 + x) % 256, ((x + y) * 5) % 256, 255]),
    vectorFill: { type: 'noise', name: 'Noise', roughness: 0.5, colorModel: 'rgb', randomSeed: 7,
                  min: [0, 0, 0, 0], max: [1, 1, 1, 1], style: 'linear', angle: 90 },
  };
  return d;
}

// The store's template: design()'s title and band, a subtitle under the title and the photo place
// as a smart object whose quad is its frame.
function storeDesign(titleFont, subtitleFont) {
  const d = design();
  const frame = { left: 90, top: 400, width: 900, height: 600 };
  d.children[1] = {
    id: 11, name: 'Photo frame', top: frame.top, left: frame.left, imageData: solid(frame.width, frame.height, [128, 128, 128, 255]),
    placedLayer: { id: '7a1c3e52-4b6d-4e8f-9a0b-1c2d3e4f5a6b', type: 'raster', width: 1, height: 1,
                   transform: [90, 400, 990, 400, 990, 1000, 90, 1000] },
  };
  const title = d.children[3];
  title.text.boxBounds = [0, 0, 880, 220];
  title.text.style.fontSize = 56;
  title.text.text = 'عنوان قالب';
  if (titleFont) title.text.style.font = { name: titleFont };
  d.children.push({ id: 14, name: 'Subtitle', top: 340, left: 100,
    text: { text: 'زیرعنوان', transform: [1, 0, 0, 1, 100, 340], shapeType: 'box', boxBounds: [0, 0, 880, 70],
            style: { font: { name: subtitleFont || 'Vazirmatn-Regular' }, fontSize: 34, fillColor: { r: 60, g: 60, b: 60 } },
            paragraphStyle: { justification: 'right' } } });
  d.linkedFiles = [{ id: '7a1c3e52-4b6d-4e8f-9a0b-1c2d3e4f5a6b', name: 'photo.png', type: 'png ', creator: '8BIM', data: new Uint8Array(PNG) }];
  return d;
}

// A poster whose photo frame keeps no pixels of its own, as some writers save a placed photo: only
// the embedded picture (the designer's sample photo, a 400 x 270 PNG of a sky over a field under a
// soft sun) and its transform, which lays it into the frame's 800 x 540 pixels from (140, 378): as
// it stands, or with `turn` degrees turned about the frame's centre, or moved `shift` pixels to the
// right, or onto the four `corners` given (x, y from the top left round to the bottom left, a
// perspective frame). The layer's record keeps the frame's corner as its top and left and nothing
// wide; with `stored`, it keeps the pixels the frame draws, over the box they cover, as most
// writers do. The titles are inked in the paper's colour, so the stored composite, the paper and
// the picture sampled bilinearly through the transform's inverse at 4 x 4 points of each pixel, is
// what the file draws.
function bareFrame({ turn = 0, shift = 0, corners = null, stored = false, font = 'Vazirmatn-Regular' } = {}) {
  const w = 1080, h = 1350, paper = [246, 246, 246, 255];
  const pw = 400, ph = 270, frame = { left: 140 + shift, top: 378, width: 800, height: 540 };
  const sun = [300, 80];
  const photo = pixels(pw, ph, (x, y) => {
    const t = y / ph, glow = Math.max(0, 1 - Math.hypot(x - sun[0], y - sun[1]) / 90);
    const sky = [90 + 80 * t, 150 + 60 * t, 230 - 30 * t], field = [110 - 40 * t, 160 - 50 * t, 70 - 20 * t];
    const base = y < 0.6 * ph ? sky : field;
    return [Math.min(255, base[0] + 150 * glow), Math.min(255, base[1] + 120 * glow), Math.max(0, base[2] - 60 * glow), 255];
  });
  const a = (turn * Math.PI) / 180, k = frame.width / pw;
  const cx = frame.left + frame.width / 2, cy = frame.top + frame.height / 2;
  const turned = (u, v) => {
    const dx = k * (u - pw / 2), dy = k * (v - ph / 2);
    return [cx + dx * Math.cos(a) - dy * Math.sin(a), cy + dx * Math.sin(a) + dy * Math.cos(a)];
  };
  const quad = corners || [turned(0, 0), turned(pw, 0), turned(pw, ph), turned(0, ph)].flat();
  // The projective map of the picture's square onto the quad, and back.
  const [x0, y0, x1, y1, x2, y2, x3, y3] = quad;
  const sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2, den = dx1 * dy2 - dx2 * dy1;
  const g = (sx * dy2 - dx2 * sy) / den, hh = (dx1 * sy - sx * dy1) / den;
  const m = [x1 - x0 + g * x1, x3 - x0 + hh * x3, x0, y1 - y0 + g * y1, y3 - y0 + hh * y3, y0, g, hh, 1];
  const inv = [m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
               m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
               m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]];
  const from = (x, y) => {
    const z = inv[6] * x + inv[7] * y + inv[8];
    return [((inv[0] * x + inv[1] * y + inv[2]) / z) * pw, ((inv[3] * x + inv[4] * y + inv[5]) / z) * ph];
  };
  const at = (x, y) => {
    const [u, v] = from(x, y);
    if (u < 0 || v < 0 || u >= pw || v >= ph) return null;
    const fx = Math.min(Math.max(u - 0.5, 0), pw - 1), fy = Math.min(Math.max(v - 0.5, 0), ph - 1);
    const ix = Math.min(Math.floor(fx), pw - 2), iy = Math.min(Math.floor(fy), ph - 2), tx = fx - ix, ty = fy - iy;
    const c = (px, py, n) => photo.data[4 * (py * pw + px) + n];
    return [0, 1, 2].map((n) => c(ix, iy, n) * (1 - tx) * (1 - ty) + c(ix + 1, iy, n) * tx * (1 - ty) +
                                c(ix, iy + 1, n) * (1 - tx) * ty + c(ix + 1, iy + 1, n) * tx * ty);
  };
  // The frame's picture at a pixel, 4 x 4 points of it: the sum of its colours and how many fell in.
  const box = { left: Math.floor(Math.min(x0, x1, x2, x3)), top: Math.floor(Math.min(y0, y1, y2, y3)),
                right: Math.ceil(Math.max(x0, x1, x2, x3)), bottom: Math.ceil(Math.max(y0, y1, y2, y3)) };
  const covered = (x, y) => {
    const sum = [0, 0, 0];
    let n = 0;
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
      for (let j = 0; j < 4; j++)
        for (let i = 0; i < 4; i++) {
          const c = at(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
          if (c) for (let q = 0; q < 3; q++) sum[q] += c[q];
          if (c) n++;
        }
    return { sum, n };
  };
  const composite = pixels(w, h, (x, y) => {
    const { sum, n } = covered(x, y);
    return n === 0 ? paper : [...sum.map((v, q) => Math.round((v + (16 - n) * paper[q]) / 16)), 255];
  });
  const id = '4e8b2c1d-6a3f-4b5e-8c7d-9f0a1b2c3d4e';
  const text = (layerId, name, words, top, size, box) => ({
    id: layerId, name, top, left: 100,
    text: { text: words, transform: [1, 0, 0, 1, 100, top], shapeType: 'box', boxBounds: [0, 0, 880, box],
            style: { font: { name: font }, fontSize: size, fillColor: { r: paper[0], g: paper[1], b: paper[2] } },
            paragraphStyle: { justification: 'right' } } });
  const placed = { id: 11, name: 'Photo frame', top: frame.top, left: frame.left,
                   placedLayer: { id, type: 'raster', width: pw, height: ph, transform: quad } };
  if (stored) {
    // The pixels the frame draws, their share of each pixel its opacity (the picture straight).
    const bw = box.right - box.left, bh = box.bottom - box.top;
    Object.assign(placed, { left: box.left, top: box.top, imageData: pixels(bw, bh, (x, y) => {
      const { sum, n } = covered(box.left + x, box.top + y);
      return n === 0 ? [0, 0, 0, 0] : [...sum.map((v) => Math.round(v / n)), Math.round((255 * n) / 16)];
    }) });
  }
  return {
    width: w, height: h, imageData: composite,
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: pixels(w, h, () => paper) },
      placed,
      text(10, 'Title', 'حراج بزرگ پاییزه', 100, 56, 220),
      text(14, 'Subtitle', 'تخفیف ویژهٔ این هفته', 1000, 34, 80),
    ],
    linkedFiles: [{ id, name: 'sample-photo.png', type: 'png ', creator: '8BIM', data: new Uint8Array(png(photo)) }],
  };
}

// The poster with a dark tagline in a display family installed nowhere ("B Titr"), left for the
// studio to set like the title.
function lettered() {
  const p = poster(false);
  p.children.push({ id: 12, name: 'Tagline', top: 1180, left: 100,
    text: { text: 'حراج بزرگ', transform: [1, 0, 0, 1, 100, 1180], shapeType: 'box', boxBounds: [0, 0, 880, 120],
            style: { font: { name: 'B Titr' }, fontSize: 72, fillColor: { r: 20, g: 20, b: 20 } },
            paragraphStyle: { justification: 'right' } } });
  return p;
}

// The poster with its title's font and text replaced.
function lettering(font, text) {
  const p = poster(false);
  const title = p.children.find((l) => l.id === 10);
  title.text.text = text;
  title.text.style.font = { name: font };
  return p;
}

// A poster as a photo template is: the photo under everything, the texts on a translucent panel
// and on a band of the brand's colour.
function photoPoster(folder) {
  const w = 1080, h = 1350;
  const photo = { width: w, height: h, data: new Uint8ClampedArray(fs.readFileSync(path.join(folder, 'photo.rgba'))) };
  const rect = (x0, y0, x1, y1) => [{ open: false, fillRule: 'non-zero', knots: [
    { linked: true, points: [x0, y0, x0, y0, x0, y0] }, { linked: true, points: [x1, y0, x1, y0, x1, y0] },
    { linked: true, points: [x1, y1, x1, y1, x1, y1] }, { linked: true, points: [x0, y1, x0, y1, x0, y1] }] }];
  const text = (id, name, words, top, size, color, box) => ({
    id, name, top, left: 90,
    text: { text: words, transform: [1, 0, 0, 1, 90, top], shapeType: 'box', boxBounds: [0, 0, 900, box],
            style: { font: { name: 'Vazirmatn-Regular' }, fontSize: size, fillColor: color },
            paragraphStyle: { justification: 'right' } } });
  return {
    width: w, height: h, imageData: photo,
    children: [
      { id: 1, name: 'Photo', top: 0, left: 0, imageData: photo },
      { id: 2, name: 'Panel', top: 80, left: 60, imageData: solid(960, 330, [255, 255, 255, 170]) },
      text(10, 'Title', 'جشنواره پاییزه پلمورا', 110, 72, { r: 20, g: 20, b: 20 }, 200),
      text(11, 'Subtitle', 'تخفیف‌های ویژه برای همه‌ی مشتریان', 310, 40, { r: 60, g: 60, b: 60 }, 80),
      { id: 12, name: 'Band', top: 0, left: 0, vectorFill: { type: 'color', color: { r: 200, g: 30, b: 30 } },
        vectorMask: { paths: rect(0, 1180, 1080, 1290) } },
      text(13, 'Band text', 'ارسال رایگان به سراسر کشور', 1200, 48, { r: 255, g: 255, b: 255 }, 80),
    ],
  };
}

// Poster i of a set: its colours, photo and places its own (a small generator seeded by i), so that
// no two files of the set share their bytes, their digest or their pictures.
function setPoster(i) {
  const w = 1080, h = 1350;
  let seed = (i + 1) * 2654435761 >>> 0;
  const rand = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 4294967296);
  const bg = [200 + Math.floor(rand() * 50), 200 + Math.floor(rand() * 50), 200 + Math.floor(rand() * 50), 255];
  const photoTop = 360 + 10 * (i % 8), photoH = 560 + 4 * (i % 10);
  const bandTop = photoTop + photoH + 60 + 2 * (i % 5), bandH = 50 + (i % 4) * 5;
  const band = [Math.floor(rand() * 255), Math.floor(rand() * 255), Math.floor(rand() * 255)];
  // Smooth light and shade with grain on it, as a photo has.
  const fx = 0.004 + rand() * 0.01, fy = 0.003 + rand() * 0.01, phase = rand() * 6.28;
  const photoPx = (x, y) => {
    const wave = Math.sin(x * fx + phase) * Math.cos(y * fy - phase);
    const grain = () => Math.floor(rand() * 13) - 6;
    return [110 + 70 * wave + grain(), 100 + 60 * Math.sin((x + y) * fy) + grain(), 90 + 50 * wave * wave + grain(), 255];
  };
  const photo = pixels(w, photoH, photoPx);
  const rect = (x0, y0, x1, y1) => [{ open: false, fillRule: 'non-zero', knots: [
    { linked: true, points: [x0, y0, x0, y0, x0, y0] }, { linked: true, points: [x1, y0, x1, y0, x1, y0] },
    { linked: true, points: [x1, y1, x1, y1, x1, y1] }, { linked: true, points: [x0, y1, x0, y1, x0, y1] }] }];
  const composite = pixels(w, h, (x, y) => {
    if (y >= photoTop && y < photoTop + photoH) {
      const k = 4 * ((y - photoTop) * w + x);
      return [photo.data[k], photo.data[k + 1], photo.data[k + 2], 255];
    }
    if (y >= bandTop && y < bandTop + bandH) return [band[0], band[1], band[2], 255];
    return bg;
  });
  const titles = ['حراج پاییزه', 'جشنواره تابستان', 'تخفیف ویژه', 'کالای تازه', 'فروش بهاره'];
  return {
    width: w, height: h, imageData: composite,
    children: [
      { id: 1, name: 'Background', top: 0, left: 0, imageData: solid(w, h, bg) },
      { id: 11, name: 'Photo', top: photoTop, left: 0, imageData: photo },
      { id: 13, name: 'Band', top: 0, left: 0, vectorFill: { type: 'color', color: { r: band[0], g: band[1], b: band[2] } },
        vectorMask: { paths: rect(0, bandTop, w, bandTop + bandH) } },
      { id: 10, name: 'Title', top: 100, left: 100,
        text: { text: titles[i % titles.length] + ' ' + (i + 1), transform: [1, 0, 0, 1, 100, 100], shapeType: 'box',
                boxBounds: [0, 0, 700, 200],
                style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 40 + (i % 6) * 4, fillColor: { r: bg[0], g: bg[1], b: bg[2] } },
                paragraphStyle: { justification: 'right' } } },
    ],
  };
}

function writePosters(folder) {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'poster.psd'), Buffer.from(writePsd(poster(false))));
  fs.writeFileSync(path.join(folder, 'shadowed.psd'), Buffer.from(writePsd(poster(true))));
}

function summary(layers) {
  return (layers || []).map((l) => {
    const s = { name: l.name, id: l.id, hidden: !!l.hidden, opacity: l.opacity, clipping: !!l.clipping,
                top: l.top, left: l.left, bottom: l.bottom, right: l.right };
    if (l.text) s.text = l.text.text;
    if (l.placedLayer) s.placed = l.placedLayer.id;
    if (l.children) s.children = summary(l.children);
    return s;
  });
}

const [, , mode, file, count, extra] = process.argv;
if (mode === 'write') {
  write(file);
} else if (mode === 'write-bench') {
  writeBench(file);
} else if (mode === 'write-design') {
  fs.mkdirSync(file, { recursive: true });
  fs.writeFileSync(path.join(file, 'design.psd'), Buffer.from(writePsd(design())));
} else if (mode === 'write-noise-design') {
  fs.mkdirSync(file, { recursive: true });
  fs.writeFileSync(path.join(file, 'noise-design.psd'), Buffer.from(writePsd(noiseDesign())));
} else if (mode === 'write-store-design') {
  fs.mkdirSync(file, { recursive: true });
  fs.writeFileSync(path.join(file, 'store-design.psd'), Buffer.from(writePsd(storeDesign(count, extra))));
} else if (mode === 'write-bare-frame') {
  fs.mkdirSync(file, { recursive: true });
  fs.writeFileSync(path.join(file, 'bare-frame.psd'), Buffer.from(writePsd(bareFrame())));
  fs.writeFileSync(path.join(file, 'bare-frame-turned.psd'), Buffer.from(writePsd(bareFrame({ turn: 10 }))));
} else if (mode === 'write-frame-shapes') {
  fs.mkdirSync(file, { recursive: true });
  const shapes = {
    'turned-10': { turn: 10 }, 'turned-30': { turn: 30 },
    perspective: { corners: [200, 360, 880, 420, 960, 930, 120, 860] },
    'stored-turned-10': { turn: 10, stored: true }, 'stored-turned-30': { turn: 30, stored: true },
    'stored-perspective': { corners: [200, 360, 880, 420, 960, 930, 120, 860], stored: true },
    'past-edge': { shift: 600 }, 'stored-past-edge': { shift: 600, stored: true },
  };
  for (const [name, shape] of Object.entries(shapes))
    fs.writeFileSync(path.join(file, 'frame-' + name + '.psd'), Buffer.from(writePsd(bareFrame({ ...shape, font: count }))));
} else if (mode === 'write-posters') {
  writePosters(file);
} else if (mode === 'write-poster-set') {
  fs.mkdirSync(file, { recursive: true });
  for (let i = 0; i < Number(count); i++)
    fs.writeFileSync(path.join(file, 'poster-' + String(i).padStart(2, '0') + '.psd'), Buffer.from(writePsd(setPoster(i))));
} else if (mode === 'write-lettered') {
  fs.mkdirSync(file, { recursive: true });
  fs.writeFileSync(path.join(file, 'lettered.psd'), Buffer.from(writePsd(lettered())));
} else if (mode === 'write-fonts') {
  fs.mkdirSync(file, { recursive: true });
  const pairs = process.argv.slice(4);
  for (let i = 0; i + 1 < pairs.length; i += 2)
    fs.writeFileSync(path.join(file, pairs[i] + '.psd'), Buffer.from(writePsd(lettering(pairs[i], pairs[i + 1]))));
} else if (mode === 'write-photo-poster') {
  fs.writeFileSync(path.join(file, 'photo-poster.psd'), Buffer.from(writePsd(photoPoster(file))));
} else if (mode === 'write-seeds') {
  fs.mkdirSync(file, { recursive: true });
  const out = (name, options) => fs.writeFileSync(path.join(file, name), Buffer.from(writePsd(template(160, 120), options)));
  out('template.psd');
  out('template.psb', { psb: true });
  out('zip.psd', { compress: true });
} else if (mode === 'read') {
  const psd = readPsd(fs.readFileSync(file), { skipCompositeImageData: true, skipThumbnail: true, useImageData: true });
  const files = (psd.linkedFiles || []).map((f) => ({ id: f.id, name: f.name, type: f.type, size: f.data ? f.data.length : 0 }));
  process.stdout.write(JSON.stringify({ width: psd.width, height: psd.height, layers: summary(psd.children), files }) + '\n');
} else if (mode === 'bench') {
  const bytes = fs.readFileSync(file);
  const n = Number(count || 10);
  const options = { useImageData: true, skipThumbnail: true, skipCompositeImageData: true,
                    skipLayerImageData: process.argv[5] === 'tree' };
  readPsd(bytes, options);
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) readPsd(bytes, options);
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / n;
  process.stdout.write(ms.toFixed(3) + '\n');
} else {
  process.stderr.write('usage: fixtures.js write <folder> | read <file> | bench <file> <n>\n');
  process.exit(2);
}
