// Reading from JSON text in one pass: the record readers and the value parser share the scanner,
// its depth budget and its positions.

#include <bitset>
#include <cstring>
#include <filesystem>
#include <memory>

#include "content.hpp"
#include "scanner.hpp"
#include "flat.hpp"
#include "seen.hpp"
#include "text_util.hpp"

namespace pjson::detail {

namespace {

template <class I>
I* as(void* p) {
  return static_cast<I*>(p);
}

// By length first, then the first byte, then the rest.
long match_key(const RecordInfo& r, std::string_view key) {
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < r.count; ++i) {
    const auto& k = r.fields[i].key;
    if (k.size() != n) continue;
    if (n == 0 || (k[0] == key[0] && std::memcmp(k.data() + 1, key.data() + 1, n - 1) == 0)) return static_cast<long>(i);
  }
  return -1;
}

long match_name(const std::string_view* names, std::size_t n, std::string_view s) {
  for (std::size_t i = 0; i < n; ++i) {
    if (names[i].size() == s.size() && names[i] == s) return static_cast<long>(i);
  }
  return -1;
}

bool integer_fits(Kind k, const Number& n, std::string& found) {
  // Returns true when the number is an integer within the kind's range.
  std::int64_t lo = 0;
  std::uint64_t hi = 0;
  switch (k) {
    case Kind::U8: hi = UINT8_MAX; break;
    case Kind::U16: hi = UINT16_MAX; break;
    case Kind::U32: hi = UINT32_MAX; break;
    case Kind::U64: case Kind::USize: hi = UINT64_MAX; break;
    case Kind::I8: lo = INT8_MIN; hi = INT8_MAX; break;
    case Kind::I16: lo = INT16_MIN; hi = INT16_MAX; break;
    case Kind::I32: lo = INT32_MIN; hi = INT32_MAX; break;
    case Kind::I64: lo = INT64_MIN; hi = INT64_MAX; break;
    default: break;
  }
  if (n.kind == Number::U64) {
    if (n.u <= hi) return true;
    found = found_u64(n.u);
    return false;
  }
  if (n.i >= lo) return true;
  found = found_i64(n.i);
  return false;
}

void store_integer(Kind k, const Number& n, void* out) {
  const std::uint64_t u = n.kind == Number::U64 ? n.u : static_cast<std::uint64_t>(n.i);
  switch (k) {
    case Kind::U8: *as<std::uint8_t>(out) = static_cast<std::uint8_t>(u); break;
    case Kind::U16: *as<std::uint16_t>(out) = static_cast<std::uint16_t>(u); break;
    case Kind::U32: *as<std::uint32_t>(out) = static_cast<std::uint32_t>(u); break;
    case Kind::U64: case Kind::USize: *as<std::uint64_t>(out) = u; break;
    case Kind::I8: *as<std::int8_t>(out) = static_cast<std::int8_t>(u); break;
    case Kind::I16: *as<std::int16_t>(out) = static_cast<std::int16_t>(u); break;
    case Kind::I32: *as<std::int32_t>(out) = static_cast<std::int32_t>(u); break;
    case Kind::I64: *as<std::int64_t>(out) = static_cast<std::int64_t>(u); break;
    default: break;
  }
}

double number_as_double(const Number& n) {
  return n.kind == Number::U64 ? static_cast<double>(n.u) : n.kind == Number::I64 ? static_cast<double>(n.i) : n.f;
}

class TextReader : public Scanner {
 public:
  using Scanner::Scanner;

  bool read(const TypeInfo* t, void* out);
  bool read_any(nlohmann::json& out);

 private:
  bool read_number(const TypeInfo* t, void* out);
  bool read_seq(const TypeInfo* t, void* out);
  bool read_map(const TypeInfo* t, void* out);
  bool read_record(const RecordInfo& r, void* obj, const std::string& label = {});
  bool record_seq(const RecordInfo& r, void* obj, const std::string& label);
  bool record_map(const RecordInfo& r, void* obj);
  bool read_enum(const EnumInfo& e, const TypeInfo* t, void* out);
  bool read_variant(const TypeInfo* t, void* out);
  bool read_codec(const TypeInfo* t, void* out);
  bool read_content(Content& out);
  bool alt_identifier(const VariantInfo& v, long& idx);
  bool dispatch(bool ok, std::string& err) { return ok || fail_unplaced(std::move(err)); }
  bool variant_identifier(const std::string_view* names, std::size_t n, long& idx);

