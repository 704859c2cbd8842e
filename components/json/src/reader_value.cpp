// Reading from a value tree: objects are visited in key order, errors carry no position.

#include <filesystem>

#include "content.hpp"
#include "flat.hpp"
#include "seen.hpp"
#include "json/engine.hpp"
#include "text_util.hpp"

namespace pjson::detail {

namespace {

using json = nlohmann::json;

template <class I>
I* as(void* p) {
  return static_cast<I*>(p);
}

long match_name(std::string_view s, const std::string_view* names, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (names[i].size() == s.size() && names[i] == s) return static_cast<long>(i);
  }
  return -1;
}

long match_field(const RecordInfo& r, std::string_view key) {
  for (std::size_t i = 0; i < r.count; ++i) {
    if (r.fields[i].key.size() == key.size() && r.fields[i].key == key) return static_cast<long>(i);
  }
  return -1;
}

class ValueReader {
 public:
  std::string err;

  bool fail(std::string m) {
    err = std::move(m);
    return false;
  }
  bool invalid_type(const json& v, const std::string& expected) { return fail(msg_invalid_type(found_of(v), expected)); }

  bool read(const TypeInfo* t, const json& v, void* out);

 private:
  bool read_integer(const TypeInfo* t, const json& v, void* out);
  bool read_record(const RecordInfo& r, const json& v, void* obj, const std::string& label = {});
  bool read_enum(const TypeInfo* t, const json& v, void* out);
  bool read_variant(const TypeInfo* t, const json& v, void* out);
};

bool ValueReader::read_integer(const TypeInfo* t, const json& v, void* out) {
  std::int64_t lo = 0;
  std::uint64_t hi = 0;
  switch (t->kind) {
    case Kind::U8: hi = UINT8_MAX; break;
    case Kind::U16: hi = UINT16_MAX; break;
    case Kind::U32: hi = UINT32_MAX; break;
    case Kind::U64: case Kind::USize: hi = UINT64_MAX; break;
    case Kind::I8: lo = INT8_MIN; hi = INT8_MAX; break;
    case Kind::I16: lo = INT16_MIN; hi = INT16_MAX; break;
    case Kind::I32: lo = INT32_MIN; hi = INT32_MAX; break;
    default: lo = INT64_MIN; hi = INT64_MAX; break;
  }
  std::uint64_t bits;
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > hi) return fail(msg_invalid_value(found_u64(u), expected_text(t)));
    bits = u;
  } else if (v.is_number_integer()) {
    // Trees built in code may hold non-negative numbers as signed.
    const auto i = v.get<std::int64_t>();
    if (i >= 0 ? static_cast<std::uint64_t>(i) > hi : i < lo) return fail(msg_invalid_value(found_i64(i), expected_text(t)));
    bits = static_cast<std::uint64_t>(i);
  } else {
    return invalid_type(v, expected_text(t));
  }
  switch (t->kind) {
    case Kind::U8: *as<std::uint8_t>(out) = static_cast<std::uint8_t>(bits); break;
    case Kind::U16: *as<std::uint16_t>(out) = static_cast<std::uint16_t>(bits); break;
    case Kind::U32: *as<std::uint32_t>(out) = static_cast<std::uint32_t>(bits); break;
    case Kind::U64: case Kind::USize: *as<std::uint64_t>(out) = bits; break;
    case Kind::I8: *as<std::int8_t>(out) = static_cast<std::int8_t>(bits); break;
    case Kind::I16: *as<std::int16_t>(out) = static_cast<std::int16_t>(bits); break;
    case Kind::I32: *as<std::int32_t>(out) = static_cast<std::int32_t>(bits); break;
    default: *as<std::int64_t>(out) = static_cast<std::int64_t>(bits); break;
  }
  return true;
}

