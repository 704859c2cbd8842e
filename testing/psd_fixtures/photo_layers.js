// Writes a large layered file of one kind of picture a person saves large, pixels made by
// ImageMagick and written by ag-psd as a PSB of RLE rows with its composite:
//   node photo_layers.js <file> <side> [<quality> | grain | noisy | template]
//       a <side> x <side> canvas of six photo layers, as a person's photo montage is: an opaque
//       photo over the whole canvas (id 101) and five photos of about a quarter by a fifth of the
//       side (ids 102 to 106), two opaque and three with soft edges. Each photo is a plasma fractal
//       enlarged four times, as a photo's soft detail, with Gaussian grain over it, as a camera's;
//       with a quality, each goes through JPEG first at that quality or 3 or 6 above it, as photos
//       a person places arrive. `grain` smooths the plasma first and keeps the grain fine (smooth
//       gradients with fine grain); `noisy` puts a strong grain over it (a noisy photo). At 12000
//       the file is about 1 GB.
//       `template` writes a flat template with text instead: a coloured background, a band, a
//       panel, a ring and a disc in flat colours, and titles and lines of text (ImageMagick's
//       drawing, in the sans font fontconfig finds, antialiased), each a layer.
//   node photo_layers.js poster <file> <width> <height> <layers> [quick]
//       a <width> x <height> poster of <layers> photo layers (a PSD): an opaque photo over the
//       whole canvas and photos of a tenth to a half of the canvas's sides over it, one in three
//       with soft edges (an ellipse or a rectangle), laid over one another across the canvas; with
//       quick, each photo is made here (soft waves of colour under a grain) instead of by
//       ImageMagick, in seconds rather than minutes
// ImageMagick's policy caps a picture's area (128 megapixels here), so a layer wider than that is
// made in strips of its one enlarged plasma.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { writePsdUint8Array } = require('ag-psd');

const kScale = 4;                     // the plasma is enlarged this many times
const kStripPixels = 32 * 1000 * 1000;  // a strip's area, under ImageMagick's cap

// RGB bytes of a w x h photo: a plasma of a quarter of its size (blurred by `smooth` pixels when
// given), enlarged, grain `grain` over it.
function photo(work, w, h, seed, grain, quality, smooth) {
  const nw = Math.ceil(w / kScale), nh = Math.ceil(h / kScale);
  const plasma = path.join(work, `plasma-${seed}.png`);
  execFileSync('convert', ['-seed', String(seed), '-size', `${nw}x${nh}`, 'plasma:fractal',
    ...(smooth ? ['-blur', `0x${smooth}`] : []), plasma]);
  const rgb = Buffer.alloc(w * h * 3);
  const stripRows = Math.max(kScale, Math.floor(kStripPixels / w / kScale) * kScale);
  for (let y = 0, k = 0; y < h; y += stripRows, k++) {
    const rows = Math.min(stripRows, h - y);
    const from = y / kScale, take = Math.ceil(rows / kScale);
    const made = execFileSync('convert', [plasma, '-crop', `${nw}x${take}+0+${from}`, '+repage',
      '-resize', `${w}x${take * kScale}!`, '-crop', `${w}x${rows}+0+0`, '+repage',
      '-seed', String(seed * 100 + k), '-attenuate', String(grain), '+noise', 'Gaussian',
      ...(quality ? ['-quality', String(quality), 'jpeg:-'] : ['-depth', '8', 'rgb:-'])],
    { maxBuffer: w * rows * 3 + (1 << 20) });
    const out = quality ? execFileSync('convert', ['jpeg:-', '-depth', '8', 'rgb:-'],
      { input: made, maxBuffer: w * rows * 3 + (1 << 20) }) : made;
    if (out.length !== w * rows * 3) throw new Error(`convert gave ${out.length} bytes for ${w} x ${rows}`);
    out.copy(rgb, y * w * 3);
  }
  fs.rmSync(plasma);
  return rgb;
}

// The edge of a layer: 1 inside, falling to 0 over `feather` (a share of the smaller side), for a
// rectangle or an ellipse; no feather is an opaque rectangle.
function coverage(w, h, shape, feather) {
  const f = Math.max(1, feather * Math.min(w, h));
  return (x, y) => {
    if (!feather) return 1;
    let d;
    if (shape === 'ellipse') {
      const u = (x + 0.5 - w / 2) / (w / 2), v = (y + 0.5 - h / 2) / (h / 2);
      d = (1 - Math.hypot(u, v)) * Math.min(w, h) / 2;
    } else {
      d = Math.min(x + 0.5, y + 0.5, w - x - 0.5, h - y - 0.5);
    }
    return Math.max(0, Math.min(1, d / f));
  };
}

