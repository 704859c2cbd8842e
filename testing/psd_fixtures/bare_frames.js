// Photo frames that keep no stored pixels, written with ag-psd: 1080 x 1080 posts over a pale
// backdrop (id 1) whose smart object (id 5, "Photo") holds only its embedded picture and its
// transform, as some writers save a placed photo. The frame's plain place is 800 x 540 at 140,378.
//   node bare_frames.js write <folder>   writes
//     plain.psd         the frame's picture (a PNG of 400 x 270) laid on its place
//     turned.psd        the same turned by 30 degrees about the place's centre
//     perspective.psd   the same in a perspective frame (its corners 200,360 880,420 960,930 120,860)
//     mesh.psd          a custom warp whose bottom edge's inner points lie 80 pixels (of the content)
//                       lower, on the plain place
//     folded.psd        a custom warp whose inner points are thrown hundreds of thousands of pixels
//                       either way, folding its surface over the canvas again and again
//     flag.psd          the named flag style, on the plain place
//     unfinite.psd      a corner of its transform not a number
//     line.psd          every corner on one line
//     layered.psd       its embedded file a layered document of 400 x 270 (one layer, a stored
//                       composite of an even orange) on the plain place
//     layered-bare.psd  the same document cut after its layers: it holds no stored composite
//     off.psd           the plain frame moved to lie partly past the canvas's right edge
//     layered-giant.psd its embedded file a layered document declaring 20000 x 20000 pixels of four
//                       16-bit channels (its sections empty)
//   node bare_frames.js png <file> <width> <height>    writes a PNG of a gradient across, each
//                                                      row the same (about 1 MB at 16000 x 16000)
//   node bare_frames.js hashed <file> <width> <height> <depth>   writes an RGB PNG of colours
//                                                      hashed from each sample's place, 8 or 16
//                                                      bits a sample, which hardly compresses, in
//                                                      IDAT chunks of 64 KiB as most writers keep them
//   node bare_frames.js jpeg <file> <width> <height>   writes a baseline JPEG (4:4:4) of one
//                                                      even colour
//   node bare_frames.js layered <out.psd> <width> <height>   writes the plain post embedding a
//                                                      layered document of that size
//   node bare_frames.js embed <picture> <out.psd>      writes the plain post embedding the picture
//                                                      file (PNG, JPEG or WebP) as the frame's contents
//   node bare_frames.js frame <picture> <out.psd> <left> <top> <width> <height> <degrees> [<side>]
//                                                      the same on a frame of that box turned by the
//                                                      degrees (clockwise) about its centre, on a
//                                                      square post of <side> (1080 unless given)
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { writePsd } = require('ag-psd');
const { pixels, pictureSize } = require('./pictures');

const W = 1080, H = 1080;
const CW = 400, CH = 270;
const ID = '5b0d9c3e-61a2-4f7e-9a0b-7c2d1e3f4a5b';
const PLAIN = [140, 378, 940, 378, 940, 918, 140, 918];

function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function ihdr(width, height, type) {
  const h = Buffer.alloc(13);
  h.writeUInt32BE(width, 0);
  h.writeUInt32BE(height, 4);
  h[8] = 8, h[9] = type;
  return h;
}

// An RGBA picture as a PNG.
function png(img) {
  const rows = Buffer.alloc((img.width * 4 + 1) * img.height);
  for (let y = 0; y < img.height; y++)
    Buffer.from(img.data.buffer, img.data.byteOffset + y * img.width * 4, img.width * 4).copy(rows, y * (img.width * 4 + 1) + 1);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr(img.width, img.height, 6)),
                        chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// The Adler-32 of `a` (of any length) followed by `b` (of `len` bytes).
function adlerCombine(a, b, len) {
  const BASE = 65521;
  const rem = len % BASE;
  let s1 = (a & 0xffff) + (b & 0xffff) + BASE - 1;
  let s2 = ((rem * (a & 0xffff)) % BASE) + (a >>> 16) + (b >>> 16) + BASE - rem;
  s1 %= BASE; s2 %= BASE;
  return ((s2 << 16) | s1) >>> 0;
}

function adler32(buf) {
  let s1 = 1, s2 = 0;
  for (const b of buf) { s1 = (s1 + b) % 65521; s2 = (s2 + s1) % 65521; }
  return ((s2 << 16) | s1) >>> 0;
}

