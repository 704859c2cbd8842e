// A partly transparent document written with ag-psd, whose composite ag-psd stores matted with
// white as design programs do: 64 x 48, no background, a badge (id 3) of soft edges on the left
// over nothing, and an opaque photo (id 5) on the right.
//   node transparent.js write <folder>       writes soft.psd, and soft.rgba: the composite's colours
//                                            as they are under its transparency, 8-bit RGBA, row
//                                            by row (what was handed to ag-psd)
//   node transparent.js read <file> <out>    writes the composite as ag-psd reads it back (RGBA) to
//                                            <out>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd, readPsd, initializeCanvas } = require('ag-psd');

const W = 64;
const H = 48;
const PHOTO = { left: 40, top: 8, width: 20, height: 30 };

// The badge: a disc whose edge fades over many pixels, its colours ramping across and down. The
// colours go on past the disc, under no opacity at all.
function badge(x, y) {
  const d = Math.hypot(x + 0.5 - 20, y + 0.5 - 24);
  const alpha = Math.round(255 * Math.min(1, Math.max(0, (18 - d) / 12)));
  return [Math.round(20 + 200 * x / W), Math.round(40 + 150 * y / H), Math.round(200 - 150 * x / W), alpha];
}

function photo(x, y) {
  return [Math.round(30 + 6 * x), Math.round(200 - 4 * y), 90, 255];
}

function image(w, h, colour) {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) data.set(colour(x, y), 4 * (y * w + x));
  return { width: w, height: h, data };
}

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const { left, top, width, height } = PHOTO;
  const inPhoto = (x, y) => x >= left && x < left + width && y >= top && y < top + height;
  // The layers do not overlap: the composite is each one where it lies.
  const composite = image(W, H, (x, y) => (inPhoto(x, y) ? photo(x - left, y - top) : badge(x, y)));
  const psd = {
    width: W, height: H, imageData: composite,
    children: [
      { id: 3, name: 'Badge', top: 0, left: 0, imageData: image(W, H, (x, y) => (x < 38 ? badge(x, y) : [0, 0, 0, 0])) },
      { id: 5, name: 'Photo', top, left, imageData: image(width, height, photo) },
    ],
  };
  fs.writeFileSync(path.join(folder, 'soft.psd'), Buffer.from(writePsd(psd)));
  fs.writeFileSync(path.join(folder, 'soft.rgba'), Buffer.from(composite.data));
}

function read(file, out) {
  initializeCanvas(() => null, (w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }));
  const psd = readPsd(fs.readFileSync(file), { useImageData: true, skipLayerImageData: true, skipThumbnail: true });
  fs.writeFileSync(out, Buffer.from(psd.imageData.data));
}

const [, , mode, a, b] = process.argv;
if (mode === 'write') {
  write(a);
} else if (mode === 'read') {
  read(a, b);
} else {
  process.stderr.write('usage: transparent.js write <folder> | read <file> <out>\n');
  process.exit(2);
}
