// Layered files whose groups keep blending ranges, written with ag-psd, each beside the picture it
// must draw as (<name>.ref.pam, 8-bit RGBA, worked out here pixel by pixel: each group's layers
// laid over nothing, the group's picture faded where its colour or the colour below leaves its
// ranges, then laid over what is below it; a pass-through group with ranges as if isolated). The
// file's stored composite is that picture too.
//   node group_ranges.js <folder>
// page.psd        540 x 675: a photo under a 420 x 320 collage group (normal mode) whose grey source
//                 range is 60-140 (hard); page-pass.psd the same group in pass-through mode.
// post.psd        1080 x 1080: a post (a photo place, a title box) whose 150 x 100 decoration group
//                 (normal mode) keeps a split grey source range (40/70 - 150/190) and an
//                 underlying red range (0 - 200/255); post-pass.psd the same in pass-through mode.
// nested.psd      120 x 90: a group (source grey 0/0 - 180/220) inside a group (underlying blue
//                 30/90 - 255/255), each with more layers beside it.
// grey.psd        a grey copy of page.psd at 180 x 225 (its ranges: the composite grey and the one
//                 grey channel).
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');
const { pixels } = require('./pictures');

const ALL = [0, 0, 255, 255];

// ---- The drawing the files must come out as, worked here by itself ----

// How much of a value shows through one channel's range [black low, black high, white low, white
// high] on the 0..255 scale: none below black low, rising to all at black high, all up to white
// low, falling to none at white high.
function through(range, v) {
  const [b0, b1, w0, w1] = range;
  if (v < b0) return 0;
  if (v < b1) return (v - b0) / (b1 - b0);
  if (v <= w0) return 1;
  if (v <= w1) return w1 === w0 ? 1 : (w1 - v) / (w1 - w0);
  return 0;
}

// The channels a range looks at: grey (0.3 R + 0.59 G + 0.11 B), then red, green and blue.
const channel = (c, k) => (k === 0 ? 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2] : c[k - 1]);

// The share of a pixel of colour `c` over `below` (null where nothing is below) that its ranges
// let through: every channel's source range on c, every destination range on below.
function shown(ranges, c, below) {
  if (!ranges) return 1;
  const list = [[ranges.compositeGrayBlendSource, ranges.compositeGraphBlendDestinationRange],
    ...ranges.ranges.map((r) => [r.sourceRange, r.destRange])];
  let w = 1;
  list.forEach(([src, dst], k) => {
    w *= through(src, channel(c, k));
    if (below) w *= through(dst, channel(below, k));
  });
  return w;
}

// Straight colour `s` (alpha `a` 0..1) over the straight pixel `d` in normal mode.
function over(d, s, a) {
  const da = d[3] / 255, oa = a + da * (1 - a);
  if (oa <= 0) return [0, 0, 0, 0];
  const out = [0, 1, 2].map((k) => (s[k] * a + d[k] * da * (1 - a)) / oa);
  out.push(oa * 255);
  return out;
}

// A list of layers (bottom first) drawn over the picture `under` (Float64 RGBA, w x h), in place.
function draw(list, under, w, h) {
  for (const l of list) {
    if (l.children) {
      // A pass-through group keeping ranges is worked out as if isolated: what its ranges ask.
      const pass = l.blendMode === 'pass through' && !l.blendingRanges;
      const own = pass ? under : new Float64Array(w * h * 4);
      draw(l.children, own, w, h);
      if (pass) continue;
      const opacity = l.opacity === undefined ? 1 : l.opacity;
      for (let i = 0; i < w * h; i++) {
        const s = own.subarray(i * 4, i * 4 + 4);
        if (s[3] <= 0) continue;
        const d = Array.from(under.subarray(i * 4, i * 4 + 4));
        const a = (s[3] / 255) * opacity * shown(l.blendingRanges, s, d[3] > 0 ? d : null);
        under.set(over(d, s, a), i * 4);
      }
      continue;
    }
    const img = l.imageData;
    if (!img) continue;  // a text left for the studio to set, in the colour under it
    for (let y = 0; y < img.height; y++)
      for (let x = 0; x < img.width; x++) {
        const cx = x + l.left, cy = y + l.top;
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        const j = 4 * (y * img.width + x), i = 4 * (cy * w + cx);
        const s = Array.from(img.data.subarray(j, j + 4));
        const d = Array.from(under.subarray(i, i + 4));
        under.set(over(d, s, (s[3] / 255) * shown(l.blendingRanges, s, d[3] > 0 ? d : null)), i);
      }
  }
}