// A large RGB PNG whose rows are all one gradient across: the first row as it is, every other row
// filtered as the one above it (its samples all zero), each deflated once and flushed to a byte
// boundary with the coder's state reset, that block repeated for every row, so that the file is
// made without the whole picture ever being held (about 1 MB at 16000 x 16000).
function bigPng(width, height) {
  const first = Buffer.alloc(1 + 3 * width);
  for (let x = 0; x < width; x++) {
    const t = x / Math.max(1, width - 1);
    first[1 + 3 * x] = Math.round(40 + 180 * t);
    first[2 + 3 * x] = Math.round(120 + 60 * t);
    first[3 + 3 * x] = Math.round(200 - 150 * t);
  }
  const same = Buffer.alloc(1 + 3 * width);
  same[0] = 2;  // up
  const flushed = (row) => zlib.deflateRawSync(row, { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH });
  const firstBlock = flushed(first), sameBlock = flushed(same), sameAdler = adler32(same);
  let adler = adler32(first);
  for (let y = 1; y < height; y++) adler = adlerCombine(adler, sameAdler, same.length);
  const tail = Buffer.alloc(6);
  tail[0] = 0x03, tail[1] = 0x00;  // an empty last block
  tail.writeUInt32BE(adler, 2);
  const parts = [Buffer.from([0x78, 0xda]), firstBlock];
  for (let y = 1; y < height; y++) parts.push(sameBlock);
  parts.push(tail);
  const data = Buffer.concat(parts);
  const idat = [];
  for (let at = 0; at < data.length; at += 1 << 20) idat.push(chunk('IDAT', data.subarray(at, at + (1 << 20))));
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr(width, height, 2)), ...idat,
                        chunk('IEND', Buffer.alloc(0))]);
}

// Bits written most significant first.
class Bits {
  constructor() { this.bytes = []; this.acc = 0; this.n = 0; }
  put(code, len) {
    for (let i = len - 1; i >= 0; i--) {
      this.acc = (this.acc << 1) | ((code >> i) & 1);
      if (++this.n === 8) {
        this.bytes.push(this.acc);
        if (this.acc === 0xff) this.bytes.push(0);
        this.acc = 0; this.n = 0;
      }
    }
  }
  flush() { while (this.n !== 0) this.put(1, 1); return Buffer.from(this.bytes); }
}

// A baseline JPEG of one even colour, 4:4:4: every block but the first of each component is its
// DC difference 0 and an end of block, so that the scan is a few bits a block. One table of the
// standard luminance codes serves all three components. The colour: Y 150, Cb 100, Cr 170.
function bigJpeg(width, height) {
  const seg = (marker, body) => {
    const out = Buffer.alloc(4 + body.length);
    out[0] = 0xff, out[1] = marker;
    out.writeUInt16BE(body.length + 2, 2);
    body.copy(out, 4);
    return out;
  };
  const dq = Buffer.alloc(65);
  dq.fill(1, 1);  // quantiser 1 throughout
  const sof = Buffer.alloc(15);
  sof[0] = 8;
  sof.writeUInt16BE(height, 1);
  sof.writeUInt16BE(width, 3);
  sof[5] = 3;
  for (let c = 0; c < 3; c++) sof[6 + 3 * c] = c + 1, sof[7 + 3 * c] = 0x11, sof[8 + 3 * c] = 0;
  // The standard DC and AC luminance tables.
  const dcCounts = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0];
  const dcValues = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
  const acCounts = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d];
  const acValues = Buffer.from(
    '01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa',
    'hex');
  const dht = Buffer.concat([Buffer.from([0x00, ...dcCounts, ...dcValues]), Buffer.from([0x10, ...acCounts]), acValues]);
  const sos = Buffer.from([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]);
  // The DC codes of the standard table by size: size 0 is 00, sizes 1..5 are 010..110.
  const dcCode = [[0, 2], [2, 3], [3, 3], [4, 3], [5, 3], [6, 3], [14, 4], [30, 5], [62, 6], [126, 7], [254, 8], [510, 9]];
  const eob = [0xa, 4];
  const bits = new Bits();
  const dc = (diff) => {
    const size = diff === 0 ? 0 : Math.floor(Math.log2(Math.abs(diff))) + 1;
    bits.put(...dcCode[size]);
    if (size) bits.put(diff > 0 ? diff : diff + (1 << size) - 1, size);
  };
  // A block's DC coefficient is 8 times the level's distance from 128 (quantiser 1).
  const first = [150, 100, 170].map((v) => 8 * (v - 128));
  const mcus = Math.ceil(width / 8) * Math.ceil(height / 8);
  for (const d of first) dc(d), bits.put(...eob);
  // The rest: 6 bits a block, 18 an MCU, the same 9 bytes every 4 MCUs once the bits lie on a
  // byte boundary (single MCUs are put until they do).
  const mcu = (to) => { for (let c = 0; c < 3; c++) to.put(0, 2), to.put(...eob); };
  let left = mcus - 1;
  while (left > 0 && bits.n !== 0) mcu(bits), left--;
  const period = new Bits();
  for (let i = 0; i < 4; i++) mcu(period);
  const four = period.flush();
  const body = Buffer.alloc(Math.floor(left / 4) * four.length);
  for (let at = 0; at < body.length; at += four.length) four.copy(body, at);
  const tail = new Bits();
  for (let i = 0; i < left % 4; i++) mcu(tail);
  return Buffer.concat([Buffer.from([0xff, 0xd8]), seg(0xdb, dq), seg(0xc0, sof), seg(0xc4, dht), seg(0xda, sos), bits.flush(), body,
                        tail.flush(), Buffer.from([0xff, 0xd9])]);
}

