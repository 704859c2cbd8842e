// Photo frames whose content goes through smart filters, written with ag-psd: 240 x 180 cards whose
// smart object (id 5, "Frame", content 160 x 120 at 40,30) is stored as its old picture softened
// by the filters, over a grey background (id 2). The layer keeps its filters' mask ('FEid') beside
// the filter list of its placement.
//   node smart_filters.js write <folder>   writes
//     filtered.psd     Gaussian Blur and Add Noise switched on, Unsharp Mask switched off
//     filters-off.psd  the same list with the whole list switched off
//     one-off.psd      a list of one filter, switched off
//     masks-only.psd   the filters' mask alone, with no filter list in the placement
//     plain.psd        the frame without filters
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const W = 240;
const H = 180;
const FRAME = { left: 40, top: 30, width: 160, height: 120 };
const ID = '3b0c6a52-5d1e-4f0a-9e61-2f8d4c7b9a10';
// A small PNG (1x1, red) as the embedded file: the frame's old picture as stored.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc000000301010018dd8db00000000049454e44ae426082',
  'hex');
const GREY = [90, 90, 100, 255];

function pixels(w, h, colour) {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) data.set(colour(x, y), 4 * (y * w + x));
  return { width: w, height: h, data };
}

// The old picture after the filters: a warm ramp with soft stripes.
const softened = (x, y) => {
  const stripe = 20 * Math.sin(x / 6);
  return [180 + 60 * x / FRAME.width + stripe, 110 + 80 * y / FRAME.height, 70, 255];
};

function filter(type, name, enabled, settings) {
  return {
    type, name, enabled, opacity: 1, blendMode: 'normal', hasOptions: true,
    foregroundColor: { r: 0, g: 0, b: 0 }, backgroundColor: { r: 255, g: 255, b: 255 },
    ...(settings ? { filter: settings } : {}),
  };
}

const blur = filter('gaussian blur', 'Gaussian Blur', true, { radius: { units: 'Pixels', value: 3 } });
const noise = filter('add noise', 'Add Noise', true, { amount: 4, distribution: 'gaussian', monochromatic: true, randomSeed: 7 });
const sharpen = filter('unsharp mask', 'Unsharp Mask', false,
                       { amount: 50, radius: { units: 'Pixels', value: 1 }, threshold: 0 });

function list(enabled, filters) {
  return { enabled, validAtPosition: true, maskEnabled: true, maskLinked: true, maskExtendWithWhite: true, list: filters };
}

// The filters' mask, white over the frame: every filter shows everywhere.
function mask() {
  const { left, top, width, height } = FRAME;
  return [{ id: ID, top, left, bottom: top + height, right: left + width, depth: 8,
            channels: [{ compressionMode: 0, data: new Uint8Array(width * height).fill(255) }] }];
}

function card(filters, masks) {
  const { left, top, width, height } = FRAME;
  const placedLayer = {
    id: ID, placed: ID, type: 'raster', width, height,
    transform: [left, top, left + width, top, left + width, top + height, left, top + height],
  };
  if (filters) placedLayer.filter = filters;
  const frame = { id: 5, name: 'Frame', top, left, imageData: pixels(width, height, softened), placedLayer };
  if (masks) frame.filterEffectsMasks = mask();
  const composite = pixels(W, H, (x, y) => {
    const inside = x >= left && x < left + width && y >= top && y < top + height;
    return inside ? softened(x - left, y - top) : GREY;
  });
  return {
    width: W, height: H, imageData: composite,
    children: [{ id: 2, name: 'Background', top: 0, left: 0, imageData: pixels(W, H, () => GREY) }, frame],
    linkedFiles: [{ id: ID, name: 'old.png', type: 'png ', creator: '8BIM', data: new Uint8Array(PNG) }],
  };
}

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const out = (name, psd) => fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd)));
  out('filtered.psd', card(list(true, [blur, noise, sharpen]), true));
  out('filters-off.psd', card(list(false, [blur, noise, sharpen]), true));
  out('one-off.psd', card(list(true, [sharpen]), true));
  out('masks-only.psd', card(null, true));
  out('plain.psd', card(null, false));
}

const [, , mode, target] = process.argv;
if (mode === 'write') {
  write(target);
} else {
  process.stderr.write('usage: smart_filters.js write <folder>\n');
  process.exit(2);
}
