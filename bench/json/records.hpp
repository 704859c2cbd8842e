/*
 * Defines the plain structs that hold the benchmark's data and, for each, a compile-time pjson
 * description tying JSON keys to members. The hand-written On-Demand reader fills the same structs
 * from its own key tables and required masks, so a key added, renamed or made optional here has to
 * change there too. Member initialisers supply the values that remain when an optional key is
 * absent.
 */
#pragma once
// The records the JSON benchmark reads, with their declarations: a brand book (nested records,
// lists, a map, an optional enum), a small item, and a library of books.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace bb {

// The enumerators stand in the same order as the names given in DescribeEnum below.
enum class Emoji { None, Few, Many };

struct PaletteColor {
  std::string hex, role;
};
struct Style {
  std::string id, title_fa, prompt_en, negative;
  std::vector<std::uint64_t> seeds;
  bool liked = false;
};
// dos and donts hold the keys "do" and "dont", as do is a C++ keyword. An empty emoji means null
// or absent, which differs from Emoji::None, read from "none".
struct Voice {
  std::string persona;
  std::vector<std::string> dos, donts, captions;
  std::optional<Emoji> emoji;
};
// from and to are kept as text, with no check of their form. A budget of 0 may be given or merely
// absent.
struct Campaign {
  std::string id, title, from, to, goal;
  std::vector<std::string> product_ids;
  double budget = 0;
};
// version is a required key, so its initial 1 is seen only in a book not yet read. warmth holds
// -128 to 127.
struct Book {
  std::uint32_t version = 1;
  Voice voice;
  std::vector<PaletteColor> palette;
  std::vector<Style> styles;
  std::vector<Campaign> campaigns;
  std::map<std::string, std::string> notes;
  std::int8_t warmth = 0;
};
struct Item {
  std::string id, name;
  double price = 0;
  std::uint32_t qty = 0;
  std::vector<std::string> tags;
  bool active = false;
};
struct Library {
  std::vector<Book> books;
};

}  // namespace bb

template <>
struct pjson::DescribeEnum<bb::Emoji> {
  // A new name also needs its own branch in the baseline's emoji(), which otherwise refuses it.
  static constexpr auto desc = pjson::enumeration<bb::Emoji>("Emoji", "none", "few", "many");
};
template <>
struct pjson::Describe<bb::PaletteColor> {
  static constexpr auto desc = pjson::record<bb::PaletteColor>("PaletteColor", pjson::Unknown::Deny,
                                                               pjson::fld<&bb::PaletteColor::hex>("hex"),
                                                               pjson::fld<&bb::PaletteColor::role>("role"));
};
template <>
struct pjson::Describe<bb::Style> {
  using S = bb::Style;
  // The three fields without a marker match the baseline's mask 0b111. The described name,
  // "BackdropStyle", differs from the C++ type's.
  static constexpr auto desc = pjson::record<S>(
      "BackdropStyle", pjson::Unknown::Deny, pjson::fld<&S::id>("id"), pjson::fld<&S::title_fa>("title_fa"),
      pjson::fld<&S::prompt_en>("prompt_en"), pjson::fld<&S::negative>("negative", pjson::defaulted),
      pjson::fld<&S::seeds>("seeds", pjson::defaulted), pjson::fld<&S::liked>("liked", pjson::defaulted));
};
template <>
struct pjson::Describe<bb::Voice> {
  using V = bb::Voice;
  // emoji is the one field marked optional_default, the others being defaulted; all five may be
  // absent in the baseline.
  static constexpr auto desc = pjson::record<V>(
      "Voice", pjson::Unknown::Deny, pjson::fld<&V::persona>("persona", pjson::defaulted),
      pjson::fld<&V::dos>("do", pjson::defaulted), pjson::fld<&V::donts>("dont", pjson::defaulted),
      pjson::fld<&V::captions>("sample_captions", pjson::defaulted), pjson::fld<&V::emoji>("emoji", pjson::optional_default));
};
template <>
struct pjson::Describe<bb::Campaign> {
  using C = bb::Campaign;
  static constexpr auto desc = pjson::record<C>(
      "Campaign", pjson::Unknown::Deny, pjson::fld<&C::id>("id"), pjson::fld<&C::title>("title"),
      pjson::fld<&C::from>("from"), pjson::fld<&C::to>("to"), pjson::fld<&C::goal>("goal", pjson::defaulted),
      pjson::fld<&C::product_ids>("product_ids", pjson::defaulted), pjson::fld<&C::budget>("budget", pjson::defaulted));
};
template <>
struct pjson::Describe<bb::Book> {
  using B = bb::Book;
  // The member styles is read from the key "backdrop_styles", so renaming the member does not
  // change the JSON.
  static constexpr auto desc = pjson::record<B>(
      "BrandBook", pjson::Unknown::Deny, pjson::fld<&B::version>("version"), pjson::fld<&B::voice>("voice", pjson::defaulted),
      pjson::fld<&B::palette>("palette", pjson::defaulted), pjson::fld<&B::styles>("backdrop_styles", pjson::defaulted),
      pjson::fld<&B::campaigns>("campaigns", pjson::defaulted), pjson::fld<&B::notes>("notes", pjson::defaulted),
      pjson::fld<&B::warmth>("warmth", pjson::defaulted));
};
template <>
struct pjson::Describe<bb::Item> {
  using I = bb::Item;
  // Unknown::Skip corresponds to deny being false in item_members, and tags is the one defaulted
  // field.
  static constexpr auto desc = pjson::record<I>(
      "Item", pjson::Unknown::Skip, pjson::fld<&I::id>("id"), pjson::fld<&I::name>("name"), pjson::fld<&I::price>("price"),
      pjson::fld<&I::qty>("qty"), pjson::fld<&I::tags>("tags", pjson::defaulted), pjson::fld<&I::active>("active"));
};
template <>
struct pjson::Describe<bb::Library> {
  // Skip applies to the library's own keys; the books inside follow their own description, which
  // denies unknown ones.
  static constexpr auto desc =
      pjson::record<bb::Library>("Library", pjson::Unknown::Skip, pjson::fld<&bb::Library::books>("books"));
};