bool ValueReader::read(const TypeInfo* t, const json& v, void* out) {
  switch (t->kind) {
    case Kind::Bool:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      *as<bool>(out) = v.get<bool>();
      return true;
    case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::USize:
    case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64:
      return read_integer(t, v, out);
    case Kind::F32: case Kind::F64: {
      if (!v.is_number()) return invalid_type(v, expected_text(t));
      const double d = v.get<double>();
      if (t->kind == Kind::F32) *as<float>(out) = static_cast<float>(d);
      else *as<double>(out) = d;
      return true;
    }
    case Kind::String:
      if (!v.is_string()) return invalid_type(v, "a string");
      *as<std::string>(out) = v.get_ref<const std::string&>();
      return true;
    case Kind::Path:
      if (!v.is_string()) return invalid_type(v, "path string");
      *as<std::filesystem::path>(out) = std::filesystem::path(v.get_ref<const std::string&>());
      return true;
    case Kind::Any:
      *as<json>(out) = v;
      return true;
    case Kind::Optional:
      if (v.is_null()) {
        t->clear(out);
        return true;
      }
      return read(t->inner(), v, t->append(out));
    case Kind::List: case Kind::Set: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      t->clear(out);
      const TypeInfo* inner = t->inner();
      for (const auto& e : v) {
        if (t->kind == Kind::List) {
          if (!read(inner, e, t->append(out))) return false;
        } else {
          void* tmp = t->new_element();
          if (!read(inner, e, tmp)) {
            t->delete_element(tmp);
            return false;
          }
          t->insert_element(out, tmp);
        }
      }
      return true;
    }
    case Kind::FixedArray: case Kind::Tuple: {
      if (!v.is_array()) return invalid_type(v, expected_text(t));
      for (std::size_t i = 0; i < t->fixed_size; ++i) {
        if (i >= v.size()) return fail(msg_invalid_length(i, expected_text(t)));
        const TypeInfo* et = t->kind == Kind::Tuple ? t->elements[i]() : t->inner();
        if (!read(et, v[i], t->at(out, i))) return false;
      }
      if (v.size() > t->fixed_size) return fail(msg_invalid_length(v.size(), "fewer elements in array"));
      return true;
    }
    case Kind::Map: {
      if (!v.is_object()) return invalid_type(v, "a map");
      t->clear(out);
      const TypeInfo* vt = t->inner();
      const TypeInfo* kt = t->key();
      for (const auto& [k, val] : v.items()) {
        void* slot;
        if (kt->kind == Kind::Enum) {
          const auto& e = *kt->enumeration;
          const long idx = match_name(k, e.spellings, e.count);
          if (idx < 0) return fail(msg_unknown_variant(k, e.spellings, e.count));
          slot = t->enum_slot(out, e.values[idx]);
        } else {
          slot = t->map_slot(out, k);
        }
        if (!read(vt, val, slot)) return false;
      }
      return true;
    }
    case Kind::Record:
      return read_record(*t->record, v, out);
    case Kind::Enum:
      return read_enum(t, v, out);
    case Kind::Variant:
      return read_variant(t, v, out);
    case Kind::Codec: {
      std::string m = t->codec->read(v, out);
      if (!m.empty()) return fail(std::move(m));
      return true;
    }
  }
  return false;
}

