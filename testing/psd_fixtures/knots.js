// The knots of ag-psd's vector paths for the fixtures' shapes, in document pixels: corners without
// handles, and Bézier quarters for round corners and circles.
'use strict';

const K = 0.5522847498;
const knot = (ix, iy, x, y, ox, oy) => ({ linked: true, points: [ix, iy, x, y, ox, oy] });
const corner = (x, y) => ({ linked: false, points: [x, y, x, y, x, y] });

const polygon = (pts) => pts.map(([x, y]) => corner(x, y));
const rect = (x0, y0, x1, y1) => polygon([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]);
function roundRect(x0, y0, x1, y1, r) {
  const k = K * r;
  return [
    knot(x0 + r - k, y0, x0 + r, y0, x0 + r, y0), knot(x1 - r, y0, x1 - r, y0, x1 - r + k, y0),
    knot(x1, y0 + r - k, x1, y0 + r, x1, y0 + r), knot(x1, y1 - r, x1, y1 - r, x1, y1 - r + k),
    knot(x1 - r + k, y1, x1 - r, y1, x1 - r, y1), knot(x0 + r, y1, x0 + r, y1, x0 + r - k, y1),
    knot(x0, y1 - r + k, x0, y1 - r, x0, y1 - r), knot(x0, y0 + r, x0, y0 + r, x0, y0 + r - k)];
}
function circle(cx, cy, r) {
  const k = K * r;
  return [knot(cx + r, cy - k, cx + r, cy, cx + r, cy + k), knot(cx + k, cy + r, cx, cy + r, cx - k, cy + r),
          knot(cx - r, cy + k, cx - r, cy, cx - r, cy - k), knot(cx - k, cy - r, cx, cy - r, cx + k, cy - r)];
}

module.exports = { corner, polygon, rect, roundRect, circle };