// The frame's picture: smooth colours, opaque.
const PHOTO = pixels(CW, CH, (x, y) => [40 + (x * 180) / CW, 80 + (y * 140) / CH, 200 - (x * 120) / CW, 255]);
const BACKDROP = [236, 230, 220, 255];

const turn = (q, degrees, cx, cy) => {
  const a = (degrees * Math.PI) / 180, out = [];
  for (let i = 0; i < 8; i += 2) {
    const dx = q[i] - cx, dy = q[i + 1] - cy;
    out.push(cx + dx * Math.cos(a) - dy * Math.sin(a), cy + dx * Math.sin(a) + dy * Math.cos(a));
  }
  return out;
};

// The straight grid of one patch over the content, its points moved by `move(i, j)`.
function meshOf(move) {
  const points = [];
  for (let j = 0; j <= 3; j++)
    for (let i = 0; i <= 3; i++) {
      const [dx, dy] = move(i, j);
      points.push({ x: (CW * i) / 3 + dx, y: (CH * j) / 3 + dy });
    }
  return points;
}
const customWarp = (points) => ({ style: 'custom', value: 0, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
                                  bounds: warpBounds, uOrder: 4, vOrder: 4, customEnvelopeWarp: { meshPoints: points } });

const warpBounds = { top: { units: 'Pixels', value: 0 }, left: { units: 'Pixels', value: 0 },
                     bottom: { units: 'Pixels', value: CH }, right: { units: 'Pixels', value: CW } };

// A post whose frame has no stored pixels: `placed` adds to the frame's placement, `file` is the
// embedded file (name, type, bytes).
function post(placed, file, size = [CW, CH], side = W) {
  return {
    width: side, height: side,
    imageData: pixels(side, side, () => BACKDROP),
    children: [
      { id: 1, name: 'Backdrop', top: 0, left: 0, imageData: pixels(side, side, () => BACKDROP) },
      { id: 5, name: 'Photo', placedLayer: { id: ID, type: 'raster', transform: PLAIN, width: size[0], height: size[1], ...placed } },
    ],
    linkedFiles: [{ id: ID, creator: '8BIM', ...file }],
  };
}

const photoFile = { name: 'photo.png', type: 'png ', data: new Uint8Array(png(PHOTO)) };

// A layered document (of the content's size unless given), one layer, its composite an even orange.
function layeredFile(withComposite, width = CW, height = CH) {
  const orange = [240, 140, 30, 255];
  let bytes = Buffer.from(writePsd({
    width, height, imageData: pixels(width, height, () => orange),
    children: [{ name: 'Layer 1', top: 0, left: 0, imageData: pixels(16, 16, () => orange) }],
  }));
  if (!withComposite) {
    // Cut after the layer and mask section: the header, then three sections each led by its length.
    let at = 26;
    at += 4 + bytes.readUInt32BE(at);
    at += 4 + bytes.readUInt32BE(at);
    at += 4 + bytes.readUInt32BE(at);
    bytes = bytes.subarray(0, at);
  }
  return { name: 'inner.psd', type: '8BPS', data: new Uint8Array(bytes) };
}

function files() {
  const centre = [540, 648];
  return {
    'plain.psd': post({}, photoFile),
    'turned.psd': post({ transform: turn(PLAIN, 30, ...centre) }, photoFile),
    'perspective.psd': (() => {
      const q = [200, 360, 880, 420, 960, 930, 120, 860];
      return post({ transform: q, nonAffineTransform: q }, photoFile);
    })(),
    'mesh.psd': post({ warp: customWarp(meshOf((i, j) => [0, j === 3 && i > 0 && i < 3 ? 80 : 0])) }, photoFile),
    'folded.psd': post({ warp: customWarp(meshOf((i, j) => (i > 0 && i < 3 && j > 0 && j < 3
      ? [i === 1 ? 200000 : -200000, j === 1 ? 150000 : -150000] : [0, 0]))) }, photoFile),
    'flag.psd': post({ warp: { style: 'flag', value: 50, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
                               bounds: warpBounds, uOrder: 4, vOrder: 4 } }, photoFile),
    'unfinite.psd': post({ transform: [140, 378, 940, 378, NaN, 918, 140, 918] }, photoFile),
    'line.psd': post({ transform: [140, 378, 940, 918, 940, 918, 140, 378] }, photoFile),
    'layered.psd': post({}, layeredFile(true)),
    'layered-bare.psd': post({}, layeredFile(false)),
    'off.psd': post({ transform: PLAIN.map((v, i) => (i % 2 === 0 ? v + 600 : v)) }, photoFile),
    'layered-giant.psd': post({}, giantFile()),
  };
}