// RGB bytes of a w x h photo-like picture made without ImageMagick: waves of colour of a few sizes
// (a photo's soft detail) and a grain of `grain` (a share of the range) from a hash of the pixel.
function quickPhoto(w, h, seed, grain) {
  const rgb = Buffer.alloc(w * h * 3);
  const f = [1, 2, 3].map((k) => (0.5 + ((seed * 7 + k * 13) % 11) / 11) * 2 * Math.PI / (w / (2 * k + 1)));
  for (let y = 0, i = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let n = Math.imul(x + 1, 73856093) ^ Math.imul(y + 1, 19349663) ^ Math.imul(seed, 83492791);
      n = Math.imul(n ^ (n >>> 13), 1274126177);
      const g = (((n >>> 8) & 255) - 128) * grain * 2;
      for (let c = 0; c < 3; c++, i++) {
        const v = 128 + 60 * Math.sin(x * f[c] + y * f[(c + 1) % 3] + seed) + 40 * Math.sin(y * f[(c + 2) % 3] * 0.7 + c);
        rgb[i] = Math.max(0, Math.min(255, Math.round(v + g)));
      }
    }
  return rgb;
}

function layer(work, spec, quality) {
  const { w, h } = spec;
  const rgb = work ? photo(work, w, h, spec.seed, spec.grain, quality, spec.smooth) : quickPhoto(w, h, spec.seed, spec.grain);
  const data = new Uint8ClampedArray(w * h * 4);
  const edge = coverage(w, h, spec.shape, spec.feather);
  for (let y = 0, i = 0, j = 0; y < h; y++)
    for (let x = 0; x < w; x++, i += 4, j += 3) {
      data[i] = rgb[j]; data[i + 1] = rgb[j + 1]; data[i + 2] = rgb[j + 2];
      data[i + 3] = Math.round(255 * edge(x, y));
    }
  return { id: spec.id, name: spec.name, left: spec.left, top: spec.top, imageData: { width: w, height: h, data } };
}

// The layers over one another, as a normal blend at full opacity draws them: the stored composite.
function composite(width, height, layers) {
  const out = new Uint8ClampedArray(width * height * 4);
  for (const l of layers) {
    const { width: w, height: h, data } = l.imageData;
    for (let y = 0; y < h; y++) {
      const ty = l.top + y;
      if (ty < 0 || ty >= height) continue;
      for (let x = 0; x < w; x++) {
        const tx = l.left + x;
        if (tx < 0 || tx >= width) continue;
        const s = 4 * (y * w + x), d = 4 * (ty * width + tx), a = data[s + 3];
        for (let c = 0; c < 3; c++) out[d + c] = (data[s + c] * a + out[d + c] * (255 - a) + 127) / 255;
        out[d + 3] = 255;
      }
    }
  }
  return { width, height, data: out };
}

// The grain of each kind of montage: the photo's own and how much it is smoothed first.
const kGrain = {
  photo: { scale: 1, smooth: 0 },
  grain: { scale: 0.2, smooth: 2 },
  noisy: { scale: 6, smooth: 0 },
};

