// Text and placement blocks written again from the model, keeping everything of the stored block
// that the model does not hold (warp, other descriptor items, the rest of the engine data).

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace psd::detail {

namespace {

EngineValue* child(EngineValue& v, std::string_view key) {
  for (auto& e : v.dict)
    if (e.key == key) return &e.value;
  return nullptr;
}

EngineValue* path(EngineValue& v, std::initializer_list<std::string_view> keys) {
  EngineValue* at = &v;
  for (auto k : keys) {
    at = child(*at, k);
    if (!at) return nullptr;
  }
  return at;
}

EngineValue number(double v, bool integral = false) {
  EngineValue n;
  n.type = EngineValue::Type::Number;
  n.number = v;
  n.integral = integral;
  return n;
}

void set(EngineValue& dict, std::string_view key, EngineValue v) {
  if (auto* old = child(dict, key)) *old = std::move(v);
  else dict.dict.push_back({std::string(key), std::move(v)});
}

std::size_t utf16_length(std::string_view s) { return utf8_to_utf16be(s).size() / 2; }

// Run lengths for a text of `total` units: the model's when they add up, else the stored ones with
// the last run taking up the difference (runs past the end are dropped).
std::vector<std::uint32_t> fit_lengths(std::vector<std::uint32_t> lengths, std::uint64_t total) {
  std::uint64_t sum = 0;
  for (auto n : lengths) sum += n;
  if (sum == total || lengths.empty()) return lengths;
  while (sum > total && !lengths.empty()) {
    const std::uint64_t over = sum - total;
    if (lengths.back() > over) {
      lengths.back() -= static_cast<std::uint32_t>(over);
      sum = total;
    } else {
      sum -= lengths.back();
      lengths.pop_back();
    }
  }
  if (sum < total) {
    if (lengths.empty()) lengths.push_back(0);
    lengths.back() += static_cast<std::uint32_t>(total - sum);
  }
  return lengths;
}

void write_runs(EngineValue& runs, const std::vector<std::uint32_t>& lengths) {
  auto* array = child(runs, "RunArray");
  auto* counts = child(runs, "RunLengthArray");
  if (!array || !counts) return;
  if (array->array.size() > lengths.size()) array->array.resize(lengths.size());
  counts->array.clear();
  for (auto n : lengths) counts->array.push_back(number(n, true));
}

std::string file_text(std::string_view text) {
  std::string t(text);
  for (auto& ch : t)
    if (ch == '\n') ch = '\r';
  return t;
}

EngineValue string_value(std::string s) {
  EngineValue v;
  v.type = EngineValue::Type::String;
  v.text = std::move(s);
  return v;
}

void write_engine(EngineValue& e, const TextData& t) {
  const std::string text = file_text(t.text) + "\r";
  const std::uint64_t total = utf16_length(text);
  if (auto* editor = path(e, {"EngineDict", "Editor"})) set(*editor, "Text", string_value(text));
  if (auto* runs = path(e, {"EngineDict", "StyleRun"})) {
    std::vector<std::uint32_t> lengths;
    for (const auto& s : t.styles) lengths.push_back(s.length);
    lengths = fit_lengths(std::move(lengths), total);
    write_runs(*runs, lengths);
    if (auto* array = child(*runs, "RunArray")) {
      for (std::size_t i = 0; i < array->array.size() && i < t.styles.size(); ++i) {
        auto* data = path(array->array[i], {"StyleSheet", "StyleSheetData"});
        if (!data) continue;
        const auto& s = t.styles[i];
        if (s.font >= 0) set(*data, "Font", number(s.font, true));
        if (s.size > 0) set(*data, "FontSize", number(s.size));
        if (s.color) {
          EngineValue values;
          values.type = EngineValue::Type::Array;
          // A grey keeps the grey form (type 0: alpha, level) it is read from.
          if (s.color->grey) values.array = {number(1), number(s.color->r / 255)};
          else values.array = {number(1), number(s.color->r / 255), number(s.color->g / 255), number(s.color->b / 255)};
          EngineValue fill;
          fill.type = EngineValue::Type::Dict;
          fill.dict = {{"Type", number(s.color->grey ? 0 : 1, true)}, {"Values", values}};
          set(*data, "FillColor", fill);
        }
      }
    }
  }
  if (auto* runs = path(e, {"EngineDict", "ParagraphRun"})) {
    std::vector<std::uint32_t> lengths;
    for (const auto& p : t.paragraphs) lengths.push_back(p.length);
    lengths = fit_lengths(std::move(lengths), total);
    write_runs(*runs, lengths);
    if (auto* array = child(*runs, "RunArray"))
      for (std::size_t i = 0; i < array->array.size() && i < t.paragraphs.size(); ++i)
        if (auto* props = path(array->array[i], {"ParagraphSheet", "Properties"}))
          set(*props, "Justification", number(t.paragraphs[i].justification, true));
  }
  for (auto keys : {std::initializer_list<std::string_view>{"ResourceDict", "FontSet"}, {"DocumentResources", "FontSet"}}) {
    auto* set_v = path(e, keys);
    if (!set_v || set_v->type != EngineValue::Type::Array) continue;
    for (std::size_t i = 0; i < t.fonts.size(); ++i) {
      if (i >= set_v->array.size()) {
        EngineValue f;
        f.type = EngineValue::Type::Dict;
        f.dict = {{"Name", string_value("")}, {"Script", number(0, true)}, {"FontType", number(0, true)},
                  {"Synthetic", number(0, true)}};
        set_v->array.push_back(std::move(f));
      }
      set(set_v->array[i], "Name", string_value(t.fonts[i].postscript_name));
    }
  }
}

DescValue text_value(std::string s) {
  DescValue v;
  v.type = DescValue::Type::Text;
  v.tag = "TEXT";
  v.text = std::move(s);
  return v;
}

DescValue double_value(double d) {
  DescValue v;
  v.type = DescValue::Type::Double;
  v.tag = "doub";
  v.number = d;
  return v;
}

DescValue quad_value(const std::array<double, 8>& q) {
  DescValue v;
  v.type = DescValue::Type::List;
  v.tag = "VlLs";
  for (double d : q) v.list.push_back(double_value(d));
  return v;
}

void set_item(Descriptor& d, std::string_view key, DescValue v) {
  for (auto& item : d.items)
    if (item.key == key) {
      item.value = std::move(v);
      return;
    }
  d.items.push_back({std::string(key), std::move(v)});
}

// The item `key` of `d`, its object (a descriptor or an object array) copied first so that the
// descriptor it came from keeps its own; none where there is no such object.
Descriptor* own_object(Descriptor& d, std::string_view key) {
  for (auto& item : d.items)
    if (item.key == key && item.value.object &&
        (item.value.type == DescValue::Type::Descriptor || item.value.type == DescValue::Type::ObjectArray)) {
      item.value.object = std::make_shared<Descriptor>(*item.value.object);
      return item.value.object.get();
    }
  return nullptr;
}

void set_number(Descriptor& d, std::string_view key, double v) {
  for (auto& item : d.items)
    if (item.key == key && (item.value.type == DescValue::Type::Double || item.value.type == DescValue::Type::UnitFloat))
      item.value.number = v;
}

// Numbers of a list that holds as many (a mesh of another count is another warp's, left as it is).
void set_numbers(Descriptor& d, std::string_view key, const std::vector<double>& v) {
  for (auto& item : d.items)
    if (item.key == key && item.value.type == DescValue::Type::UnitFloats && item.value.numbers.size() == v.size())
      item.value.numbers = v;
}

// The bounds, patch edges and mesh of `w` written into the warp descriptor `d`, every other item
// kept as stored.
void put_warp(Descriptor& d, const ContentWarp& w) {
  if (Descriptor* b = w.bounds ? own_object(d, "bounds") : nullptr) {
    set_number(*b, "Left", (*w.bounds)[0]);
    set_number(*b, "Top ", (*w.bounds)[1]);
    set_number(*b, "Rght", (*w.bounds)[2]);
    set_number(*b, "Btom", (*w.bounds)[3]);
  }
  Descriptor* envelope = w.mesh.empty() ? nullptr : own_object(d, "customEnvelopeWarp");
  if (!envelope) return;
  if (Descriptor* points = own_object(*envelope, "meshPoints")) {
    std::vector<double> xs, ys;
    for (const auto& [x, y] : w.mesh) xs.push_back(x), ys.push_back(y);
    set_numbers(*points, "Hrzn", xs);
    set_numbers(*points, "Vrtc", ys);
  }
  for (const auto& [key, edges] : {std::pair{"quiltSliceX", &w.slices_x}, std::pair{"quiltSliceY", &w.slices_y}})
    if (Descriptor* slices = edges->empty() ? nullptr : own_object(*envelope, key)) set_numbers(*slices, key, *edges);
}

bool same_warp(const std::shared_ptr<const ContentWarp>& a, const std::shared_ptr<const ContentWarp>& b) {
  return a && b ? *a == *b : !a && !b;
}

}  // namespace

std::optional<std::string> regenerate_text(const TextData& t, const TaggedBlock& b) {
  std::string ignored;
  const auto stored = read_text(b.data, 0, Limits{}, &ignored);
  if (!stored) return std::nullopt;
  if (stored->text == t.text && stored->transform == t.transform && stored->styles == t.styles &&
      stored->paragraphs == t.paragraphs && stored->fonts == t.fonts)
    return std::nullopt;
  // The stored block's layout: version, transform, text version, descriptor version, the text
  // descriptor, then the warp and the bounds, kept as they are.
  Cursor c(b.data);
  c.skip(2 + 48 + 2 + 4);
  std::size_t used = 0;
  if (!read_descriptor(c.data().substr(c.pos()), &used)) return std::nullopt;
  const std::string_view rest = c.data().substr(c.pos() + used);

  Descriptor d = stored->descriptor;
  set_item(d, "Txt ", text_value(file_text(t.text)));
  if (!stored->engine.dict.empty()) {
    EngineValue e = stored->engine;
    write_engine(e, t);
    DescValue raw;
    raw.type = DescValue::Type::RawData;
    raw.tag = "tdta";
    raw.text = write_engine_data(e);
    set_item(d, "EngineData", raw);
  }
  std::string out(b.data.substr(0, 2));
  for (double v : {t.transform.xx, t.transform.xy, t.transform.yx, t.transform.yy, t.transform.tx, t.transform.ty}) put_f64(out, v);
  out.append(b.data, 50, 6);
  out += write_descriptor(d);
  out += rest;
  return out;
}

std::optional<std::string> regenerate_smart(const SmartObject& so, const TaggedBlock& b) {
  const auto stored = read_smart(b, Limits{});
  if (!stored) return std::nullopt;
  if (stored->unique_id == so.unique_id && stored->quad == so.quad && stored->non_affine == so.non_affine &&
      stored->width == so.width && stored->height == so.height && same_warp(stored->warp, so.warp))
    return std::nullopt;
  // A warp the block holds takes the model's geometry; one the model does not hold stays as stored.
  const bool warp_changed = stored->warp && so.warp && *stored->warp != *so.warp;
  if (b.key == "PlLd") {
    // 'plcL', version, the id as a Pascal string, four counts, the quad, then the rest as stored.
    Cursor c(b.data);
    c.skip(8);
    const std::uint8_t n = c.u8();
    c.skip(n + 16);
    c.skip(64);
    if (c.failed()) return std::nullopt;
    std::string out(b.data.substr(0, 8));
    const std::string id = so.unique_id.substr(0, 255);
    out.push_back(static_cast<char>(id.size()));
    out += id;
    out.append(b.data, 9 + n, 16);
    for (double q : so.quad) put_f64(out, q);
    // The warp's version and its descriptor's version follow the quad, then the descriptor.
    const std::string_view rest = std::string_view(b.data).substr(c.pos());
    std::size_t used = 0;
    std::optional<Descriptor> warp;
    if (warp_changed && rest.size() >= 8)
      if (auto d = read_descriptor(rest.substr(8), &used)) warp = std::move(*d);
    if (!warp) {
      out += rest;
      return out;
    }
    put_warp(*warp, *so.warp);
    out += rest.substr(0, 8);
    out += write_descriptor(*warp);
    out += rest.substr(8 + used);
    return out;
  }
  Descriptor d = stored->descriptor;
  set_item(d, "Idnt", text_value(so.unique_id));
  set_item(d, "Trnf", quad_value(so.quad));
  if (so.non_affine) set_item(d, "nonAffineTransform", quad_value(*so.non_affine));
  Descriptor size;
  size.class_id = "Pnt ";
  size.items = {{"Wdth", double_value(so.width)}, {"Hght", double_value(so.height)}};
  DescValue sz;
  sz.type = DescValue::Type::Descriptor;
  sz.tag = "Objc";
  sz.object = std::make_shared<Descriptor>(std::move(size));
  set_item(d, "Sz  ", sz);
  if (warp_changed)
    for (const char* key : {"quiltWarp", "warp"})
      if (Descriptor* w = own_object(d, key)) {
        put_warp(*w, *so.warp);
        break;
      }
  std::string out(b.data.substr(0, 12));  // 'soLD', version, descriptor version
  out += write_descriptor(d);
  return out;
}

}  // namespace psd::detail
