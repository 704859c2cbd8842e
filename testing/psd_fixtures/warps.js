// Photo frames that bend their picture, written with ag-psd: 540 x 675 mock-ups whose smart object
// (id 5, "Frame", content 400 x 300) carries a warp of its own, over a grey background (id 2). Each
// frame's stored pixels are its old picture (a warm gradient) bent by the warp, drawn here by
// evaluating the mesh's bicubic patches at many points of the picture.
//   node warps.js write <folder>   writes
//     mug.psd    a custom warp of one patch whose top and bottom bow down, in a frame at 70,120
//     flag.psd   a custom warp of one patch waving across, in a perspective frame
//     card.psd   a custom warp split into two patches across, the right one curling up, in a
//                rotated frame
//     folded.psd a custom warp whose inner points are thrown hundreds of thousands of pixels
//                either way, the frame at 70,120
//     arc.psd    the named arc style (bend 50), the frame at 70,120
//     flat.psd   no warp, in the perspective frame of flag.psd
//   node warps.js post <folder>    writes arc-post.psd: arc.psd's frame as a post's photo place,
//                                   its layer cut to the bent picture's box
//   node warps.js mesh <name>      prints the frame's quad, content size, patch edges and mesh as
//                                   stored (JSON)
//   node warps.js read <file>      prints the frame's placement as ag-psd reads it (JSON)
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const W = 540;
const H = 675;
const CW = 400;
const CH = 300;
const ID = '7c1f2e30-9391-11ec-b4f1-c15674f50bc4';
// A small PNG (1x1, red) as the embedded file: the frame's old picture as stored.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc000000301010018dd8db00000000049454e44ae426082',
  'hex');

// The (3 rows + 1) x (3 columns + 1) control points of a warp over the content, row by row, from a
// bend f(u, v) -> [dx, dy] added to the straight grid at each point's place.
function mesh(rows, columns, xs, ys, bend) {
  const points = [];
  for (let j = 0; j <= 3 * rows; j++) {
    for (let i = 0; i <= 3 * columns; i++) {
      const patchX = Math.min(Math.floor(i / 3), columns - 1);
      const patchY = Math.min(Math.floor(j / 3), rows - 1);
      const x = xs[patchX] + (xs[patchX + 1] - xs[patchX]) * (i - 3 * patchX) / 3;
      const y = ys[patchY] + (ys[patchY + 1] - ys[patchY]) * (j - 3 * patchY) / 3;
      const [dx, dy] = bend(i / (3 * columns), j / (3 * rows));
      points.push({ x: x + dx, y: y + dy });
    }
  }
  return points;
}

const frames = {
  mug: {
    transform: [70, 120, 470, 120, 470, 420, 70, 420],
    rows: 1, columns: 1, xs: [0, CW], ys: [0, CH],
    // The rim and the base seen from above: the middle of each bows down.
    bend: (u, v) => [0, (u > 0 && u < 1 ? 40 : 0) * (v < 0.5 ? 1 : 0.8)],
  },
  flag: {
    transform: [80, 150, 460, 110, 480, 520, 60, 480],
    nonAffine: [80, 150, 460, 110, 480, 520, 60, 480],
    rows: 1, columns: 1, xs: [0, CW], ys: [0, CH],
    bend: (u, v) => [10 * (v - 0.5), u === 0 || u === 1 ? 0 : (u < 0.5 ? 60 : -60)],
  },
  // A hostile mesh: its inner points thrown far either way, so that the surface folds across the
  // canvas again and again.
  folded: {
    transform: [70, 120, 470, 120, 470, 420, 70, 420],
    rows: 1, columns: 1, xs: [0, CW], ys: [0, CH],
    bend: (u, v) => (u > 0 && u < 1 && v > 0 && v < 1 ? [u < 0.5 ? 200000 : -200000, v < 0.5 ? 150000 : -150000] : [0, 0]),
  },
  card: {
    transform: [120, 100, 460, 160, 410, 440, 70, 380],
    rows: 1, columns: 2, xs: [0, 240, CW], ys: [0, CH],
    bend: (u, v) => (u <= 0.5 ? [0, 0] : [-40 * (u - 0.5) * 2 * (u - 0.5) * 2, -70 * (u - 0.5) * 2 * (u - 0.5) * 2 * (0.5 + v)]),
  },
};

