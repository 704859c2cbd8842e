// Reading from JSON text in one pass: the record readers and the value parser share the scanner,
// its depth budget and its positions.

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "content.hpp"
#include "json/value.hpp"
#include "read_common.hpp"
#include "scanner.hpp"

namespace pjson::detail {

namespace {

// Integers beyond 2^53 lose their low bits here: 9007199254740993 becomes 9007199254740992.
double number_as_double(const Number& n) {
  return n.kind == Number::U64 ? static_cast<double>(n.u) : n.kind == Number::I64 ? static_cast<double>(n.i) : n.f;
}

// A recursive descent over the scanner's input. The peek_ failures are raised while the offending
// byte is still unread, fail is used mostly once the wrong value has been consumed, and
// fail_unplaced leaves the position to a later fix_position, made by the enclosing container or by
// the entry point. A string_view from parse_str is used up or copied before the next value is
// read, and new code should keep to that.
class TextReader : public Scanner {
 public:
  using Scanner::Scanner;

  // Reads one value of type `t` into `out`. On failure `out` may be partly written, since lists,
  // maps and records are filled in place.
  bool read(const TypeInfo* t, void* out);
  bool read_any(nlohmann::json& out);
  // One value with every check of `read_any`, building nothing.
  bool check_any();
  // An object (at its '{') whose picked members are read and the others checked.
  bool read_picked(std::span<PickedMember> picks);
  // The same, with the most common member, a text, read without a call.
  bool read_member(const TypeInfo* t, void* out) {
    if (t->kind != Kind::String) return read(t, out);
    std::string_view s;
    if (!read_str(t, s)) return false;
    as<std::string>(out)->assign(s.data(), s.size());
    return true;
  }

 private:
  bool read_number(const TypeInfo* t, void* out);
  // A string value of a member of type `t` (a text or a path).
  bool read_str(const TypeInfo* t, std::string_view& s) {
    const int c = skip_ws();
    if (c < 0) return peek_fail(kEofValue);
    if (c != '"') return peek_invalid_type(expected_text(t));
    // parse_str starts after the opening quote, so the quote is taken first.
    eat();
    return parse_str(s);
  }
  // Being noinline, it keeps its temporary string and path out of the frame of read, which
  // recurses for nested values.
  [[gnu::noinline]] bool read_path(const TypeInfo* t, void* out) {
    std::string_view s;
    if (!read_str(t, s)) return false;
    *as<std::filesystem::path>(out) = std::filesystem::path(std::string(s));
    return true;
  }
  bool read_seq(const TypeInfo* t, void* out);
  bool read_map(const TypeInfo* t, void* out);
  // `label` only changes how the record is named in errors; read_variant passes the alternative's
  // label through it.
  bool read_record(const RecordInfo& r, void* obj, std::string_view label = {});
  bool record_seq(const RecordInfo& r, void* obj, std::string_view label);
  bool record_map(const RecordInfo& r, void* obj);
  bool read_enum(const EnumInfo& e, const TypeInfo* t, void* out);
  bool read_variant(const TypeInfo* t, void* out);
  bool read_codec(const TypeInfo* t, void* out);
  bool read_content(Content& out);
  bool alt_identifier(const VariantInfo& v, long& idx);
  // Turns the result of a reader that works on kept content into a failure of this reader. `err`
  // is a reference, so a message written while the first argument is evaluated is seen whatever
  // the order of evaluation.
  bool dispatch(bool ok, std::string& err) { return ok || fail_unplaced(std::move(err)); }
  bool variant_identifier(const std::string_view* names, std::size_t n, long& idx);
  // A variant's spelling: a string (not yet matched).
  bool identifier(std::string_view& s);

  // The members of an object, after its '{': `member(key)` reads on from just after the key
  // (the colon included) and returns false on failure.
  template <class Member>
  bool members(Member member) {
    // Both flags live across the whole loop. The loop ends well when `more` comes back false; the
    // closing brace itself is left to end_map in `container`.
    bool first = true, more = false;
    for (;;) {
      if (!next_key(first, more)) return false;
      if (!more) return true;
      eat();
      std::string_view key;
      if (!parse_str(key) || !member(key)) return false;
    }
  }
  // The elements of an array, after its '[': `element(i)` reads element i.
  template <class Element>
  bool elements(Element element) {
    bool first = true, more = false;
    // The index starts at 0 for the first element written, which the array form of an internally
    // tagged variant relies on to find its tag.
    for (std::size_t i = 0;; ++i) {
      if (!next_element(first, more)) return false;
      if (!more) return true;
      if (!element(i)) return false;
    }
  }

