// Action descriptors: a class (Unicode name and id) and a list of keyed, typed values, nested.

#include "psd/descriptor.hpp"

#include <charconv>
#include <string>

#include "cursor.hpp"

namespace psd {

using detail::Cursor;

static core::Result<Descriptor, Error> read_descriptor_unguarded(std::string_view bytes, std::size_t* used,
                                                                 const DescriptorLimits& limits);

const DescValue* Descriptor::find(std::string_view key) const noexcept {
  for (const auto& [k, v] : items)
    if (k == key) return &v;
  return nullptr;
}

bool flag(const Descriptor& d, std::string_view key, bool fallback) noexcept {
  const DescValue* v = d.find(key);
  return v && v->type == DescValue::Type::Boolean ? v->boolean : fallback;
}

std::optional<double> DescValue::as_number() const noexcept {
  switch (type) {
    case Type::Double:
    case Type::UnitFloat: return number;
    case Type::Integer:
    case Type::LargeInteger: return static_cast<double>(integer);
    default: return std::nullopt;
  }
}

const Descriptor* DescValue::as_object() const noexcept {
  return (type == Type::Descriptor || type == Type::ObjectArray) ? object.get() : nullptr;
}

namespace {

class DescReader {
 public:
  DescReader(Cursor& c, const DescriptorLimits& limits) : c_(c), limits_(limits) {}

  bool descriptor(Descriptor& d, unsigned depth) {
    if (depth > limits_.max_depth) return too_deep();
    d.name = unicode();
    d.class_id = id();
    const std::uint32_t count = c_.u32();
    // Every item takes at least nine bytes (a key length, a key and a type).
    if (c_.failed() || count > c_.left() / 9) return bad();
    d.items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string key = id();
      DescValue v;
      if (!value(v, depth) || c_.failed()) return bad();
      d.items.push_back({std::move(key), std::move(v)});
    }
    return !c_.failed();
  }

  bool too_deep_hit() const noexcept { return too_deep_; }

 private:
  bool bad() {
    c_.fail();
    return false;
  }
  bool too_deep() {
    too_deep_ = true;
    return bad();
  }
  bool count_item() {
    if (++items_ > limits_.max_items) return too_deep();
    return true;
  }

  std::string unicode() {
    const std::uint32_t n = c_.u32();
    if (n > c_.left() / 2) {
      c_.fail();
      return {};
    }
    return detail::utf16be_to_utf8(c_.take(std::uint64_t{n} * 2));
  }
  std::string id() {
    std::uint32_t n = c_.u32();
    if (n == 0) n = 4;
    return std::string(c_.take(n));
  }

  bool value(DescValue& v, unsigned depth) {
    if (!count_item()) return false;
    v.tag = std::string(c_.take(4));
    if (c_.failed()) return false;
    using T = DescValue::Type;
    const std::string& t = v.tag;
    if (t == "Objc" || t == "GlbO") {
      v.type = T::Descriptor;
      v.object = std::make_shared<Descriptor>();
      return descriptor(*v.object, depth + 1);
    }
    if (t == "VlLs") {
      v.type = T::List;
      if (depth + 1 > limits_.max_depth) return too_deep();
      const std::uint32_t n = c_.u32();
      if (c_.failed() || n > c_.left() / 4) return bad();
      v.list.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        v.list.emplace_back();
        if (!value(v.list.back(), depth + 1)) return false;
      }
      return true;
    }
    if (t == "doub") {
      v.type = T::Double;
      v.number = c_.f64();
    } else if (t == "UntF") {
      v.type = T::UnitFloat;
      v.text = std::string(c_.take(4));
      v.number = c_.f64();
    } else if (t == "UnFl") {
      v.type = T::UnitFloats;
      v.text = std::string(c_.take(4));
      const std::uint32_t n = c_.u32();
      if (c_.failed() || n > c_.left() / 8) return bad();
      v.numbers.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) v.numbers.push_back(c_.f64());
    } else if (t == "TEXT") {
      v.type = T::Text;
      v.text = unicode();
    } else if (t == "enum") {
      v.type = T::Enum;
      v.text = id();
      v.enum_value = id();
    } else if (t == "long") {
      v.type = T::Integer;
      v.integer = c_.i32();
    } else if (t == "comp") {
      v.type = T::LargeInteger;
      v.integer = static_cast<std::int64_t>(c_.u64());
    } else if (t == "bool") {
      v.type = T::Boolean;
      v.boolean = c_.u8() != 0;
    } else if (t == "type" || t == "GlbC") {
      v.type = T::Class;
      v.enum_value = unicode();
      v.text = id();
    } else if (t == "alis" || t == "Pth " || t == "tdta") {
      v.type = t == "tdta" ? T::RawData : T::Alias;
      const std::uint32_t n = c_.u32();
      v.text = std::string(c_.take(n));
    } else if (t == "obj ") {
      v.type = T::Reference;
      const std::uint32_t n = c_.u32();
      if (c_.failed() || n > c_.left() / 4) return bad();
      for (std::uint32_t i = 0; i < n; ++i) {
        DescReference r;
        r.form = std::string(c_.take(4));
        if (r.form == "prop") {
          unicode();
          r.class_id = id();
          r.value = id();
        } else if (r.form == "Clss") {
          unicode();
          r.class_id = id();
        } else if (r.form == "Enmr") {
          unicode();
          r.class_id = id();
          id();
          r.value = id();
        } else if (r.form == "rele" || r.form == "indx" || r.form == "Idnt") {
          if (r.form == "rele") {
            unicode();
            r.class_id = id();
          }
          r.value = std::to_string(c_.i32());
        } else if (r.form == "name") {
          unicode();
          r.class_id = id();
          r.value = unicode();
        } else {
          return bad();
        }
        if (c_.failed()) return false;
        v.refs.push_back(std::move(r));
      }
    } else if (t == "ObAr") {
      v.type = T::ObjectArray;
      c_.u32();  // version
      v.object = std::make_shared<Descriptor>();
      return descriptor(*v.object, depth + 1);
    } else {
      return bad();
    }
    return !c_.failed();
  }

  Cursor& c_;
  const DescriptorLimits& limits_;
  std::uint64_t items_ = 0;
  bool too_deep_ = false;
};

