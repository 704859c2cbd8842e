#pragma once
// Declarations of records and enums, and the type-erased tables the engine walks.
//
// A record is a plain struct plus one declaration beside it:
//
//   template <> struct pjson::Describe<Account> {
//     static constexpr auto desc = pjson::record<Account>("Account", pjson::Unknown::Skip,
//         pjson::fld<&Account::id>("id"),
//         pjson::fld<&Account::ready>("ready", pjson::defaulted));
//   };
//
// Templates here only adapt member access and container operations; every rule of reading and
// writing lives in the engine's one implementation, which walks the tables built below.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace pjson {

template <class T>
struct Describe;  // specialised beside each record
template <class E>
struct DescribeEnum;  // specialised beside each plain enum
template <class V>
struct DescribeVariant;  // specialised beside each enum whose variants carry data
template <class T>
struct Codec;  // specialised for a record with a reading of its own
template <class V>
struct VariantLike;  // specialised beside a tagged variant that is not a std::variant (see below)

enum class Unknown : std::uint8_t { Skip, Deny };
// How the content of an adjacently tagged variant whose alternative is a record may be written:
// as an object or as an array of its members, or as an object only.
enum class ContentForm : std::uint8_t { ObjectOrArray, ObjectOnly };

// The lenient reading of cloud answers (json/answer.hpp): a member's rule, the service's path to
// it, and a record's own rules.
struct AnswerRule;
struct AnswerPath;
struct AnswerRecord;

namespace detail {

enum class Kind : std::uint8_t {
  Bool, U8, U16, U32, U64, USize, I8, I16, I32, I64, F32, F32InRange, F64,
  String, Path, Any, Optional, List, Set, FixedArray, Tuple, Map, Record, Enum, Variant, Codec,
};

// What an absent member becomes (object form) and whether the array form may end before it.
enum class Absence : std::uint8_t {
  Required,         // missing key fails; the array must reach it
  Default,          // missing key or element takes the default
  Optional,         // missing key is none; the array must still reach it (null allowed)
  OptionalDefault,  // missing key or element is none
};

// kMust: in an answer, a member that is absent or breaks its rule refuses the record.
enum Marker : std::uint8_t { kNone = 0, kSkipIfNone = 1, kSkipIfEmpty = 2, kFlatten = 4, kMust = 8 };

struct TypeInfo;
using TypeFn = const TypeInfo* (*)();
using EachFn = void (*)(void* ctx, const void* key, const void* value);

struct FieldInfo {
  std::string_view key;
  TypeFn type = nullptr;
  void* (*access)(void* record) = nullptr;
  Absence absence = Absence::Required;
  void (*set_default)(void* member) = nullptr;
  std::uint8_t markers = kNone;
  const AnswerRule* answer = nullptr;  // nullptr: the member type's own lenient reading
  const AnswerPath* path = nullptr;    // nullptr: the member sits under `key`
};

struct RecordInfo {
  std::string_view name;
  Unknown unknown = Unknown::Skip;
  const FieldInfo* fields = nullptr;
  std::size_t count = 0;
  const AnswerRecord* answer = nullptr;
};

struct EnumInfo {
  std::string_view name;
  const std::string_view* spellings = nullptr;
  const std::int64_t* values = nullptr;
  std::size_t count = 0;
};

enum class Tagging : std::uint8_t { External, Internal, Adjacent, Untagged };

struct AltInfo {
  std::string_view spelling;
  TypeFn type = nullptr;  // nullptr for a variant without content
  bool newtype = false;   // content read by its own type's rules, not as a struct variant
};

struct VariantInfo {
  std::string_view name;
  Tagging tagging = Tagging::External;
  std::string_view tag;      // internal and adjacent
  std::string_view content;  // adjacent
  Unknown unknown = Unknown::Skip;  // adjacent: other keys beside the tag and the content
  ContentForm content_form = ContentForm::ObjectOrArray;  // adjacent: a record content's forms
  const AltInfo* alts = nullptr;
  std::size_t count = 0;
  std::size_t (*index)(const void*) = nullptr;
  void* (*emplace)(void*, std::size_t) = nullptr;  // makes alternative i, returns its storage
  const void* (*get)(const void*) = nullptr;       // storage of the held alternative
};

struct CodecInfo {
  // Reads the record from an already parsed value; returns an empty text on success, else the
  // message. Writes produce a value that the engine then writes by its own rules.
  std::string (*read)(const nlohmann::json&, void* out) = nullptr;
  nlohmann::json (*write)(const void*) = nullptr;
  std::string_view expected;  // used when the text reader meets a value
};

struct TypeInfo {
  Kind kind;
  TypeFn inner = nullptr;  // optional, list, set, fixed array and map value
  TypeFn key = nullptr;    // map key (String or Enum)
  const RecordInfo* record = nullptr;
  const EnumInfo* enumeration = nullptr;
  const VariantInfo* variant = nullptr;
  const CodecInfo* codec = nullptr;
  const TypeFn* elements = nullptr;  // tuple element types
  std::size_t fixed_size = 0;        // fixed array length, tuple size

