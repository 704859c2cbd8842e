// Writes decode_table.json: how Node's TextDecoder decodes sample bodies in the encodings of the
// WHATWG label table. Run once with `node make_decode_table.js > decode_table.json`; the result is
// committed as test data. Encodings Node cannot construct are left out.
'use strict';
const high = Buffer.from(Array.from({ length: 128 }, (_, i) => 0x80 + i));
const samples = {
  'windows-1256': [high, Buffer.from('d3e1c7e320cfe4edc7', 'hex')],
  'windows-1252': [high], 'windows-1251': [high], 'windows-1250': [high], 'windows-1253': [high],
  'windows-1254': [high], 'windows-1255': [high], 'windows-1257': [high], 'windows-1258': [high],
  'windows-874': [high], 'iso-8859-2': [high], 'iso-8859-5': [high], 'iso-8859-6': [high], 'iso-8859-7': [high],
  'iso-8859-8': [high], 'iso-8859-15': [high], 'koi8-r': [high], 'koi8-u': [high], 'ibm866': [high],
  'macintosh': [high], 'x-mac-cyrillic': [high],
  'utf-8': [Buffer.from('e282ac20c3a920f09f98802061ff62c0af63eda080', 'hex')],
  'utf-16le': [Buffer.from('41002c0631063d', 'hex'), Buffer.from('3dd800de00dc', 'hex'), Buffer.from('3dd8', 'hex')],
  'utf-16be': [Buffer.from('00410633', 'hex'), Buffer.from('d83dde00', 'hex')],
  'gbk': [Buffer.from('c4e3bac3', 'hex')], 'gb18030': [Buffer.from('c4e3bac3', 'hex')],
  'big5': [Buffer.from('a7dab66e', 'hex')], 'shift_jis': [Buffer.from('82b182f182c982bf82cd', 'hex')],
  'euc-jp': [Buffer.from('a4b3a4f3a4cba4c1a4cf', 'hex')], 'euc-kr': [Buffer.from('c7d1b1b9', 'hex')],
  'iso-2022-jp': [Buffer.from('1b2442246b1b2842', 'hex')],
};
const rows = [];
for (const [encoding, bodies] of Object.entries(samples)) {
  for (const body of bodies) {
    const text = new TextDecoder(encoding).decode(body);
    rows.push({ encoding, body: body.toString('hex'), text });
  }
}
process.stdout.write(JSON.stringify({ generator: `node ${process.version}`, cases: rows }, null, 1) + '\n');