  // Runs `body` inside a container opened by `open` ('[' or '{') and closes it the way the
  // reader of that container does, placing an unplaced error after the close.
  template <class Body>
  bool container(char open, Body body) {
    if (!enter()) return false;
    eat();
    const bool ok = body();
    const bool closed = open == '[' ? end_seq() : end_map();
    leave();
    if (!ok || !closed) {
      fix_position();
      return false;
    }
    return true;
  }
};

bool TextReader::read(const TypeInfo* t, void* out) {
  switch (t->kind) {
    case Kind::Bool: {
      const int c = skip_ws();
      if (c < 0) return peek_fail(kEofValue);
      if (c == 't') {
        eat();
        if (!parse_ident("rue")) return false;
        *as<bool>(out) = true;
        return true;
      }
      if (c == 'f') {
        eat();
        if (!parse_ident("alse")) return false;
        *as<bool>(out) = false;
        return true;
      }
      return peek_invalid_type("a boolean");
    }
    case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::USize:
    case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64: case Kind::F32: case Kind::F64:
      return read_number(t, out);
    case Kind::String: case Kind::Path: {
      const int c = skip_ws();
      if (c < 0) return peek_fail(kEofValue);
      if (c != '"') return peek_invalid_type(expected_text(t));
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      if (t->kind == Kind::String) as<std::string>(out)->assign(s.data(), s.size());
      else *as<std::filesystem::path>(out) = std::filesystem::path(std::string(s));
      return true;
    }
    case Kind::Any:
      return read_any(*as<nlohmann::json>(out));
    case Kind::Optional: {
      const int c = skip_ws();
      if (c == 'n') {
        eat();
        if (!parse_ident("ull")) return false;
        t->clear(out);
        return true;
      }
      return read(t->inner(), t->append(out));
    }
    case Kind::List: case Kind::Set: case Kind::FixedArray: case Kind::Tuple:
      return read_seq(t, out);
    case Kind::Map:
      return read_map(t, out);
    case Kind::Record:
      return read_record(*t->record, out);
    case Kind::Enum:
      return read_enum(*t->enumeration, t, out);
    case Kind::Variant:
      return read_variant(t, out);
    case Kind::Codec:
      return read_codec(t, out);
  }
  return false;
}

bool TextReader::read_number(const TypeInfo* t, void* out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '-' && (c < '0' || c > '9')) return peek_invalid_type(expected_text(t));
  Number n;
  if (!parse_number(n)) return false;
  if (t->kind == Kind::F64) {
    *as<double>(out) = number_as_double(n);
    return true;
  }
  if (t->kind == Kind::F32) {
    *as<float>(out) = static_cast<float>(number_as_double(n));
    return true;
  }
  if (n.kind == Number::F64) return fail(msg_invalid_type(found_float(n.f), expected_text(t)));
  std::string found;
  if (!integer_fits(t->kind, n, found)) return fail(msg_invalid_value(found, expected_text(t)));
  store_integer(t->kind, n, out);
  return true;
}

bool TextReader::read_seq(const TypeInfo* t, void* out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '[') return peek_invalid_type(expected_text(t));
  return container('[', [&] {
    bool first = true, more = false;
    switch (t->kind) {
      case Kind::List: {
        t->clear(out);
        const TypeInfo* inner = t->inner();
        for (;;) {
          if (!next_element(first, more)) return false;
          if (!more) return true;
          if (!read(inner, t->append(out))) return false;
        }
      }
      case Kind::Set: {
        t->clear(out);
        const TypeInfo* inner = t->inner();
        for (;;) {
          if (!next_element(first, more)) return false;
          if (!more) return true;
          void* e = t->new_element();
          if (!read(inner, e)) {
            t->delete_element(e);
            return false;
          }
          t->insert_element(out, e);
        }
      }
      default: {
        // Fixed arrays and tuples: exactly N elements; surplus ones are found by the close.
        for (std::size_t i = 0; i < t->fixed_size; ++i) {
          if (!next_element(first, more)) return false;
          if (!more) return fail_unplaced(msg_invalid_length(i, expected_text(t)));
          const TypeInfo* et = t->kind == Kind::Tuple ? t->elements[i]() : t->inner();
          if (!read(et, t->at(out, i))) return false;
        }
        return true;
      }
    }
  });
}

