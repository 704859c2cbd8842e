// Writes a designer's folder of 1080 x 1350 posters with ag-psd, as an independent tool stores
// them: each title a text box named after the face it is set in (by PostScript name), inked in the
// paper's near-white so that the stored composite, which holds no text, is what the file draws.
//   two-faces.psd       Persian titles in Vazirmatn-Bold and Vazirmatn-Regular
//   three-faces.psd     Persian titles in Vazirmatn-Bold, Vazirmatn-Black and Vazirmatn-Regular
//   montserrat.psd      Latin titles in Montserrat-Bold and Montserrat-Regular (static files)
//   lalezar.psd         a Persian title in Lalezar-Regular over a photo place
//   arial.psd           a Latin title in ArialMT
//   nowhere.psd         a Latin title in NowhereDisplay-Black, a font nobody has
//   undrawn-effect.psd  a photo group whose effects include a noise gradient the engine leaves out
// Titles of one file are the same text in boxes of the same size, 200 pixels apart from the top.
//   node designer_folder.js <folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const W = 1080;
const H = 1350;
const paper = [246, 246, 246, 255];
const persian = 'حراج بزرگ پاییزه';

function solid(width, height, rgba) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set(rgba, i);
  return { width, height, data };
}

function title(id, font, text, top) {
  return {
    id, name: font, top, left: 90,
    text: {
      text, transform: [1, 0, 0, 1, 90, top], shapeType: 'box', boxBounds: [0, 0, 900, 150],
      style: { font: { name: font }, fontSize: 64, fillColor: { r: paper[0], g: paper[1], b: paper[2] } },
      paragraphStyle: { justification: /[\u0600-\u06ff]/.test(text) ? 'right' : 'left' },
    },
  };
}

// A poster of titles (font and text pairs) over the paper, and the photo place when `photo`.
function poster(titles, { photo = false, effect = false } = {}) {
  const children = [{ id: 1, name: 'Background', top: 0, left: 0, imageData: solid(W, H, paper) }];
  let composite = solid(W, H, paper);
  if (photo || effect) {
    const place = { id: 2, name: 'Photo', top: 800, left: 0, imageData: solid(W, 400, [250, 250, 250, 255]) };
    composite = solid(W, H, paper);
    for (let y = 800; y < 1200; y++) composite.data.fill(250, 4 * y * W, 4 * (y + 1) * W);
    for (let i = 3; i < composite.data.length; i += 4) composite.data[i] = 255;
    if (effect) {
      // A faint noise gradient over the photo group: the engine does not draw it, and says so.
      const effects = {
        gradientOverlay: [{ enabled: true, blendMode: 'normal', opacity: 0.01, type: 'linear', angle: 90, scale: 1,
                            gradient: { name: 'Noise', type: 'noise', roughness: 0.5, colorModel: 'rgb', randomSeed: 7,
                                        min: [0, 0, 0, 0], max: [1, 1, 1, 1] } }],
      };
      children.push({ id: 3, name: 'Photo group', opened: true, effects, children: [place] });
    } else {
      children.push(place);
    }
  }
  titles.forEach(([font, text], i) => children.push(title(10 + i, font, text, 80 + 200 * i)));
  return { width: W, height: H, imageData: composite, children };
}

const posters = {
  'two-faces.psd': poster([['Vazirmatn-Bold', persian], ['Vazirmatn-Regular', persian]]),
  'three-faces.psd': poster([['Vazirmatn-Bold', persian], ['Vazirmatn-Black', persian], ['Vazirmatn-Regular', persian]]),
  'montserrat.psd': poster([['Montserrat-Bold', 'Autumn Sale'], ['Montserrat-Regular', 'Autumn Sale']]),
  'lalezar.psd': poster([['Lalezar-Regular', persian]], { photo: true }),
  'arial.psd': poster([['ArialMT', 'Autumn Sale']]),
  'nowhere.psd': poster([['NowhereDisplay-Black', 'Autumn Sale']]),
  'undrawn-effect.psd': poster([['Vazirmatn-Regular', persian]], { effect: true }),
};

const folder = process.argv[2];
if (!folder) {
  process.stderr.write('usage: designer_folder.js <folder>\n');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
for (const [name, psd] of Object.entries(posters)) fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd)));
