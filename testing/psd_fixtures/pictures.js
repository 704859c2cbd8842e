// Pictures as ag-psd takes them: `paint(x, y)` gives each pixel's [r, g, b, a] (0..255).
'use strict';

function pixels(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = paint(x, y);
      const i = 4 * (y * width + x);
      data[i] = r; data[i + 1] = g; data[i + 2] = b; data[i + 3] = a;
    }
  }
  return { width, height, data };
}

module.exports = { pixels };
