// Writes with ag-psd layers that keep what they draw only in their settings, no stored pixels, over
// a backdrop, each file's stored composite the picture computed here from the same settings:
//   gradient-badge.psd          a rounded badge whose fill is a linear gradient (yellow to blue, its
//                               opacity falling to 60 %), kept beside a stroke's settings (the
//                               stroke off), as a shape keeps a fill of that kind
//   gradient-badge-stroked.psd  the same badge stroked 4 px outside its path in dark red
//   pattern-badge.psd           the badge filled with a pattern of 5 x 3 pixels tiled from the
//                               document's origin, the stroke off
//   pattern-badge-stroked.psd   the same stroked 3 px across its path
//   logo-bare.psd               a smart object with no stored pixels: its embedded PNG (a 48 x 32
//                               picture of smooth colours) laid into its transform, turned by 30
//                               degrees and scaled 2.25 times
//   logo-unread.psd             the smart object with no stored pixels embedding a file that is not
//                               a picture (a PDF's first bytes), its composite the backdrop alone
//   frame-linked.psd            a photo frame whose contents are linked to a file outside the
//                               document, its stored pixels drawn
// The pictures here are drawn from each pixel's 16 x 16 samples of the shape's signed distance (the
// line laid over the fill, each covering the pixel by its own share), the gradient from its stops'
// formula at the pixel's centre, the pattern's pixel, and the smart object's picture sampled
// bilinearly at each of 4 x 4 points of a pixel through the inverse of its transform.
//   node settings_fills.js write <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { roundRect } = require('./knots');
const { pixels, png } = require('./pictures');

const W = 200, H = 140;

// The badge: a rounded rectangle, and its signed distance (negative inside).
const BADGE = { x0: 30, y0: 35, x1: 170, y1: 105, r: 18 };
function badgeDistance({ x0, y0, x1, y1, r }, x, y) {
  const qx = Math.abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), qy = Math.abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

// Each pixel's shares of samples: inside the path, and between the line's two distances from it.
function shares(distance, line) {
  const n = 16, fill = new Float64Array(W * H), band = new Float64Array(W * H);
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      let f = 0, s = 0;
      for (let j = 0; j < n; j++)
        for (let i = 0; i < n; i++) {
          const d = distance(x + (i + 0.5) / n, y + (j + 0.5) / n);
          if (d < 0) f++;
          if (line && d >= line[0] && d <= line[1]) s++;
        }
      fill[y * W + x] = f / (n * n);
      band[y * W + x] = s / (n * n);
    }
  return { fill, band };
}

const backdrop = () => pixels(W, H, (x, y) => [200 - (x >> 2), 180 + (y >> 2), 150 + ((x + y) >> 3), 255]);

// `layer` of straight RGBA (colour, alpha 0..1 at a pixel) over the backdrop.
function composite(paint) {
  const under = backdrop();
  return pixels(W, H, (x, y) => {
    const [r, g, b, a] = paint(x, y);
    const i = 4 * (y * W + x);
    return [r, g, b].map((v, k) => Math.round(v * a + under.data[i + k] * (1 - a))).concat(255);
  });
}

// A shape painted by `colour(x, y)` ([r, g, b, a 0..1] at the pixel's centre) under a line of
// `lineColour` between the distances `line` (none: no line).
function shapePicture(distance, colour, line, lineColour) {
  const { fill, band } = shares(distance, line);
  return composite((x, y) => {
    const p = y * W + x, s = band[p];
    const [r, g, b, pa] = colour(x + 0.5, y + 0.5);
    const f = fill[p] * pa * (1 - s), a = s + f;
    if (a <= 0) return [0, 0, 0, 0];
    return [0, 1, 2].map((k) => (lineColour[k] * s + [r, g, b][k] * f) / a).concat(a);
  });
}