// A layered document that only declares its size: 20000 x 20000 of four 16-bit channels, its
// sections empty and its composite a few bytes.
function giantFile() {
  const head = Buffer.alloc(26 + 12 + 2);
  head.write('8BPS', 0, 'ascii');
  head.writeUInt16BE(1, 4);
  head.writeUInt16BE(4, 12);
  head.writeUInt32BE(20000, 14);
  head.writeUInt32BE(20000, 18);
  head.writeUInt16BE(16, 22);
  head.writeUInt16BE(3, 24);
  head.writeUInt16BE(1, 38);  // RLE, its row counts missing
  return { name: 'giant.psd', type: '8BPS', data: new Uint8Array(head) };
}

// An RGB PNG of hashed colours at `depth` bits a sample, its deflated rows cut into IDAT chunks of
// 64 KiB.
function hashedPng(width, height, depth) {
  const stride = 1 + 3 * width * (depth / 8);
  const rows = Buffer.alloc(stride * height);
  let s = 12345;
  for (let y = 0; y < height; y++)
    for (let i = 1; i < stride; i++) {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      rows[y * stride + i] = (s >>> 24) & 0xff;
    }
  const h = ihdr(width, height, 2);
  h[8] = depth;
  const data = zlib.deflateSync(rows, { level: 1 });
  const parts = [Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', h)];
  for (let at = 0; at < data.length; at += 65536) parts.push(chunk('IDAT', data.subarray(at, at + 65536)));
  parts.push(chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

const [, , verb, ...args] = process.argv;
if (verb === 'write' && args[0]) {
  fs.mkdirSync(args[0], { recursive: true });
  for (const [name, psd] of Object.entries(files())) fs.writeFileSync(path.join(args[0], name), Buffer.from(writePsd(psd)));
} else if ((verb === 'png' || verb === 'jpeg') && args.length === 3) {
  fs.writeFileSync(args[0], (verb === 'png' ? bigPng : bigJpeg)(Number(args[1]), Number(args[2])));
} else if (verb === 'hashed' && args.length === 4) {
  fs.writeFileSync(args[0], hashedPng(Number(args[1]), Number(args[2]), Number(args[3])));
} else if (verb === 'layered' && args.length === 3) {
  fs.writeFileSync(args[0], Buffer.from(writePsd(post({}, layeredFile(true, Number(args[1]), Number(args[2]))))));
} else if (verb === 'embed' && args.length === 2) {
  const bytes = fs.readFileSync(args[0]);
  const type = bytes[0] === 0xff ? 'JPEG' : bytes[0] === 0x89 ? 'png ' : 'WEBP';
  const file = { name: path.basename(args[0]), type, data: new Uint8Array(bytes) };
  fs.writeFileSync(args[1], Buffer.from(writePsd(post({}, file, pictureSize(bytes)))));
} else if (verb === 'frame' && (args.length === 7 || args.length === 8)) {
  const bytes = fs.readFileSync(args[0]);
  const type = bytes[0] === 0xff ? 'JPEG' : bytes[0] === 0x89 ? 'png ' : 'WEBP';
  const file = { name: path.basename(args[0]), type, data: new Uint8Array(bytes) };
  const [left, top, width, height, degrees] = args.slice(2, 7).map(Number);
  const box = [left, top, left + width, top, left + width, top + height, left, top + height];
  const transform = turn(box, degrees, left + width / 2, top + height / 2);
  const side = args.length === 8 ? Number(args[7]) : W;
  fs.writeFileSync(args[1], Buffer.from(writePsd(post({ transform }, file, pictureSize(bytes), side))));
} else {
  process.stderr.write('usage: bare_frames.js write <folder> | png|jpeg <file> <width> <height> | hashed <file> <width> <height> <depth> | layered <out.psd> <width> <height> | embed <picture> <out.psd> | frame <picture> <out.psd> <left> <top> <width> <height> <degrees> [<side>]\n');
  process.exit(2);
}