  void (*clear)(void*) = nullptr;               // list, set, map; optional: reset; record: its default
  void* (*append)(void*) = nullptr;             // list: new default element; optional: emplace
  std::size_t (*size)(const void*) = nullptr;   // list, set, map, string; optional: 0 or 1
  void* (*at)(void*, std::size_t) = nullptr;    // list, fixed array, tuple, optional (0)
  void* (*map_slot)(void*, std::string_view) = nullptr;   // text-keyed map
  void* (*enum_slot)(void*, std::int64_t) = nullptr;      // enum-keyed map
  void (*each)(const void*, void*, EachFn) = nullptr;     // map (key, value), set (nullptr, elem)
  void* (*new_element)() = nullptr;                       // set: a fresh element
  void (*insert_element)(void*, void*) = nullptr;         // set: moves the element in, deletes it
  void (*delete_element)(void*) = nullptr;
  std::int64_t (*enum_get)(const void*) = nullptr;
  void (*enum_set)(void*, std::int64_t) = nullptr;
  void (*pop)(void*) = nullptr;                             // list: drops the last element
  void (*erase_key)(void*, std::string_view) = nullptr;     // text-keyed map: drops the key
};

template <class T>
const TypeInfo* type_of();

template <class>
struct member_traits;
template <class C, class M>
struct member_traits<M C::*> {
  using record = C;
  using type = M;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <auto M>
void* access_member(void* record) {
  using Tr = member_traits<decltype(M)>;
  return &(static_cast<typename Tr::record*>(record)->*M);
}

template <class M>
void reset_member(void* p) {
  *static_cast<M*>(p) = M{};
}

}  // namespace detail

// ---- absence rules and writer markers, given after a member's key ----

namespace detail {
// An absence rule that resets the member to its type's empty value when absent.
template <Absence A>
struct EmptyWhenAbsent {
  template <class M>
  constexpr void apply(FieldInfo& f) const {
    static_assert(A == Absence::Default || is_optional<M>::value,
                  "pjson::optional and pjson::optional_default need a std::optional member");
    f.absence = A;
    f.set_default = &reset_member<M>;
  }
};
}  // namespace detail

using Defaulted = detail::EmptyWhenAbsent<detail::Absence::Default>;
using OptionalRule = detail::EmptyWhenAbsent<detail::Absence::Optional>;
using OptionalDefaultRule = detail::EmptyWhenAbsent<detail::Absence::OptionalDefault>;

// Absent takes the member type's empty value (empty text, list or map, false, 0, none).
inline constexpr Defaulted defaulted{};
// Absent key is none; the array form must still reach the member (null gives none). This is the
// rule of every std::optional member that names no other.
inline constexpr OptionalRule optional{};
// Absent key is none, and the array form may end before the member.
inline constexpr OptionalDefaultRule optional_default{};

// A text usable as a template argument: pjson::default_value<pjson::Lit{"send"}>.
template <std::size_t N>
struct Lit {
  char chars[N];
  constexpr Lit(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr operator std::string_view() const { return {chars, N - 1}; }
};

namespace detail {
template <auto V, class M>
void set_fixed(void* p) {
  if constexpr (std::is_constructible_v<M, decltype(V)>) {
    *static_cast<M*>(p) = M(V);
  } else {
    *static_cast<M*>(p) = M(std::string_view(V));
  }
}
template <auto F, class M>
void set_by_rule(void* p) {
  *static_cast<M*>(p) = M(F());
}
}  // namespace detail

template <auto V>
struct DefaultValue {
  template <class M>
  constexpr void apply(detail::FieldInfo& f) const {
    f.absence = detail::Absence::Default;
    f.set_default = &detail::set_fixed<V, M>;
  }
};
// Absent takes a fixed value: pjson::default_value<0.85>, pjson::default_value<Lit{"send"}>.
template <auto V>
inline constexpr DefaultValue<V> default_value{};

template <auto F>
struct DefaultBy {
  template <class M>
  constexpr void apply(detail::FieldInfo& f) const {
    f.absence = detail::Absence::Default;
    f.set_default = &detail::set_by_rule<F, M>;
  }
};
// Absent takes what the named rule gives: pjson::default_by<&default_model_preference>.
template <auto F>
inline constexpr DefaultBy<F> default_by{};

template <std::uint8_t Bit>
struct MarkerOpt {
  template <class M>
  constexpr void apply(detail::FieldInfo& f) const {
    f.markers |= Bit;
  }
};
// Writer markers: no key at all when the optional member is none; when the text, list or map is
// empty; the member's own record members written in its place.
inline constexpr MarkerOpt<detail::kSkipIfNone> skip_if_none{};
inline constexpr MarkerOpt<detail::kSkipIfEmpty> skip_if_empty{};
inline constexpr MarkerOpt<detail::kFlatten> flatten{};

namespace detail {
inline constexpr TypeInfo usize_info{.kind = Kind::USize};
inline const TypeInfo* usize_type() { return &usize_info; }
// std::optional<std::uint64_t> or std::vector<std::uint64_t> whose values are usize (defined after
// the type tables).
template <class M>
const TypeInfo* optional_usize_type();
}  // namespace detail

struct USizeOpt {
  template <class M>
  constexpr void apply(detail::FieldInfo& f) const {
    if constexpr (std::is_same_v<M, std::optional<std::uint64_t>> || std::is_same_v<M, std::vector<std::uint64_t>>) {
      f.type = &detail::optional_usize_type<M>;
    } else {
      static_assert(std::is_same_v<M, std::uint64_t>, "pjson::usize needs a 64-bit unsigned member");
      f.type = &detail::usize_type;
    }
  }
};
// A count: read like u64, but named "usize" in messages (std::size_t and std::uint64_t are one type).
// It applies to a std::optional<std::uint64_t> and a std::vector<std::uint64_t> member as well.
inline constexpr USizeOpt usize{};

namespace detail {
inline constexpr TypeInfo f32_in_range_info{.kind = Kind::F32InRange};
inline const TypeInfo* f32_in_range_type() { return &f32_in_range_info; }
}  // namespace detail

struct F32InRangeOpt {
  template <class M>
  constexpr void apply(detail::FieldInfo& f) const {
    static_assert(std::is_same_v<M, float>, "pjson::f32_in_range needs a float member");
    f.type = &detail::f32_in_range_type;
  }
};
// A float that refuses a number beyond the f32 range with "number out of range" (a plain f32
// member reads such a number as infinity).
inline constexpr F32InRangeOpt f32_in_range{};

// ---- declarations ----

template <class T, std::size_t N>
struct RecordDesc {
  std::string_view name;
  Unknown unknown;
  std::array<detail::FieldInfo, N> fields;
};

template <auto M, class... Opts>
constexpr detail::FieldInfo fld(std::string_view key, Opts... opts) {
  using Mt = typename detail::member_traits<decltype(M)>::type;
  detail::FieldInfo f{};
  f.key = key;
  f.type = &detail::type_of<Mt>;
  f.access = &detail::access_member<M>;
  if constexpr (detail::is_optional<Mt>::value) {
    f.absence = detail::Absence::Optional;
    f.set_default = &detail::reset_member<Mt>;
  }
  (opts.template apply<Mt>(f), ...);
  return f;
}

template <class T, class... F>
constexpr RecordDesc<T, sizeof...(F)> record(std::string_view name, Unknown unknown, F... fields) {
  RecordDesc<T, sizeof...(F)> d{name, unknown, {fields...}};
  // Each field has a key of its own (a second field with the same key could never be read).
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (d.fields[i].key == d.fields[j].key) throw "two fields of a record have the same key";
    }
  }
  return d;
}