  // Runs `body` inside a container opened by `open` ('[' or '{') and closes it the way the
  // reader of that container does, placing an unplaced error after the close.
  template <class Body>
  bool container(char open, Body body) {
    // When the depth budget is spent nothing has been eaten and leave is not owed. From here on,
    // enter and leave stay paired whether or not `body` succeeds.
    if (!enter()) return false;
    eat();
    const bool ok = body();
    // The close is attempted before `ok` is looked at, so it runs after a failed body too. It also
    // catches what the body left unread, such as a surplus element of a tuple.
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
        // The first letter chose the case and is already eaten, so only the rest of the word is
        // matched: 't', then "rue".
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
    case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64: case Kind::F32: case Kind::F32InRange: case Kind::F64:
      return read_number(t, out);
    case Kind::String: {
      std::string_view s;
      if (!read_str(t, s)) return false;
      as<std::string>(out)->assign(s.data(), s.size());
      return true;
    }
    case Kind::Path:
      return read_path(t, out);
    case Kind::Any:
      return read_any(*as<nlohmann::json>(out));
    case Kind::Optional: {
      // An 'n' is taken as null for this optional and never reaches the inner type, so null for an
      // optional of an optional empties the outer one. End of input is not tested here; it falls
      // through to the inner read.
      const int c = skip_ws();
      if (c == 'n') {
        eat();
        if (!parse_ident("ull")) return false;
        t->clear(out);
        return true;
      }
      // append supplies the slot that the inner value is read into.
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

// Parses the number in full first and narrows it to the member's kind afterwards, so a malformed
// number is reported by parse_number and not as a type mismatch.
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
  if (t->kind == Kind::F32 || t->kind == Kind::F32InRange) {
    const float f = static_cast<float>(number_as_double(n));
    // The narrowing to float can overflow: 1e39 is a finite double but becomes infinity as a
    // float. F32InRange refuses that, while plain F32 stores the infinity.
    if (t->kind == Kind::F32InRange && std::isinf(f)) return fail(kNumberOutOfRange);
    *as<float>(out) = f;
    return true;
  }
  // For the integer kinds, a number the scanner classed as F64 is refused by its form, even when
  // its value is whole.
  if (n.kind == Number::F64) return fail(msg_invalid_type(found_float(n.f), expected_text(t)));
  std::string found;
  // When a store function refuses the value, it leaves the wording for the message in `found`.
  const bool ok = n.kind == Number::U64 ? store_unsigned(t->kind, n.u, out, found) : store_signed(t->kind, n.i, out, found);
  if (!ok) return fail(msg_invalid_value(found, expected_text(t)));
  return true;
}

bool TextReader::read_seq(const TypeInfo* t, void* out) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '[') return peek_invalid_type(expected_text(t));
  return container('[', [&] {
    switch (t->kind) {
      case Kind::List: case Kind::Set: {
        // Elements already in `out` are dropped, so the result holds just what the text gives.
        t->clear(out);
        const TypeInfo* inner = t->inner();
        return elements([&](std::size_t) { return add_element(t, out, [&](void* slot) { return read_member(inner, slot); }); });
      }
      default: {
        // Fixed arrays and tuples: exactly N elements; surplus ones are found by the close.
        bool first = true, more = false;
        // With fixed_size 3 and the input [1, 2], the pass for i = 2 finds no element and reports
        // length 2. With four elements the loop stops after the third and end_seq meets the comma.
        for (std::size_t i = 0; i < t->fixed_size; ++i) {
          if (!next_element(first, more)) return false;
          if (!more) return fail_unplaced(msg_invalid_length(i, expected_text(t)));
          // A tuple has a type for each position; a fixed array uses the same inner type
          // throughout.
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
    std::string err;
    return members([&](std::string_view key) {
      // The slot is found before the colon is read, so a key the map cannot take is reported ahead
      // of a missing colon. A null slot means the key was refused and `err` says why.
      void* slot = map_slot_for(t, out, key, err);
      if (!slot) return fail(std::move(err));
      return colon() && read(vt, slot);
    });
  });
}

// A record may be written as an object with keys or as an array of its fields in declaration
// order.
bool TextReader::read_record(const RecordInfo& r, void* obj, std::string_view label) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c == '[') return container('[', [&] { return record_seq(r, obj, label); });
  if (c == '{') return container('{', [&] { return record_map(r, obj); });
  return peek_invalid_type(record_text(r, label));
}

bool TextReader::record_seq(const RecordInfo& r, void* obj, std::string_view label) {
  bool first = true, more = false;
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldInfo& f = r.fields[i];
    void* m = f.access(obj);
    if (!next_element(first, more)) return false;
    if (!more) {
      // Once the array has ended, each remaining field must pass this test. With four fields and
      // two values given, fields 2 and 3 both need to be defaulted; if only field 2 can be, the
      // error carries index 3.
      if (default_when_short(f, m)) continue;
      return fail_unplaced(msg_invalid_length(i, record_len_text(r, label)));
    }
    if (!read(f.type(), m)) return false;
  }
  // Elements beyond the last field are not looked for here; end_seq in `container` rejects them.
  return true;
}

bool TextReader::record_map(const RecordInfo& r, void* obj) {
  Seen seen(r.count);
  // The members of flattened records are looked at only for a key that is not the one expected
  // next, and for fields that did not come (a flattened member itself is never seen).
  std::optional<FlatState> flat_state;
  // Built on first use and then kept for the rest of the object. A record whose keys all come in
  // order, with none absent, never pays for it.
  auto flat = [&]() -> FlatState& {
    if (!flat_state) flat_state.emplace(r);
    return *flat_state;
  };
  // Keys usually come in declaration order: the key expected next is compared first.
  std::size_t next = 0;
  bool first = true, more = false;
  for (;;) {
    if (!next_key(first, more)) return false;
    if (!more) break;
    eat();
    std::string_view key;
    if (!parse_str(key)) return false;
    std::size_t i;
    // A flattened member is skipped here because its own key is not one the text should hold. For
    // fields a, b, c and keys a, c, b: a matches directly, c goes through locate_key and moves
    // `next` to 3, and b is then looked up as well.
    if (next < r.count && !(r.fields[next].markers & kFlatten) && r.fields[next].key.size() == key.size() &&
        same_bytes(r.fields[next].key.data(), key.data(), key.size())) {
      i = next;  // keys are unique within a record
    } else {
      // The result is one of three: a member of a flattened record (`flat` set), no known field
      // (negative index), or a field of this record.
      const KeySlot s = locate_key(r, obj, flat(), key);
      if (s.flat) {
        if (s.repeated) return fail_unplaced(msg_duplicate_field(s.flat->key));
        if (!colon() || !read(s.flat->type(), s.storage)) return false;
        continue;
      }
      if (s.index < 0) {
        if (r.unknown == Unknown::Deny) return fail_unplaced(msg_unknown_field(key, r));
        // The value of an unknown key is still scanned, so the next key is found in the right
        // place.
        if (!colon() || !ignore_value()) return false;
        continue;
      }
      i = static_cast<std::size_t>(s.index);
    }
    // Tested where both lookups meet, since either can hit a repeat. For fields a, b and keys b,
    // a, b: the a sets `next` to 1, so the second b matches directly and is caught here. The value
    // is not read, so the first one stands.
    if (seen.get(i)) return fail_unplaced(msg_duplicate_field(r.fields[i].key));
    if (!colon() || !read_member(r.fields[i].type(), r.fields[i].access(obj))) return false;
    seen.set(i);
    next = i + 1;
  }
  // A flattened member is never marked seen, so a record that has one does not return here and
  // goes on to settle_absent.
  if (seen.count() == r.count) return true;
  // settle_absent deals with the fields that did not come and returns one that may not be absent,
  // or null when there is none.
  if (const FieldInfo* missing = settle_absent(r, obj, seen, flat())) return fail_unplaced(msg_missing_field(missing->key));
  return true;
}

bool TextReader::identifier(std::string_view& s) {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  if (c != '"') return peek_invalid_type("variant identifier");
  eat();
  return parse_str(s);
}

bool TextReader::variant_identifier(const std::string_view* names, std::size_t n, long& idx) {
  std::string_view s;
  if (!identifier(s)) return false;
  idx = match_name(s, names, n);
  // The name has been consumed by now, hence fail and not a peek_ failure.
  if (idx < 0) return fail(msg_unknown_variant(s, names, n));
  return true;
}

// Accepts "spelling" or {"spelling": null}. `out` is set only once the whole value has been
// accepted, so a failure leaves it as it was.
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
  // The member's key is a key like any other: it must be a string.
  const int k = skip_ws();
  if (k < 0) return peek_fail(kEofObject);
  // A '}' is let through on purpose of the message: for {} the identifier reader then reports an
  // invalid type instead of a bad key.
  if (k != '"' && k != '}') return peek_fail(kKeyMustBeString);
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
  // Just one member is allowed, so a comma after the null ends here as kExpectedValue.
  return fail(close < 0 ? kEofObject : kExpectedValue);
}

bool TextReader::alt_identifier(const VariantInfo& v, long& idx) {
  std::string_view s;
  if (!identifier(s)) return false;
  idx = match_spelling(v, s);
  if (idx < 0) return fail(unknown_alt(v, s));
  return true;
}

// Externally tagged variants are read straight into the alternative. The other taggings are first
// kept as Content, wholly or apart from the tag, because the alternative may not be known until
// the value has been read.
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
      // A bare string names an alternative without a payload. One that has a type needs the object
      // form, so it is refused here, after the alternative was already emplaced.
      if (a.type) return fail_unplaced(msg_unit_given(a));
      return true;
    }
    if (c != '{') return peek_fail(kExpectedValue);
    if (!enter()) return false;
    eat();
    if (!alt_identifier(v, idx) || !colon()) return false;
    const AltInfo& a = v.alts[idx];
    void* slot = v.emplace(out, static_cast<std::size_t>(idx));
    // The payload takes one of three forms: null for an alternative without a type, a value of any
    // kind for a newtype, and otherwise a record read under the alternative's label.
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
    // The object must hold the alternative's key and nothing else.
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
      const bool read_all = members([&](std::string_view k) {
        if (k == v.tag) {
          // `idx` doubles as the mark that the tag was seen: it stays -1 until alt_identifier has
          // matched a name.
          if (idx >= 0) return fail_unplaced(msg_duplicate_field(v.tag));
          return colon() && alt_identifier(v, idx);
        }
        // The key is copied because its view is not kept past this call. Repeats are not merged
        // here; both entries go into `rest`.
        rest.map.push_back({std::string(k), Content{}});
        return colon() && read_content(rest.map.back().second);
      });
      if (!read_all) return false;
      // This can only be judged after the last member, as the tag may stand anywhere in the
      // object. It is still inside `container`, so the error is placed after the closing brace.
      if (idx < 0) return fail_unplaced(msg_missing_field(v.tag));
      return true;
    });
    if (!ok) return false;
  } else if (c == '[') {
    rest.k = Content::K::Seq;
    const bool ok = container('[', [&] {
      const bool read_all = elements([&](std::size_t i) {
        // In the array form the tag is element 0 and is not kept, so written element 1 becomes
        // rest.seq[0]. An empty array leaves `idx` at -1 and is reported as a missing tag.
        if (i == 0) return alt_identifier(v, idx);
        rest.seq.emplace_back();
        return read_content(rest.seq.back());
      });
      if (!read_all) return false;
      if (idx < 0) return fail_unplaced(msg_missing_field(v.tag));
      return true;
    });
    if (!ok) return false;
  } else {
    return peek_invalid_type(expected_text(t));
  }
  // Both forms have returned by now if no tag was matched, so `idx` is not negative and the cast
  // holds.
  return dispatch(read_alternative(t, static_cast<std::size_t>(idx), rest, out, err), err);
}