bool TextReader::read_map(const TypeInfo* t, void* out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '{') return peek_invalid_type("a map");
  return container('{', [&] {
    t->clear(out);
    const TypeInfo* vt = t->inner();
    const TypeInfo* kt = t->key();
    bool first = true, more = false;
    for (;;) {
      if (!next_key(first, more)) return false;
      if (!more) return true;
      eat();
      std::string_view key;
      if (!parse_str(key)) return false;
      void* slot;
      if (kt->kind == Kind::Enum) {
        const auto& e = *kt->enumeration;
        const long idx = match_name(e.spellings, e.count, key);
        if (idx < 0) return fail(msg_unknown_variant(key, e.spellings, e.count));
        slot = t->enum_slot(out, e.values[idx]);
      } else {
        slot = t->map_slot(out, key);
      }
      if (!colon()) return false;
      if (!read(vt, slot)) return false;
    }
  });
}

bool TextReader::read_record(const RecordInfo& r, void* obj, const std::string& label) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c == '[') return container('[', [&] { return record_seq(r, obj, label); });
  if (c == '{') return container('{', [&] { return record_map(r, obj); });
  return peek_invalid_type(label.empty() ? struct_text(r.name) : "struct " + label);
}

bool TextReader::record_seq(const RecordInfo& r, void* obj, const std::string& label) {
  bool first = true, more = false;
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldInfo& f = r.fields[i];
    void* m = f.access(obj);
    if (!next_element(first, more)) return false;
    if (!more) {
      if (f.absence == Absence::Default || f.absence == Absence::OptionalDefault) {
        f.set_default(m);
        continue;
      }
      return fail_unplaced(msg_invalid_length(
          i, label.empty() ? struct_len_text(r.name, r.count)
                           : "struct " + label + " with " + std::to_string(r.count) + (r.count == 1 ? " element" : " elements")));
    }
    if (!read(f.type(), m)) return false;
  }
  return true;
}

bool TextReader::record_map(const RecordInfo& r, void* obj) {
  Seen seen(r.count);
  FlatState flat(r);
  bool first = true, more = false;
  for (;;) {
    if (!next_key(first, more)) return false;
    if (!more) break;
    eat();
    std::string_view key;
    if (!parse_str(key)) return false;
    long idx = match_key(r, key);
    if (idx >= 0 && flat.any() && is_flat(r.fields[idx])) idx = -1;  // a flattened member has no key
    if (idx < 0 && flat.any()) {
      const FieldInfo* f = nullptr;
      void* storage = nullptr;
      bool repeated = false;
      if (flat.find(r, obj, key, f, storage, repeated)) {
        if (repeated) return fail_unplaced(msg_duplicate_field(f->key));
        if (!colon() || !read(f->type(), storage)) return false;
        continue;
      }
    }
    if (idx < 0) {
      if (r.unknown == Unknown::Deny) return fail_unplaced(msg_unknown_field(key, r));
      if (!colon() || !ignore_value()) return false;
      continue;
    }
    const auto i = static_cast<std::size_t>(idx);
    if (seen.get(i)) return fail_unplaced(msg_duplicate_field(r.fields[i].key));
    if (!colon()) return false;
    if (!read(r.fields[i].type(), r.fields[i].access(obj))) return false;
    seen.set(i);
  }
  for (std::size_t i = 0; i < r.count; ++i) {
    if (seen.get(i)) continue;
    const FieldInfo& f = r.fields[i];
    if (flat.any() && is_flat(f)) continue;
    if (f.absence == Absence::Required) return fail_unplaced(msg_missing_field(f.key));
    f.set_default(f.access(obj));
  }
  if (flat.any()) {
    if (const FieldInfo* missing = flat.settle(r, obj)) return fail_unplaced(msg_missing_field(missing->key));
  }
  return true;
}

bool TextReader::variant_identifier(const std::string_view* names, std::size_t n, long& idx) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '"') return peek_invalid_type("variant identifier");
  eat();
  std::string_view s;
  if (!parse_str(s)) return false;
  idx = match_name(names, n, s);
  if (idx < 0) return fail(msg_unknown_variant(s, names, n));
  return true;
}