std::int32_t to_int(std::string_view s) {
  std::int32_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

void put_unicode(std::string& out, std::string_view utf8, bool nul) {
  std::string units = detail::utf8_to_utf16be(utf8);
  if (nul) units.append(2, '\0');
  detail::put_be(out, units.size() / 2, 4);
  out += units;
}

void put_id(std::string& out, std::string_view id) {
  detail::put_be(out, id.size() == 4 ? 0 : id.size(), 4);
  out += id;
}

void put_value(std::string& out, const DescValue& v);

void put_items(std::string& out, const Descriptor& d) {
  put_unicode(out, d.name, false);
  put_id(out, d.class_id);
  detail::put_be(out, d.items.size(), 4);
  for (const auto& [k, v] : d.items) {
    put_id(out, k);
    put_value(out, v);
  }
}

void put_value(std::string& out, const DescValue& v) {
  using T = DescValue::Type;
  out += v.tag;
  switch (v.type) {
    case T::Descriptor: put_items(out, v.object ? *v.object : Descriptor{}); break;
    case T::ObjectArray:
      detail::put_be(out, 16, 4);
      put_items(out, v.object ? *v.object : Descriptor{});
      break;
    case T::List:
      detail::put_be(out, v.list.size(), 4);
      for (const auto& e : v.list) put_value(out, e);
      break;
    case T::Double: detail::put_f64(out, v.number); break;
    case T::UnitFloat:
      out += v.text;
      detail::put_f64(out, v.number);
      break;
    case T::UnitFloats:
      out += v.text;
      detail::put_be(out, v.numbers.size(), 4);
      for (double n : v.numbers) detail::put_f64(out, n);
      break;
    case T::Text: put_unicode(out, v.text, true); break;
    case T::Enum:
      put_id(out, v.text);
      put_id(out, v.enum_value);
      break;
    case T::Integer: detail::put_be(out, static_cast<std::uint32_t>(v.integer), 4); break;
    case T::LargeInteger: detail::put_be(out, static_cast<std::uint64_t>(v.integer), 8); break;
    case T::Boolean: out.push_back(v.boolean ? 1 : 0); break;
    case T::Class:
      put_unicode(out, v.enum_value, false);
      put_id(out, v.text);
      break;
    case T::Alias:
    case T::RawData:
      detail::put_be(out, v.text.size(), 4);
      out += v.text;
      break;
    case T::Reference:
      detail::put_be(out, v.refs.size(), 4);
      for (const auto& r : v.refs) {
        out += r.form;
        if (r.form == "Idnt" || r.form == "indx") {
          detail::put_be(out, static_cast<std::uint32_t>(to_int(r.value)), 4);
          continue;
        }
        put_unicode(out, "", false);
        put_id(out, r.class_id);
        if (r.form == "prop") put_id(out, r.value);
        else if (r.form == "Enmr") {
          put_id(out, r.class_id);
          put_id(out, r.value);
        } else if (r.form == "rele") detail::put_be(out, static_cast<std::uint32_t>(to_int(r.value)), 4);
        else if (r.form == "name") put_unicode(out, r.value, true);
      }
      break;
  }
}

}  // namespace

core::Result<Descriptor, Error> read_descriptor(std::string_view bytes, std::size_t* used, const DescriptorLimits& limits) {
  return detail::guard_memory([&] { return read_descriptor_unguarded(bytes, used, limits); });
}

static core::Result<Descriptor, Error> read_descriptor_unguarded(std::string_view bytes, std::size_t* used, const DescriptorLimits& limits) {
  Cursor c(bytes);
  DescReader r(c, limits);
  Descriptor d;
  if (!r.descriptor(d, 0)) {
    if (r.too_deep_hit())
      return detail::fail(ErrorCode::TooLarge, "descriptor nested too deeply or too many items", c.offset());
    return detail::fail(ErrorCode::Damaged, "descriptor runs past its block", c.offset());
  }
  if (used) *used = c.pos();
  return d;
}

std::string write_descriptor(const Descriptor& d) {
  std::string out;
  put_items(out, d);
  return out;
}

}  // namespace psd