function reference(doc) {
  const { width: w, height: h } = doc;
  const acc = new Float64Array(w * h * 4);
  draw(doc.children, acc, w, h);
  const out = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < acc.length; i++) out[i] = Math.round(acc[i]);
  return { width: w, height: h, data: out };
}

function pam({ width, height, data }) {
  const head = `P7\nWIDTH ${width}\nHEIGHT ${height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n`;
  return Buffer.concat([Buffer.from(head, 'ascii'), Buffer.from(data.buffer, data.byteOffset, data.length)]);
}

// ---- Pictures ----

// A photo-like backdrop: smooth colours over the whole range of light, a few sharp bands.
const photo = (w, h, seed) => pixels(w, h, (x, y) => {
  const u = x / w, v = y / h;
  const band = ((x >> 4) + (y >> 5) + seed) % 7 === 0 ? 60 : 0;
  return [Math.min(255, 30 + 200 * u + band), 40 + 180 * Math.abs(Math.sin(3 * v + seed)), 220 - 170 * u * v, 255];
});

// The texture of a collage: its light sweeps from dark to bright and back, with coloured stripes,
// and its edge fades over 10 pixels.
const texture = (w, h) => pixels(w, h, (x, y) => {
  const t = 0.5 + 0.5 * Math.sin((x / w) * 5 + (y / h) * 3);
  const stripe = (x + 2 * y) % 40 < 8;
  const edge = Math.min(1, Math.min(x + 1, w - x, y + 1, h - y) / 10);
  const base = 255 * t;
  return stripe ? [base, 255 - base, 90, 255 * edge] : [base, 0.8 * base + 20, 0.6 * base + 40, 255 * edge];
});

const flat = (w, h, c) => pixels(w, h, () => c);

const grey = (img) => pixels(img.width, img.height, (x, y) => {
  const i = 4 * (y * img.width + x), d = img.data;
  const v = Math.round(0.3 * d[i] + 0.59 * d[i + 1] + 0.11 * d[i + 2]);
  return [v, v, v, d[i + 3]];
});

// ---- The files ----

const hard = { compositeGrayBlendSource: [60, 60, 140, 140], compositeGraphBlendDestinationRange: ALL,
  ranges: [0, 1, 2].map(() => ({ sourceRange: ALL, destRange: ALL })) };

function page(mode) {
  const [w, h] = [540, 675];
  return { width: w, height: h, children: [
    { name: 'Photo', top: 0, left: 0, imageData: photo(w, h, 1) },
    { name: 'Collage', blendMode: mode, opacity: 1, blendingRanges: hard, children: [
      { name: 'Texture', top: 180, left: 60, imageData: texture(420, 320) },
      { name: 'Title band', top: 300, left: 120, imageData: flat(300, 60, [250, 230, 120, 255]) },
      { name: 'Shade', top: 380, left: 90, imageData: flat(200, 80, [20, 30, 60, 200]) },
    ] },
  ] };
}

