#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/text.hpp"

#include "psd/document.hpp"
#include "psd/reader.hpp"

namespace psd {

std::string_view Document::bytes(Span s) const noexcept {
  if (!source || s.offset > source->size() || s.length > source->size() - s.offset) return {};
  return source->view().substr(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.length));
}

const LinkedFile* Document::linked_file(std::string_view id) const noexcept {
  for (const auto& f : linked_files)
    if (f.id == id) return &f;
  return nullptr;
}

LinkedFile* Document::linked_file(std::string_view id) noexcept {
  for (auto& f : linked_files)
    if (f.id == id) return &f;
  return nullptr;
}

namespace {

template <class V>
auto find_in(V& layers, std::uint32_t id) -> decltype(&layers.front()) {
  for (auto& l : layers) {
    if (l.id == id) return &l;
    if (auto* hit = find_in(l.children, id)) return hit;
  }
  return nullptr;
}

}  // namespace

const Layer* Document::find(std::uint32_t id) const noexcept { return find_in(layers, id); }
Layer* Document::find(std::uint32_t id) noexcept { return find_in(layers, id); }

const TaggedBlock* Layer::block(std::string_view key) const noexcept {
  for (const auto& b : blocks)
    if (b.key == key) return &b;
  return nullptr;
}

const Effect* Effects::find(std::string_view key) const noexcept {
  for (const auto& e : list)
    if (e.key == key) return &e;
  return nullptr;
}

std::string TextData::primary_font() const {
  for (const auto& s : styles)
    if (s.font >= 0 && static_cast<std::size_t>(s.font) < fonts.size()) return fonts[static_cast<std::size_t>(s.font)].postscript_name;
  return fonts.empty() ? std::string() : fonts.front().postscript_name;
}

double TextData::primary_size() const {
  const double size = styles.empty() ? 0.0 : styles.front().size;
  const double scale = std::sqrt(std::abs(transform.xx * transform.yy - transform.xy * transform.yx));
  return size * (scale > 0 ? scale : 1.0);
}

namespace {

std::uint64_t utf16_units(std::string_view text) {
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < text.size();) units += core::next_scalar(text, i) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

void TextData::replace_text(std::string replacement) {
  if (replacement == text) return;
  // Runs read from a file also count the closing paragraph break the file ends the text with; the
  // one run left covers the same.
  const std::uint64_t before = utf16_units(text), after = utf16_units(replacement);
  const auto one_run = [&](auto& runs) {
    if (runs.empty()) return;
    std::uint64_t stored = 0;
    for (const auto& r : runs) stored += r.length;
    runs.resize(1);
    runs.front().length = static_cast<std::uint32_t>(std::min<std::uint64_t>(after + (stored > before ? 1 : 0), UINT32_MAX));
  };
  one_run(styles);
  one_run(paragraphs);
  text = std::move(replacement);
}

ContentWarp ContentWarp::scaled(double sx, double sy) const {
  ContentWarp w = *this;
  if (w.bounds) {
    auto& b = *w.bounds;
    b = {b[0] * sx, b[1] * sy, b[2] * sx, b[3] * sy};
  }
  for (double& x : w.slices_x) x *= sx;
  for (double& y : w.slices_y) y *= sy;
  for (auto& p : w.mesh) p = {p[0] * sx, p[1] * sy};
  return w;
}

const Plane* Planes::find(std::int16_t id) const noexcept {
  for (const auto& p : channels)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace psd