bool TextReader::read_enum(const EnumInfo& e, const TypeInfo* t, void* out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  long idx = -1;
  if (c == '"') {
    if (!variant_identifier(e.spellings, e.count, idx)) return false;
    t->enum_set(out, e.values[idx]);
    return true;
  }
  if (c != '{') return peek_fail(kExpectedValue);
  // {"spelling": null}: one member whose value is null, then the closing brace.
  if (!enter()) return false;
  eat();
  if (!variant_identifier(e.spellings, e.count, idx) || !colon()) return false;
  const int v = skip_ws();
  if (v < 0) return peek_fail(kEofValue);
  if (v == 'n') {
    eat();
    if (!parse_ident("ull")) return false;
  } else {
    return peek_invalid_type("unit");
  }
  leave();
  const int close = skip_ws();
  if (close == '}') {
    eat();
    t->enum_set(out, e.values[idx]);
    return true;
  }
  return fail(close < 0 ? kEofObject : kExpectedValue);
}

bool TextReader::alt_identifier(const VariantInfo& v, long& idx) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '"') return peek_invalid_type("variant identifier");
  eat();
  std::string_view s;
  if (!parse_str(s)) return false;
  idx = match_spelling(v, s);
  if (idx < 0) return fail(unknown_alt(v, s));
  return true;
}

bool TextReader::read_variant(const TypeInfo* t, void* out) {
  const VariantInfo& v = *t->variant;
  std::string err;
  if (v.tagging == Tagging::Untagged || v.tagging == Tagging::Adjacent) {
    // Read whole first, so that a syntax error inside is reported as such.
    Content c;
    if (!read_content(c)) return false;
    return dispatch(v.tagging == Tagging::Untagged ? read_untagged(t, c, out, err) : read_adjacent(t, c, out, err), err);
  }
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  long idx = -1;
  if (v.tagging == Tagging::External) {
    if (c == '"') {
      if (!alt_identifier(v, idx)) return false;
      const AltInfo& a = v.alts[idx];
      v.emplace(out, static_cast<std::size_t>(idx));
      if (a.type) return fail_unplaced(msg_invalid_type("unit variant", a.newtype ? "newtype variant" : "struct variant"));
      return true;
    }
    if (c != '{') return peek_fail(kExpectedValue);
    if (!enter()) return false;
    eat();
    if (!alt_identifier(v, idx) || !colon()) return false;
    const AltInfo& a = v.alts[idx];
    void* slot = v.emplace(out, static_cast<std::size_t>(idx));
    if (!a.type) {
      const int n = skip_ws();
      if (n < 0) return peek_fail(kEofValue);
      if (n != 'n') return peek_invalid_type("unit");
      eat();
      if (!parse_ident("ull")) return false;
    } else if (a.newtype) {
      if (!read(a.type(), slot)) return false;
    } else {
      if (!read_record(*a.type()->record, slot, alt_label(v, static_cast<std::size_t>(idx)))) return false;
    }
    leave();
    const int close = skip_ws();
    if (close == '}') {
      eat();
      return true;
    }
    return fail(close < 0 ? kEofObject : kExpectedValue);
  }
  // Internally tagged: the tag is read where it stands, the other members are kept aside in
  // written order, and the alternative reads them once the value is closed.
  Content rest;
  if (c == '{') {
    rest.k = Content::K::Map;
    const bool ok = container('{', [&] {
      bool first = true, more = false;
      for (;;) {
        if (!next_key(first, more)) return false;
        if (!more) break;
        eat();
        std::string_view k;
        if (!parse_str(k)) return false;
        if (k == v.tag) {
          if (idx >= 0) return fail_unplaced(msg_duplicate_field(v.tag));
          if (!colon() || !alt_identifier(v, idx)) return false;
          continue;
        }
        rest.map.push_back({std::string(k), Content{}});
        if (!colon() || !read_content(rest.map.back().second)) return false;
      }
      if (idx < 0) return fail_unplaced(msg_missing_field(v.tag));
      return true;
    });
    if (!ok) return false;
  } else if (c == '[') {
    rest.k = Content::K::Seq;
    const bool ok = container('[', [&] {
      bool first = true, more = false;
      if (!next_element(first, more)) return false;
      if (!more) return fail_unplaced(msg_missing_field(v.tag));
      if (!alt_identifier(v, idx)) return false;
      for (;;) {
        if (!next_element(first, more)) return false;
        if (!more) return true;
        rest.seq.emplace_back();
        if (!read_content(rest.seq.back())) return false;
      }
    });
    if (!ok) return false;
  } else {
    return peek_invalid_type(expected_text(t));
  }
  return dispatch(read_alternative(t, static_cast<std::size_t>(idx), rest, out, err), err);
}