// Keeps a value for later reading without deciding its type. `k` may be set before the value
// proves well formed, so `out` is usable only when this returns true.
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
      // The integer kinds are kept apart from F64 so that large integers do not pass through a
      // double.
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
        return elements([&](std::size_t) {
          // The element is filled in place. out.seq does not grow again until the nested read
          // returns, so the reference from back() stays valid meanwhile.
          out.seq.emplace_back();
          return read_content(out.seq.back());
        });
      });
    case '{':
      out.k = Content::K::Map;
      return container('{', [&] {
        return members([&](std::string_view k) {
          // Members keep their written order and repeated keys stay separate, unlike in read_any,
          // so a later reader can still see a duplicate.
          out.map.push_back({std::string(k), Content{}});
          return colon() && read_content(out.map.back().second);
        });
      });
    default:
      return peek_fail(kExpectedValue);
  }
}

// The codec works on a finished JSON value, not on the text. An empty message from it means
// success; any other becomes the error.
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
      // The JSON value keeps the number's own kind: unsigned, signed or floating.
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
      // `out` must hold an array before get_ref is called below, which throws when the stored type
      // differs.
      out = nlohmann::json::array();
      return container('[', [&] {
        auto& arr = out.get_ref<nlohmann::json::array_t&>();
        return elements([&](std::size_t) {
          arr.emplace_back();
          return read_any(arr.back());
        });
      });
    case '{':
      out = nlohmann::json::object();
      return container('{', [&] {
        auto& obj = out.get_ref<nlohmann::json::object_t&>();
        std::string key;
        return members([&](std::string_view k) {
          // Copied before the value is read, since nested strings go through the same scanner. The
          // buffer is shared by the members of this object only; a nested object has its own.
          key.assign(k.data(), k.size());
          if (!colon()) return false;
          nlohmann::json v;
          if (!read_any(v)) return false;
          // Reached only with a complete value, so a member whose value fails is not added.
          obj.insert_or_assign(key, std::move(v));  // a repeated key keeps the later value
          return true;
        });
      });
    default:
      return peek_fail(kExpectedValue);
  }
}

