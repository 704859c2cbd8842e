// Titles of several runs, written with ag-psd as a design program stores them (by PostScript name,
// without their pixels), and what ag-psd reads of a file's style and paragraph runs.
//   node titles.js write <folder>   writes titles.psd, 900 x 420 over white paper:
//                                     10 "Faces": a Persian title of two paragraphs (right, then
//                                        centred) in three faces of Vazir: Black, Light, Regular;
//                                     11 "Colours": a Persian title in Vazir-Bold, its three words
//                                        red, green and blue;
//                                   and titles-whole.psd, the same layers holding the replacement
//                                   texts below, each in one run of its first run's style and one
//                                   paragraph of its first paragraph's settings
//   node titles.js runs <file>      prints each text layer's runs as ag-psd reads them (JSON)
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd, readPsd } = require('ag-psd');

const W = 900;
const H = 420;
// The replacements the tests type over the titles.
const FACES_NEW = 'تخفیف ویژهٔ زمستان';
const COLOURS_NEW = 'فروش فوق‌العاده امروز';

const black = { r: 20, g: 20, b: 20 };
const red = { r: 220, g: 20, b: 20 };
const green = { r: 20, g: 170, b: 40 };
const blue = { r: 20, g: 40, b: 220 };

function style(font, size, fillColor) {
  return { font: { name: font }, fontSize: size, fillColor };
}

// A box text of `parts` ([text, style] each) and paragraphs ([length, justification] each; the
// text's whole length when none).
function title(id, name, top, height, parts, paragraphs) {
  const text = parts.map(([t]) => t).join('');
  const layer = {
    id, name, top, left: 50,
    text: {
      text, transform: [1, 0, 0, 1, 50, top], shapeType: 'box', boxBounds: [0, 0, 800, height],
      style: parts[0][1],
      paragraphStyle: { justification: paragraphs ? paragraphs[0][1] : 'right' },
    },
  };
  if (parts.length > 1) layer.text.styleRuns = parts.map(([t, s]) => ({ length: t.length, style: s }));
  if (paragraphs && paragraphs.length > 1)
    layer.text.paragraphStyleRuns = paragraphs.map(([length, justification]) => ({ length, style: { justification } }));
  return layer;
}

function poster(faces, colours) {
  const paper = { width: W, height: H, data: new Uint8ClampedArray(W * H * 4).fill(255) };
  return {
    width: W, height: H,
    children: [{ id: 1, name: 'Paper', top: 0, left: 0, imageData: paper },
               title(10, 'Faces', 20, 170, faces.parts, faces.paragraphs),
               title(11, 'Colours', 240, 120, colours.parts, colours.paragraphs)],
  };
}

function write(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const first = 'کیف‌های چرمی\n';
  const faces = {
    parts: [['کیف‌', style('Vazir-Black', 64, black)], ['های چرمی\n', style('Vazir-Light', 64, black)],
            ['دست‌دوز', style('Vazir-Regular', 64, black)]],
    paragraphs: [[first.length, 'right'], ['دست‌دوز'.length, 'center']],
  };
  const colours = {
    parts: [['حراج ', style('Vazir-Bold', 60, red)], ['بزرگ ', style('Vazir-Bold', 60, green)],
            ['پاییزه', style('Vazir-Bold', 60, blue)]],
  };
  fs.writeFileSync(path.join(folder, 'titles.psd'), Buffer.from(writePsd(poster(faces, colours))));
  const whole = poster({ parts: [[FACES_NEW, faces.parts[0][1]]], paragraphs: [[FACES_NEW.length, 'right']] },
                       { parts: [[COLOURS_NEW, colours.parts[0][1]]] });
  fs.writeFileSync(path.join(folder, 'titles-whole.psd'), Buffer.from(writePsd(whole)));
}

function runs(file) {
  const psd = readPsd(fs.readFileSync(file), { skipCompositeImageData: true, skipLayerImageData: true, skipThumbnail: true });
  const colour = (s) => (s && s.fillColor ? [s.fillColor.r, s.fillColor.g, s.fillColor.b].map(Math.round) : null);
  const out = (psd.children || []).filter((l) => l.text).map((l) => {
    const t = l.text;
    const styles = t.styleRuns || [{ length: t.text.length, style: t.style || {} }];
    const paragraphs = t.paragraphStyleRuns || [{ length: t.text.length, style: t.paragraphStyle || {} }];
    return {
      id: l.id, text: t.text,
      // A run's style holds what differs from the text's own style.
      styles: styles.map((r) => {
        const s = { ...(t.style || {}), ...r.style };
        return { length: r.length, font: s.font ? s.font.name : null, colour: colour(s) };
      }),
      paragraphs: paragraphs.map((r) => ({ length: r.length, justification: r.style.justification || null })),
    };
  });
  process.stdout.write(JSON.stringify(out) + '\n');
}

const [, , mode, target] = process.argv;
if (mode === 'write') write(target);
else if (mode === 'runs') runs(target);
else {
  process.stderr.write('usage: titles.js write <folder> | runs <file>\n');
  process.exit(2);
}