const YELLOW = [250, 220, 30], BLUE = [30, 60, 200], DARK_RED = [120, 20, 30], INK = [20, 20, 20];
const gradientSettings = {
  type: 'solid', name: 'Badge', style: 'linear', angle: 0, scale: 1, align: true,
  colorStops: [{ color: { r: YELLOW[0], g: YELLOW[1], b: YELLOW[2] }, location: 0, midpoint: 0.5 },
               { color: { r: BLUE[0], g: BLUE[1], b: BLUE[2] }, location: 1, midpoint: 0.5 }],
  opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: 0.6, location: 1, midpoint: 0.5 }],
};
// The gradient across the badge's box, left to right.
function gradientAt(x) {
  const t = Math.min(1, Math.max(0, (x - BADGE.x0) / (BADGE.x1 - BADGE.x0)));
  return [0, 1, 2].map((k) => YELLOW[k] + (BLUE[k] - YELLOW[k]) * t).concat(1 + (0.6 - 1) * t);
}

const TILE = { w: 5, h: 3 };
const tileColour = (x, y) => [[230, 40, 40], [40, 170, 60], [250, 250, 250], [30, 30, 160], [240, 200, 20]][(x + 2 * y) % 5];
const pattern = { name: 'Dots', id: 'f1e2d3c4-0000-4000-8000-000000000001', x: 0, y: 0, bounds: { x: 0, y: 0, w: TILE.w, h: TILE.h },
                  data: pixels(TILE.w, TILE.h, (x, y) => tileColour(x, y).concat(255)).data };
const patternAt = (x, y) => tileColour(Math.floor(x) % TILE.w, Math.floor(y) % TILE.h).concat(1);

function stroke(on, width, align, color) {
  return {
    strokeEnabled: on, fillEnabled: true, lineWidth: { value: width, units: 'Pixels' }, lineDashOffset: { value: 0, units: 'Points' },
    miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter', lineAlignment: align, scaleLock: false, strokeAdjust: false,
    lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72, content: { type: 'color', color: { r: color[0], g: color[1], b: color[2] } },
  };
}

function badgeFile(name, vectorFill, colour, line) {
  const band = line && (line.align === 'outside' ? [0, line.width] : line.align === 'inside' ? [-line.width, 0] : [-line.width / 2, line.width / 2]);
  const badge = {
    id: 2, name: 'Badge', vectorFill,
    vectorStroke: line ? stroke(true, line.width, line.align, DARK_RED) : stroke(false, 2, 'center', DARK_RED),
    vectorMask: { paths: [{ open: false, fillRule: 'non-zero', knots: roundRect(BADGE.x0, BADGE.y0, BADGE.x1, BADGE.y1, BADGE.r) }] },
  };
  return {
    name,
    psd: {
      width: W, height: H, imageData: shapePicture((x, y) => badgeDistance(BADGE, x, y), colour, band, DARK_RED),
      children: [{ id: 1, name: 'Backdrop', top: 0, left: 0, imageData: backdrop() }, badge],
    },
  };
}

// The logo: smooth colours, opaque.
const LOGO = pixels(48, 32, (x, y) => [60 + 4 * x, 40 + 5 * y, 220 - 3 * x, 255]);
// Its transform: the picture's corners (top-left, top-right, bottom-right, bottom-left) on the canvas.
const TURN = Math.PI / 6, SCALE = 2.25, ORIGIN = [70, 22];
const corner = (u, v) => [ORIGIN[0] + SCALE * (u * Math.cos(TURN) - v * Math.sin(TURN)),
                          ORIGIN[1] + SCALE * (u * Math.sin(TURN) + v * Math.cos(TURN))];
const QUAD = [corner(0, 0), corner(48, 0), corner(48, 32), corner(0, 32)].flat();

// The picture bilinearly sampled at a point of the canvas through the transform's inverse, as
// [r, g, b, a 0..1]; outside it, nothing.
function logoAt(x, y) {
  const dx = x - ORIGIN[0], dy = y - ORIGIN[1];
  const u = (dx * Math.cos(TURN) + dy * Math.sin(TURN)) / SCALE, v = (-dx * Math.sin(TURN) + dy * Math.cos(TURN)) / SCALE;
  if (u < 0 || v < 0 || u >= 48 || v >= 32) return [0, 0, 0, 0];
  const fx = Math.min(Math.max(u - 0.5, 0), 47), fy = Math.min(Math.max(v - 0.5, 0), 31);
  const ix = Math.min(Math.floor(fx), 46), iy = Math.min(Math.floor(fy), 30), tx = fx - ix, ty = fy - iy;
  const at = (px, py, k) => LOGO.data[4 * (py * 48 + px) + k];
  return [0, 1, 2].map((k) => at(ix, iy, k) * (1 - tx) * (1 - ty) + at(ix + 1, iy, k) * tx * (1 - ty) +
                              at(ix, iy + 1, k) * (1 - tx) * ty + at(ix + 1, iy + 1, k) * tx * ty).concat(1);
}
function logoPicture() {
  const n = 4;
  return composite((x, y) => {
    const sum = [0, 0, 0, 0];
    for (let j = 0; j < n; j++)
      for (let i = 0; i < n; i++) {
        const c = logoAt(x + (i + 0.5) / n, y + (j + 0.5) / n);
        for (let k = 0; k < 3; k++) sum[k] += c[k] * c[3];
        sum[3] += c[3];
      }
    return sum[3] > 0 ? [sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3] / (n * n)] : [0, 0, 0, 0];
  });
}

