#pragma once
// The smooth curve of the curves adjustment and of the effects' contours.

#include <algorithm>
#include <vector>

#include "layers/adjust.hpp"

namespace layers::detail {

// A natural cubic spline through the points (sorted, one per x), flat beyond the end points.
struct Spline {
  std::vector<double> x, y, m;  // m: second derivatives
  explicit Spline(std::vector<CurvePoint> pts) {
    std::sort(pts.begin(), pts.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    for (const auto& p : pts) {
      if (!x.empty() && p.x - x.back() < 1e-6) {
        y.back() = p.y;
        continue;
      }
      x.push_back(p.x);
      y.push_back(p.y);
    }
    const std::size_t n = x.size();
    m.assign(n, 0.0);
    if (n < 3) return;
    std::vector<double> c(n, 0.0), d(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      const double a = h0 / 6, b = (h0 + h1) / 3, cc = h1 / 6;
      const double r = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0;
      const double den = b - a * c[i - 1];
      c[i] = cc / den;
      d[i] = (r - a * d[i - 1]) / den;
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
      m[i] = d[i] - c[i] * m[i + 1];
      if (i == 1) break;
    }
  }
  bool identity() const { return x.size() < 2; }
  double operator()(double v) const {
    if (x.size() < 2) return v;
    if (v <= x.front()) return y.front();
    if (v >= x.back()) return y.back();
    const std::size_t i = std::size_t(std::upper_bound(x.begin(), x.end(), v) - x.begin()) - 1;
    const double h = x[i + 1] - x[i], a = (x[i + 1] - v) / h, b = (v - x[i]) / h;
    return a * y[i] + b * y[i + 1] + ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6;
  }
};

}  // namespace layers::detail
