// Writes with ag-psd long banners of grey cards (pixel layers of 600 x 200 at 128) over a paper of
// one colour, each card with one kind of layer effect, for holding their previews to their saves
// card by card; cases.json names every card with the box it and its effects cover.
//   node effect_cards.js write <folder>   writes
//     banner.psd   10240 x 320 (a preview a tenth of it): the cards 5 pixels off the preview's
//                  pixels, with an inside, a centre and an outside stroke of 8 px, a drop and an
//                  inner shadow of 5 px at 5 px, an outer and an inner glow of 10 px, an inner bevel
//                  of 10 px, a satin, an effects block holding no effect and one whose only effect
//                  is switched off
//     long.psd     16384 x 512 (a sixteenth): the same cards on whole document pixels that fall
//                  between the preview's
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsd } = require('ag-psd');

const px = (value) => ({ value, units: 'Pixels' });
const rgb = (r, g, b) => ({ r, g, b });
const ink = rgb(20, 30, 160), gold = rgb(255, 230, 60), black = rgb(0, 0, 0), white = rgb(255, 255, 255);

const stroke = (position, enabled = true) =>
  ({ stroke: [{ enabled, position, fillType: 'color', size: px(8), color: ink, opacity: 1, blendMode: 'normal' }] });
const shadow = (key) => ({ [key]: [{ enabled: true, color: black, opacity: 0.6, blendMode: 'multiply', angle: 135, useGlobalLight: false,
                                      distance: px(5), size: px(5), choke: px(0) }] });
const glow = (key) => ({ [key]: { enabled: true, color: gold, opacity: 0.8, blendMode: 'screen', technique: 'softer', size: px(10),
                                   choke: px(0), range: 0.5, ...(key === 'innerGlow' ? { source: 'edge' } : {}) } });
// Each card's effects, and how far past the card they draw.
const CARDS = [
  ['inside stroke', stroke('inside'), 2], ['centre stroke', stroke('center'), 6], ['outside stroke', stroke('outside'), 10],
  ['drop shadow', shadow('dropShadow'), 12], ['inner shadow', shadow('innerShadow'), 2],
  ['outer glow', glow('outerGlow'), 12], ['inner glow', glow('innerGlow'), 2],
  ['bevel', { bevel: { enabled: true, style: 'inner bevel', technique: 'smooth', strength: 1, direction: 'up', size: px(10),
                       soften: px(0), angle: 120, altitude: 30, useGlobalLight: false, highlightBlendMode: 'screen',
                       highlightColor: white, highlightOpacity: 0.75, shadowBlendMode: 'multiply', shadowColor: black,
                       shadowOpacity: 0.75 } }, 2],
  ['satin', { satin: { enabled: true, blendMode: 'multiply', color: ink, opacity: 0.5, angle: 19, distance: px(8), size: px(10),
                       invert: true } }, 2],
  ['empty effects block', {}, 2], ['stroke switched off', stroke('outside', false), 2],
];

function card() {
  const data = new Uint8ClampedArray(600 * 200 * 4);
  for (let i = 0; i < 600 * 200; i++) data[i * 4] = data[i * 4 + 1] = data[i * 4 + 2] = 128, data[i * 4 + 3] = 255;
  return { width: 600, height: 200, data };
}

// A banner of the cards from (x0, y0), `pitch` apart across.
function banner(width, height, x0, y0, pitch) {
  const children = [{ name: 'paper', vectorFill: { type: 'color', color: rgb(246, 242, 232) } }];
  const cases = [];
  CARDS.forEach(([name, effects, reach], i) => {
    const left = x0 + pitch * i;
    children.push({ name, left, top: y0, imageData: card(), effects });
    cases.push({ name, box: [left - reach, y0 - reach, left + 600 + reach, y0 + 200 + reach] });
  });
  return { psd: { width, height, children }, cases };
}

const [, , verb, folder] = process.argv;
if (verb !== 'write' || !folder) {
  process.stderr.write('usage: effect_cards.js write <folder>\n');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true });
const files = { 'banner.psd': banner(10240, 320, 85, 65, 700), 'long.psd': banner(16384, 512, 100, 150, 900) };
const cases = {};
for (const [name, { psd, cases: list }] of Object.entries(files)) {
  fs.writeFileSync(path.join(folder, name), Buffer.from(writePsd(psd, { noBackground: true })));
  cases[name] = list;
}
fs.writeFileSync(path.join(folder, 'cases.json'), JSON.stringify(cases, null, 1));