function post(mode) {
  const [w, h] = [1080, 1080];
  const ranges = { compositeGrayBlendSource: [40, 70, 150, 190], compositeGraphBlendDestinationRange: ALL,
    ranges: [{ sourceRange: ALL, destRange: [0, 0, 200, 255] }, { sourceRange: ALL, destRange: ALL }, { sourceRange: ALL, destRange: ALL }] };
  return { width: w, height: h, children: [
    { name: 'Background', top: 0, left: 0, imageData: flat(w, h, [246, 246, 246, 255]) },
    { name: 'Photo', top: 300, left: 0, imageData: photo(w, 600, 3) },
    { name: 'Decoration', blendMode: mode, blendingRanges: ranges, children: [
      { name: 'Leaves', top: 330, left: 880, imageData: texture(150, 100) },
      { name: 'Dots', top: 360, left: 900, imageData: pixels(110, 50, (x, y) => ((x % 12 < 6) !== (y % 12 < 6) ? [230, 60, 80, 255] : [0, 0, 0, 0])) },
    ] },
    // A title box left for the studio to set, in the colour of what lies under it.
    { name: 'Title', top: 100, left: 100,
      text: { text: 'عنوان', transform: [1, 0, 0, 1, 100, 100], shapeType: 'box', boxBounds: [0, 0, 600, 150],
        style: { font: { name: 'Vazirmatn-Regular' }, fontSize: 40, fillColor: { r: 246, g: 246, b: 246 } },
        paragraphStyle: { justification: 'right' } } },
  ] };
}

function nested() {
  const [w, h] = [120, 90];
  const inner = { compositeGrayBlendSource: [0, 0, 180, 220], compositeGraphBlendDestinationRange: ALL,
    ranges: [0, 1, 2].map(() => ({ sourceRange: ALL, destRange: ALL })) };
  const outer = { compositeGrayBlendSource: ALL, compositeGraphBlendDestinationRange: ALL,
    ranges: [{ sourceRange: ALL, destRange: ALL }, { sourceRange: ALL, destRange: ALL }, { sourceRange: ALL, destRange: [30, 90, 255, 255] }] };
  return { width: w, height: h, children: [
    { name: 'Photo', top: 0, left: 0, imageData: photo(w, h, 5) },
    { name: 'Outer', blendMode: 'normal', blendingRanges: outer, children: [
      { name: 'Wash', top: 10, left: 10, imageData: flat(100, 70, [120, 160, 200, 160]) },
      { name: 'Inner', blendMode: 'normal', blendingRanges: inner, children: [
        { name: 'Texture', top: 20, left: 20, imageData: texture(80, 50) },
      ] },
      { name: 'Tag', top: 60, left: 70, imageData: flat(30, 20, [40, 40, 40, 255]) },
    ] },
  ] };
}

function greyPage() {
  const [w, h] = [180, 225];
  const ranges = { compositeGrayBlendSource: [60, 60, 140, 140], compositeGraphBlendDestinationRange: ALL,
    ranges: [{ sourceRange: ALL, destRange: [0, 0, 230, 250] }] };
  return { width: w, height: h, colorMode: 1, children: [
    { name: 'Photo', top: 0, left: 0, imageData: grey(photo(w, h, 1)) },
    { name: 'Collage', blendMode: 'normal', blendingRanges: ranges, children: [
      { name: 'Texture', top: 60, left: 20, imageData: grey(texture(140, 110)) },
      { name: 'Title band', top: 100, left: 40, imageData: flat(100, 20, [235, 235, 235, 255]) },
    ] },
  ] };
}

function main() {
  const folder = process.argv[2];
  if (!folder) throw new Error('usage: node group_ranges.js <folder>');
  fs.mkdirSync(folder, { recursive: true });
  const files = { page: page('normal'), 'page-pass': page('pass through'), post: post('normal'),
    'post-pass': post('pass through'), nested: nested(), grey: greyPage() };
  for (const [name, doc] of Object.entries(files)) {
    const ref = reference(doc);
    doc.imageData = ref;
    fs.writeFileSync(path.join(folder, `${name}.psd`), Buffer.from(writePsd(doc)));
    fs.writeFileSync(path.join(folder, `${name}.ref.pam`), pam(ref));
  }
}

main();
