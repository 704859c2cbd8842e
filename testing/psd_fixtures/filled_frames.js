// Writes with ag-psd large documents that are small on disk: colour fills kept in their settings
// alone (no stored pixels, each covering the canvas) under a photo frame (id 9, "Photo") that keeps
// no stored pixels, only the picture it embeds, laid over the whole canvas. No stored composite.
//   node filled_frames.js write <folder>
//       filled-frame.psd: 2400 x 2400, four fills and the frame embedding a PNG of 1200 x 800 (a
//       gradient across and down) laid over the canvas's middle (600, 600 to 1800, 1800)
//   node filled_frames.js frame <out.psd> <side> <fills> <picture>
//       a <side> x <side> document of <fills> colour fills (ids 2, 3, ..., each at 60 % opacity but
//       the first) and the frame embedding <picture> (a PNG, JPEG or WebP file)
//   node filled_frames.js tall <out.psb> <width> <height>
//       a large document (PSB) of <width> x <height> holding one colour fill
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels, png, pictureSize } = require('./pictures');

const ID = '2f6a9d1c-8b3e-4c7a-9e5d-1a2b3c4d5e6f';
const COLOURS = [{ r: 230, g: 220, b: 200 }, { r: 40, g: 90, b: 160 }, { r: 200, g: 60, b: 40 }, { r: 60, g: 160, b: 80 }];

const fill = (i) => ({ id: 2 + i, name: `Fill ${i + 1}`, opacity: i === 0 ? 1 : 0.6,
                       vectorFill: { type: 'color', color: COLOURS[i % COLOURS.length] } });

// The frame laid over [a, b) of the canvas on both axes: the whole canvas unless given.
function framed(side, fills, picture, bytes = fs.readFileSync(picture), [a, b] = [0, side]) {
  const type = bytes[0] === 0xff ? 'JPEG' : bytes[0] === 0x89 ? 'png ' : 'WEBP';
  const [w, h] = pictureSize(bytes);
  const children = [];
  for (let i = 0; i < fills; i++) children.push(fill(i));
  children.push({ id: 9, name: 'Photo', placedLayer: { id: ID, type: 'raster', transform: [a, a, b, a, b, b, a, b],
                                                        width: w, height: h } });
  return { width: side, height: side, children,
           linkedFiles: [{ id: ID, creator: '8BIM', name: path.basename(picture), type, data: new Uint8Array(bytes) }] };
}

const [, , verb, ...args] = process.argv;
const write = (file, psd, psb = false) => fs.writeFileSync(file, Buffer.from(writePsd(psd, { noBackground: true, psb })));
if (verb === 'write' && args.length === 1) {
  const photo = png(pixels(1200, 800, (x, y) => [x * 255 / 1200, 120, y * 255 / 800, 255]));
  fs.mkdirSync(args[0], { recursive: true });
  write(path.join(args[0], 'filled-frame.psd'), framed(2400, 4, 'photo.png', photo, [600, 1800]));
} else if (verb === 'frame' && args.length === 4) {
  write(args[0], framed(Number(args[1]), Number(args[2]), args[3]));
} else if (verb === 'tall' && args.length === 3) {
  write(args[0], { width: Number(args[1]), height: Number(args[2]), children: [fill(0)] }, true);
} else {
  process.stderr.write('usage: filled_frames.js write <folder> | frame <out.psd> <side> <fills> <picture> | tall <out.psb> <width> <height>\n');
  process.exit(2);
}