// Takes the same path as read_any, so text refused there for its syntax, numbers or depth is
// refused here too.
bool TextReader::check_any() {
  const int c = skip_ws();
  if (c < 0) return peek_fail(kEofValue);
  switch (c) {
    case 'n': eat(); return parse_ident("ull");
    case 't': eat(); return parse_ident("rue");
    case 'f': eat(); return parse_ident("alse");
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      Number n;
      // The number is fully parsed though its value is dropped, so that parse_number can still
      // reject it.
      return parse_number(n);
    }
    case '"': {
      eat();
      std::string_view s;
      return parse_str(s);
    }
    case '[':
      return container('[', [&] { return elements([&](std::size_t) { return check_any(); }); });
    case '{':
      return container('{', [&] {
        return members([&](std::string_view) { return colon() && check_any(); });
      });
    default:
      return peek_fail(kExpectedValue);
  }
}

// The caller must have seen the '{', because `container` eats one byte without looking at it.
bool TextReader::read_picked(std::span<PickedMember> picks) {
  return container('{', [&] {
    return members([&](std::string_view key) {
      if (!colon()) return false;
      // The first pick with the name wins, so a second pick of the same name is not filled. Picks
      // whose key does not come keep the state they were passed in with.
      for (PickedMember& pick : picks) {
        if (pick.name != key) continue;
        pick.present = true;
        // Clears what an earlier occurrence of the key left. `present` is already true at this
        // point, even if the read then fails.
        pick.value = nlohmann::json();
        return read_any(pick.value);  // a repeated key keeps the later value
      }
      return check_any();
    });
  });
}

}  // namespace

