/*
 * Declares small records and enums with the pjson descriptors that tell the engine how to read and
 * write them, plus a helper that turns a read into one comparable string. A type comes in two
 * halves: the plain C++ type in fx, then a specialisation at global scope that gives its name, its
 * fields or variants, and their options. Descriptor names and field order show up in error texts
 * and in the array form, so renaming or reordering here changes strings that the test tables
 * expect. The helper runs the chosen reader and drops the value, keeping only success or the
 * error.
 */
#pragma once
// Tiny records declared for the tests.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"

namespace fx {

// Which reader a table row goes through: from_text, or from_value after parse_value.
enum class Src { Text, Value };

// The empty text when reading succeeds, else the error's full text.
template <class T>
std::string outcome(Src src, std::string_view input) {
  // The text reader fills T straight from the input, so its errors carry a line and column.
  if (src == Src::Text) {
    auto r = pjson::from_text<T>(input);
    return r ? std::string() : r.error().text();
  }
  // This route can fail in two stages. The "parse: " prefix marks a syntax error from parse_value,
  // so a table can tell it from a mismatch found later by from_value, which has no position.
  auto v = pjson::parse_value(input);
  if (!v) return "parse: " + v.error().text();
  auto r = pjson::from_value<T>(*v);
  return r ? std::string() : r.error().text();
}

// The descriptor below lists bare names without enumerators, so they pair up by position. A new
// enumerator needs its name at the same place in that list.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight, Auto };
enum class Address { Formal, Friendly };

// No field has a default option, so all four are required in both the object and the array form.
// The initialiser of ready does not stand in for a missing key.
struct Account {
  std::string id, platform, label;
  bool ready = false;
  friend bool operator==(const Account&, const Account&) = default;
};

// Three fields, the middle one with a default.
struct Trio {
  std::string a;
  std::uint32_t b = 0;
  bool c = false;
  friend bool operator==(const Trio&, const Trio&) = default;
};

// x has no default option, yet as an optional it may be absent from an object: {} reads. The array
// form still wants its place, so [] fails with "invalid length 0".
struct Opt {
  std::optional<std::uint32_t> x;
  std::uint8_t y = 0;
  friend bool operator==(const Opt&, const Opt&) = default;
};

// Unlike Opt::x, b is marked optional_default, so the array form may stop before it: ["a"] reads
// and leaves b empty.
struct OptDefault {
  std::string a;
  std::optional<std::string> b;
  friend bool operator==(const OptDefault&, const OptDefault&) = default;
};

// u64 and count share one C++ type. Only the usize option on count makes its errors say "expected
// usize" instead of "expected u64".
struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::uint64_t count = 0;
  std::int8_t i8 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  friend bool operator==(const Numbers&, const Numbers&) = default;
};
// An optional count beside a plain optional 64-bit number.
struct Limits {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> bytes;
  friend bool operator==(const Limits&, const Limits&) = default;
};

struct Grade {
  std::int8_t warmth = 0, contrast = 0, saturation = 0, brightness = 0;
  friend bool operator==(const Grade&, const Grade&) = default;
};

struct Placement {
  Corner corner = Corner::Auto;
  std::uint8_t width_pct = 0;
  std::uint8_t margin_pct = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct Pair {
  std::string a;
  std::string b;
  friend bool operator==(const Pair&, const Pair&) = default;
};

struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

// Mixes the nested shapes in one record: a list of records, a map of records, an optional enum, a
// free-form JSON value and a list of lists.
struct Nest {
  std::string name;
  std::vector<Pair> pairs;
  std::map<std::string, Grade> grades;
  std::optional<Address> address;
  nlohmann::json extra;
  std::vector<std::vector<std::int64_t>> grid;
  friend bool operator==(const Nest&, const Nest&) = default;
};

// Deeply nestable: a list of itself.
struct Tree {
  // The vector's element type is still incomplete here, which the standard allows for std::vector
  // since C++17.
  std::vector<Tree> kids;
  friend bool operator==(const Tree&, const Tree&) = default;
};

// The initialisers differ from the descriptor's defaults, so reading 0.85 or "send" from an empty
// object proves that the descriptor supplied them.
struct Defaults {
  double strength = 0;
  std::string action;
  std::string preference;
  friend bool operator==(const Defaults&, const Defaults&) = default;
};

// Must be declared before the descriptor that takes its address. It is inline so that several test
// files can include this header without duplicate definitions.
inline std::string default_preference() { return "cloud"; }

}  // namespace fx

template <>
struct pjson::DescribeEnum<fx::Corner> {
  static constexpr auto desc =
      pjson::enumeration<fx::Corner>("Corner", "top_left", "top_right", "bottom_left", "bottom_right", "auto");
};
template <>
struct pjson::DescribeEnum<fx::Address> {
  // Here each name is tied to its enumerator explicitly, so the order of the list sets only the
  // order in error texts.
  static constexpr auto desc = pjson::enumeration<fx::Address>(
      "Address", pjson::spell(fx::Address::Formal, "formal"), pjson::spell(fx::Address::Friendly, "friendly"));
};