template <class E>
struct Spelling {
  E value;
  std::string_view text;
};
template <class E>
constexpr Spelling<E> spell(E value, std::string_view text) {
  return {value, text};
}

template <class E, std::size_t N>
struct EnumDesc {
  std::string_view name;
  std::array<std::string_view, N> spellings;
  std::array<std::int64_t, N> values;
};

// A plain enum by its spellings in declaration order: enumeration<E>("Corner", spell(E::a, "a"), ...).
template <class E, class... S>
constexpr EnumDesc<E, sizeof...(S)> enumeration(std::string_view name, S... s) {
  return EnumDesc<E, sizeof...(S)>{
      name, {s.text...}, {static_cast<std::int64_t>(s.value)...}};
}

// A plain enum whose values are 0, 1, 2, ... in the order of the spellings.
template <class E, class... S>
  requires(std::convertible_to<S, std::string_view> && ...)
constexpr EnumDesc<E, sizeof...(S)> enumeration(std::string_view name, S... s) {
  EnumDesc<E, sizeof...(S)> d{name, {std::string_view(s)...}, {}};
  for (std::size_t i = 0; i < sizeof...(S); ++i) d.values[i] = static_cast<std::int64_t>(i);
  return d;
}

// ---- enums whose variants carry data (std::variant of records, or std::monostate-like units) ----

