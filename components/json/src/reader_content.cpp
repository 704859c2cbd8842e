// Reading from a kept-aside value, and the variant rules the three sources share.

#include <cmath>
#include <filesystem>
#include <memory>

#include "content.hpp"
#include "read_common.hpp"
#include "scanner.hpp"

namespace pjson::detail {

namespace {

// A plain enum's, an externally tagged variant's or a tag's value: a string, or a map of one
// member. `inner` is that member's value (nullptr for a string).
bool name_of(const Content& c, std::string_view& name, const Content*& inner, std::string& err) {
  if (c.k == Content::K::Str) {
    // `name` is a view into `c` and is valid only while `c` lives. `inner` is not touched here, so
    // callers must start it as nullptr to tell a string from a map.
    name = c.s;
    return true;
  }
  if (c.k == Content::K::Map) {
    // The single member's key is the name and its value the content, as in {"Rect": {...}}. An
    // empty map or one with two members names nothing.
    if (c.map.size() != 1) {
      err = msg_invalid_value("map", "map with a single key");
      return false;
    }
    name = c.map[0].first;
    inner = &c.map[0].second;
    return true;
  }
  err = msg_invalid_type(found_of(c), "string or map");
  return false;
}

// A unit in a kept-aside value is null, or an empty map.
bool holds_unit(const Content& c) { return c.k == Content::K::Null || (c.k == Content::K::Map && c.map.empty()); }

}  // namespace

// Sets the kind and only the field that belongs to it, so `out` should be a fresh Content. Nested
// arrays and objects are converted by recursion.
void content_from_value(const nlohmann::json& v, Content& out) {
  using json = nlohmann::json;
  switch (v.type()) {
    case json::value_t::null: out.k = Content::K::Null; return;
    case json::value_t::boolean: out.k = Content::K::Bool; out.b = v.get<bool>(); return;
    case json::value_t::number_unsigned: out.k = Content::K::U64; out.u = v.get<std::uint64_t>(); return;
    case json::value_t::number_integer: {
      const auto i = v.get<std::int64_t>();
      // Non-negative numbers always become U64, however the tree holds them, so I64 stands here
      // for negative numbers only. Code that tests for U64, such as the variant number in
      // read_adjacent, relies on this.
      if (i >= 0) {
        out.k = Content::K::U64;
        out.u = static_cast<std::uint64_t>(i);
      } else {
        out.k = Content::K::I64;
        out.i = i;
      }
      return;
    }
    case json::value_t::number_float: out.k = Content::K::F64; out.f = v.get<double>(); return;
    case json::value_t::string: out.k = Content::K::Str; out.s = v.get_ref<const std::string&>(); return;
    case json::value_t::array:
      out.k = Content::K::Seq;
      // The elements are created first and then filled in place.
      out.seq.resize(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) content_from_value(v[i], out.seq[i]);
      return;
    case json::value_t::object:
      out.k = Content::K::Map;
      out.map.reserve(v.size());
      for (const auto& [k, e] : v.items()) {
        // The member is added empty and filled through back(), which saves copying a finished
        // subtree. The recursion works only on that member, so the reference stays valid.
        out.map.push_back({k, Content{}});
        content_from_value(e, out.map.back().second);
      }
      return;
    // Kinds with no JSON text form, such as binary, become null.
    default: out.k = Content::K::Null; return;
  }
}

// The way back to a tree loses what only Content keeps: the members' written order and repeated
// keys.
nlohmann::json content_to_value(const Content& c) {
  using json = nlohmann::json;
  switch (c.k) {
    case Content::K::Null: return nullptr;
    case Content::K::Bool: return c.b;
    case Content::K::U64: return c.u;
    case Content::K::I64: return c.i;
    case Content::K::F64: return c.f;
    case Content::K::Str: return c.s;
    case Content::K::Seq: {
      json a = json::array();
      for (const auto& e : c.seq) a.push_back(content_to_value(e));
      return a;
    }
    case Content::K::Map: {
      json o = json::object();
      for (const auto& [k, e] : c.map) o[k] = content_to_value(e);  // a repeated key keeps the later value
      return o;
    }
  }
  return nullptr;
}

// Describes a value for error messages. Scalars show their value, while sequences and maps are
// named by kind only.
std::string found_of(const Content& c) {
  switch (c.k) {
    case Content::K::Null: return "null";
    case Content::K::Bool: return c.b ? "boolean `true`" : "boolean `false`";
    case Content::K::U64: return found_u64(c.u);
    case Content::K::I64: return found_i64(c.i);
    case Content::K::F64: return found_float(c.f);
    case Content::K::Str: return found_string(c.s);
    case Content::K::Seq: return "sequence";
    case Content::K::Map: return "map";
  }
  return "null";
}

// Always gives false, so callers can record the message and return in one statement.
bool ContentReader::invalid_type(const Content& c, const std::string& expected) {
  return fail(msg_invalid_type(found_of(c), expected));
}

// Walks the type and the value together, recursing for nested types. On failure `err` is set and
// `out` may already be partly written, for example with the first elements of a list.
bool ContentReader::read(const TypeInfo* t, const Content& c, void* out) {
  using K = Content::K;
  switch (t->kind) {
    case Kind::Bool:
      if (c.k != K::Bool) return invalid_type(c, "a boolean");
      *as<bool>(out) = c.b;
      return true;
    case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::USize:
    case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64: {
      // A wrong kind of value gives "invalid type"; an integer outside the member's range gives
      // "invalid value", with `found` naming it, such as 300 for a U8.
      std::string found;
      bool ok;
      if (c.k == K::U64) ok = store_unsigned(t->kind, c.u, out, found);
      else if (c.k == K::I64) ok = store_signed(t->kind, c.i, out, found);
      else return invalid_type(c, expected_text(t));
      if (!ok) return fail(msg_invalid_value(found, expected_text(t)));
      return true;
    }
    case Kind::F32: case Kind::F32InRange: case Kind::F64: {
      // Integers are accepted for floating members. Those beyond 2^53 may be rounded on the way
      // through double.
      double d;
      if (c.k == K::F64) d = c.f;
      else if (c.k == K::U64) d = static_cast<double>(c.u);
      else if (c.k == K::I64) d = static_cast<double>(c.i);
      else return invalid_type(c, expected_text(t));
      // The range test is made on the narrowed number: 1e39 is finite as a double but infinite as
      // a float, so F32InRange refuses it.
      if (t->kind == Kind::F64) *as<double>(out) = d;
      else if (t->kind == Kind::F32InRange && std::isinf(static_cast<float>(d))) return fail(kNumberOutOfRange);
      else *as<float>(out) = static_cast<float>(d);
      return true;
    }
    case Kind::String:
      if (c.k != K::Str) return invalid_type(c, "a string");
      *as<std::string>(out) = c.s;
      return true;
    case Kind::Path:
      if (c.k != K::Str) return invalid_type(c, "path string");
      *as<std::filesystem::path>(out) = std::filesystem::path(c.s);
      return true;
    case Kind::Any:
      *as<nlohmann::json>(out) = content_to_value(c);
      return true;
    case Kind::Optional:
      // Null is taken by the outermost optional; anything else is read into the storage that
      // append makes.
      if (c.k == K::Null) {
        t->clear(out);
        return true;
      }
      return read(t->inner(), c, t->append(out));
    case Kind::List: case Kind::Set: {
      if (c.k != K::Seq) return invalid_type(c, "a sequence");
      // Cleared only once the value is known to be a sequence, so a value of the wrong kind leaves
      // the old elements in place.
      t->clear(out);
      const TypeInfo* inner = t->inner();
      for (const auto& e : c.seq) {
        // A list element is read directly in its slot. A set element is read apart and inserted
        // only when complete, because a set places an element by its value.
        if (!add_element(t, out, [&](void* slot) { return read(inner, e, slot); })) return false;
      }
      return true;
    }
    case Kind::FixedArray: case Kind::Tuple: {
      if (c.k != K::Seq) return invalid_type(c, expected_text(t));
      for (std::size_t i = 0; i < t->fixed_size; ++i) {
        // With a fixed size of 3 and two elements given, the loop fails at i = 2, which is also
        // the length reported.
        if (i >= c.seq.size()) return fail(msg_invalid_length(i, expected_text(t)));
        const TypeInfo* et = t->kind == Kind::Tuple ? t->elements[i]() : t->inner();
        if (!read(et, c.seq[i], t->at(out, i))) return false;
      }
      // Surplus elements are looked for last, so a bad element within the fixed size is reported
      // before a wrong length.
      if (c.seq.size() > t->fixed_size) return fail(msg_invalid_length(c.seq.size(), in_sequence(t->fixed_size)));
      return true;
    }
    case Kind::Map: {
      if (c.k != K::Map) return invalid_type(c, "a map");
      t->clear(out);
      const TypeInfo* vt = t->inner();
      for (const auto& [k, v] : c.map) {
        // For a map keyed by an enum this fails on an unknown spelling and writes the message
        // straight into `err`, so a null slot needs no further message.
        void* slot = map_slot_for(t, out, k, err);
        if (!slot || !read(vt, v, slot)) return false;
      }
      return true;
    }
    case Kind::Record:
      return read_record(*t->record, c, out, {});
    case Kind::Enum:
      return read_enum(t, c, out);
    case Kind::Variant: {
      const VariantInfo& v = *t->variant;
      // The three other taggings have functions of their own that take `err` directly. External
      // tagging breaks out of the switch and is read below.
      switch (v.tagging) {
        case Tagging::Internal: return read_internal(t, c, out, err);
        case Tagging::Adjacent: return read_adjacent(t, c, out, err);
        case Tagging::Untagged: return read_untagged(t, c, out, err);
        case Tagging::External: break;
      }
      const Content* inner = nullptr;
      std::string_view name;
      if (!name_of(c, name, inner, err)) return false;
      const long idx = match_spelling(v, name);
      if (idx < 0) return fail(unknown_alt(v, name));
      const AltInfo& a = v.alts[idx];
      // The alternative is put in place before its content is checked, so a failure below leaves
      // `out` holding it.
      void* slot = v.emplace(out, static_cast<std::size_t>(idx));
      // An alternative without content may be written as "Name", {"Name": null} or {"Name": {}}.
      if (!a.type) {
        if (inner && !holds_unit(*inner)) return invalid_type(*inner, "unit");
        return true;
      }
      // A bare string names the alternative but carries no content, which this one needs.
      if (!inner) return fail(msg_unit_given(a));
      // A struct variant is read with its label so that messages name the variant; a newtype is
      // read as its inner type.
      if (!a.newtype) return read_record(*a.type()->record, *inner, slot, alt_label(v, static_cast<std::size_t>(idx)));
      return read(a.type(), *inner, slot);
    }
    case Kind::Codec: {
      // A codec reads from a tree value, so repeated keys are already merged when it sees them. It
      // reports failure by returning a message.
      std::string m = t->codec->read(content_to_value(c), out);
      if (!m.empty()) return fail(std::move(m));
      return true;
    }
  }
  return false;
}

bool ContentReader::read_enum(const TypeInfo* t, const Content& c, void* out) {
  const EnumInfo& e = *t->enumeration;
  const Content* inner = nullptr;
  std::string_view name;
  if (!name_of(c, name, inner, err)) return false;
  const long idx = match_name(name, e.spellings, e.count);
  // The name is judged before the content, so an unknown name is reported even when its content is
  // wrong as well.
  if (idx < 0) return fail(msg_unknown_variant(name, e.spellings, e.count));
  if (inner && !holds_unit(*inner)) return invalid_type(*inner, "unit");
  // Stored last, so a failed read leaves the old enum value in place.
  t->enum_set(out, e.values[idx]);
  return true;
}

// Takes a record as an object, matched by key, or as an array, matched by position in the field
// table. Reordering the table therefore changes what an array means.
bool ContentReader::read_record(const RecordInfo& r, const Content& c, void* obj, const std::string& label,
                                std::string_view skip_key, std::size_t first) {
  if (c.k == Content::K::Map) {
    // Written order; a repeated key is a duplicate.
    Seen seen(r.count);
    // Keeps its own marks for the members of flattened records, apart from `seen`, which covers
    // the record's own fields.
    FlatState flat(r);
    for (const auto& [k, v] : c.map) {
      // The tag is passed over before the key is looked up; otherwise a record that denies unknown
      // keys would refuse it.
      if (!skip_key.empty() && k == skip_key) continue;
      const KeySlot s = locate_key(r, obj, flat, k);
      if (s.flat) {
        // `flat.find` marks the member as seen during the lookup, so its second appearance already
        // arrives here as repeated.
        if (s.repeated) return fail(msg_duplicate_field(s.flat->key));
        if (!read(s.flat->type(), v, s.storage)) return false;
        continue;
      }
      if (s.index < 0) {
        // Unless the record denies them, unknown keys are skipped and their values never examined.
        if (r.unknown == Unknown::Deny) return fail(msg_unknown_field(k, r));
        continue;
      }
      const auto i = static_cast<std::size_t>(s.index);
      // Tested before reading, so the second value never overwrites the first.
      if (seen.get(i)) return fail(msg_duplicate_field(r.fields[i].key));
      if (!read(r.fields[i].type(), v, r.fields[i].access(obj))) return false;
      seen.set(i);
    }
    // Absence can be judged only after the last key. Missing fields get their defaults here, and
    // the first required one among them fails the record.
    if (const FieldInfo* missing = settle_absent(r, obj, seen, flat)) return fail(msg_missing_field(missing->key));
    return true;
  }
  if (c.k == Content::K::Seq) {
    std::size_t used = 0;
    // Counts the elements after the ones left out: three elements with first 1 give 2. The
    // comparison keeps the unsigned subtraction from wrapping when there are too few.
    const std::size_t len = c.seq.size() > first ? c.seq.size() - first : 0;
    for (std::size_t i = 0; i < r.count; ++i) {
      const FieldInfo& f = r.fields[i];
      void* m = f.access(obj);
      if (i >= len) {
        // The loop goes on after a default, because every later field must be allowed to be absent
        // too.
        if (default_when_short(f, m)) continue;
        return fail(msg_invalid_length(i, record_len_text(r, label)));
      }
      if (!read(f.type(), c.seq[first + i], m)) return false;
      ++used;
    }
    // Each field within `len` uses one element, so this holds only when there are more elements
    // than fields: 3 elements for 2 fields fail with length 3.
    if (len > used) return fail(msg_invalid_length(len, in_sequence(used)));
    return true;
  }
  return invalid_type(c, record_text(r, label));
}

std::string alt_label(const VariantInfo& v, std::size_t alt) {
  const AltInfo& a = v.alts[alt];
  // An empty label makes the messages speak of a plain record instead of a struct variant.
  if (!a.type || a.newtype) return {};
  return "variant " + std::string(v.name) + "::" + std::string(a.type()->record->name);
}

// The spellings sit inside the alternatives rather than in one array, so match_name cannot be used
// here.
long match_spelling(const VariantInfo& v, std::string_view s) {
  for (std::size_t i = 0; i < v.count; ++i) {
    if (v.alts[i].spelling.size() == s.size() && v.alts[i].spelling == s) return static_cast<long>(i);
  }
  return -1;
}

std::string unknown_alt(const VariantInfo& v, std::string_view s) {
  // msg_unknown_variant wants a contiguous array of names, so the spellings are gathered into one
  // first.
  std::vector<std::string_view> names(v.count);
  for (std::size_t i = 0; i < v.count; ++i) names[i] = v.alts[i].spelling;
  return msg_unknown_variant(s, names.data(), names.size());
}

bool read_alternative(const TypeInfo* t, std::size_t alt, const Content& c, void* out, std::string& err,
                      std::string_view skip_key, std::size_t first) {
  const VariantInfo& v = *t->variant;
  const AltInfo& a = v.alts[alt];
  // Emplaced before reading, because `slot` is the storage the content goes into. After a failure
  // `out` holds this alternative, possibly half filled.
  void* slot = v.emplace(out, alt);
  if (!a.type) {
    // A variant without content takes any members; in the array form nothing may follow the tag.
    if (c.k == Content::K::Seq && c.seq.size() > first) {
      err = msg_invalid_length(c.seq.size() - first, in_sequence(0));
      return false;
    }
    return true;
  }
  // A reader of its own collects the message, and `err` is changed only on failure.
  ContentReader r;
  const bool ok = a.newtype ? r.read(a.type(), c, slot)
                            : r.read_record(*a.type()->record, c, slot, alt_label(v, alt), skip_key, first);
  if (!ok) err = std::move(r.err);
  return ok;
}

namespace {

// The tag's value: a string naming an alternative.
bool tag_of(const VariantInfo& v, const Content& c, long& idx, std::string& err) {
  // Stricter than name_of: a map of one member is not accepted as an internal tag.
  if (c.k != Content::K::Str) {
    err = msg_invalid_type(found_of(c), "variant identifier");
    return false;
  }
  idx = match_spelling(v, c.s);
  if (idx < 0) {
    err = unknown_alt(v, c.s);
    return false;
  }
  return true;
}

}  // namespace

bool read_internal(const TypeInfo* t, const Content& c, void* out, std::string& err) {
  const VariantInfo& v = *t->variant;
  if (c.k == Content::K::Map) {
    // The whole object is searched for the tag before anything else is read, so the tag may stand
    // anywhere among the members.
    long idx = -1;
    for (const auto& [k, e] : c.map) {
      if (k != v.tag) continue;
      // The search goes on after the tag is found, so that a second one is reported. `idx` is
      // non-negative only once a valid tag was read.
      if (idx >= 0) {
        err = msg_duplicate_field(v.tag);
        return false;
      }
      if (!tag_of(v, e, idx, err)) return false;
    }
    if (idx < 0) {
      err = msg_missing_field(v.tag);
      return false;
    }
    // The other members, read in place: the tag's member is left out.
    return read_alternative(t, static_cast<std::size_t>(idx), c, out, err, v.tag);
  }
  if (c.k == Content::K::Seq) {
    // The tag must be the first element, so an empty array counts as a missing tag and not as a
    // wrong length.
    if (c.seq.empty()) {
      err = msg_missing_field(v.tag);
      return false;
    }
    long idx = -1;
    if (!tag_of(v, c.seq[0], idx, err)) return false;
    // For a struct variant the fields start at element 1: in ["Rect", 3, 4] the first field gets 3
    // and the second 4.
    return read_alternative(t, static_cast<std::size_t>(idx), c, out, err, {}, 1);
  }
  err = msg_invalid_type(found_of(c), expected_text(t));
  return false;
}

bool read_untagged(const TypeInfo* t, const Content& c, void* out, std::string& err) {
  const VariantInfo& v = *t->variant;
  // Alternatives are tried in table order, so one that accepts much hides the later ones. Moving
  // an entry can change which alternative a value is read as.
  for (std::size_t i = 0; i < v.count; ++i) {
    const AltInfo& a = v.alts[i];
    if (!a.type) {
      // Handled here and not by read_alternative, which for an alternative without content accepts
      // any object or scalar and would end the search too early.
      if (c.k == Content::K::Null) {
        v.emplace(out, i);
        return true;
      }
      continue;
    }
    // The message of each failed try is dropped; only the general one below reaches the caller.
    // `out` may then hold what the last try left.
    std::string ignored;
    if (read_alternative(t, i, c, out, ignored)) return true;
  }
  err = "data did not match any variant of untagged enum " + std::string(v.name);
  return false;
}

bool read_adjacent(const TypeInfo* t, const Content& c, void* out, std::string& err) {
  const VariantInfo& v = *t->variant;
  const std::string expected = "adjacently tagged enum " + std::string(v.name);
  // Both forms use this helper; it sets `err` itself, so its callers just return false.
  auto read_tag = [&](const Content& e, long& idx) {
    // The tag is read like a plain enum: a string, or a map of one member whose value is null.
    const Content* inner = nullptr;
    std::string_view name;
    if (!name_of(e, name, inner, err)) return false;
    idx = match_spelling(v, name);
    if (idx < 0) {
      err = unknown_alt(v, name);
      return false;
    }
    // Stricter than holds_unit: an empty map is refused here, and only null passes.
    if (inner && inner->k != Content::K::Null) {
      err = msg_invalid_type(found_of(*inner), "unit");
      return false;
    }
    return true;
  };
  auto read_content = [&](long idx, const Content& e) {
    const AltInfo& a = v.alts[idx];
    if (!a.type) {
      v.emplace(out, static_cast<std::size_t>(idx));
      // Content given for an alternative that has none must be null; even an empty object is an
      // error.
      if (e.k != Content::K::Null) {
        err = msg_invalid_type(found_of(e), "unit");
        return false;
      }
      return true;
    }
    // ObjectOnly turns away the array form of a struct variant. A newtype is exempt, since its
    // inner type may itself be a sequence.
    if (v.content_form == ContentForm::ObjectOnly && !a.newtype && e.k == Content::K::Seq) {
      err = msg_invalid_type(found_of(e), record_text(*a.type()->record, alt_label(v, static_cast<std::size_t>(idx))));
      return false;
    }
    // Nothing has to be left out, because the tag stands beside the content and not inside it.
    return read_alternative(t, static_cast<std::size_t>(idx), e, out, err);
  };
  if (c.k == Content::K::Map) {
    long idx = -1;
    // Points into `c`, which outlives the loop, so content that comes before its tag can wait
    // without being copied. It also serves as the mark that the content key was seen.
    const Content* content = nullptr;
    bool content_read = false;
    for (const auto& [k, e] : c.map) {
      if (k == v.tag) {
        if (idx >= 0) {
          err = msg_duplicate_field(v.tag);
          return false;
        }
        if (!read_tag(e, idx)) return false;
        // Together with the branch below this reads the content exactly once, as soon as both
        // parts are known: here when the tag comes second, there when it comes first.
        if (content && !content_read) {
          // The content came first: it was kept aside and is read now.
          if (!read_content(idx, *content)) return false;
          content_read = true;
        }
      } else if (k == v.content) {
        if (content) {
          err = msg_duplicate_field(v.content);
          return false;
        }
        content = &e;
        // Without the tag the type of the content is unknown, so reading it waits until the tag
        // arrives.
        if (idx >= 0) {
          if (!read_content(idx, e)) return false;
          content_read = true;
        }
      } else if (v.unknown == Unknown::Deny) {
        // The message names the two keys this form knows. Without Deny, other members are ignored.
        err = msg_invalid_value(found_string(k), "\"" + std::string(v.tag) + "\" or \"" + std::string(v.content) + "\"");
        return false;
      }
    }
    if (idx < 0) {
      err = msg_missing_field(v.tag);
      return false;
    }
    if (!content) {
      // An alternative without content may leave out the content key altogether; any other needs
      // it, even if all of its fields have defaults.
      if (!v.alts[idx].type) {
        v.emplace(out, static_cast<std::size_t>(idx));
        return true;
      }
      err = msg_missing_field(v.content);
      return false;
    }
    // Tag and content were both present, so one of the two branches above has already read the
    // content.
    return true;
  }
  if (c.k == Content::K::Seq) {
    // Both elements are required here even for an alternative without content, which is written
    // with a null as in ["Name", null].
    if (c.seq.size() < 2) {
      err = msg_invalid_length(c.seq.size(), expected);
      return false;
    }
    // In this form the tag is a variant identifier: a spelling or a variant number. The map of
    // one member that the tag key's value may be is not taken here.
    long idx = -1;
    const Content& tag = c.seq[0];
    if (tag.k == Content::K::U64) {
      // With 3 alternatives the numbers 0 to 2 are valid. The test is made on the unsigned value
      // before it is narrowed to long. A negative number is held as I64 and fails below as a wrong
      // type.
      if (tag.u >= v.count) {
        err = msg_invalid_value(found_u64(tag.u), "variant index 0 <= i < " + std::to_string(v.count));
        return false;
      }
      idx = static_cast<long>(tag.u);
    } else if (tag.k != Content::K::Str) {
      err = msg_invalid_type(found_of(tag), "variant identifier");
      return false;
    } else if (!read_tag(tag, idx)) {
      return false;
    }
    if (!read_content(idx, c.seq[1])) return false;
    // Tested after the content, so an error inside the content is reported before surplus
    // elements.
    if (c.seq.size() > 2) {
      err = msg_invalid_length(c.seq.size(), in_sequence(2));
      return false;
    }
    return true;
  }
  err = msg_invalid_type(found_of(c), expected);
  return false;
}

}  // namespace pjson::detail