JsonError read_text(const TypeInfo* type, std::string_view text, Mode mode, void* out) {
  TextReader r(text, mode);
  if (r.read(type, out)) {
    // skip_ws returns a negative value at the end of input, so trailing white space is accepted
    // and anything else is an error.
    if (r.skip_ws() >= 0) r.peek_fail(kTrailingChars);
  }
  if (!r.failed) return {};
  // Settles an error raised outside any container, where no close has done it. A default
  // JsonError, returned above, stands for success.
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

core::Result<bool, JsonError> parse_members(std::string_view text, std::span<PickedMember> picks) {
  detail::TextReader r(text, Mode::Bytes);
  // skip_ws only looks at the byte, so the reader chosen below starts from the same '{' or other
  // first byte.
  const bool is_object = r.skip_ws() == '{';
  if (is_object) r.read_picked(picks);
  else r.check_any();
  // The results of both readers are dropped above; `failed` decides, and the check for trailing
  // text runs only if it is still clear.
  if (!r.failed && r.skip_ws() >= 0) r.peek_fail(detail::kTrailingChars);
  if (r.failed) {
    r.fix_position();
    return core::unexpected(std::move(r.error));
  }
  // False means the text is valid JSON but not an object, in which case the picks were not
  // touched.
  return is_object;
}

}  // namespace pjson