// A variant without content: a distinct empty struct per spelling, declared as pjson::Unit<Tag>.
template <class Tag>
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};

template <class A>
struct Alt {
  std::string_view spelling;
  bool newtype = false;
};
// An alternative whose content is a record read as a struct variant: its texts read
// "struct variant Enum::Record" (the record's declared name).
template <class A>
constexpr Alt<A> alt(std::string_view spelling) {
  return {spelling, false};
}
// An alternative whose content is read by its own type's rules (a newtype variant).
template <class A>
constexpr Alt<A> newtype(std::string_view spelling) {
  return {spelling, true};
}

struct TagRule {
  detail::Tagging tagging;
  std::string_view tag;
  std::string_view content;
  Unknown unknown = Unknown::Skip;
  ContentForm content_form = ContentForm::ObjectOrArray;
};
// {"spelling": content} or "spelling" for a variant without content.
constexpr TagRule external() { return {detail::Tagging::External, {}, {}}; }
// {"tag": "spelling", ...the record's members} or ["spelling", ...members].
constexpr TagRule internally(std::string_view tag) { return {detail::Tagging::Internal, tag, {}}; }
// {"tag": "spelling", "content": value}; other keys skipped or refused. With ContentForm::ObjectOnly
// a record content written as an array is refused like any other value that is not an object.
constexpr TagRule adjacently(std::string_view tag, std::string_view content, Unknown unknown = Unknown::Skip,
                             ContentForm content_form = ContentForm::ObjectOrArray) {
  return {detail::Tagging::Adjacent, tag, content, unknown, content_form};
}
// The content alone; the first alternative that reads wins.
constexpr TagRule untagged() { return {detail::Tagging::Untagged, {}, {}}; }

template <class V, std::size_t N>
struct VariantDesc {
  std::string_view name;
  TagRule rule;
  std::array<detail::AltInfo, N> alts;
};

namespace detail {
template <class T>
concept described_record = requires { Describe<T>::desc; };
template <class A>
constexpr bool is_unit = false;
template <class Tag>
constexpr bool is_unit<Unit<Tag>> = true;

template <class A>
constexpr AltInfo alt_info(Alt<A> a) {
  if constexpr (is_unit<A>) {
    return AltInfo{a.spelling, nullptr, false};
  } else {
    return AltInfo{a.spelling, &type_of<A>, a.newtype || !described_record<A>};
  }
}
}  // namespace detail

namespace detail {
template <class V>
struct is_std_variant : std::false_type {};
template <class... T>
struct is_std_variant<std::variant<T...>> : std::true_type {};
}  // namespace detail

// variants<V>("Mark", pjson::internally("kind"), pjson::alt<RectMark>("rect"), ...): the
// alternatives in the order of the std::variant's types (for a VariantLike type, in the order of
// its alternative numbers).
template <class V, class... A>
constexpr VariantDesc<V, sizeof...(A)> variants(std::string_view name, TagRule rule, A... alts) {
  if constexpr (detail::is_std_variant<V>::value) {
    static_assert(sizeof...(A) == std::variant_size_v<V>, "one alternative per type of the std::variant");
  }
  VariantDesc<V, sizeof...(A)> d{name, rule, {detail::alt_info(alts)...}};
  for (const auto& a : d.alts) {
    // The members of an internally tagged alternative stand beside the tag: only records have them.
    if (rule.tagging == detail::Tagging::Internal && a.newtype) throw "internally tagged alternatives are records or units";
  }
  return d;
}