function bernstein(s) {
  const r = 1 - s;
  return [r * r * r, 3 * s * r * r, 3 * s * s * r, s * s * s];
}

// The content's point (u, v) through the mesh, then the quad's projective map.
function project(f, points, u, v) {
  const stride = 3 * f.columns + 1;
  const edgesX = f.xs.map((x) => x / CW);
  const edgesY = f.ys.map((y) => y / CH);
  let i = 0;
  while (i < f.columns - 1 && u > edgesX[i + 1]) i++;
  let j = 0;
  while (j < f.rows - 1 && v > edgesY[j + 1]) j++;
  const s = (u - edgesX[i]) / (edgesX[i + 1] - edgesX[i]);
  const t = (v - edgesY[j]) / (edgesY[j + 1] - edgesY[j]);
  const bs = bernstein(s);
  const bt = bernstein(t);
  let x = 0;
  let y = 0;
  for (let b = 0; b < 4; b++)
    for (let a = 0; a < 4; a++) {
      const p = points[(3 * j + b) * stride + 3 * i + a];
      x += bs[a] * bt[b] * p.x / CW;
      y += bs[a] * bt[b] * p.y / CH;
    }
  return quadMap(f.transform, x, y);
}

// The unit square onto the quad (top-left, top-right, bottom-right, bottom-left).
function quadMap(q, x, y) {
  const [x0, y0, x1, y1, x2, y2, x3, y3] = q;
  const sx = x0 - x1 + x2 - x3;
  const sy = y0 - y1 + y2 - y3;
  let a; let b; let c; let d; let e; let f; let g = 0; let h = 0;
  if (Math.abs(sx) < 1e-9 && Math.abs(sy) < 1e-9) {
    a = x1 - x0; b = x3 - x0; c = x0; d = y1 - y0; e = y3 - y0; f = y0;
  } else {
    const dx1 = x1 - x2; const dx2 = x3 - x2; const dy1 = y1 - y2; const dy2 = y3 - y2;
    const den = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
    a = x1 - x0 + g * x1; b = x3 - x0 + h * x3; c = x0;
    d = y1 - y0 + g * y1; e = y3 - y0 + h * y3; f = y0;
  }
  const w = g * x + h * y + 1;
  return [(a * x + b * y + c) / w, (d * x + e * y + f) / w];
}

// The old picture bent by the frame's warp, as the frame's stored pixels: each canvas pixel takes
// the colour of the content's points that land in it.
function bentPixels(f, points, colour) {
  const data = new Uint8ClampedArray(W * H * 4);
  const steps = 1000;
  for (let b = 0; b <= steps; b++)
    for (let a = 0; a <= steps; a++) {
      const u = a / steps;
      const v = b / steps;
      const [x, y] = project(f, points, u, v);
      const px = Math.floor(x);
      const py = Math.floor(y);
      if (px < 0 || py < 0 || px >= W || py >= H) continue;
      const at = 4 * (py * W + px);
      const [r, g, bl] = colour(u, v);
      data[at] = r; data[at + 1] = g; data[at + 2] = bl; data[at + 3] = 255;
    }
  return { width: W, height: H, data };
}

function pixelsRect(w, h, rgba) {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) data.set(rgba, 4 * i);
  return { width: w, height: h, data };
}

const warm = (u, v) => [200 + 55 * u, 120 + 80 * v, 60];

function warpOf(f, points) {
  const warp = {
    style: 'custom', value: 0, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
    bounds: { top: { units: 'Pixels', value: 0 }, left: { units: 'Pixels', value: 0 },
              bottom: { units: 'Pixels', value: CH }, right: { units: 'Pixels', value: CW } },
    uOrder: 4, vOrder: 4,
    customEnvelopeWarp: { meshPoints: points },
  };
  if (f.columns > 1 || f.rows > 1) {
    warp.deformNumRows = f.rows + 1;
    warp.deformNumCols = f.columns + 1;
    warp.customEnvelopeWarp.quiltSliceX = f.xs;
    warp.customEnvelopeWarp.quiltSliceY = f.ys;
  }
  return warp;
}

