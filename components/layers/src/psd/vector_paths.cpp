// A vector mask's path records as the scene's paths: each subpath's knots in document pixels, and
// the shapes the subpaths make with how each is filled and combined with those before it.

#include <optional>
#include <string>

#include "layers/from_psd.hpp"
#include "reading.hpp"

namespace layers {

namespace {

using psd_scene::be16;
using psd_scene::be32;

constexpr std::size_t kRecord = 26;

// A subpath's length record: its knots, then where it begins a shape, the shape's operation (-1:
// the subpath belongs to the shape before it), its fill rule (2 for non-zero winding) and the
// shape's place among the layer's shapes.
struct Length {
  std::uint16_t knots;
  std::int16_t op;
  std::uint16_t rule;
  std::uint32_t index;
};

Length length_of(const unsigned char* r) {
  return {be16(r + 2), static_cast<std::int16_t>(be16(r + 4)), be16(r + 6), static_cast<std::uint32_t>(be32(r + 12))};
}

std::optional<PathOp> op_of(std::int16_t v) {
  switch (v) {
    case 0: return PathOp::Exclude;
    case 1: return PathOp::Combine;
    case 2: return PathOp::Subtract;
    case 3: return PathOp::Intersect;
    default: return std::nullopt;
  }
}

// Calls `f` with each length record of the records.
template <typename F>
void each_length(std::string_view records, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(records.data());
  for (std::size_t off = 0; off + kRecord <= records.size(); off += kRecord) {
    const std::uint16_t sel = be16(p + off);
    if (sel == 0 || sel == 3) f(length_of(p + off));
  }
}

// Whether the records number their shapes (older writers leave every length record's other bytes
// nought: each subpath is then a shape of its own, excluded from those before it, which draws
// them all by the even-odd rule).
bool numbered(std::string_view records) {
  bool any = false;
  each_length(records, [&](const Length& l) { any = any || l.index != 0; });
  return any;
}

}  // namespace

VectorMask vector_mask_from_records(std::string_view records, std::uint32_t flags, std::uint32_t width,
                                    std::uint32_t height) {
  VectorMask vm;
  vm.rule = FillRule::EvenOdd;
  vm.invert = (flags & 1) != 0;
  const bool by_number = numbered(records);
  std::optional<std::uint32_t> last;
  const auto* p = reinterpret_cast<const unsigned char*>(records.data());
  std::size_t remaining = 0;
  for (std::size_t off = 0; off + kRecord <= records.size(); off += kRecord) {
    const unsigned char* r = p + off;
    const std::uint16_t sel = be16(r);
    if (sel == 0 || sel == 3) {
      const Length l = length_of(r);
      Subpath sp{{}, sel == 0};
      // A subpath with an operation begins a shape, unless the records number their shapes and it
      // has the number of the one before it.
      if (l.op != -1 && !(by_number && last == l.index))
        sp.shape = ShapeStart{op_of(l.op).value_or(PathOp::Combine), l.rule == 2 ? FillRule::NonZero : FillRule::EvenOdd};
      last = l.index;
      vm.paths.push_back(std::move(sp));
      remaining = l.knots;
      continue;
    }
    if (sel == 8) {
      // The region starts as the whole plane, the shapes combined with it.
      if (be16(r + 2) == 1) vm.starts_full = true;
      continue;
    }
    if (sel != 1 && sel != 2 && sel != 4 && sel != 5) continue;
    if (vm.paths.empty() || remaining == 0) continue;
    --remaining;
    auto point = [&](const unsigned char* q) {
      return PathPoint{be32(q + 4) / 16777216.0 * width, be32(q) / 16777216.0 * height};
    };
    vm.paths.back().knots.push_back(Knot{point(r + 2), point(r + 10), point(r + 18)});
  }
  return vm;
}

std::optional<std::string> vector_mask_unread(std::string_view records) {
  std::optional<std::string> out;
  each_length(records, [&](const Length& l) {
    if (!out && l.op != -1 && !op_of(l.op)) out = "operation " + std::to_string(l.op);
  });
  return out;
}

}  // namespace layers