template <>
struct pjson::Describe<fx::Account> {
  static constexpr auto desc = pjson::record<fx::Account>(
      "Account", pjson::Unknown::Skip, pjson::fld<&fx::Account::id>("id"), pjson::fld<&fx::Account::platform>("platform"),
      pjson::fld<&fx::Account::label>("label"), pjson::fld<&fx::Account::ready>("ready"));
};
template <>
struct pjson::Describe<fx::Trio> {
  static constexpr auto desc =
      pjson::record<fx::Trio>("Trio", pjson::Unknown::Skip, pjson::fld<&fx::Trio::a>("a"),
                              pjson::fld<&fx::Trio::b>("b", pjson::defaulted), pjson::fld<&fx::Trio::c>("c"));
};
template <>
struct pjson::Describe<fx::Opt> {
  static constexpr auto desc = pjson::record<fx::Opt>("Opt", pjson::Unknown::Skip, pjson::fld<&fx::Opt::x>("x"),
                                                      pjson::fld<&fx::Opt::y>("y", pjson::defaulted));
};
template <>
struct pjson::Describe<fx::OptDefault> {
  static constexpr auto desc =
      pjson::record<fx::OptDefault>("OptDefault", pjson::Unknown::Skip, pjson::fld<&fx::OptDefault::a>("a"),
                                    pjson::fld<&fx::OptDefault::b>("b", pjson::optional_default));
};
template <>
struct pjson::Describe<fx::Numbers> {
  using N = fx::Numbers;
  static constexpr auto desc = pjson::record<N>(
      "Numbers", pjson::Unknown::Skip, pjson::fld<&N::u8>("u8", pjson::defaulted),
      pjson::fld<&N::u16>("u16", pjson::defaulted), pjson::fld<&N::u32>("u32", pjson::defaulted),
      pjson::fld<&N::u64>("u64", pjson::defaulted), pjson::fld<&N::count>("count", pjson::defaulted, pjson::usize),
      pjson::fld<&N::i8>("i8", pjson::defaulted), pjson::fld<&N::i32>("i32", pjson::defaulted),
      pjson::fld<&N::i64>("i64", pjson::defaulted), pjson::fld<&N::f32>("f32", pjson::defaulted),
      pjson::fld<&N::f64>("f64", pjson::defaulted));
};
template <>
struct pjson::Describe<fx::Limits> {
  using L = fx::Limits;
  static constexpr auto desc =
      pjson::record<L>("Limits", pjson::Unknown::Skip, pjson::fld<&L::limit>("limit", pjson::optional_default, pjson::usize),
                       pjson::fld<&L::bytes>("bytes", pjson::optional_default));
};
template <>
struct pjson::Describe<fx::Grade> {
  using G = fx::Grade;
  // With each field defaulted, short arrays read too: [1,2] sets warmth and contrast and leaves
  // the other two at 0.
  static constexpr auto desc = pjson::record<G>(
      "Grade", pjson::Unknown::Deny, pjson::fld<&G::warmth>("warmth", pjson::defaulted),
      pjson::fld<&G::contrast>("contrast", pjson::defaulted), pjson::fld<&G::saturation>("saturation", pjson::defaulted),
      pjson::fld<&G::brightness>("brightness", pjson::defaulted));
};
template <>
struct pjson::Describe<fx::Placement> {
  using P = fx::Placement;
  // The descriptor's name differs from the C++ type's, and it is the one error texts show:
  // "expected struct LogoPlacement with 3 elements".
  static constexpr auto desc =
      pjson::record<P>("LogoPlacement", pjson::Unknown::Skip, pjson::fld<&P::corner>("corner"),
                       pjson::fld<&P::width_pct>("width_pct"), pjson::fld<&P::margin_pct>("margin_pct"));
};
template <>
struct pjson::Describe<fx::Pair> {
  static constexpr auto desc = pjson::record<fx::Pair>("Pair", pjson::Unknown::Deny, pjson::fld<&fx::Pair::a>("a"),
                                                       pjson::fld<&fx::Pair::b>("b"));
};
template <>
struct pjson::Describe<fx::Empty> {
  static constexpr auto desc = pjson::record<fx::Empty>("Empty", pjson::Unknown::Deny);
};
template <>
struct pjson::Describe<fx::Nest> {
  using N = fx::Nest;
  static constexpr auto desc = pjson::record<N>(
      "Nest", pjson::Unknown::Skip, pjson::fld<&N::name>("name"), pjson::fld<&N::pairs>("pairs", pjson::defaulted),
      pjson::fld<&N::grades>("grades", pjson::defaulted), pjson::fld<&N::address>("address"),
      pjson::fld<&N::extra>("extra", pjson::defaulted), pjson::fld<&N::grid>("grid", pjson::defaulted));
};
template <>
struct pjson::Describe<fx::Tree> {
  static constexpr auto desc =
      pjson::record<fx::Tree>("Tree", pjson::Unknown::Skip, pjson::fld<&fx::Tree::kids>("kids", pjson::defaulted));
};
template <>
struct pjson::Describe<fx::Defaults> {
  using D = fx::Defaults;
  static constexpr auto desc = pjson::record<D>(
      "Defaults", pjson::Unknown::Skip, pjson::fld<&D::strength>("strength", pjson::default_value<0.85>),
      pjson::fld<&D::action>("action", pjson::default_value<pjson::Lit{"send"}>),
      pjson::fld<&D::preference>("preference", pjson::default_by<&fx::default_preference>));
};