// The frame's pixels over the background, as the file's stored composite.
function composite(background, frame) {
  const data = new Uint8ClampedArray(W * H * 4);
  for (let i = 0; i < W * H; i++) {
    const a = frame.data[4 * i + 3] / 255;
    for (let c = 0; c < 3; c++) data[4 * i + c] = frame.data[4 * i + c] * a + background[c] * (1 - a);
    data[4 * i + 3] = 255;
  }
  return { width: W, height: H, data };
}

const GREY = [90, 90, 100, 255];

function mockup(transform, nonAffine, warp, stored) {
  const placedLayer = { id: ID, type: 'raster', transform, width: CW, height: CH };
  if (nonAffine) placedLayer.nonAffineTransform = nonAffine;
  if (warp) placedLayer.warp = warp;
  return {
    width: W, height: H,
    imageData: composite(GREY, stored),
    children: [
      { id: 2, name: 'Background', top: 0, left: 0, imageData: pixelsRect(W, H, GREY) },
      { id: 5, name: 'Frame', top: 0, left: 0, imageData: stored, placedLayer },
    ],
    linkedFiles: [{ id: ID, name: 'old.png', type: 'png ', creator: '8BIM', data: new Uint8Array(PNG) }],
  };
}

// The frame's layer cut to the box of its pixels that show: its rectangle and its pixels.
function cut(layer) {
  const { width, data } = layer.imageData;
  let left = width, top = Infinity, right = -1, bottom = -1;
  for (let i = 3; i < data.length; i += 4) {
    if (data[i] === 0) continue;
    const x = ((i - 3) / 4) % width;
    const y = Math.floor((i - 3) / 4 / width);
    left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
  }
  const w = right - left + 1;
  const h = bottom - top + 1;
  const out = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) out.set(data.subarray(4 * ((top + y) * width + left), 4 * ((top + y) * width + left + w)), 4 * y * w);
  return { ...layer, top, left, imageData: { width: w, height: h, data: out } };
}

function arcWarp() {
  return {
    style: 'arc', value: 50, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
    bounds: { top: { units: 'Pixels', value: 0 }, left: { units: 'Pixels', value: 0 },
              bottom: { units: 'Pixels', value: CH }, right: { units: 'Pixels', value: CW } },
    uOrder: 4, vOrder: 4,
  };
}

function arcMockup() {
  const mug = frames.mug;
  return mockup(mug.transform, null, arcWarp(), bentPixels(mug, mesh(1, 1, mug.xs, mug.ys, () => [0, 0]), warm));
}

function writePost(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const psd = arcMockup();
  psd.children = psd.children.map((l) => (l.id === 5 ? cut(l) : l));
  fs.writeFileSync(path.join(folder, 'arc-post.psd'), Buffer.from(writePsd(psd)));
}

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const out = (name, psd) => fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd)));
  for (const [name, f] of Object.entries(frames)) {
    const points = mesh(f.rows, f.columns, f.xs, f.ys, f.bend);
    out(name + '.psd', mockup(f.transform, f.nonAffine, warpOf(f, points), bentPixels(f, points, warm)));
  }
  const flat = { ...frames.flag, bend: () => [0, 0] };
  const straight = mesh(1, 1, flat.xs, flat.ys, flat.bend);
  out('flat.psd', mockup(flat.transform, flat.nonAffine, null, bentPixels(flat, straight, warm)));
  out('arc.psd', arcMockup());
}

const [, , mode, target] = process.argv;
if (mode === 'write') {
  write(target);
} else if (mode === 'post') {
  writePost(target);
} else if (mode === 'mesh') {
  const f = frames[target];
  const points = mesh(f.rows, f.columns, f.xs, f.ys, f.bend);
  process.stdout.write(JSON.stringify({ quad: f.transform, width: CW, height: CH, xs: f.xs, ys: f.ys,
                                        rows: f.rows, columns: f.columns, points }) + '\n');
} else if (mode === 'read') {
  const { readPsd } = require('ag-psd');
  const psd = readPsd(fs.readFileSync(target), { skipCompositeImageData: true, skipLayerImageData: true, skipThumbnail: true });
  const frame = psd.children.find((l) => l.id === 5);
  process.stdout.write(JSON.stringify(frame.placedLayer) + '\n');
} else {
  process.stderr.write('usage: warps.js write <folder> | post <folder> | mesh <mug|flag|card> | read <file>\n');
  process.exit(2);
}