bool TextReader::read_content(Content& out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  switch (c) {
    case 'n':
      eat();
      out.k = Content::K::Null;
      return parse_ident("ull");
    case 't':
      eat();
      out.k = Content::K::Bool;
      out.b = true;
      return parse_ident("rue");
    case 'f':
      eat();
      out.k = Content::K::Bool;
      out.b = false;
      return parse_ident("alse");
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!parse_number(n)) return false;
      if (n.kind == Number::U64) {
        out.k = Content::K::U64;
        out.u = n.u;
      } else if (n.kind == Number::I64) {
        out.k = Content::K::I64;
        out.i = n.i;
      } else {
        out.k = Content::K::F64;
        out.f = n.f;
      }
      return true;
    }
    case '"': {
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      out.k = Content::K::Str;
      out.s.assign(s.data(), s.size());
      return true;
    }
    case '[':
      out.k = Content::K::Seq;
      return container('[', [&] {
        bool first = true, more = false;
        for (;;) {
          if (!next_element(first, more)) return false;
          if (!more) return true;
          out.seq.emplace_back();
          if (!read_content(out.seq.back())) return false;
        }
      });
    case '{':
      out.k = Content::K::Map;
      return container('{', [&] {
        bool first = true, more = false;
        for (;;) {
          if (!next_key(first, more)) return false;
          if (!more) return true;
          eat();
          std::string_view k;
          if (!parse_str(k)) return false;
          out.map.push_back({std::string(k), Content{}});
          if (!colon() || !read_content(out.map.back().second)) return false;
        }
      });
    default:
      return peek_fail(kExpectedValue);
  }
}

bool TextReader::read_codec(const TypeInfo* t, void* out) {
  nlohmann::json v;
  if (!read_any(v)) return false;
  std::string msg = t->codec->read(v, out);
  if (!msg.empty()) return fail(std::move(msg));
  return true;
}

bool TextReader::read_any(nlohmann::json& out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      out = false;
      return true;
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!parse_number(n)) return false;
      if (n.kind == Number::U64) out = n.u;
      else if (n.kind == Number::I64) out = n.i;
      else out = n.f;
      return true;
    }
    case '"': {
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      out = std::string(s);
      return true;
    }
    case '[':
      out = nlohmann::json::array();
      return container('[', [&] {
        bool first = true, more = false;
        auto& arr = out.get_ref<nlohmann::json::array_t&>();
        for (;;) {
          if (!next_element(first, more)) return false;
          if (!more) return true;
          arr.emplace_back();
          if (!read_any(arr.back())) return false;
        }
      });
    case '{':
      out = nlohmann::json::object();
      return container('{', [&] {
        bool first = true, more = false;
        auto& obj = out.get_ref<nlohmann::json::object_t&>();
        std::string key;
        for (;;) {
          if (!next_key(first, more)) return false;
          if (!more) return true;
          eat();
          std::string_view k;
          if (!parse_str(k)) return false;
          key.assign(k.data(), k.size());
          if (!colon()) return false;
          nlohmann::json v;
          if (!read_any(v)) return false;
          obj.insert_or_assign(key, std::move(v));  // a repeated key keeps the later value
        }
      });
    default:
      return peek_fail(kExpectedValue);
  }
}

}  // namespace

JsonError read_text(const TypeInfo* type, std::string_view text, Mode mode, void* out) {
  TextReader r(text, mode);
  if (r.read(type, out)) {
    if (r.skip_ws() >= 0) r.peek_fail(kTrailingChars);
  }
  if (!r.failed) return {};
  r.fix_position();
  return std::move(r.error);
}

}  // namespace pjson::detail

namespace pjson {

core::Result<nlohmann::json, JsonError> parse_value(std::string_view text) {
  detail::TextReader r(text, Mode::Bytes);
  nlohmann::json out;
  if (r.read_any(out)) {
    if (r.skip_ws() >= 0) r.peek_fail(detail::kTrailingChars);
  }
  if (r.failed) {
    r.fix_position();
    return core::unexpected(std::move(r.error));
  }
  return out;
}

}  // namespace pjson