// ---- tagged variants that are not a std::variant ----
//
// A type that is read and written as a tagged variant from a table of alternatives while holding
// its alternatives in its own way (an error that is a number and a few counts, say) says how to
// reach them, and gives the table, built once in a source file:
//
//   template <> struct pjson::VariantLike<Code> {
//     static std::size_t index(const Code&);          // the number of the alternative held
//     static void* emplace(Code&, std::size_t alt);   // makes alternative `alt`; returns its content's storage
//     static const void* content(const Code&);        // the held alternative's content
//     static const pjson::VariantTable table;
//   };
//   // in the source file:
//   constexpr auto kCodeDesc = pjson::variants<Code>("Code", pjson::adjacently("code", "params"),
//                                                    pjson::alt<Busy>("send.busy"), ...);
//   constinit const pjson::VariantTable pjson::VariantLike<Code>::table = pjson::variant_like_table(kCodeDesc);
//
// The content's storage holds the alternative's type (a record, or the type of a newtype
// alternative); a unit alternative's storage is not used.
using VariantTable = detail::VariantInfo;

namespace detail {
template <class V>
std::size_t like_index(const void* p) {
  return VariantLike<V>::index(*static_cast<const V*>(p));
}
template <class V>
void* like_emplace(void* p, std::size_t i) {
  return VariantLike<V>::emplace(*static_cast<V*>(p), i);
}
template <class V>
const void* like_content(const void* p) {
  return VariantLike<V>::content(*static_cast<const V*>(p));
}

template <class V, std::size_t N>
constexpr VariantInfo make_variant_info(const VariantDesc<V, N>& d, std::size_t (*index)(const void*),
                                        void* (*emplace)(void*, std::size_t), const void* (*get)(const void*)) {
  return VariantInfo{d.name, d.rule.tagging, d.rule.tag, d.rule.content, d.rule.unknown, d.rule.content_form,
                     d.alts.data(), N, index, emplace, get};
}
}  // namespace detail

// The table of a VariantLike type from its declaration (which must outlive it: a constexpr object
// at namespace scope).
template <class V, std::size_t N>
constexpr VariantTable variant_like_table(const VariantDesc<V, N>& desc) {
  return detail::make_variant_info(desc, &detail::like_index<V>, &detail::like_emplace<V>, &detail::like_content<V>);
}

// ---- the tables of each type ----

namespace detail {

template <class T>
struct kind_of;

template <class T>
concept described_enum = std::is_enum_v<T> && requires { DescribeEnum<T>::desc; };
template <class T>
concept described_variant = requires { DescribeVariant<T>::desc; };
template <class T>
concept variant_like = requires { VariantLike<T>::table; };
template <class T>
concept has_codec = requires { Codec<T>::read; };

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <class T, class C, class A>
struct is_set<std::set<T, C, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};

template <class T>
constexpr const AnswerRecord* answer_record_of() {
  if constexpr (requires { Describe<T>::answer; }) {
    return &Describe<T>::answer;
  } else {
    return nullptr;
  }
}
template <class T>
struct record_table {
  static constexpr RecordInfo info{Describe<T>::desc.name, Describe<T>::desc.unknown,
                                   Describe<T>::desc.fields.data(), Describe<T>::desc.fields.size(),
                                   answer_record_of<T>()};
};
template <class E>
struct enum_table {
  static constexpr EnumInfo info{DescribeEnum<E>::desc.name, DescribeEnum<E>::desc.spellings.data(),
                                 DescribeEnum<E>::desc.values.data(), DescribeEnum<E>::desc.spellings.size()};
};

template <class V, std::size_t... I>
void* variant_emplace_impl(void* p, std::size_t i, std::index_sequence<I...>) {
  auto& v = *static_cast<V*>(p);
  void* out = nullptr;
  ((i == I ? (out = &v.template emplace<I>(), 0) : 0), ...);
  return out;
}
template <class V>
struct variant_table {
  static void* emplace(void* p, std::size_t i) {
    return variant_emplace_impl<V>(p, i, std::make_index_sequence<std::variant_size_v<V>>{});
  }
  static std::size_t index(const void* p) { return static_cast<const V*>(p)->index(); }
  static const void* get(const void* p) {
    return std::visit([](const auto& a) -> const void* { return &a; }, *static_cast<const V*>(p));
  }
  static constexpr VariantInfo info = make_variant_info(DescribeVariant<V>::desc, &index, &emplace, &get);
};

