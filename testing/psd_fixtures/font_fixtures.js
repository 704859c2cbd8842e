// Writes fonts.psd with ag-psd: a 900 x 760 poster of text layers, each named after the font its
// style names, as a design program stores them (by PostScript name) and without their pixels:
// Persian titles in four named instances of the variable Vazirmatn, right-aligned in boxes of the
// same size, Latin captions and a Persian line in families of other desktops, and a text in a font
// installed nowhere. Beside it standins.psd, 900 x 520: three texts in fonts installed nowhere whose
// names carry a weight or slant (ids 10 to 12), then the same texts in the shipped faces of those
// styles (ids 13 to 15), each row 240 pixels below its twin.
//   node font_fixtures.js <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const W = 900;
const H = 760;
const persian = 'حراج بزرگ پاییزه';

// ids from 10, one row of 80 pixels each from the top.
const rows = [
  ['Vazirmatn-Regular', persian, 'right'],
  ['Vazirmatn-Medium', persian, 'right'],
  ['Vazirmatn-Bold', persian, 'right'],
  ['Vazirmatn-Black', persian, 'right'],
  ['ArialMT', 'Autumn Sale', 'left'],
  ['Arial-BoldMT', 'Autumn Sale', 'left'],
  ['Tahoma-Bold', persian, 'right'],
  ['TimesNewRomanPSMT', 'Autumn Sale', 'left'],
  ['NowhereSans-Bold', 'Autumn Sale', 'left'],
];

function textLayer(id, font, text, justification, top) {
  return {
    id, name: font, top, left: 50,
    text: {
      text, transform: [1, 0, 0, 1, 50, top], shapeType: 'box', boxBounds: [0, 0, 800, 70],
      style: { font: { name: font }, fontSize: 48, fillColor: { r: 0, g: 0, b: 0 } },
      paragraphStyle: { justification },
    },
  };
}

const white = { width: W, height: H, data: new Uint8ClampedArray(W * H * 4).fill(255) };
const children = [{ id: 1, name: 'Paper', top: 0, left: 0, imageData: white }];
rows.forEach(([font, text, justification], i) => children.push(textLayer(10 + i, font, text, justification, 20 + 80 * i)));

const standinRows = [
  ['NowhereSans-Bold', 'Autumn Sale', 'left'],
  ['NowhereSerif-LightItalic', 'Autumn Sale', 'left'],
  ['Nowhere Naskh Black', persian, 'right'],
  ['Montserrat-Bold', 'Autumn Sale', 'left'],
  ['Montserrat-LightItalic', 'Autumn Sale', 'left'],
  ['Vazir-Black', persian, 'right'],
];
const standinHeight = 520;
const paper = { width: W, height: standinHeight, data: new Uint8ClampedArray(W * standinHeight * 4).fill(255) };
const standins = [{ id: 1, name: 'Paper', top: 0, left: 0, imageData: paper }];
standinRows.forEach(([font, text, justification], i) => standins.push(textLayer(10 + i, font, text, justification, 20 + 80 * i)));

const folder = process.argv[2];
fs.mkdirSync(folder, { recursive: true });
fs.writeFileSync(path.join(folder, 'fonts.psd'), Buffer.from(writePsd({ width: W, height: H, children })));
fs.writeFileSync(path.join(folder, 'standins.psd'), Buffer.from(writePsd({ width: W, height: standinHeight, children: standins })));
