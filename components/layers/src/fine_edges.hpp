#pragma once
// A shape's edge in a drawing smaller than its document, to a fraction of a pixel. The drawing's
// pixels the edge crosses are covered in part, each by its share; the edge lies across each where
// that share puts it (a straight piece of it, square to the way the coverage grows), and the
// distance from any place to the edge is measured to those pieces. An effect's picture in such a
// drawing is then each pixel's mean of what the full size draws over it: the pixel is taken at
// samples across it, each at its distance from the edge, each inside the shape by the part of it
// the edge leaves inside.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace layers::detail {

// A piece of the edge: a segment from (ax, ay) along (dx, dy) in a plane's pixels (`inv` one over
// its length squared, 0 for a point), the way out of the shape across it (nx, ny), and how far out
// of the shape the full size's pixels wholly on one side of the edge find it (`moved`). Where it
// keeps to one document pixel of the rows (axis 1) or columns (axis 0) it crosses, the strip of
// that document pixel (from `strip0` to `strip1` along the axis, in the plane's pixels), which the
// full size covers in part (`strip_cover`) and takes as lying `strip_d` from the edge.
struct EdgePiece {
  float ax = 0, ay = 0, dx = 0, dy = 0, inv = 0, nx = 1, ny = 0, moved = 0;
  int axis = -1;
  float strip0 = 0, strip1 = 0, strip_cover = 0, strip_d = 0;
};

// The signed distance (negative inside: a coverage of a half or more) from each pixel centre of a
// w × h plane of coverage (0..1, rows one after another, its corner at (x0, y0) of the drawing) to
// the edge the coverage makes, where it is at most `limit` pixels; farther pixels take `far` (-far
// inside). A pixel covered in part holds a piece of the edge across it; a pixel covered whole
// beside one not covered at all, the side between them. And the distance as the full size
// measures it from its pixels wholly on one side of the edge, in a drawing of `resolution` pixels
// to a document pixel (across and down): to the edge of the document pixels covered a half or
// more, which lies on whole document pixels (the edge moved there, where it crosses the rows or
// columns of the document's pixels but along them). The pieces, the nearest of each pixel (-1 for
// none within the limit), and whether a pixel near the edge lies by a corner of it (the pieces
// nearest it and its neighbours turn). And of each block of kBlock × kBlock pixels (rows of
// `blocks_across` from the plane's corner), whether it lies beyond the limit of the edge, every
// distance there ±far (`far`), and whether its coverage with the pixels about it is one value
// (`still`: 1 where that is none, 2 where it is another).
struct FineDistances {
  static constexpr std::int64_t kBlock = 8;
  std::vector<float> distance, full;
  std::vector<EdgePiece> pieces;
  std::vector<std::int32_t> nearest;
  std::vector<std::uint8_t> corner;
  std::int64_t blocks_across = 0;
  std::vector<std::uint8_t> far, still;
};
FineDistances fine_distances(const float* cover, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, float limit,
                             float far, std::array<double, 2> resolution);

// A shape's coverage and its distances (fine_distances) over a box of a drawing, read at places of
// its own, in the drawing's pixels (pixel x spans x .. x + 1, its centre at x + 0.5).
class FineEdges {
 public:
  // `resolution`: a document pixel's side in the drawing's pixels.
  FineEdges(const float* cover, const FineDistances& d, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h,
            float limit, float resolution)
      : cover_(cover), d_(d), x0_(x0), y0_(y0), w_(w), h_(h), limit_(limit), resolution_(resolution) {}

