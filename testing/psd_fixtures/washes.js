// What the canvas-wide washes of the fill fixtures are made of: their gradients, the tile of their
// pattern fills and the vector stroke settings a shape's fill carries.
'use strict';

const rgb = (r, g, b) => ({ r, g, b });
const colours = [[rgb(250, 200, 40), rgb(30, 60, 200)], [rgb(220, 40, 90), rgb(20, 200, 170)], [rgb(255, 255, 255), rgb(10, 10, 30)],
                 [rgb(120, 30, 160), rgb(250, 230, 120)], [rgb(0, 120, 60), rgb(240, 120, 40)]];
const styles = ['linear', 'radial', 'reflected', 'diamond', 'angle'];

// A two-colour gradient of style, angle and colours turning with `i`, its far end `fade` opaque.
function gradient(i, fade = i % 3 === 2 ? 0.3 : 1) {
  const [a, b] = colours[i % colours.length];
  return { type: 'solid', name: 'g', style: styles[i % styles.length], angle: (15 + 37 * i) % 180, scale: 1, align: true, reverse: i % 2 === 1,
           colorStops: [{ color: a, location: 0, midpoint: 0.5 }, { color: b, location: 1, midpoint: 0.5 }],
           opacityStops: [{ opacity: 1, location: 0, midpoint: 0.5 }, { opacity: fade, location: 1, midpoint: 0.5 }] };
}

// A tile of soft checks with a thin line, opaque.
function tile() {
  const w = 64, h = 48, data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4, on = ((x >> 3) + (y >> 3)) % 2 === 0, line = x % 16 === 5;
      data[i] = line ? 250 : on ? 200 : 40; data[i + 1] = on ? 90 : 150; data[i + 2] = line ? 20 : on ? 60 : 210; data[i + 3] = 255;
    }
  return { name: 'Checks', id: 'checks-64', x: 0, y: 0, bounds: { x: 0, y: 0, w, h }, data };
}

const vectorStroke = () => ({ strokeEnabled: false, fillEnabled: true, lineWidth: { value: 1, units: 'Pixels' },
  lineDashOffset: { value: 0, units: 'Points' }, miterLimit: 100, lineCapType: 'butt', lineJoinType: 'miter',
  lineAlignment: 'center', scaleLock: false, strokeAdjust: false, lineDashSet: [], blendMode: 'normal', opacity: 1, resolution: 72,
  content: { type: 'color', color: rgb(0, 0, 0) } });

module.exports = { rgb, colours, styles, gradient, tile, vectorStroke };
