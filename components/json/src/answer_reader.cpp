// The lenient reader of cloud answers: one walk over a record's table, each member read by its
// answer rule. A member that fails its rule keeps its initial value; a `must` member, a record
// rule or a non-object refuses the record.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "json/answer.hpp"
#include "json/engine.hpp"
#include "read_common.hpp"

namespace pjson {
namespace detail {
namespace {

using json = nlohmann::json;

// Gives a pointer into the tree, so the result lives only as long as `object`. A non-object and a
// missing key both give nullptr, while a member that holds null gives a pointer to that null;
// callers that treat null as absent must test it themselves.
const json* find(const json& object, std::string_view key) noexcept {
  if (!object.is_object()) return nullptr;
  const auto& o = object.get_ref<const json::object_t&>();
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// A path is walked one key at a time and stops at the first step that finds nothing, because a
// missing member or a non-object on the way makes `v` null.
const json* locate(const FieldInfo& f, const json& object) noexcept {
  if (f.path == nullptr) return find(object, f.key);
  const json* v = &object;
  for (std::uint8_t i = 0; i < f.path->count && v != nullptr; ++i) v = find(*v, f.path->keys[i]);
  return v;
}

// The UTF-8 length of the scalar that starts with byte `b` (the text is valid UTF-8).
inline std::size_t scalar_len(unsigned char b) noexcept {
  // The lead byte alone decides: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. Continuation bytes
  // must never be passed in, as 0x80..0xBF would also give 2.
  if (b < 0x80) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// Cleans and bounds `s` into `out`; false when the text is longer than its bound and the rule
// fails such texts.
bool clean_text(const AnswerRule& r, std::string_view s, std::string& out) {
  // A bound of 0 means no bound, not an empty text.
  const bool bounded = r.max != 0;
  const std::size_t max = r.max;
  std::size_t chars = 0;
  // Long input reserves only 64 bytes up front, since a bound may cut it short; `out` still grows
  // when more is kept.
  out.reserve(s.size() < 64 ? s.size() : 64);
  for (std::size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    std::size_t len = 1;
    char32_t c = b;
    if (b >= 0x80) {
      len = scalar_len(b);
      // Only U+0080..U+009F (0xC2 0x80..0x9F) among the multi-byte scalars is a control character.
      c = (b == 0xC2 && pos + 1 < s.size()) ? static_cast<unsigned char>(s[pos + 1]) : 0xFFFF;
    }
    // Dropped characters are skipped before the bound is tested, so they use up none of it.
    // Clean::Text lets the line feed through; the other cleaning rule drops it too.
    if (r.clean != Clean::None && core::is_control(c) && !(r.clean == Clean::Text && c == U'\n')) {
      pos += len;
      continue;
    }
    if (bounded) {
      // The bound is tested before a scalar is added, so a text of exactly `max` passes. In bytes
      // a scalar is never split: with max 5, "abcd" followed by a two-byte scalar gives 4 + 2 = 6
      // and stops at "abcd".
      const bool full = r.bound == Bound::Chars ? chars == max : out.size() + len > max;
      if (full) return r.over == Over::Cut;
    }
    out.append(s.data() + pos, len);
    ++chars;
    pos += len;
  }
  return true;
}

// The steps run in a fixed order: repair, clean and bound, filter, trim, empty test, check. White
// space that is trimmed later has therefore already counted towards the bound, and `check` sees
// the final text. `out` is written only when every step has passed.
bool read_text(const AnswerRule& r, const json* v, std::string& out) {
  if (v == nullptr || !v->is_string()) return false;
  std::string_view s = v->get_ref<const std::string&>();
  std::string lossy;
  if (!core::is_valid_utf8(s)) {  // trees built in code may hold any bytes
    // `lossy` is declared outside this block because `s` goes on viewing it afterwards.
    lossy = core::utf8_lossy(s);
    s = lossy;
  }
  std::string text;
  if (!clean_text(r, s, text)) return false;
  if (r.filter != nullptr) r.filter(text);
  if (r.trim) {
    const std::string_view t = core::trim_white_space(text);
    // `t` views `text`, so a separate string is built before `text` is replaced.
    if (t.size() != text.size()) text = std::string(t);
  }
  if (r.empty_fails && text.empty()) return false;
  if (r.check != nullptr && !r.check(text)) return false;
  out = std::move(text);
  return true;
}

// Goes by how the number is held in the tree, so a float such as 3.0 is refused although its value
// is whole.
bool read_integer(const AnswerRule& r, const TypeInfo* t, const json* v, void* out) {
  if (v == nullptr || !v->is_number_integer()) return false;
  // 128 bits hold the whole range of both uint64 and int64, so the comparisons with the bounds
  // below cannot wrap.
  __int128 n;
  std::uint8_t cls;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    n = u;
    // Sorts the number into one of three classes: -1 is negative, 5 is non-negative whichever way
    // the tree holds it, and 2^63 is big unsigned because it exceeds INT64_MAX.
    cls = u > static_cast<std::uint64_t>(INT64_MAX) ? kBigUnsigned : kNonNegative;
  } else {
    const auto i = v->get<std::int64_t>();
    n = i;
    cls = i < 0 ? kNegative : kNonNegative;
  }
  // The class is tested before the bounds, so a class the rule leaves out is refused even where
  // clamping would have brought the number into range.
  if ((r.classes & cls) == 0) return false;
  // With lo 1, a 0 becomes 1 when clamp_lo is set and is refused otherwise.
  if (n < r.lo) {
    if (!r.clamp_lo) return false;
    n = r.lo;
  }
  if (n > static_cast<__int128>(r.hi)) {
    if (!r.clamp_hi) return false;
    n = r.hi;
  }
  std::string found;
  // An integer rule may fill a double; whole numbers beyond 2^53 can be rounded there.
  if (t->kind == Kind::F64) {
    *as<double>(out) = static_cast<double>(n);
    return true;
  }
  // The member's own kind is a second limit after the rule's bounds: 300 is refused for a U8 even
  // if `hi` allows it. The text in `found` is dropped, as this reader reports no messages.
  if (n < 0) return store_signed(t->kind, static_cast<std::int64_t>(n), out, found);
  return store_unsigned(t->kind, static_cast<std::uint64_t>(n), out, found);
}

bool read_number(const AnswerRule& r, const TypeInfo* t, const json* v, void* out) {
  if (v == nullptr || !v->is_number()) return false;
  // Integers are taken too and converted to double.
  const double d = v->get<double>();
  if (r.number != NumberRule::Any && !std::isfinite(d)) return false;
  if (r.number == NumberRule::Positive && !(d > 0)) return false;
  if (r.number == NumberRule::NotNegative && !(d >= 0)) return false;
  if (t->kind == Kind::F32) *as<float>(out) = static_cast<float>(d);
  else *as<double>(out) = d;
  return true;
}

// Of these rules only Boolean can fail. The others turn any input, a missing member included, into
// true or false and report success, so `must` is then satisfied by an absent member.
bool read_flag(const AnswerRule& r, const json* v, void* out) {
  bool b = false;
  switch (r.flag) {
    case FlagRule::True:
      b = v != nullptr && v->is_boolean() && v->get<bool>();
      break;
    case FlagRule::Boolean:
      if (v == nullptr || !v->is_boolean()) return false;
      b = v->get<bool>();
      break;
    // Numbers count only when held as integers: 2 gives true, while 1.5, strings and null give
    // false. An unsigned number above INT64_MAX gives false as well.
    case FlagRule::Truthy:
      if (v != nullptr && v->is_boolean()) b = v->get<bool>();
      else if (v != nullptr && v->is_number_unsigned()) b = v->get<std::uint64_t>() != 0 && v->get<std::uint64_t>() <= INT64_MAX;
      else if (v != nullptr && v->is_number_integer()) b = v->get<std::int64_t>() != 0;
      break;
    // Like Truthy, but the number must be exactly 1, so 2 gives false.
    case FlagRule::One:
      if (v != nullptr && v->is_boolean()) b = v->get<bool>();
      else if (v != nullptr && v->is_number_unsigned()) b = v->get<std::uint64_t>() == 1;
      else if (v != nullptr && v->is_number_integer()) b = v->get<std::int64_t>() == 1;
      break;
    // Only a missing member, null and false give false; 0 and an empty array give true.
    case FlagRule::NotFalse:
      b = !(v == nullptr || v->is_null() || (v->is_boolean() && !v->get<bool>()));
      break;
  }
  *as<bool>(out) = b;
  return true;
}

bool read_one_of(const AnswerRule& r, const TypeInfo* t, const json* v, void* out) {
  if (v == nullptr || !v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  if (t->kind == Kind::Enum) {
    const EnumInfo& e = *t->enumeration;
    // The position found among the spellings also selects the entry in `values`, so the two tables
    // must keep the same order. The match is exact, including letter case.
    const long i = match_name(s, e.spellings, e.count);
    if (i < 0) return false;
    t->enum_set(out, e.values[i]);
    return true;
  }
  if (match_name(s, r.choices, r.choice_count) < 0) return false;
  *as<std::string>(out) = s;
  return true;
}

// Declared ahead because records, lists and maps call back into these for their members and
// entries.
bool read_member(const AnswerRule* rule, const TypeInfo* t, const json* v, void* out);
bool read_nested(const TypeInfo* t, const json* v, void* out);

bool read_record(const RecordInfo& r, const json* v, void* obj) {
  if (v == nullptr || !v->is_object()) return false;
  const AnswerRecord* ar = r.answer;
  // The record's own check and the list of required keys run before any member is written, so a
  // refusal here leaves `obj` untouched.
  if (ar != nullptr && ar->check != nullptr && !ar->check(*v)) return false;
  if (ar != nullptr)
    for (std::size_t i = 0; i < ar->present_count; ++i) {
      const json* p = find(*v, ar->present[i]);
      // A required key that holds null counts as missing.
      if (p == nullptr || p->is_null()) return false;
    }
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldInfo& f = r.fields[i];
    // A flattened record and a `whole` rule are given the outer object `v` itself; other members
    // get only what `locate` finds, which may be nullptr.
    void* m = f.access(obj);
    const TypeInfo* ft = f.type();
    bool ok;
    if ((f.markers & kFlatten) != 0 && ft->kind == Kind::Record) ok = read_nested(ft, v, m);
    else if (f.answer != nullptr && f.answer->whole) ok = f.answer->custom(v, m);
    else ok = read_member(f.answer, ft, locate(f, *v), m);
    // A failed member without `must` is passed over and the walk goes on. A refusal here leaves
    // the earlier members written; read_nested resets them.
    if (!ok && (f.markers & kMust) != 0) return false;
  }
  // `finish` runs last, when every member has had its turn, and can still refuse the record.
  return ar == nullptr || ar->finish == nullptr || ar->finish(obj);
}

// A nested record: one that refuses takes its default rather than keep the members read before
// the refusal.
bool read_nested(const TypeInfo* t, const json* v, void* out) {
  if (read_record(*t->record, v, out)) return true;
  if (t->clear != nullptr) t->clear(out);
  return false;
}

bool read_list(const AnswerRule& r, const TypeInfo* t, const json* v, void* out) {
  if (v == nullptr || !v->is_array() || t->kind != Kind::List) return false;
  // A list that is too long is refused before any entry is read, unlike `kept` and `looked`, which
  // only end the walk early.
  if (r.max_len != 0 && v->size() > r.max_len) return false;
  const TypeInfo* inner = t->inner();
  std::size_t looked = 0;
  std::size_t kept = 0;
  for (const json& e : *v) {
    if (r.kept != 0 && kept >= r.kept) break;
    // Entries that are not objects are passed over without counting as looked at. With looked 2,
    // the list [1, {}, {}, {}] reaches its first two objects.
    if (r.count == Count::Objects && !e.is_object()) continue;
    // Under Count::Kept the `looked` limit does not apply. Otherwise refused entries use it up
    // too: with looked 2, a bad entry followed by two good ones keeps one.
    if (r.count != Count::Kept) {
      if (r.looked != 0 && looked >= r.looked) break;
      ++looked;
    }
    // The entry is read in place in a newly appended slot, which is popped again if the read
    // fails, so no half-read entry stays.
    void* slot = t->append(out);
    if (read_member(r.entry, inner, &e, slot)) {
      ++kept;
      continue;
    }
    t->pop(out);
    if (r.refused == Refused::FailList) {
      t->clear(out);
      return false;
    }
  }
  return true;
}

bool read_map(const AnswerRule& r, const TypeInfo* t, const json* v, void* out) {
  // Only map types that offer map_slot, which takes a text key, can be read here.
  if (v == nullptr || !v->is_object() || t->kind != Kind::Map || t->map_slot == nullptr) return false;
  if (r.max_len != 0 && v->size() > r.max_len) return false;
  const TypeInfo* inner = t->inner();
  std::size_t looked = 0;
  std::size_t kept = 0;
  // The tree's objects are ordered by the bytes of their member names.
  for (const auto& [k, val] : v->get_ref<const json::object_t&>()) {
    // Key order, not written order, decides which members a limit keeps: with kept 2, members
    // written as c, a, b keep a and b.
    if (r.kept != 0 && kept >= r.kept) break;
    if (r.count == Count::Objects && !val.is_object()) continue;
    if (r.count != Count::Kept) {
      if (r.looked != 0 && looked >= r.looked) break;
      ++looked;
    }
    // A refused key has already counted as looked at, and its value is never read.
    if (r.key != nullptr && !r.key(k)) {
      if (r.refused == Refused::FailList) {
        t->clear(out);
        return false;
      }
      continue;
    }
    void* slot = t->map_slot(out, k);
    if (read_member(r.entry, inner, &val, slot)) {
      ++kept;
      continue;
    }
    // The slot was made before the value was read, so its key has to be taken out again.
    t->erase_key(out, k);
    if (r.refused == Refused::FailList) {
      t->clear(out);
      return false;
    }
  }
  return true;
}

// A member without a rule: nested records leniently, containers walked whole, others strictly.
bool read_plain(const TypeInfo* t, const json* v, void* out) {
  static constexpr AnswerRule kWhole{.shape = AnswerShape::List};
  static constexpr AnswerRule kWholeMap{.shape = AnswerShape::Map};
  switch (t->kind) {
    case Kind::Record:
      return read_nested(t, v, out);
    case Kind::List:
      return read_list(kWhole, t, v, out);
    case Kind::Map:
      return read_map(kWholeMap, t, v, out);
    default:
      // read_value takes a reference, so a missing member must be turned away first.
      return v != nullptr && !failed(read_value(t, *v, out));
  }
}

bool read_member(const AnswerRule* rule, const TypeInfo* t, const json* v, void* out) {
  // Custom rules come before the handling of optionals: they receive the optional's own storage,
  // and `v` even when it is null.
  if (rule != nullptr && rule->shape == AnswerShape::Custom) return rule->custom(v, out);
  if (t->kind == Kind::Optional) {
    // Cleared first, so an optional that is absent, null or refused ends as none instead of
    // keeping its initial value.
    t->clear(out);
    if (v == nullptr || v->is_null()) {
      // Only the flag rules read something from nothing; an optional member is then none.
      return false;
    }
    void* inner = t->append(out);
    // The same rule is applied to the inner value; a refusal clears the optional again so that it
    // holds nothing half read.
    if (read_member(rule, t->inner(), v, inner)) return true;
    t->clear(out);
    return false;
  }
  if (rule == nullptr) return read_plain(t, v, out);
  switch (rule->shape) {
    case AnswerShape::Text: {
      std::string text;
      if (!read_text(*rule, v, text)) return false;
      *as<std::string>(out) = std::move(text);
      return true;
    }
    case AnswerShape::Integer:
      return read_integer(*rule, t, v, out);
    case AnswerShape::Number:
      return read_number(*rule, t, v, out);
    case AnswerShape::Flag:
      return read_flag(*rule, v, out);
    case AnswerShape::OneOf:
      return read_one_of(*rule, t, v, out);
    case AnswerShape::Record:
      // The kind is tested first because read_nested follows `t->record`.
      return t->kind == Kind::Record && read_nested(t, v, out);
    case AnswerShape::List:
      return read_list(*rule, t, v, out);
    case AnswerShape::Map:
      return read_map(*rule, t, v, out);
    case AnswerShape::Custom:
      break;
  }
  return false;
}

}  // namespace

// Without a rule the type alone decides, so a record goes through read_nested and is reset on
// refusal when its type has `clear`.
bool read_answer(const TypeInfo* type, const nlohmann::json& value, void* out) {
  return read_member(nullptr, type, &value, out);
}

}  // namespace detail

// `value` may be nullptr for a missing member; most flag rules still store a result from it.
bool read_answer_with(const AnswerRule& rule, const detail::TypeInfo* type, const nlohmann::json* value, void* out) {
  return detail::read_member(&rule, type, value, out);
}

}  // namespace pjson
