#pragma once
// Gradients and patterns made ready to draw any part of what they cover: what they are drawn from
// (a gradient's table of colours; a pattern's sums of its tile, or its means over a pixel's turned
// footprint) is made once, then read by every band and thread that draws a part of it, so that a
// fill over the canvas is drawn where the drawing composites it, a band at a time, and never held
// whole. What is made of one tile at one scale and turn is the same wherever and at whatever phase
// it is drawn: it is made once and shared by every fill, overlay and stroke of that tile drawn so
// while any of them is held.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "layers/adjust.hpp"

namespace layers::detail {

class GradientDrawing {
 public:
  // The gradient over the box (left, top, width, height, the drawing's pixels; a smaller drawing's
  // box lies where the document's does, to a fraction of its pixels).
  GradientDrawing(const GradientFill& g, double box_left, double box_top, double box_width, double box_height);
  // Pixels left .. left + width of rows top .. top + height as 8-bit straight RGBA, the rows
  // `stride` bytes apart: the gradient at each pixel's centre, or in a drawing smaller than the
  // document its mean over the pixel (where the gradient bends within it, from places spread evenly
  // over it, as many across as the document pixels it spans up to kMostSamples).
  void draw(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
            std::size_t stride) const;
  // How many places across and down a pixel's mean is had from: 1 at full size.
  int samples() const noexcept { return samples_; }
  // The least alpha of the pixels it draws (of its colours: a pixel's mean never lies below it).
  std::uint8_t least_alpha() const noexcept;
  // The gradient's mean over pixel (x, y) as 8-bit straight RGBA into `out`, of samples() x samples()
  // places spread evenly over it, each weighted by weights[j * samples() + i] (place i across, j
  // down; none: all alike); false, leaving `out`, where every weight is 0.
  bool mean(std::int64_t x, std::int64_t y, const float* weights, std::uint8_t* out) const;
  // What it holds.
  static std::uint64_t bytes() noexcept;

 private:
  // The colours at `count` places `step` apart along the row at py from x0 (the drawing's pixels),
  // each given to put(k, colour); the form chosen once for the whole row.
  template <class Put>
  void along(double py, double x0, double step, std::size_t count, Put put) const;

  static constexpr int kMostSamples = 8;
  // How far (in levels) the mean of a pixel's corners' colours may lie from its centre's for that to
  // be the pixel's mean.
  static constexpr float kBent = 1.5F;
  GradientStyle style_;
  bool reverse_;
  int samples_ = 1;  // places a pixel across and down
  double dx_, dy_, cx_, cy_, half_;
  std::shared_ptr<const std::uint8_t[]> table_;  // the colours at each step, rounded to bytes
};

// Which tables of a tile a pattern is drawn from: the tile (its identity, as held, or none where
// only its size is known) and the settings they are made at. Two drawings with the same share them.
struct PatternTables {
  const void* tile = nullptr;
  std::array<double, 16> made_at{};  // all zero: nothing is made of the tile
  friend auto operator<=>(const PatternTables&, const PatternTables&) = default;
  bool shared() const noexcept { return made_at != std::array<double, 16>{}; }
};

// What drawing a pattern over an area holds besides its tile: its tables (shared with every other
// drawing of the same, so counted once for all of them), what it holds of its own (its columns'
// footprints, the full-size pixels' places a smaller drawing averages), and what making the tables
// takes besides them while they are made (each thread's rows and places), let go once they are.
struct PatternCost {
  PatternTables tables;
  std::uint64_t made = 0, own = 0, making = 0;
  std::uint64_t total() const noexcept { return made + own + making; }
  // What it holds beside drawings whose tables are `seen` (each counted once; its own added to them).
  std::uint64_t beside(std::set<PatternTables>& seen) const {
    return own + (!tables.shared() || seen.insert(tables).second ? made : 0);
  }
};

// A pattern made ready for drawing any part of the area (left, top, width, height) of its
// drawing's pixels: at its own size or larger, the tile mixed bilinearly; smaller, and in a drawing
// smaller than the document, each pixel the mean of the tile over the pixel's footprint in it as the
// turn lays it, from sums of the tile or from its means over that footprint made over the tile
// once (where they cost less than reading each footprint's texels). What it is made from is made
// on up to `threads` threads (0: the machine's cores); drawing a part takes one.
class PatternDrawing {
 public:
  // `shrunk_to`: where its pixels are the full size a smaller drawing averages, that drawing's
  // pixels to one of these (fewer of them may then be drawn from less).
  PatternDrawing(const PatternFill& p, std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height,
                 unsigned threads = 0, double shrunk_to = 1);
  ~PatternDrawing();
  PatternDrawing(const PatternDrawing&) = delete;
  PatternDrawing& operator=(const PatternDrawing&) = delete;

  // Pixels left .. left + width of rows top .. top + height (within the area it was made for) as
  // 8-bit straight RGBA, the rows `stride` bytes apart; transparent where there is no tile to draw.
  void draw(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
            std::size_t stride) const;
  // What drawing a pattern of a tile of tile_w x tile_h texels (p.tile, where it is given, tells
  // its tables apart) over an area of width x height pixels holds besides the tile, made on
  // `threads` threads, known from the settings alone (the tile is not read); and all of it.
  static PatternCost cost(std::uint32_t tile_w, std::uint32_t tile_h, const PatternFill& p, std::uint32_t width,
                          std::uint32_t height, unsigned threads) noexcept;
  static std::uint64_t bytes(std::uint32_t tile_w, std::uint32_t tile_h, const PatternFill& p, std::uint32_t width,
                             std::uint32_t height, unsigned threads) noexcept {
    return cost(tile_w, tile_h, p, width, height, threads).total();
  }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace layers::detail
