// Adjustment blocks, fill descriptors, the pattern blocks and blending ranges read into their
// settings. Every count is checked against the bytes left before anything is held for it.

#include "psd/adjustments.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

#include "core/try.hpp"
#include "cursor.hpp"
#include "psd/phrases.hpp"

namespace psd {

namespace {

using detail::Cursor;
using detail::fail;

// The cursor is built with the block's offset in the document, so the error's position is where
// reading stood in the file and not in the block. The readers below read a run of fields first and
// ask `failed()` once after it, which relies on the cursor remembering a failure.
Error cut(std::string_view key, const Cursor& c) {
  return Error{ErrorCode::Damaged, "block '" + std::string(key) + "' cut short", c.offset()};
}

// Null both when the key is absent and when its value is no object, so callers need one test for
// the two cases.
const Descriptor* object(const Descriptor& d, std::string_view key) {
  const auto* v = d.find(key);
  return v ? v->as_object() : nullptr;
}

// Takes the null that `object` may give, so the two can be chained without a test between them.
std::optional<Color> color_in(const Descriptor* o, NumberChecks& n) { return o ? read_colour(*o, n) : std::nullopt; }

// The descriptor after a 4-byte version at the cursor.
core::Result<Descriptor, Error> versioned(Cursor& c, std::string_view key, const DescriptorLimits& limits) {
  // The version is stepped over without being compared; only its four bytes have to be there.
  c.u32();
  if (c.failed()) return core::unexpected(cut(key, c));
  std::size_t used = 0;
  // The descriptor's own length is not known beforehand: the reader gets all the bytes left and
  // reports in `used` how many it took, and the cursor then moves on by that many.
  auto d = PELMORA_TRY(read_descriptor(c.data().substr(c.pos()), &used, limits));
  c.skip(used);
  return d;
}

// A 16-bit colour of the file's colour records: space, then four components.
Color color16(Cursor& c) {
  // Ten bytes are taken whatever the space is, so that a caller reading several records in a row,
  // as `gradient_map` does, stays aligned with them.
  const std::uint16_t space = c.u16();
  const double a = c.u16(), b = c.u16(), d = c.u16();
  c.u16();
  // Grey has only its first component: 5000 gives 5000 / 10000 * 255 = 127.5 for all three of r, g
  // and b.
  if (space == 8) return Color{a / 10000.0 * 255, a / 10000.0 * 255, a / 10000.0 * 255};  // grey, 0..10000
  // 65535 / 257 is exactly 255, so the full 16-bit range lands on 0..255 without rounding.
  return Color{a / 257.0, b / 257.0, d / 257.0};
}

core::Result<Adjustment, Error> levels(Cursor c) {
  if (c.u16() != 2) return fail(ErrorCode::Unsupported, "levels of an unknown version");
  Levels l;
  for (auto& r : l.records) {
    r.in_black = c.u16();
    r.in_white = c.u16();
    r.out_black = c.u16();
    r.out_white = c.u16();
    // Gamma is stored in hundredths: 145 means 1.45.
    r.gamma = c.u16() / 100.0;
  }
  if (c.failed()) return core::unexpected(cut("levl", c));
  return l;
}

core::Result<Adjustment, Error> curves(Cursor c) {
  c.u8();
  const std::uint16_t version = c.u16();
  // Bit `ch` set means that a curve for channel `ch` follows. With bits 5 (binary 101) the block
  // holds two curves, the composite's and then green's, and red and blue stay empty.
  const std::uint32_t bits = c.u32();
  if (c.failed()) return core::unexpected(cut("curv", c));
  if (version != 1 && version != 4) return fail(ErrorCode::Unsupported, "curves of an unknown version");
  Curves out;
  // All 32 bits are walked though four curves are kept: a curve for a higher channel is still read
  // through and then dropped, so a block cut short inside it is an error too.
  for (unsigned ch = 0; ch < 32; ++ch) {
    if (!(bits & (1U << ch))) continue;
    const std::uint16_t n = c.u16();
    // A point takes four bytes, so the count is held against a quarter of what is left before any
    // point is stored.
    if (c.failed() || n > c.left() / 4) return core::unexpected(cut("curv", c));
    std::vector<CurvePoint> pts;
    for (std::uint16_t i = 0; i < n; ++i) {
      // The output comes before the input in the file, the reverse of `CurvePoint`'s order;
      // swapping these two reads would mirror the curve.
      const int output = c.u16();
      const int input = c.u16();
      pts.push_back({std::clamp(input, 0, 255), std::clamp(output, 0, 255)});
    }
    if (ch < out.curves.size()) out.curves[ch] = std::move(pts);
  }
  return out;
}

core::Result<Adjustment, Error> brightness(Cursor c, const Layer& l, const DescriptorLimits& limits, NumberChecks& n) {
  BrightnessContrast b;
  b.brightness = c.i16();
  b.contrast = c.i16();
  b.mean = c.u16();
  if (c.failed()) return core::unexpected(cut("brit", c));
  // The old block's numbers are only the start: where the layer also has 'CgEd', each value found
  // there replaces its counterpart. If that descriptor cannot be read, its error is dropped and
  // the old values stay, with `legacy` still true from the struct's default.
  if (const auto* blk = l.block("CgEd")) {
    Cursor e(blk->data, blk->span.offset);
    if (auto d = versioned(e, "CgEd", limits)) {
      b.legacy = flag(*d, "useLegacy", false);
      // The cast drops the fraction towards zero, so 12.7 becomes 12.
      if (const auto v = n.read(*d, "Brgh", kBrightness)) b.brightness = static_cast<int>(*v);
      if (const auto v = n.read(*d, "Cntr", kContrast)) b.contrast = static_cast<int>(*v);
      if (const auto v = n.read(*d, "means", kLevel)) b.mean = static_cast<int>(*v);
    }
  }
  return b;
}

core::Result<Adjustment, Error> hue_saturation(Cursor c) {
  const std::uint16_t version = c.u16();
  if (version != 1 && version != 2) return fail(ErrorCode::Unsupported, "hue/saturation of an unknown version");
  HueSaturation h;
  h.colorize = c.u8() != 0;
  // A single byte between the flag and the first 16-bit value; it has to be consumed for the
  // values after it to line up.
  c.u8();
  h.colorize_hue = c.i16();
  h.colorize_saturation = c.i16();
  h.colorize_lightness = c.i16();
  h.hue = c.i16();
  h.saturation = c.i16();
  h.lightness = c.i16();
  for (auto& r : h.ranges) {
    // Each range is seven 16-bit values, fourteen bytes: its four angles first, then its three
    // settings.
    for (auto& v : r.range) v = c.i16();
    r.hue = c.i16();
    r.saturation = c.i16();
    r.lightness = c.i16();
  }
  if (c.failed()) return core::unexpected(cut("hue2", c));
  return h;
}

core::Result<Adjustment, Error> color_balance(Cursor c) {
  ColorBalance b;
  // Stored tone by tone: the three axes of the shadows, then of the midtones, then of the
  // highlights.
  for (auto& t : b.tones)
    for (auto& v : t) v = c.i16();
  b.preserve_luminosity = c.u8() != 0;
  if (c.failed()) return core::unexpected(cut("blnc", c));
  return b;
}

core::Result<Adjustment, Error> vibrance(Cursor c, const DescriptorLimits& limits, NumberChecks& n) {
  const auto d = PELMORA_TRY(versioned(c, "vibA", limits));
  // Values in a braced list are evaluated from left to right, so any notes the checks take come in
  // this order.
  return Vibrance{n.read(d, "vibrance", kSignedPercentage, 0), n.read(d, "Strt", kSignedPercentage, 0)};
}

float f32(Cursor& c) {
  const std::uint32_t bits = c.u32();
  float v;
  // Copying the bits is the defined way to view them as a float; a pointer cast would break the
  // aliasing rules. The bits 0x3F800000 give 1.0.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Three floats after the version; each named by its descriptor key when it is not taken as stored
// (not a number: its default; beyond the range the settings allow: brought within it).
core::Result<Adjustment, Error> exposure(Cursor c, NumberChecks& n) {
  c.u16();
  // Each declarator is finished before the next one starts, so the three reads happen in file
  // order. As arguments of a single call their order would not be fixed.
  const float exposure = f32(c), offset = f32(c), gamma = f32(c);
  if (c.failed()) return core::unexpected(cut("expA", c));
  Exposure e;
  e.exposure = n.check(exposure, "Exps", kExposure).value_or(e.exposure);
  e.offset = n.check(offset, "Ofst", kExposureOffset).value_or(e.offset);
  e.gamma = n.check(gamma, "gammaCorrection", kGamma).value_or(e.gamma);
  return e;
}

core::Result<Adjustment, Error> black_white(Cursor c, const DescriptorLimits& limits, NumberChecks& n) {
  const auto d = PELMORA_TRY(versioned(c, "blwh", limits));
  BlackWhite b;
  // The member's own default is handed in as the fallback, so the defaults live only in the
  // struct.
  b.reds = n.read(d, "Rd  ", kHueWeight, b.reds);
  b.yellows = n.read(d, "Yllw", kHueWeight, b.yellows);
  b.greens = n.read(d, "Grn ", kHueWeight, b.greens);
  b.cyans = n.read(d, "Cyn ", kHueWeight, b.cyans);
  b.blues = n.read(d, "Bl  ", kHueWeight, b.blues);
  b.magentas = n.read(d, "Mgnt", kHueWeight, b.magentas);
  b.tint = flag(d, "useTint", false);
  // A tint colour that is missing or cannot be read leaves the default tint in place, even when
  // `tint` is on.
  if (auto t = color_in(object(d, "tintColor"), n)) b.tint_color = *t;
  return b;
}

core::Result<Adjustment, Error> photo_filter(Cursor c) {
  const std::uint16_t version = c.u16();
  PhotoFilter p;
  if (version == 3) {
    // The colour as CIE XYZ (fixed 16.16): to sRGB through the D50 matrix of sRGB.
    const double x = c.i32() / 65536.0, y = c.i32() / 65536.0, z = c.i32() / 65536.0;
    // The sRGB transfer curve scaled to 0..255. The clamp comes first because the matrix can give
    // values outside 0..1 for colours sRGB cannot show, which would otherwise end below 0 or above
    // 255.
    auto enc = [](double v) {
      v = std::clamp(v, 0.0, 1.0);
      return 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    // XYZ is stored with white at Y = 100, while the curve expects 1. For the D50 white (96.42,
    // 100, 82.51) the red row gives about 302.17 - 161.69 - 40.48 = 100, times 1/100 is 1, and so
    // 255.
    const double s = 1 / 100.0;
    p.color = Color{enc((3.1338561 * x - 1.6168667 * y - 0.4906146 * z) * s),
                    enc((-0.9787684 * x + 1.9161415 * y + 0.0334540 * z) * s),
                    enc((0.0719453 * x - 0.2289914 * y + 1.4052427 * z) * s)};
  } else if (version == 2) {
    p.color = color16(c);
  } else {
    return fail(ErrorCode::Unsupported, "photo filter of an unknown version");
  }
  p.density = c.u32();
  p.preserve_luminosity = c.u8() != 0;
  if (c.failed()) return core::unexpected(cut("phfl", c));
  return p;
}

core::Result<Adjustment, Error> channel_mixer(Cursor c) {
  c.u16();
  ChannelMixer m;
  m.monochrome = c.u16() != 0;
  for (auto& o : m.outputs) {
    o[0] = c.i16();
    o[1] = c.i16();
    o[2] = c.i16();
    // The fourth of the five stored values is read and dropped; the constant is the fifth. Stored
    // 100, 0, 0, 0, 5 thus becomes {100, 0, 0, 5}.
    c.i16();
    o[3] = c.i16();
  }
  if (c.failed()) return core::unexpected(cut("mixr", c));
  return m;
}

}  // namespace

core::Result<Gradient, Error> read_gradient(const Descriptor& g, NumberChecks* checks) {
  // A caller without checks gets a local one, so the code below works with a reference and never
  // tests for null.
  NumberChecks own;
  NumberChecks& n = checks ? *checks : own;
  Gradient out;
  if (const auto* nm = g.find("Nm  ")) out.name = nm->text;
  if (const auto* f = g.find("GrdF"); f && f->enum_value == "ClNs") {
    out.noise = true;
    // A noise gradient returns before the test for colour stops, so it succeeds with both lists
    // empty. Whoever uses the result must look at `noise` before relying on a first stop.
    return out;
  }
  // 4096 stands for 1, for the smoothness as for the stops' locations: 2048 gives 0.5. Midpoints
  // are percentages, so 50 gives 0.5.
  out.smoothness = n.read(g, "Intr", kSmoothness, 4096) / 4096.0;
  if (const auto* list = g.find("Clrs"); list && list->type == DescValue::Type::List)
    for (const auto& v : list->list) {
      const auto* o = v.as_object();
      // An item that is no object is passed over, and the stops around it are kept.
      if (!o) continue;
      ColorStop s;
      s.location = n.read(*o, "Lctn", kStopLocation, 0) / 4096.0;
      s.midpoint = n.read(*o, "Mdpn", kMidpoint, 50) / 100.0;
      const Descriptor* colour = object(*o, "Clr ");
      if (auto c = color_in(colour, n)) s.color = *c;
      else if (colour && !colour_model_read(*colour)) {
        // The search leaves out the last entry and gives its position when nothing matches, so an
        // unknown class counts as "another model". 'LbCl' is at index 1 and sets bit 2; an unknown
        // class is at index 4 and sets bit 16. The five bits fit the 8-bit field.
        const auto* model = std::find(kUnreadColourModels.begin(), kUnreadColourModels.end() - 1, colour->class_id);
        out.unread_models |= static_cast<std::uint8_t>(1U << (model - kUnreadColourModels.begin()));
      }
      out.colors.push_back(s);
    }
  if (const auto* list = g.find("Trns"); list && list->type == DescValue::Type::List)
    for (const auto& v : list->list) {
      const auto* o = v.as_object();
      if (!o) continue;
      OpacityStop s;
      s.location = n.read(*o, "Lctn", kStopLocation, 0) / 4096.0;
      s.midpoint = n.read(*o, "Mdpn", kMidpoint, 50) / 100.0;
      s.opacity = n.read(*o, "Opct", kPercentage, 100) / 100.0;
      out.opacities.push_back(s);
    }
  // Only colour stops are required. The opacity list may come back empty, and users of the
  // gradient have to allow for that.
  if (out.colors.empty()) return fail(ErrorCode::Unsupported, "a gradient without colour stops");
  return out;
}

namespace {

core::Result<Adjustment, Error> gradient_map(Cursor c) {
  if (c.u16() != 1) return fail(ErrorCode::Unsupported, "gradient map of an unknown version");
  GradientMap m;
  m.reverse = c.u8() != 0;
  m.dither = c.u8() != 0;
  const std::uint32_t chars = c.u32();
  // The bytes left are halved rather than the count doubled: in 32 bits 0x80000000 * 2 would wrap
  // to 0 and pass the test. The `take` below widens to 64 bits for the same reason.
  if (c.failed() || chars > c.left() / 2) return core::unexpected(cut("grdm", c));
  m.gradient.name = detail::utf16be_to_utf8(c.take(std::uint64_t{chars} * 2));
  const std::uint16_t stops = c.u16();
  // A colour stop takes 20 bytes: location 4, midpoint 4, colour record 10 and the two bytes
  // dropped at the end of the loop.
  if (c.failed() || stops > c.left() / 20) return core::unexpected(cut("grdm", c));
  for (std::uint16_t i = 0; i < stops; ++i) {
    ColorStop s;
    s.location = std::clamp(c.u32() / 4096.0, 0.0, 1.0);
    s.midpoint = std::clamp(c.u32() / 100.0, 0.0, 1.0);
    s.color = color16(c);
    c.u16();
    m.gradient.colors.push_back(s);
  }
  const std::uint16_t alphas = c.u16();
  // An opacity stop takes 10 bytes: location 4, midpoint 4 and opacity 2.
  if (c.failed() || alphas > c.left() / 10) return core::unexpected(cut("grdm", c));
  for (std::uint16_t i = 0; i < alphas; ++i) {
    OpacityStop s;
    s.location = std::clamp(c.u32() / 4096.0, 0.0, 1.0);
    s.midpoint = std::clamp(c.u32() / 100.0, 0.0, 1.0);
    // The opacity is a 16-bit field on a 0..255 scale: 255 gives 1, and anything larger is held at
    // 1 by the clamp.
    s.opacity = std::clamp(c.u16() / 255.0, 0.0, 1.0);
    m.gradient.opacities.push_back(s);
  }
  c.u16();  // expansion count
  m.gradient.smoothness = std::clamp(c.u16() / 4096.0, 0.0, 1.0);
  if (c.failed()) return core::unexpected(cut("grdm", c));
  if (m.gradient.colors.empty()) return fail(ErrorCode::Unsupported, "a gradient map without colour stops");
  return m;
}

// Nothing is read: the block being there is the whole setting, so even an empty one is valid.
core::Result<Adjustment, Error> invert(Cursor) { return Adjustment{Invert{}}; }

core::Result<Adjustment, Error> posterize(Cursor c) {
  const int v = c.u16();
  if (c.failed()) return core::unexpected(cut("post", c));
  // A number outside the range is brought to its nearest end instead of refusing the layer: 0 or 1
  // becomes 2, 1000 becomes 255.
  return Adjustment{Posterize{std::clamp(v, 2, 255)}};
}

core::Result<Adjustment, Error> threshold(Cursor c) {
  const int v = c.u16();
  if (c.failed()) return core::unexpected(cut("thrs", c));
  return Adjustment{Threshold{std::clamp(v, 1, 255)}};
}

core::Result<Adjustment, Error> selective_color(Cursor c) {
  c.u16();
  SelectiveColor s;
  // Only the value 1 means absolute; every other value is taken as relative.
  s.absolute = c.u16() == 1;
  // Eight bytes are one record of four 16-bit values, the same shape as the nine read below.
  c.skip(8);  // the first record is not used
  for (auto& r : s.ranges)
    for (auto& v : r) v = c.i16();
  if (c.failed()) return core::unexpected(cut("selc", c));
  return s;
}

// A reader called with what it takes of the block's cursor, the layer, the limits and the checks.
template <class Reader>
core::Result<Adjustment, Error> read_with(Reader read, Cursor c, const Layer& l, const DescriptorLimits& limits,
                                          NumberChecks& n) {
  // The reader's signature picks the branch at compile time, and the calls that do not fit it are
  // never instantiated. A reader with a new set of parameters needs a branch of its own here,
  // before the last one, which takes all four.
  if constexpr (std::is_invocable_v<Reader, Cursor>) return read(c);
  else if constexpr (std::is_invocable_v<Reader, Cursor, NumberChecks&>) return read(c, n);
  else if constexpr (std::is_invocable_v<Reader, Cursor, const DescriptorLimits&, NumberChecks&>) return read(c, limits, n);
  else return read(c, l, limits, n);
}

// The settings of the block `key` by the reader adjustments.def names for it; none for a key
// not in the table.
std::optional<core::Result<Adjustment, Error>> read_block(std::string_view key, Cursor c, const Layer& l,
                                                          const DescriptorLimits& limits, NumberChecks& n) {
// Each row of the table becomes one `if` that returns, so the rows are tried in the table's order.
// The cursor goes on by value: a reader starts at the head of the block and cannot move the
// caller's cursor.
#define PSD_ADJUSTMENT(Record, block, reader) \
  if (key == block) return read_with(reader, c, l, limits, n);
#include "psd/adjustments.def"
  return std::nullopt;
}

}  // namespace

core::Result<std::optional<Adjustment>, Error> read_adjustment(const Layer& l, const DescriptorLimits& limits,
                                                               NumberChecks* checks) {
  using Out = std::optional<Adjustment>;
  NumberChecks own;
  NumberChecks& n = checks ? *checks : own;
  // The layer's first block that decides the matter ends the search, by its settings or by its
  // error; adjustment blocks after it are not looked at.
  for (const auto& b : l.blocks) {
    Cursor c(b.data, b.span.offset);
    const std::string& k = b.key;
    core::Result<Adjustment, Error> r = fail(ErrorCode::Unsupported, "");
    if (auto read = read_block(k, c, l, limits, n)) {
      r = std::move(*read);
    } else if (k == "hue " || k == "clrL" || k == "CgEd") {
      // The old hue form and colour lookups are not read; 'CgEd' goes with 'brit'.
      if (k != "CgEd") return fail(ErrorCode::Unsupported, "adjustment '" + k + "' is not read");
      // Passed over here because the 'brit' block may still come later in the list, and its reader
      // fetches 'CgEd' itself.
      continue;
    } else {
      // Blocks that are no adjustment do not count as errors.
      continue;
    }
    if (!r) {
      auto e = r.error();
      if (e.message.empty()) e.message = "adjustment '" + k + "' is not read";
      return core::unexpected(std::move(e));
    }
    return Out{std::move(*r)};
  }
  // 'CgEd' alone: the current brightness/contrast form without its old block.
  if (const auto* blk = l.block("CgEd")) {
    Cursor c(blk->data, blk->span.offset);
    const auto d = PELMORA_TRY(versioned(c, "CgEd", limits));
    BrightnessContrast b;
    b.legacy = flag(d, "useLegacy", false);
    b.brightness = static_cast<int>(n.read(d, "Brgh", kBrightness, 0));
    b.contrast = static_cast<int>(n.read(d, "Cntr", kContrast, 0));
    b.mean = static_cast<int>(n.read(d, "means", kLevel, 127));
    return Out{Adjustment{b}};
  }
  // Success with nothing in it: the layer has no adjustment. Callers have to tell this apart from
  // an error.
  return Out{};
}

namespace {

// A point object's 'Hrzn' and 'Vrtc', left as they are when absent.
void point(const Descriptor& d, std::string_view key, double& x, double& y, NumberChecks& n) {
  if (const auto* o = object(d, key)) {
    // The present value is passed as the fallback, so a missing coordinate changes nothing while
    // the other one is still taken.
    x = n.read(*o, "Hrzn", kPosition, x);
    y = n.read(*o, "Vrtc", kPosition, y);
  }
}

}  // namespace

core::Result<GradientFill, Error> gradient_fill_from(const Descriptor& d, NumberChecks* checks) {
  const auto* g = object(d, "Grad");
  if (!g) return fail(ErrorCode::Unsupported, "a gradient fill without its gradient");
  NumberChecks own;
  NumberChecks& n = checks ? *checks : own;
  GradientFill f;
  // The same checks go down into the gradient, so notes on its stops and on the fill end up in one
  // place.
  f.gradient = PELMORA_TRY(read_gradient(*g, &n));
  if (const auto* t = d.find("Type")) {
    const std::string& v = t->enum_value;
    // Unknown names fall through to Linear, which alone would look like a real linear gradient.
    f.style = v == "Rdl " ? GradientStyle::Radial
              : v == "Angl" ? GradientStyle::Angle
              : v == "Rflc" ? GradientStyle::Reflected
              : v == "Dmnd" ? GradientStyle::Diamond
                            : GradientStyle::Linear;
    // True for no name, for 'Lnr ' and for each name matched above, since those give another style
    // than Linear. An unknown name gives Linear without being 'Lnr ', and so false.
    f.style_read = v.empty() || v == "Lnr " || f.style != GradientStyle::Linear;
  }
  f.angle = n.read(d, "Angl", kAngle, 90);
  f.scale = n.read(d, "Scl ", kGradientScale, 100);
  f.reverse = flag(d, "Rvrs", false);
  f.dither = flag(d, "Dthr", false);
  f.align = flag(d, "Algn", true);
  point(d, "Ofst", f.offset_x, f.offset_y, n);
  return f;
}

core::Result<PatternFill, Error> pattern_fill_from(const Descriptor& d, NumberChecks* checks) {
  const auto* p = object(d, "Ptrn");
  if (!p) return fail(ErrorCode::Unsupported, "a pattern fill without its pattern");
  NumberChecks own;
  NumberChecks& n = checks ? *checks : own;
  PatternFill f;
  if (const auto* v = p->find("Idnt")) f.pattern_id = v->text;
  if (const auto* v = p->find("Nm  ")) f.pattern_name = v->text;
  f.scale = n.read(d, "Scl ", kPatternScale, 100);
  f.angle = n.read(d, "Angl", kAngle, 0);
  f.align = flag(d, "Algn", true);
  point(d, "phase", f.phase_x, f.phase_y, n);
  return f;
}

namespace {

template <class T, class F>
core::Result<std::optional<T>, Error> fill_block(const Layer& l, std::string_view key, const DescriptorLimits& limits,
                                                 F&& from) {
  const auto* b = l.block(key);
  // A layer without the block gives an empty optional and no error. Once the block is there, a
  // failure in the descriptor or in `from` is passed on as an error.
  if (!b) return std::optional<T>{};
  Cursor c(b->data, b->span.offset);
  const auto d = PELMORA_TRY(versioned(c, key, limits));
  return std::optional<T>{PELMORA_TRY(from(d))};
}

}  // namespace

core::Result<std::optional<GradientFill>, Error> read_gradient_fill(const Layer& l, const DescriptorLimits& limits,
                                                                    NumberChecks* checks) {
  return fill_block<GradientFill>(l, "GdFl", limits, [&](const Descriptor& d) { return gradient_fill_from(d, checks); });
}

core::Result<std::optional<PatternFill>, Error> read_pattern_fill(const Layer& l, const DescriptorLimits& limits,
                                                                  NumberChecks* checks) {
  return fill_block<PatternFill>(l, "PtFl", limits, [&](const Descriptor& d) { return pattern_fill_from(d, checks); });
}

// ---- Patterns ----

const Pattern* Patterns::find(std::string_view id) const noexcept {
  // The first pattern with the id wins when several share it. The pointer refers into `list` and
  // holds only until that list changes or goes away.
  for (const auto& p : list)
    if (p.id == id) return &p;
  return nullptr;
}

namespace {

// Run-length (PackBits) rows into exactly `out.size()` bytes; false when they do not fill it.
bool unpack_bits(Cursor& c, std::uint32_t rows, std::span<std::uint8_t> out) {
  // The row lengths come first, two bytes each. Sizing the table by what the cursor has left keeps
  // a huge row count from asking for memory; a size other than `rows` then means the data is too
  // short.
  std::vector<std::uint16_t> counts(std::min<std::size_t>(rows, c.left() / 2));
  if (counts.size() != rows) return false;
  for (auto& n : counts) n = c.u16();
  std::size_t at = 0;
  for (std::uint16_t n : counts) {
    Cursor row = c.sub(n);
    while (!row.at_end() && !row.failed()) {
      // The signed head byte picks the form: 0..127 copies the next h + 1 bytes, -1..-127 repeats
      // the next byte 1 - h times, and -128 does nothing. The byte 0xFD is -3, so the byte after
      // it is written four times.
      const auto h = static_cast<std::int8_t>(row.u8());
      if (h >= 0) {
        const auto lit = row.take(std::size_t(h) + 1);
        // Checked before the copy, so that no run can write past the end of `out`.
        if (row.failed() || at + lit.size() > out.size()) return false;
        std::memcpy(out.data() + at, lit.data(), lit.size());
        at += lit.size();
      } else if (h != -128) {
        const std::size_t run = std::size_t(1 - h);
        const std::uint8_t v = row.u8();
        if (row.failed() || at + run > out.size()) return false;
        std::fill_n(out.data() + at, run, v);
        at += run;
      }
    }
    if (row.failed()) return false;
  }
  // Too few samples fail as well, so a plane that is accepted has every one of its samples from
  // the file.
  return !c.failed() && at == out.size();
}

// The head of a pattern entry: its mode, name, id and size (and an indexed one's colour table);
// `list` is left at its channels, `top`..`right` their rectangle and `count` how many. A message
// when it cannot be read.
struct PatternHead {
  // Stays all zeros unless the mode is 2, the only one that stores a table.
  std::array<std::array<std::uint8_t, 3>, 256> table{};
  Cursor list;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint32_t count = 0;
};
std::optional<std::string> read_pattern_head(Cursor c, Pattern& p, PatternHead& h) {
  c.u32();  // version
  const std::uint32_t mode = c.u32();
  c.u16();
  c.u16();
  const std::uint32_t chars = c.u32();
  if (c.failed() || chars > c.left() / 2) return "cut short";
  // Name and id are set before anything about mode or size is refused, so a message about a
  // pattern left out can still name it.
  p.name = detail::utf16be_to_utf8(c.take(std::uint64_t{chars} * 2));
  p.id = std::string(c.take(c.u8()));
  if (mode == 2) {
    for (auto& e : h.table)
      for (auto& v : e) v = c.u8();
  }
  if (mode != 1 && mode != 2 && mode != 3) return "colour mode " + std::to_string(mode) + " is not read";
  p.mode = static_cast<ColorMode>(mode);
  p.colours = mode == 1 ? 1 : 3;
  c.u32();  // list version
  // The channel list has its own length and becomes a cursor of its own, so reading channels
  // cannot run into what follows the list.
  h.list = c.sub(c.u32());
  h.top = h.list.i32(), h.left = h.list.i32(), h.bottom = h.list.i32(), h.right = h.list.i32();
  h.count = h.list.u32();
  if (h.list.failed() || h.bottom <= h.top || h.right <= h.left) return "cut short";
  // The edges are subtracted in 64 bits, as signed 32-bit values could overflow. The widest case,
  // -2147483648 to 2147483647, gives 4294967295 and still fits the 32-bit width.
  const std::uint64_t w = std::uint64_t(std::int64_t{h.right} - h.left), ht = std::uint64_t(std::int64_t{h.bottom} - h.top);
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(ht);
  return std::nullopt;
}

// One pattern entry; a message when it is left out.
std::optional<std::string> read_pattern(Cursor c, Pattern& p, std::uint64_t max_pixels) {
  PatternHead head;
  if (auto why = read_pattern_head(c, p, head)) return why;
  const std::uint32_t mode = static_cast<std::uint32_t>(p.mode);
  const auto& table = head.table;
  Cursor& list = head.list;
  const std::int32_t top = head.top, left = head.left, bottom = head.bottom, right = head.right;
  const std::uint32_t count = head.count;
  const std::uint64_t w = p.width, h = p.height;
  // Both sides are below 2^32, so their product fits 64 bits. The limit is tested before any plane
  // of that size is allocated.
  if (w * h > max_pixels) return "it" + pattern_too_large(w, h, max_pixels);
  const std::size_t n = std::size_t(w * h);
  // What the file stores, not what comes out: an indexed pattern has one plane of indices but
  // yields three colours per pixel.
  const unsigned stored_colours = mode == 3 ? 3 : 1;
  std::vector<std::vector<std::uint8_t>> planes;
  std::optional<std::vector<std::uint8_t>> alpha;
  // The channels, then two more entries (a user mask and a sheet mask: the pattern's transparency).
  for (std::uint64_t i = 0; i < std::uint64_t{count} + 2 && !list.at_end(); ++i) {
    // An entry marked as not written is only this number, with no length after it.
    if (list.u32() == 0) continue;
    Cursor ch = list.sub(list.u32());
    if (list.failed()) return "cut short";
    if (ch.size() == 0) continue;
    const std::uint32_t depth = ch.u32();
    const std::int32_t t = ch.i32(), l = ch.i32(), b = ch.i32(), r = ch.i32();
    ch.u16();
    const std::uint8_t compression = ch.u8();
    if (ch.failed()) return "cut short";
    if (depth != 8) return std::to_string(depth) + "-bit samples are not read";
    // Each plane must cover exactly the pattern's rectangle, so that index `i` means the same
    // pixel in all of them when they are interleaved below.
    if (t != top || l != left || b != bottom || r != right) return "a channel of another size";
    std::vector<std::uint8_t> plane(n);
    if (compression == 0) {
      const auto raw = ch.take(n);
      if (ch.failed()) return "cut short";
      std::memcpy(plane.data(), raw.data(), n);
    } else if (compression == 1) {
      if (!unpack_bits(ch, p.height, plane)) return "its samples do not fill it";
    } else {
      return "compression " + std::to_string(compression) + " is not read";
    }
    // Planes fill up in file order, and any that come after the colours are complete go to
    // `alpha`, each replacing the one before.
    if (planes.size() < stored_colours) planes.push_back(std::move(plane));
    else alpha = std::move(plane);  // the last entry written after the colours
  }
  if (planes.size() < stored_colours) return "a colour channel is missing";
  p.alpha = alpha.has_value();
  const std::size_t stride = p.colours + (p.alpha ? 1U : 0U);
  // Samples are interleaved by pixel: an RGB pattern of 2 x 2 with transparency has stride 4 and
  // 16 bytes, and its last pixel starts at 12.
  p.samples.resize(n * stride);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* o = &p.samples[i * stride];
    if (mode == 2) {
      // The index is one byte and the table has 256 entries, so no index can fall outside it.
      const auto& e = table[planes[0][i]];
      o[0] = e[0], o[1] = e[1], o[2] = e[2];
    } else {
      for (unsigned k = 0; k < stored_colours; ++k) o[k] = planes[k][i];
    }
    if (p.alpha) o[p.colours] = (*alpha)[i];
  }
  return std::nullopt;
}

}  // namespace

std::vector<PatternEntry> pattern_entries(const Document& doc, std::vector<std::string>* warnings) {
  std::vector<PatternEntry> out;
  for (const auto& b : doc.global_blocks) {
    if (b.key != "Patt" && b.key != "Pat2" && b.key != "Pat3") continue;
    Cursor c(b.data, b.span.offset);
    while (c.left() >= 4) {
      const std::uint32_t len = c.u32();
      // A length of zero ends the block quietly. One that runs past the block ends it with a
      // warning, as the start of the next entry can no longer be found; the other blocks are still
      // read.
      if (len == 0 || len > c.left()) {
        if (len != 0 && warnings) warnings->push_back("a pattern of block '" + b.key + "'" + std::string(phrase::kRunsPastBlock));
        break;
      }
      PatternEntry e;
      e.offset = c.offset();
      Cursor entry = c.sub(len);
      e.stored = entry.data();
      // Entries are padded to a multiple of four: a length of 5 is followed by 3 bytes, one of 8
      // by none. The last entry may lack its padding, hence the limit to what is left.
      c.skip(std::min<std::uint64_t>((4 - len % 4) % 4, c.left()));
      // Its name, id and size, from the entry's head: the samples are read when it is drawn.
      Pattern head;
      PatternHead rest;
      // An entry whose head cannot be read stays in the list with size 0 x 0; `read_pattern` gives
      // the reason when the pattern is asked for.
      if (read_pattern_head(entry, head, rest)) head.width = head.height = 0;
      e.id = std::move(head.id);
      e.name = std::move(head.name);
      e.width = head.width;
      e.height = head.height;
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::string pattern_too_large(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels) {
  return std::string(phrase::kPatternTooLarge) + ": " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than the " + std::to_string(max_pixels) + " a pattern drawn may hold";
}

core::Result<Pattern, std::string> read_pattern(const PatternEntry& entry, std::uint64_t max_pixels) {
  Pattern p;
  // Planes and samples are sized by the file, so running out of memory is made a message about
  // this one pattern instead of an exception that ends the whole read.
  try {
    if (auto why = read_pattern(Cursor(entry.stored, entry.offset), p, max_pixels))
      return core::unexpected("pattern \"" + p.name + std::string(phrase::kPatternNotDrawn) + *why);
  } catch (const std::bad_alloc&) {
    return core::unexpected("pattern \"" + p.name + std::string(phrase::kPatternNotDrawn) + "not enough memory");
  }
  return p;
}

Patterns read_patterns(const Document& doc, std::uint64_t max_pixels) {
  Patterns out;
  for (const auto& e : pattern_entries(doc, &out.warnings)) {
    auto p = read_pattern(e, max_pixels);
    // A pattern that cannot be read costs only itself: its message joins the warnings and the rest
    // are still returned.
    if (!p) out.warnings.push_back(std::move(p.error()));
    else out.list.push_back(std::move(*p));
  }
  return out;
}

std::vector<BlendRange> read_blending_ranges(std::string_view stored) {
  std::vector<BlendRange> out;
  // Eight bytes make one range, four for the source and four for the destination. Leftover bytes
  // are ignored: 20 bytes give two ranges and leave 4 unused.
  for (std::size_t at = 0; at + 8 <= stored.size(); at += 8) {
    BlendRange r;
    for (std::size_t i = 0; i < 4; ++i) {
      // A plain `char` may be signed, so the byte 0xFF could read as -1 without the cast; with it
      // the value is 255.
      r.source[i] = static_cast<std::uint8_t>(stored[at + i]);
      r.dest[i] = static_cast<std::uint8_t>(stored[at + 4 + i]);
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace psd
