#pragma once
// What the three readers (value tree, text, kept-aside value) share once they know what they hold:
// matching names and keys, storing integers within their kind's range, where a member key goes,
// what absent members become, map slots and collection elements.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "flat.hpp"
#include "json/describe.hpp"
#include "seen.hpp"
#include "text_util.hpp"

namespace pjson::detail {

template <class I>
I* as(void* p) {
  return static_cast<I*>(p);
}

// Whether the `n` bytes at `a` and `b` are the same (for the short texts of keys and names).
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  if (n >= 4) {
    std::uint32_t x, y, x2, y2;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&x2, a + n - 4, 4);
    std::memcpy(&y2, b + n - 4, 4);
    return x == y && x2 == y2;
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return false;
  }
  return true;
}

// The position of `s` among `names`, or -1.
inline long match_name(std::string_view s, const std::string_view* names, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (names[i].size() == s.size() && names[i] == s) return static_cast<long>(i);
  }
  return -1;
}

// The field whose key is `key` (by length first, then the bytes), or -1.
inline long match_field(const RecordInfo& r, std::string_view key) {
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < r.count; ++i) {
    const auto& k = r.fields[i].key;
    if (k.size() != n) continue;
    if (same_bytes(k.data(), key.data(), n)) return static_cast<long>(i);
  }
  return -1;
}

// Stores an integer into a member of integer kind `k`. Outside the kind's range it stores nothing
// and gives false with `found` naming the number.
inline bool store_unsigned(Kind k, std::uint64_t u, void* out, std::string& found) {
  std::uint64_t hi = 0;
  switch (k) {
    case Kind::U8: case Kind::I8: hi = k == Kind::U8 ? UINT8_MAX : INT8_MAX; break;
    case Kind::U16: case Kind::I16: hi = k == Kind::U16 ? UINT16_MAX : INT16_MAX; break;
    case Kind::U32: case Kind::I32: hi = k == Kind::U32 ? UINT32_MAX : INT32_MAX; break;
    case Kind::I64: hi = INT64_MAX; break;
    default: hi = UINT64_MAX; break;
  }
  if (u > hi) {
    found = found_u64(u);
    return false;
  }
  switch (k) {
    case Kind::U8: *as<std::uint8_t>(out) = static_cast<std::uint8_t>(u); break;
    case Kind::U16: *as<std::uint16_t>(out) = static_cast<std::uint16_t>(u); break;
    case Kind::U32: *as<std::uint32_t>(out) = static_cast<std::uint32_t>(u); break;
    case Kind::I8: *as<std::int8_t>(out) = static_cast<std::int8_t>(u); break;
    case Kind::I16: *as<std::int16_t>(out) = static_cast<std::int16_t>(u); break;
    case Kind::I32: *as<std::int32_t>(out) = static_cast<std::int32_t>(u); break;
    case Kind::I64: *as<std::int64_t>(out) = static_cast<std::int64_t>(u); break;
    default: *as<std::uint64_t>(out) = u; break;
  }
  return true;
}

inline bool store_signed(Kind k, std::int64_t i, void* out, std::string& found) {
  if (i >= 0) return store_unsigned(k, static_cast<std::uint64_t>(i), out, found);
  std::int64_t lo = 0;
  switch (k) {
    case Kind::I8: lo = INT8_MIN; break;
    case Kind::I16: lo = INT16_MIN; break;
    case Kind::I32: lo = INT32_MIN; break;
    case Kind::I64: lo = INT64_MIN; break;
    default: break;  // unsigned kinds take no negative number
  }
  if (i < lo) {
    found = found_i64(i);
    return false;
  }
  switch (k) {
    case Kind::I8: *as<std::int8_t>(out) = static_cast<std::int8_t>(i); break;
    case Kind::I16: *as<std::int16_t>(out) = static_cast<std::int16_t>(i); break;
    case Kind::I32: *as<std::int32_t>(out) = static_cast<std::int32_t>(i); break;
    default: *as<std::int64_t>(out) = i; break;
  }
  return true;
}

// Where a key of a record's object form goes: a field of the record (`index`), a member of a
// flattened record (`flat`, with its storage and whether it came before), or nowhere (unknown).
struct KeySlot {
  long index = -1;
  const FieldInfo* flat = nullptr;
  void* storage = nullptr;
  bool repeated = false;
};

inline KeySlot locate_key(const RecordInfo& r, void* obj, FlatState& flat, std::string_view key) {
  KeySlot s;
  s.index = match_field(r, key);
  if (!flat.any()) return s;
  if (s.index >= 0 && is_flat(r.fields[s.index])) s.index = -1;  // a flattened member has no key of its own
  if (s.index < 0) flat.find(r, obj, key, s.flat, s.storage, s.repeated);
  return s;
}

// After the object's last key: the fields that did not come take their absence rules. Returns the
// first required one that is missing (the record's own fields first), or nullptr.
inline const FieldInfo* settle_absent(const RecordInfo& r, void* obj, const Seen& seen, const FlatState& flat) {
  // Every field came (a flattened member never comes under its own key, so there is none).
  if (seen.count() == r.count) return nullptr;
  for (std::size_t i = 0; i < r.count; ++i) {
    if (seen.get(i)) continue;
    const FieldInfo& f = r.fields[i];
    if (flat.any() && is_flat(f)) continue;
    if (f.absence == Absence::Required) return &f;
    f.set_default(f.access(obj));
  }
  return flat.any() ? flat.settle(r, obj) : nullptr;
}

// The array form ended before field `f`: true when the field may be absent there (it then holds its
// default), false when the array is too short.
inline bool default_when_short(const FieldInfo& f, void* member) {
  if (f.absence != Absence::Default && f.absence != Absence::OptionalDefault) return false;
  f.set_default(member);
  return true;
}

// The slot of a map (keyed by text or by a plain enum) for `key`; nullptr with `err` set when the
// key is not one of the enum's spellings.
inline void* map_slot_for(const TypeInfo* t, void* map, std::string_view key, std::string& err) {
  const TypeInfo* kt = t->key();
  if (kt->kind != Kind::Enum) return t->map_slot(map, key);
  const EnumInfo& e = *kt->enumeration;
  const long idx = match_name(key, e.spellings, e.count);
  if (idx < 0) {
    err = msg_unknown_variant(key, e.spellings, e.count);
    return nullptr;
  }
  return t->enum_slot(map, e.values[idx]);
}

// One element of a list or set: `read(storage)` fills a new element, which a set then takes in.
template <class Read>
bool add_element(const TypeInfo* t, void* collection, Read&& read) {
  if (t->kind == Kind::List) return read(t->append(collection));
  void* e = t->new_element();
  if (!read(e)) {
    t->delete_element(e);
    return false;
  }
  t->insert_element(collection, e);
  return true;
}

// An externally tagged alternative with content written as its bare spelling.
inline std::string msg_unit_given(const AltInfo& a) {
  return msg_invalid_type("unit variant", a.newtype ? "newtype variant" : "struct variant");
}

}  // namespace pjson::detail