  // The distance at pixel (x, y)'s centre (`full`: as the full size measures it); outside the
  // box, and beyond the limit, as far as the limit and a pixel.
  float distance(std::int64_t x, std::int64_t y, bool full = false) const { return at(full ? d_.full : d_.distance, x, y); }
  // The distance at (x, y), mixed linearly between the pixels' centres.
  float distance_at(double x, double y, bool full = false) const;
  // Whether every pixel of [x0, x1) × [y0, y1) lies beyond the limit of the edge (those outside
  // the box do), by blocks: where that holds, every distance there is one.
  bool far_over(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const;
  // Whether the shape's coverage over [x0, x1) × [y0, y1) and the pixels about it is one value
  // (none outside the box), by blocks.
  bool still_over(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const;
  // The shape's coverage of pixel (x, y); none outside the box.
  float cover(std::int64_t x, std::int64_t y) const {
    return within(x, y) ? cover_[static_cast<std::size_t>((y - y0_) * w_ + (x - x0_))] : 0.0F;
  }
  // Whether pixel (x, y) is covered in part where a hard edge crosses it (the coverage changes by a
  // third of its range or more from one pixel to the next): not a soft shape's, whose pixels are
  // each a part of the full size's own soft alpha.
  bool hard(std::int64_t x, std::int64_t y) const {
    const float v = cover(x, y);
    if (!(v > 1.0F / 1024 && v < 1 - 1.0F / 1024)) return false;
    const float gx = (cover(x + 1, y) - cover(x - 1, y)) / 2, gy = (cover(x, y + 1) - cover(x, y - 1)) / 2;
    return gx * gx + gy * gy >= 1.0F / 9;
  }

  // A sample of a pixel: its place from the pixel's centre, its distance to the edge and as the full
  // size measures it, the way out of the shape there, how wide it is across the edge, and how much
  // of it lies inside the shape as the full size covers it (in the strip of a document pixel the
  // edge crosses, that pixel's). A soft shape's pixel is one sample, a document pixel wide, inside
  // by the pixel's coverage.
  struct Sample {
    float x = 0, y = 0, d = 0, full = 0, nx = 1, ny = 0, width = 1, inside = 0;
    float weight = 1;  // the part of the pixel it stands for
  };
  // A pixel's samples: where the edge runs straight by it, slices across it along the way out (the
  // distance linear across the pixel); by a corner of the edge, a grid over it, each sample's
  // distance measured to the pieces about the pixel.
  struct Samples {
    static constexpr int kMost = 36;
    int count = 0;
    std::array<Sample, kMost> at;
  };
  // Into `s`, whose every sample it sets (one kept by the caller from pixel to pixel).
  void samples(std::int64_t x, std::int64_t y, Samples& s) const;

 private:
  bool within(std::int64_t x, std::int64_t y) const { return x >= x0_ && y >= y0_ && x < x0_ + w_ && y < y0_ + h_; }
  float at(const std::vector<float>& plane, std::int64_t x, std::int64_t y) const {
    const float top = limit_ + 1;
    if (!within(x, y)) return top;
    const float v = plane[static_cast<std::size_t>((y - y0_) * w_ + (x - x0_))];
    return v < -top ? -top : v > top ? top : v;
  }
  std::int32_t nearest(std::int64_t x, std::int64_t y) const;

  const float* cover_;
  const FineDistances& d_;
  std::int64_t x0_, y0_, w_, h_;
  float limit_, resolution_;
};

// A value across an edge at full size, as a function of the distance from it in document pixels:
// held at places `step` apart from `from`, mixed linearly between them and held at its ends past
// them.
class EdgeProfile {
 public:
  EdgeProfile(double from, double step, std::vector<float> values)
      : values_(std::move(values)), from_(from), step_(step), per_step_(1 / step) {}
  // The profile averaged over boxes of the given widths (document pixels) one after another, as
  // the full size's box blurs average a straight edge.
  void average(const std::vector<double>& widths);
  float operator()(double x) const;

 private:
  std::vector<float> values_;
  double from_, step_, per_step_;
};

// The boxes of a Gaussian blur of `sigma` document pixels as the full size blurs (box_radii),
// their widths in document pixels; none for no blur.
std::vector<double> blur_boxes(double sigma);

// The edge of a shape blurred at full size by a Gaussian of `sigma` document pixels, read in a
// drawing of `scale` of its pixels to a document pixel: the blurred shape's value at a place `t` of
// the drawing's pixels inside the edge, each value the mean over `width` of its pixels across the
// edge (a sample's).
class BlurredStep {
 public:
  BlurredStep(double sigma, double scale, double width);
  float operator()(float t) const { return profile_(-double(t) / scale_); }

 private:
  double scale_;
  EdgeProfile profile_;
};

}  // namespace layers::detail