function montage(side, quality, kind) {
  const at = (share) => Math.round(side * share);
  const w = at(0.27), h = at(0.2);
  const specs = [
    { id: 101, name: 'Background photo', w: side, h: side, left: 0, top: 0, seed: 1, grain: 0.05 },
    { id: 102, name: 'Photo 1', w, h, left: at(0.06), top: at(0.08), seed: 2, grain: 0.08 },
    { id: 103, name: 'Photo 2', w, h, left: at(0.6), top: at(0.12), seed: 3, grain: 0.05, shape: 'ellipse', feather: 0.3 },
    { id: 104, name: 'Photo 3', w, h, left: at(0.3), top: at(0.42), seed: 4, grain: 0.12 },
    { id: 105, name: 'Photo place', w, h, left: at(0.08), top: at(0.7), seed: 5, grain: 0.06, shape: 'rect', feather: 0.08 },
    { id: 106, name: 'Photo 5', w, h, left: at(0.62), top: at(0.66), seed: 6, grain: 0.1, shape: 'ellipse', feather: 0.15 },
  ];
  const { scale, smooth } = kGrain[kind];
  for (const s of specs) Object.assign(s, { grain: s.grain * scale, smooth });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'photo-layers-'));
  try {
    const children = specs.map((s, i) => layer(work, s, quality && quality + (i % 3) * 3));
    return { width: side, height: side, imageData: composite(side, side, children), children };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

function poster(width, height, count, quick) {
  const specs = [{ id: 101, name: 'Background photo', w: width, h: height, left: 0, top: 0, seed: 1, grain: 0.05 }];
  for (let i = 1; i < count; i++) {
    // Sizes and places that vary from layer to layer, the same on every run.
    const sw = 0.1 + 0.4 * (((i * 37) % 41) / 40), sh = 0.1 + 0.4 * (((i * 53) % 43) / 42);
    const w = Math.round(width * sw), h = Math.round(height * sh);
    const left = Math.round((width - w) * (((i * 29) % 31) / 30)), top = Math.round((height - h) * (((i * 17) % 23) / 22));
    const soft = i % 3 === 0 ? { shape: i % 2 ? 'ellipse' : 'rect', feather: 0.1 + 0.05 * (i % 4) } : {};
    specs.push({ id: 101 + i, name: 'Photo ' + i, w, h, left, top, seed: 1 + i, grain: 0.04 + 0.01 * (i % 8), ...soft });
  }
  const work = quick ? null : fs.mkdtempSync(path.join(os.tmpdir(), 'photo-layers-'));
  try {
    const children = specs.map((s) => layer(work, s, 0));
    return { width, height, imageData: composite(width, height, children), children };
  } finally {
    if (work) fs.rmSync(work, { recursive: true, force: true });
  }
}

if (process.argv[2] === 'poster') {
  const [, , , file, ...dims] = process.argv;
  const [width, height, count] = dims.map(Number);
  if (!file || ![width, height].every((v) => Number.isInteger(v) && v >= 64) || !Number.isInteger(count) || count < 1) {
    process.stderr.write('usage: photo_layers.js poster <file> <width> <height> <layers> [quick]\n');
    process.exit(2);
  }
  fs.writeFileSync(file, writePsdUint8Array(poster(width, height, count, dims[3] === 'quick')));
  process.exit(0);
}

// RGBA bytes of a w x h drawing of ImageMagick's on a transparent canvas.
function drawing(w, h, args) {
  const rgba = execFileSync('convert', ['-size', `${w}x${h}`, 'xc:none', ...args, '-depth', '8', 'rgba:-'],
    { maxBuffer: w * h * 4 + (1 << 20) });
  if (rgba.length !== w * h * 4) throw new Error(`convert gave ${rgba.length} bytes for ${w} x ${h}`);
  return new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
}

// A flat template with text at `side`: shapes in flat colours and lines of text, each a layer.
function flatTemplate(side) {
  const at = (share) => Math.round(side * share);
  const font = execFileSync('fc-match', ['-f', '%{file}', 'sans:bold']).toString();
  const layers = [];
  const add = (name, left, top, w, h, args) =>
    layers.push({ id: 101 + layers.length, name, left, top, imageData: { width: w, height: h, data: drawing(w, h, args) } });
  // The two layers as wide as the canvas are filled here: ImageMagick's cache would not hold them.
  const fill = (name, h, [r, g, b]) => {
    const data = new Uint8ClampedArray(side * h * 4);
    for (let i = 0; i < data.length; i += 4) { data[i] = r; data[i + 1] = g; data[i + 2] = b; data[i + 3] = 255; }
    layers.push({ id: 101 + layers.length, name, left: 0, top: 0, imageData: { width: side, height: h, data } });
  };
  fill('Background', side, [0xf4, 0xef, 0xe6]);
  fill('Band', at(0.16), [0x1d, 0x35, 0x57]);
  add('Panel', at(0.06), at(0.22), at(0.5), at(0.42),
    ['-fill', '#457b9d', '-draw', `roundrectangle 0,0 ${at(0.5) - 1},${at(0.42) - 1} ${at(0.03)},${at(0.03)}`]);
  add('Ring', at(0.6), at(0.25), at(0.34), at(0.34),
    ['-fill', 'none', '-stroke', '#e63946', '-strokewidth', String(at(0.02)),
     '-draw', `circle ${at(0.17)},${at(0.17)} ${at(0.17)},${at(0.02)}`]);
  add('Disc', at(0.68), at(0.33), at(0.18), at(0.18),
    ['-fill', '#f1c453', '-draw', `circle ${at(0.09)},${at(0.09)} ${at(0.09)},0`]);
  const text = (name, top, size, colour, words) => {
    const h = Math.round(size * 1.4);
    add(name, at(0.06), top, at(0.88), h,
      ['-font', font, '-pointsize', String(size), '-fill', colour, '-gravity', 'west', '-annotate', '+0+0', words]);
  };
  text('Title', at(0.03), at(0.07), '#ffffff', 'AUTUMN FESTIVAL');
  text('Panel title', at(0.3), at(0.04), '#ffffff', 'Forty per cent off');
  text('Panel line', at(0.4), at(0.025), '#f1faee', 'on every template in the shop');
  const lines = ['Free delivery to every city in the country, this week only.',
    'Bring a friend and both of you take a gift card with your order.',
    'Open every day from nine in the morning to ten at night.',
    'Visit us in the city centre, or order online at any hour.'];
  lines.forEach((words, i) => text(`Line ${i + 1}`, at(0.7 + i * 0.055), at(0.028), '#1d3557', words));
  text('Footer', at(0.93), at(0.022), '#6c757d', 'Terms apply. Offer ends on the last day of the month.');
  return { width: side, height: side, imageData: composite(side, side, layers), children: layers };
}

const [, , file, sideArg, kindArg] = process.argv;
const kinds = ['grain', 'noisy', 'template'];
const quality = kindArg === undefined || kinds.includes(kindArg) ? 0 : Number(kindArg);
const side = Number(sideArg);
if (!file || !Number.isInteger(side) || side < 64 || !(quality === 0 || (quality >= 1 && quality <= 94))) {
  process.stderr.write('usage: photo_layers.js <file> <side> [<quality> | grain | noisy | template]\n');
  process.exit(2);
}
const psd = kindArg === 'template' ? flatTemplate(side) : montage(side, quality, kinds.includes(kindArg) ? kindArg : 'photo');
fs.writeFileSync(file, writePsdUint8Array(psd, { psb: true }));
