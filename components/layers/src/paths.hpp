#pragma once
// Paths made ready for drawing: their curves cut into lines, each line with the shape it bounds;
// the region the shapes make, a row of its coverage at a time from any row; and that region's
// outline, for a stroke along it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "layers/scene.hpp"

namespace layers::detail {

// How a mask's shapes make its region: each shape's fill rule and operation, folded in order from
// the value the region starts with.
class ShapeProgram {
 public:
  explicit ShapeProgram(const VectorMask& m);
  // One shape, filled by `rule`.
  explicit ShapeProgram(FillRule rule);

  std::size_t shapes() const noexcept { return shapes_.size(); }
  // Whether a point lies in shape `k` given the shape's winding number there.
  bool inside(std::size_t k, int winding) const noexcept;
  // Whether a point lies in the region given each shape's winding number there.
  bool holds(std::span<const int> windings) const noexcept;
  // Whether the region holds the points far from every path (where no shape does).
  bool far() const noexcept { return far_; }

  // The function of the region before shape `k` that the shape makes of it, as two bits (its value
  // for false, its value for true), with the point inside the shape or not.
  std::uint8_t step(std::size_t k, bool in) const noexcept;
  bool start() const noexcept { return start_; }

 private:
  std::vector<ShapeStart> shapes_;
  bool start_ = false, far_ = false;
};

// The region a program makes at a point, kept as each shape's function there (what it makes of
// the region before it, as ShapeProgram::step gives it) in a tree of their compositions: a shape's
// changing costs the tree's depth, not the shapes.
class ShapeFold {
 public:
  // Every shape as far from its paths.
  explicit ShapeFold(const ShapeProgram& program);
  // Shape `k` with the point inside it or not.
  void set(std::size_t k, bool in);
  // Whether the region holds the point.
  bool holds() const noexcept { return ((tree_[1] >> (program_->start() ? 1 : 0)) & 1U) != 0; }
  // The tree's depth: what a change costs.
  std::size_t depth() const noexcept { return depth_; }

 private:
  const ShapeProgram* program_;
  std::vector<std::uint8_t> tree_;
  std::size_t leaves_ = 1, depth_ = 1;
};

// The shape each subpath of `m` belongs to (the first one the first shape's, 0), as ShapeProgram
// counts them.
std::vector<std::uint32_t> shape_of_subpaths(const VectorMask& m);

// A line of a path between two of its points, from the top down, and which way the path ran along
// it (+1 down, -1 up).
struct PathEdge {
  double x0, y0, y1;  // where it starts, and the rows it spans
  double slope;       // dx / dy
  std::uint32_t shape;
  std::int32_t dir;
};

// The box a region's edges lie in (none where it has no edges), and whether the region holds what
// lies far from them.
struct EdgeBox {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  bool empty = true;
  bool far = false;
};

// The edges of a mask's region, sorted by their tops, with the program that folds its shapes, read
// a row at a time by any number of readers at once.
class PathCoverage {
 public:
  // What rings are given to: each ring's points, closed from the last back to the first.
  using RingSink = std::function<void(std::span<const PathPoint>)>;
  // What gives rings: it calls the sink with each of them, the same ones each time it is called.
  using Rings = std::function<void(const RingSink&)>;

  PathCoverage() : program_(FillRule::NonZero) {}
  explicit PathCoverage(const VectorMask& m);
  // The one shape `rings` make (each called twice: to count the edges, then to keep them), filled
  // by `rule`.
  PathCoverage(const Rings& rings, FillRule rule);

  bool empty() const noexcept { return edges_.empty(); }
  const ShapeProgram& program() const noexcept { return program_; }
  const EdgeBox& box() const noexcept { return box_; }

  // The coverage (0..1) of `width` pixels from x0 on the rows from `first` down, one row a call.
  class Rows {
   public:
    Rows(const PathCoverage& c, std::int64_t x0, std::int64_t width, std::int64_t first);
    // The next row's coverage, `width` values valid until the next call.
    const float* next();

    // An edge across the current sub-scanline, and where it crosses it; the edges are kept in that
    // order from one sub-scanline to the next, where it seldom changes.
    struct Crossing {
      PathEdge e;
      double x;
    };

   private:
    const PathCoverage& c_;
    std::int64_t x0_, width_, y_;
    std::size_t next_edge_ = 0;
    std::vector<Crossing> active_;
    bool sorted_ = false;
    std::vector<float> cover_, run_, out_;
    ShapeFold fold_;
    std::vector<int> winding_;
    // One shape: the region in it and out of it, and whether it is filled even-odd.
    bool one_ = false, in_one_ = false, out_one_ = false, odd_ = false;
    float weight_ = 1.0F;  // of a sub-scanline's coverage in the row's
    // Whether the row from `y` is crossed alike by all its sub-scanlines.
    bool level(double y) const;
    void cross(std::uint32_t shape, int dir);
    void span(double a, double b);
  };

 private:
  using ShapeSink = std::function<void(std::span<const PathPoint>, std::uint32_t)>;
  // Keeps the edges of the rings `each` gives (with their shapes), sorted, with their box.
  void build(const std::function<void(const ShapeSink&)>& each);

  ShapeProgram program_;
  std::vector<PathEdge> edges_;
  EdgeBox box_;
};

// What a region's edges take, told from its rings without keeping or sorting the edges (a few
// times less work than making them): the box they lie in, the room they take, and at most how many
// of them one row of rows [y0, y1), where they are read, crosses at once.
struct EdgesSize {
  EdgeBox box;
  std::uint64_t points = 0;  // the rings' points: the room made for the edges
  std::size_t shapes = 1;
  std::size_t most_across = 0;

  // The bytes the edges hold, and while they are made, the path's points.
  std::uint64_t bytes() const noexcept;
  // The bytes one reader of `width` pixels holds.
  std::uint64_t reader_bytes(std::int64_t width) const noexcept;
};
EdgesSize edges_size(const VectorMask& m, std::int64_t y0, std::int64_t y1);

// Counts an EdgesSize as the rings come.
class EdgesTally {
 public:
  EdgesTally(const ShapeProgram& program, std::int64_t y0, std::int64_t y1);
  // A ring of any shape: each of its lines.
  void ring(std::span<const PathPoint> pts);
  // A convex polygon of `points` points within the box [x0, x1] × [y0, y1] (its points' own, or
  // one around them): a line across it crosses two of its sides at most.
  void convex(double x0, double x1, double y0, double y1, std::size_t points);
  EdgesSize done() const;

 private:
  void take(double x0, double x1, double y0, double y1);
  void across(double top, double bottom, std::int32_t n);

  EdgesSize size_;
  std::int64_t y0_, y1_;
  std::vector<std::int32_t> starts_;  // how many more lines cross from each row on
  std::size_t lines_ = 0;
  bool seen_ = false;
};

// The outline of the region a mask of several shapes makes: the parts of its subpaths' lines that
// have the region on one side only, joined where they meet into closed subpaths (the region on
// their left), and open ones where the joining is not clear. None where the work or what it holds
// would pass a bound (paths whose lines cross each other hundreds of thousands of times, or of
// hundreds of thousands of points), found in a few tenths of a second at most. With `held`, the
// most looking for it held at once, in bytes (found or not), at least what is there already.
std::optional<VectorMask> region_outline(const VectorMask& m, std::uint64_t* held = nullptr);

}  // namespace layers::detail