bool ValueReader::read_record(const RecordInfo& r, const json& v, void* obj, const std::string& label) {
  if (v.is_object()) {
    // Members in ascending key order; each key is present once.
    Seen seen(r.count);
    FlatState flat(r);
    for (const auto& [k, val] : v.items()) {
      long idx = match_field(r, k);
      if (idx >= 0 && flat.any() && is_flat(r.fields[idx])) idx = -1;
      if (idx < 0 && flat.any()) {
        const FieldInfo* f = nullptr;
        void* storage = nullptr;
        bool repeated = false;
        if (flat.find(r, obj, k, f, storage, repeated)) {
          if (!read(f->type(), val, storage)) return false;
          continue;
        }
      }
      if (idx < 0) {
        if (r.unknown == Unknown::Deny) return fail(msg_unknown_field(k, r));
        continue;
      }
      const auto i = static_cast<std::size_t>(idx);
      if (!read(r.fields[i].type(), val, r.fields[i].access(obj))) return false;
      seen.set(i);
    }
    for (std::size_t i = 0; i < r.count; ++i) {
      if (seen.get(i)) continue;
      const FieldInfo& f = r.fields[i];
      if (flat.any() && is_flat(f)) continue;
      if (f.absence == Absence::Required) return fail(msg_missing_field(f.key));
      f.set_default(f.access(obj));
    }
    if (flat.any()) {
      if (const FieldInfo* missing = flat.settle(r, obj)) return fail(msg_missing_field(missing->key));
    }
    return true;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < r.count; ++i) {
      const FieldInfo& f = r.fields[i];
      void* m = f.access(obj);
      if (i >= v.size()) {
        if (f.absence == Absence::Default || f.absence == Absence::OptionalDefault) {
          f.set_default(m);
          continue;
        }
        return fail(msg_invalid_length(
            i, label.empty() ? struct_len_text(r.name, r.count)
                             : "struct " + label + " with " + std::to_string(r.count) + (r.count == 1 ? " element" : " elements")));
      }
      if (!read(f.type(), v[i], m)) return false;
    }
    if (v.size() > r.count) return fail(msg_invalid_length(v.size(), "fewer elements in array"));
    return true;
  }
  return invalid_type(v, label.empty() ? struct_text(r.name) : "struct " + label);
}

bool ValueReader::read_enum(const TypeInfo* t, const json& v, void* out) {
  const EnumInfo& e = *t->enumeration;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    const long idx = match_name(s, e.spellings, e.count);
    if (idx < 0) return fail(msg_unknown_variant(s, e.spellings, e.count));
    t->enum_set(out, e.values[idx]);
    return true;
  }
  if (v.is_object()) {
    if (v.size() != 1) return fail(msg_invalid_value("map", "map with a single key"));
    const auto it = v.begin();
    const long idx = match_name(it.key(), e.spellings, e.count);
    if (idx < 0) return fail(msg_unknown_variant(it.key(), e.spellings, e.count));
    if (!it.value().is_null()) return invalid_type(it.value(), "unit");
    t->enum_set(out, e.values[idx]);
    return true;
  }
  return invalid_type(v, "string or map");
}

bool ValueReader::read_variant(const TypeInfo* t, const json& v, void* out) {
  const VariantInfo& vi = *t->variant;
  if (vi.tagging != Tagging::External) {
    // Tagged and untagged enums read a kept-aside copy of the value (members in key order).
    Content c;
    content_from_value(v, c);
    bool ok;
    switch (vi.tagging) {
      case Tagging::Internal: ok = read_internal(t, c, out, err); break;
      case Tagging::Adjacent: ok = read_adjacent(t, c, out, err); break;
      default: ok = read_untagged(t, c, out, err); break;
    }
    return ok;
  }
  const json* inner = nullptr;
  std::string name;
  if (v.is_string()) {
    name = v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    if (v.size() != 1) return fail(msg_invalid_value("map", "map with a single key"));
    name = v.begin().key();
    inner = &v.begin().value();
  } else {
    return invalid_type(v, "string or map");
  }
  const long idx = match_spelling(vi, name);
  if (idx < 0) return fail(unknown_alt(vi, name));
  const AltInfo& a = vi.alts[idx];
  void* slot = vi.emplace(out, static_cast<std::size_t>(idx));
  if (!a.type) {
    if (inner && !inner->is_null()) return invalid_type(*inner, "unit");
    return true;
  }
  if (!inner) return fail(msg_invalid_type("unit variant", a.newtype ? "newtype variant" : "struct variant"));
  if (!a.newtype) return read_record(*a.type()->record, *inner, slot, alt_label(vi, static_cast<std::size_t>(idx)));
  return read(a.type(), *inner, slot);
}

}  // namespace

JsonError read_value(const TypeInfo* type, const nlohmann::json& value, void* out) {
  ValueReader r;
  if (r.read(type, value, out)) return {};
  return JsonError(std::move(r.err));
}

}  // namespace pjson::detail