template <class T>
struct codec_table {
  static std::string read(const nlohmann::json& v, void* out) { return Codec<T>::read(v, *static_cast<T*>(out)); }
  static nlohmann::json write(const void* p) { return Codec<T>::write(*static_cast<const T*>(p)); }
  static constexpr CodecInfo info{&read, &write, Codec<T>::expected};
};

template <class T, std::size_t... I>
void* tuple_at_impl(void* p, std::size_t i, std::index_sequence<I...>) {
  auto& t = *static_cast<T*>(p);
  void* out = nullptr;
  ((i == I ? (out = &std::get<I>(t), 0) : 0), ...);
  return out;
}
template <class T, std::size_t... I>
constexpr std::array<TypeFn, sizeof...(I)> tuple_types(std::index_sequence<I...>) {
  return {&type_of<std::tuple_element_t<I, T>>...};
}
template <class T>
struct tuple_table {
  static constexpr std::size_t n = std::tuple_size_v<T>;
  static constexpr std::array<TypeFn, n> types = tuple_types<T>(std::make_index_sequence<n>{});
  static void* at(void* p, std::size_t i) { return tuple_at_impl<T>(p, i, std::make_index_sequence<n>{}); }
};

template <class T>
constexpr TypeInfo make_info() {
  using K = Kind;
  if constexpr (has_codec<T>) {
    return TypeInfo{.kind = K::Codec, .codec = &codec_table<T>::info};
  } else if constexpr (std::is_same_v<T, bool>) {
    return TypeInfo{.kind = K::Bool};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return TypeInfo{.kind = K::String,
                    .size = [](const void* p) -> std::size_t { return static_cast<const std::string*>(p)->size(); }};
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return TypeInfo{.kind = K::Path};
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return TypeInfo{.kind = K::Any};
  } else if constexpr (std::is_same_v<T, double>) {
    return TypeInfo{.kind = K::F64};
  } else if constexpr (std::is_same_v<T, float>) {
    return TypeInfo{.kind = K::F32};
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_unsigned_v<T>) {
      if constexpr (sizeof(T) == 1) return TypeInfo{.kind = K::U8};
      else if constexpr (sizeof(T) == 2) return TypeInfo{.kind = K::U16};
      else if constexpr (sizeof(T) == 4) return TypeInfo{.kind = K::U32};
      else return TypeInfo{.kind = K::U64};
    } else {
      if constexpr (sizeof(T) == 1) return TypeInfo{.kind = K::I8};
      else if constexpr (sizeof(T) == 2) return TypeInfo{.kind = K::I16};
      else if constexpr (sizeof(T) == 4) return TypeInfo{.kind = K::I32};
      else return TypeInfo{.kind = K::I64};
    }
  } else if constexpr (described_enum<T>) {
    return TypeInfo{.kind = K::Enum,
                    .enumeration = &enum_table<T>::info,
                    .enum_get = [](const void* p) -> std::int64_t { return static_cast<std::int64_t>(*static_cast<const T*>(p)); },
                    .enum_set = [](void* p, std::int64_t v) { *static_cast<T*>(p) = static_cast<T>(v); }};
  } else if constexpr (is_optional<T>::value) {
    using I = typename T::value_type;
    return TypeInfo{.kind = K::Optional,
                    .inner = &type_of<I>,
                    .clear = [](void* p) { static_cast<T*>(p)->reset(); },
                    .append = [](void* p) -> void* { return &static_cast<T*>(p)->emplace(); },
                    .size = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->has_value() ? 1 : 0; },
                    .at = [](void* p, std::size_t) -> void* { return &**static_cast<T*>(p); }};
  } else if constexpr (is_vector<T>::value) {
    using I = typename T::value_type;
    return TypeInfo{.kind = K::List,
                    .inner = &type_of<I>,
                    .clear = [](void* p) { static_cast<T*>(p)->clear(); },
                    .append = [](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); },
                    .size = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); },
                    .at = [](void* p, std::size_t i) -> void* { return &(*static_cast<T*>(p))[i]; },
                    .pop = [](void* p) { static_cast<T*>(p)->pop_back(); }};
  } else if constexpr (is_array<T>::value) {
    using I = typename T::value_type;
    return TypeInfo{.kind = K::FixedArray,
                    .inner = &type_of<I>,
                    .fixed_size = std::tuple_size_v<T>,
                    .at = [](void* p, std::size_t i) -> void* { return &(*static_cast<T*>(p))[i]; }};
  } else if constexpr (is_set<T>::value) {
    using I = typename T::value_type;
    return TypeInfo{.kind = K::Set,
                    .inner = &type_of<I>,
                    .clear = [](void* p) { static_cast<T*>(p)->clear(); },
                    .size = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); },
                    .each = [](const void* p, void* ctx, EachFn fn) {
                      for (const auto& e : *static_cast<const T*>(p)) fn(ctx, nullptr, &e);
                    },
                    .new_element = []() -> void* { return new I(); },
                    .insert_element = [](void* s, void* e) {
                      static_cast<T*>(s)->insert(std::move(*static_cast<I*>(e)));
                      delete static_cast<I*>(e);
                    },
                    .delete_element = [](void* e) { delete static_cast<I*>(e); }};
  } else if constexpr (is_map<T>::value) {
    using Key = typename T::key_type;
    using V = typename T::mapped_type;
    if constexpr (std::is_same_v<Key, std::string>) {
      return TypeInfo{.kind = K::Map,
                      .inner = &type_of<V>,
                      .key = &type_of<Key>,
                      .clear = [](void* p) { static_cast<T*>(p)->clear(); },
                      .size = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); },
                      .map_slot = [](void* p, std::string_view k) -> void* {
                        return &static_cast<T*>(p)->insert_or_assign(std::string(k), V{}).first->second;
                      },
                      .each = [](const void* p, void* ctx, EachFn fn) {
                        for (const auto& [k, v] : *static_cast<const T*>(p)) fn(ctx, &k, &v);
                      },
                      .erase_key = [](void* p, std::string_view k) {
                        auto& m = *static_cast<T*>(p);
                        if (auto it = m.find(std::string(k)); it != m.end()) m.erase(it);
                      }};
    } else {
      static_assert(described_enum<Key>, "map keys are texts or plain enums");
      return TypeInfo{.kind = K::Map,
                      .inner = &type_of<V>,
                      .key = &type_of<Key>,
                      .clear = [](void* p) { static_cast<T*>(p)->clear(); },
                      .size = [](const void* p) -> std::size_t { return static_cast<const T*>(p)->size(); },
                      .enum_slot = [](void* p, std::int64_t k) -> void* {
                        return &static_cast<T*>(p)->insert_or_assign(static_cast<Key>(k), V{}).first->second;
                      },
                      .each = [](const void* p, void* ctx, EachFn fn) {
                        for (const auto& [k, v] : *static_cast<const T*>(p)) fn(ctx, &k, &v);
                      }};
    }
  } else if constexpr (is_tuple<T>::value) {
    return TypeInfo{.kind = K::Tuple,
                    .elements = tuple_table<T>::types.data(),
                    .fixed_size = tuple_table<T>::n,
                    .at = &tuple_table<T>::at};
  } else if constexpr (variant_like<T>) {
    return TypeInfo{.kind = K::Variant, .variant = &VariantLike<T>::table};
  } else if constexpr (described_variant<T>) {
    return TypeInfo{.kind = K::Variant, .variant = &variant_table<T>::info};
  } else if constexpr (described_record<T>) {
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>)
      return TypeInfo{.kind = K::Record, .record = &record_table<T>::info, .clear = [](void* p) {
                        *static_cast<T*>(p) = T{};
                      }};
    else
      return TypeInfo{.kind = K::Record, .record = &record_table<T>::info};
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON declaration (pjson::Describe, DescribeEnum or DescribeVariant)");
  }
}

template <class T>
struct info_holder {
  static constexpr TypeInfo info = make_info<T>();
};

template <class T>
const TypeInfo* type_of() {
  return &info_holder<T>::info;
}

template <class M>
struct optional_usize_holder {
  static constexpr TypeInfo info = [] {
    TypeInfo t = make_info<M>();
    t.inner = &usize_type;
    return t;
  }();
};

template <class M>
const TypeInfo* optional_usize_type() {
  return &optional_usize_holder<M>::info;
}

}  // namespace detail
}  // namespace pjson
