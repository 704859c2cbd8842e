// Reading from a value tree: objects are visited in key order, errors carry no position.

#include <cmath>
#include <filesystem>

#include "content.hpp"
#include "json/engine.hpp"
#include "read_common.hpp"
#include "scanner.hpp"

namespace pjson::detail {

namespace {

using json = nlohmann::json;

// A plain enum's or an externally tagged variant's value: a string, or an object of one member.
// `inner` is that member's value (nullptr for a string).
bool name_of(const json& v, std::string_view& name, const json*& inner, std::string& err) {
  // `inner` is left untouched here, so callers set it to nullptr first. `name` views the string
  // held by the tree and must not outlive `v`.
  if (v.is_string()) {
    name = v.get_ref<const std::string&>();
    return true;
  }
  if (v.is_object()) {
    // This also turns away an empty object, for which begin() below would have no member to give.
    if (v.size() != 1) {
      err = msg_invalid_value("map", "map with a single key");
      return false;
    }
    name = v.begin().key();
    inner = &v.begin().value();
    return true;
  }
  err = msg_invalid_type(found_of(v), "string or map");
  return false;
}

// A recursive descent led by the TypeInfo: read() picks the case by kind, and the helpers call
// back into it for nested values. The first failure puts its message in `err`, and each caller
// returns false at once, so nothing later replaces it. Values are written in place as they are
// read, so a failed read can leave `out` partly changed.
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
  std::string found;
  // The unsigned test must come first, because is_number_integer() is also true for unsigned
  // numbers: 18446744073709551615 fetched as int64 would come out as -1.
  if (v.is_number_unsigned()) {
    if (!store_unsigned(t->kind, v.get<std::uint64_t>(), out, found)) return fail(msg_invalid_value(found, expected_text(t)));
    return true;
  }
  if (v.is_number_integer()) {
    // Trees built in code may hold non-negative numbers as signed.
    if (!store_signed(t->kind, v.get<std::int64_t>(), out, found)) return fail(msg_invalid_value(found, expected_text(t)));
    return true;
  }
  // Floats end here too: 3.0 is not taken for an integer, even though it has no fraction.
  return invalid_type(v, expected_text(t));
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
    case Kind::F32: case Kind::F32InRange: case Kind::F64: {
      // Integers pass this test as well, so 3 reads as 3.0; beyond 2^53 an integer may be rounded.
      if (!v.is_number()) return invalid_type(v, expected_text(t));
      const double d = v.get<double>();
      // The range test looks at the narrowed value: 1e39 is above the largest float and becomes
      // infinity, which fails for F32InRange but is stored for F32.
      if (t->kind == Kind::F64) *as<double>(out) = d;
      else if (t->kind == Kind::F32InRange && std::isinf(static_cast<float>(d))) return fail(kNumberOutOfRange);
      else *as<float>(out) = static_cast<float>(d);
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
      // Null stops at the outermost optional: with an optional inside an optional, the inner one
      // never sees it.
      if (v.is_null()) {
        t->clear(out);
        return true;
      }
      return read(t->inner(), v, t->append(out));
    case Kind::List: case Kind::Set: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      // Clearing comes after the type check, so a value that is no array leaves the old elements
      // in place, while an array replaces them.
      t->clear(out);
      const TypeInfo* inner = t->inner();
      for (const auto& e : v) {
        if (!add_element(t, out, [&](void* slot) { return read(inner, e, slot); })) return false;
      }
      return true;
    }
    case Kind::FixedArray: case Kind::Tuple: {
      if (!v.is_array()) return invalid_type(v, expected_text(t));
      // Elements are read before the length is judged, so a bad element is reported ahead of a
      // wrong length. With fixed_size 3, two elements fail at i = 2 with length 2; four are
      // refused after the first three are stored.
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
      for (const auto& [k, val] : v.items()) {
        void* slot = map_slot_for(t, out, k, err);
        // The null test must stay on the left, as it keeps read() from writing through a null
        // slot.
        if (!slot || !read(vt, val, slot)) return false;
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
      // An empty message means success.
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
      const KeySlot s = locate_key(r, obj, flat, k);
      // Such a key brings its own type and storage, and is not marked in `seen`, which covers only
      // the record's own fields.
      if (s.flat) {
        if (!read(s.flat->type(), val, s.storage)) return false;
        continue;
      }
      // Unless the record denies unknown keys, the value is passed over unread, whatever its type.
      if (s.index < 0) {
        if (r.unknown == Unknown::Deny) return fail(msg_unknown_field(k, r));
        continue;
      }
      const auto i = static_cast<std::size_t>(s.index);
      if (!read(r.fields[i].type(), val, r.fields[i].access(obj))) return false;
      seen.set(i);
    }
    // Absence is known only after the last member. With fields a and b and the input {"a":1}, only
    // index 0 is marked, and b is left to settle_absent; a non-null result is the field to report.
    if (const FieldInfo* missing = settle_absent(r, obj, seen, flat)) return fail(msg_missing_field(missing->key));
    return true;
  }
  if (v.is_array()) {
    // An array fills the fields by position, in the order of `r.fields`.
    for (std::size_t i = 0; i < r.count; ++i) {
      const FieldInfo& f = r.fields[i];
      void* m = f.access(obj);
      // The loop goes on past the end of the array, since each remaining field needs its own
      // default. With three fields and one element, if field 1 has a default and field 2 has none,
      // the length reported is 2, not 1.
      if (i >= v.size()) {
        if (default_when_short(f, m)) continue;
        return fail(msg_invalid_length(i, record_len_text(r, label)));
      }
      if (!read(f.type(), v[i], m)) return false;
    }
    if (v.size() > r.count) return fail(msg_invalid_length(v.size(), "fewer elements in array"));
    return true;
  }
  return invalid_type(v, record_text(r, label));
}

bool ValueReader::read_enum(const TypeInfo* t, const json& v, void* out) {
  const EnumInfo& e = *t->enumeration;
  std::string_view name;
  const json* inner = nullptr;
  if (!name_of(v, name, inner, err)) return false;
  const long idx = match_name(name, e.spellings, e.count);
  if (idx < 0) return fail(msg_unknown_variant(name, e.spellings, e.count));
  // Both "A" and {"A":null} name a plain value; {"A":1} fails, but only after the name itself has
  // matched.
  if (inner && !inner->is_null()) return invalid_type(*inner, "unit");
  // `idx` is a position in the spellings; the enum's number comes from the parallel `values`.
  t->enum_set(out, e.values[idx]);
  return true;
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
  std::string_view name;
  if (!name_of(v, name, inner, err)) return false;
  const long idx = match_spelling(vi, name);
  if (idx < 0) return fail(unknown_alt(vi, name));
  const AltInfo& a = vi.alts[idx];
  // The alternative is created before its payload is read, because the payload is read straight
  // into the slot. A bad payload therefore leaves `out` already switched to it.
  void* slot = vi.emplace(out, static_cast<std::size_t>(idx));
  if (!a.type) {
    if (inner && !inner->is_null()) return invalid_type(*inner, "unit");
    return true;
  }
  // A bare string carries no payload. {"A":null} does get past this line, and its null goes to the
  // payload's reader.
  if (!inner) return fail(msg_unit_given(a));
  // Calling read_record directly, not through read(), lets the alternative's label reach the error
  // texts.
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