const LOGO_ID = '3c9e1f20-5b7a-4d2e-9f10-2a3b4c5d6e7f', LINK_ID = '8d7c6b5a-1e2f-4a3b-8c9d-0e1f2a3b4c5d';

function files() {
  const out = [
    badgeFile('gradient-badge', gradientSettings, (x) => gradientAt(x), null),
    badgeFile('gradient-badge-stroked', gradientSettings, (x) => gradientAt(x), { width: 4, align: 'outside' }),
    badgeFile('pattern-badge', { type: 'pattern', name: 'Dots', id: pattern.id, scale: 1, angle: 0, phase: { x: 0, y: 0 } },
              patternAt, null),
    badgeFile('pattern-badge-stroked', { type: 'pattern', name: 'Dots', id: pattern.id, scale: 1, angle: 0, phase: { x: 0, y: 0 } },
              patternAt, { width: 3, align: 'center' }),
  ];
  for (const f of out) if (f.name.startsWith('pattern')) f.psd.patterns = [pattern];
  // The logo with no stored pixels, embedding `file` (its name, type and bytes).
  const logo = (name, composite, type, file) => ({
    name,
    psd: {
      width: W, height: H, imageData: composite,
      children: [
        { id: 1, name: 'Backdrop', top: 0, left: 0, imageData: backdrop() },
        { id: 5, name: 'Logo', placedLayer: { id: LOGO_ID, type, transform: QUAD, width: 48, height: 32 } },
      ],
      linkedFiles: [{ id: LOGO_ID, creator: '8BIM', ...file }],
    },
  });
  out.push(logo('logo-bare', logoPicture(), 'raster', { name: 'logo.png', type: 'png ', data: new Uint8Array(png(LOGO)) }));
  out.push(logo('logo-unread', backdrop(), 'vector',
                { name: 'logo.pdf', type: 'PDF ', data: new Uint8Array(Buffer.from('%PDF-1.4\n%\xe2\xe3\n1 0 obj\n')) }));
  // The frame's stored pixels: an even grey over its quad.
  const frame = pixels(80, 60, () => [128, 128, 128, 255]);
  out.push({
    name: 'frame-linked',
    psd: {
      width: W, height: H,
      imageData: composite((x, y) => (x >= 60 && x < 140 && y >= 40 && y < 100 ? [128, 128, 128, 1] : [0, 0, 0, 0])),
      children: [
        { id: 1, name: 'Backdrop', top: 0, left: 0, imageData: backdrop() },
        { id: 5, name: 'Photo frame', top: 40, left: 60, imageData: frame,
          placedLayer: { id: LINK_ID, type: 'raster', external: true, transform: [60, 40, 140, 40, 140, 100, 60, 100], width: 80, height: 60 } },
      ],
      linkedFiles: [{ id: LINK_ID, name: 'photo.jpg', type: 'JPEG',
                      linkedFile: { name: 'photo.jpg', fullPath: '/photos/photo.jpg', originalPath: '/photos/photo.jpg', relativePath: 'photo.jpg', fileSize: 4096 } }],
    },
  });
  return out;
}

const [, , verb, folder] = process.argv;
if (verb !== 'write' || !folder) {
  console.error('usage: node settings_fills.js write <folder>');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
for (const f of files()) fs.writeFileSync(path.join(folder, f.name + '.psd'), Buffer.from(writePsd(f.psd)));
