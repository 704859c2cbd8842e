/*
 * Defines the brand book as a tree of plain value structs rooted in BrandBook, then pairs each
 * struct with a JSON description. A description ties member pointers to key names and says which
 * keys may be left out; parse_brand_book and serialize_brand_book both follow it, so the two
 * directions share one list. Each struct compares by a defaulted ==, which lets a book be written,
 * read back and compared whole. A struct and its description have to change together: a member
 * missing from the description is not written, so a book that sets it no longer equals its
 * read-back copy. The descriptions come last because they need the finished structs.
 */
#pragma once
// The brand book: how a brand writes, how its pictures look, how it sells, whom it addresses, when
// it posts, which occasions and campaigns it follows, its extra rules and where its sections came
// from. One record tree with one JSON form, declared once below for every reader and writer.
//
// Reading refuses keys a record does not know; `version` is required, sections and lists default
// to empty, list entries keep their required members (see each declaration); null is taken only by
// the six optional members. Writing is compact and writes every member: an unset optional member
// is written as null (so an emoji of "none" and no emoji setting stay apart).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/color_grade.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"

namespace brand {

// The order matters here and in the three enums below: the JSON words in the DescribeEnum
// declarations are matched by position. WhenGiven is 1 and takes the second word, "when_given";
// moving an enumerator without moving its word would change the meaning of stored books.
enum class ShowPrices : std::uint8_t { Always, WhenGiven, Never };
// None is a real choice with value 0, not the absence of one. Absence is an empty std::optional in
// Voice, so code has to test for a value before comparing with None.
enum class Emoji : std::uint8_t { None, Few, Many };
enum class Length : std::uint8_t { Short, Medium, Long };
enum class Address : std::uint8_t { Formal, Friendly };

// A word to write (`use`) in place of another (`instead_of`).
struct Preferred {
  std::string use;
  std::string instead_of;
  friend bool operator==(const Preferred&, const Preferred&) = default;
};

// A caption the brand liked, with the network and format it was written for.
struct Sample {
  // Only the text is required in JSON. A sample stored as {"text":"x"} reads with network and
  // format empty, so code that matches samples by network must expect "".
  std::string text;
  std::string network;
  std::string format;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// A named group of hashtags, each without white space.
struct HashtagSet {
  std::string name;
  std::vector<std::string> tags;
  std::vector<std::string> use_for;
  friend bool operator==(const HashtagSet&, const HashtagSet&) = default;
};

// Holds lists by value and in order. The defaulted == compares vectors element by element, so the
// same phrases in another order make a different voice and thus a different book.
struct Voice {
  std::string persona;
  // The underscore is there because do is a C++ keyword; the JSON key is plain "do".
  std::vector<std::string> do_;
  std::vector<std::string> dont;
  std::vector<Preferred> preferred_terms;
  std::vector<Sample> sample_captions;
  std::vector<HashtagSet> hashtag_sets;
  std::vector<std::string> cta_phrases;
  // This and the next two members keep "not set" apart from every listed choice. A plain enum
  // would start at its 0 value, turning an unset emoji setting into None and an unset length into
  // Short.
  std::optional<Emoji> emoji;
  std::optional<Length> length;
  std::optional<Address> address_form;
  friend bool operator==(const Voice&, const Voice&) = default;
};

// "#" and six hexadecimal digits; role "primary", "secondary", "accent", "background" or "text".
struct PaletteColor {
  // Compared as text, so "#FFAA00" and "#ffaa00" are different values to ==, although they are the
  // same colour.
  std::string hex;
  std::string role;
  friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

// The id, title_fa and prompt_en keys must be present in JSON, though the type accepts empty text
// in them. The other three may be left out and then read as empty text, no seeds and not liked.
struct BackdropStyle {
  std::string id;
  std::string title_fa;
  std::string prompt_en;
  std::string negative;
  // Full 64-bit values. Code that passes a seed through a double alters it above 2^53:
  // 9007199254740993 would become 9007199254740992.
  std::vector<std::uint64_t> seeds;
  bool liked = false;
  friend bool operator==(const BackdropStyle&, const BackdropStyle&) = default;
};

// The colour grade of the brand's pictures: each value -100..100, 0 leaves the picture unchanged.
using Grade = core::ColorGrade;

// The defaulted == also compares the grade, so core::ColorGrade needs its own == for visuals, and
// with them whole books, to stay comparable.
struct Visual {
  std::vector<PaletteColor> palette;
  std::vector<BackdropStyle> backdrop_styles;
  std::vector<std::string> disliked;
  std::string lighting;
  std::string composition;
  Grade grade;
  // Unset and 0 are different here: unset is written as null, 0 as the number 0, and == tells them
  // apart. Reading it with value_or(0) loses that difference.
  std::optional<std::uint8_t> logo_min_size_pct;
  std::optional<std::uint8_t> logo_clear_space_pct;
  friend bool operator==(const Visual&, const Visual&) = default;
};

// `digits` "" (unspecified), "fa" or "latin".
struct PriceFormat {
  std::string digits;
  // A string rather than a char, so it can hold a separator that takes several bytes in UTF-8.
  std::string thousands_sep;
  std::string suffix_fa;
  friend bool operator==(const PriceFormat&, const PriceFormat&) = default;
};

struct SocialHandle {
  std::string network;
  std::string handle;
  friend bool operator==(const SocialHandle&, const SocialHandle&) = default;
};

// Every member may be missing from JSON, so {} is a valid contact. A commerce section without the
// "contact" key gives the same all-empty value, for which contact_is_empty returns true.
struct Contact {
  std::vector<std::string> phones;
  std::vector<std::string> emails;
  std::string address;
  std::string website;
  std::string hours;
  std::vector<SocialHandle> socials;
  friend bool operator==(const Contact&, const Contact&) = default;
};

// The contact_lines texts and the structured contact are separate members; filling one does not
// fill the other, and contact_is_empty looks only at the structured one.
struct Commerce {
  std::string currency;
  PriceFormat price_format;
  std::optional<ShowPrices> show_prices;
  std::vector<std::string> discount_rules;
  std::vector<std::string> legal_lines;
  std::vector<std::string> contact_lines;
  Contact contact;
  std::vector<std::string> categories;
  std::string shipping_note;
  friend bool operator==(const Commerce&, const Commerce&) = default;
};

struct Audience {
  std::string summary;
  std::vector<std::string> segments;
  std::string region;
  friend bool operator==(const Audience&, const Audience&) = default;
};

// Both counts are plain numbers, not optionals, so a missing key and an explicit 0 read the same.
// {"feed":2} gives feed 2 and story 0. The type holds at most 255.
struct MaxPerDay {
  std::uint8_t feed = 0;
  std::uint8_t story = 0;
  friend bool operator==(const MaxPerDay&, const MaxPerDay&) = default;
};

// Times are "HH:MM" texts; days off are weekday numbers 0..6.
struct Schedule {
  std::vector<std::string> feed_times;
  std::vector<std::string> story_times;
  // A list, not a set: order and repeats are kept and count in comparison, so {5, 6} and {6, 5}
  // make two different schedules.
  std::vector<std::uint8_t> days_off;
  MaxPerDay max_per_day;
  friend bool operator==(const Schedule&, const Schedule&) = default;
};

// JSON must give id, title_fa and date; only lead_days may be left out, and it then reads as 0.
struct CustomOccasion {
  std::string id;
  std::string title_fa;
  std::string date;  // YYYY-MM-DD
  std::uint16_t lead_days = 0;
  friend bool operator==(const CustomOccasion&, const CustomOccasion&) = default;
};

struct OccasionPrefs {
  std::vector<std::string> enabled;
  std::vector<std::string> disabled;
  std::vector<CustomOccasion> custom;
  friend bool operator==(const OccasionPrefs&, const OccasionPrefs&) = default;
};

// A campaign's deal; an empty `kind` stands for none.
struct Offer {
  std::string kind;
  std::string value;
  std::string conditions;
  friend bool operator==(const Offer&, const Offer&) = default;
};

struct Campaign {
  std::string id;
  std::string title;
  // Text in this form sorts in calendar order as long as the zeros are kept: "2025-03-09" comes
  // before "2025-03-10", while "2025-3-9" would come after both.
  std::string from;  // YYYY-MM-DD
  std::string to;
  std::string goal;
  // Held by value, so a campaign always has an Offer object. Test offer.kind for empty to learn
  // whether there is a deal.
  Offer offer;
  std::vector<std::string> product_ids;
  std::vector<std::string> scenario_ids;
  friend bool operator==(const Campaign&, const Campaign&) = default;
};

// All five keys are required in JSON, including enabled: the false below serves only rules built
// in C++, and a stored rule has to say whether it is on.
struct Rule {
  std::string id;
  // A string, not an enum, so the type itself does not hold the value to the listed words. The
  // same goes for origin here and in Source.
  std::string scope;   // "all", "caption", "title", "image", "story", "carousel" or "article"
  std::string text;
  std::string origin;  // "user" or "learned"
  bool enabled = false;
  friend bool operator==(const Rule&, const Rule&) = default;
};

struct Source {
  std::string section;
  std::string origin;  // "kit", "web", "user", "profile" or "identity"
  friend bool operator==(const Source&, const Source&) = default;
};

// The tree owns all its data by value, so copying a book copies every list and text, and changing
// the copy leaves the source as it was. A default-built book is version 1 with empty sections,
// which is also what the text {"version":1} reads as.
struct BrandBook {
  std::uint8_t version = 1;
  Voice voice;
  Visual visual;
  Commerce commerce;
  Audience audience;
  Schedule schedule;
  OccasionPrefs occasions;
  std::vector<Campaign> campaigns;
  std::vector<Rule> rules;
  std::vector<Source> sources;
  friend bool operator==(const BrandBook&, const BrandBook&) = default;
};

// Version 1, every text and list empty, every optional member unset, every number 0.
BrandBook default_brand_book();

// True when the contact has no phone, e-mail or social handle and empty address, website and hours.
bool contact_is_empty(const Contact& contact);

// A whole JSON text holding one book (white space may follow it), read by the declarations below.
core::Result<BrandBook, pjson::JsonError> parse_brand_book(std::string_view text);

// The book's compact JSON text: members in declaration order, every member written.
std::string serialize_brand_book(const BrandBook& book);
// Another name for the same writer: both functions return identical text.
inline std::string brand_book_to_json(const BrandBook& book) { return serialize_brand_book(book); }

}  // namespace brand

// ---- declarations

template <>
struct pjson::DescribeEnum<brand::ShowPrices> {
  // Words go in enumerator order: "always" for 0, "when_given" for 1, "never" for 2. A new
  // enumerator needs its word at the same position. The specialization stands outside namespace
  // brand because C++ allows one for a pjson template only in a namespace that encloses pjson.
  static constexpr auto desc = pjson::enumeration<brand::ShowPrices>("ShowPrices", "always", "when_given", "never");
};
template <>
struct pjson::DescribeEnum<brand::Emoji> {
  static constexpr auto desc = pjson::enumeration<brand::Emoji>("Emoji", "none", "few", "many");
};
template <>
struct pjson::DescribeEnum<brand::Length> {
  static constexpr auto desc = pjson::enumeration<brand::Length>("Length", "short", "medium", "long");
};
template <>
struct pjson::DescribeEnum<brand::Address> {
  static constexpr auto desc = pjson::enumeration<brand::Address>("Address", "formal", "friendly");
};

template <>
struct pjson::Describe<brand::Preferred> {
  using R = brand::Preferred;
  // A field without a presence marker is required, so an entry with only "use" is refused rather
  // than read with an empty instead_of.
  static constexpr auto desc = pjson::record<R>("Preferred", pjson::Unknown::Deny, pjson::fld<&R::use>("use"),
                                                pjson::fld<&R::instead_of>("instead_of"));
};

template <>
struct pjson::Describe<brand::Sample> {
  using R = brand::Sample;
  static constexpr auto desc =
      pjson::record<R>("Sample", pjson::Unknown::Deny, pjson::fld<&R::text>("text"),
                       pjson::fld<&R::network>("network", pjson::defaulted), pjson::fld<&R::format>("format", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::HashtagSet> {
  using R = brand::HashtagSet;
  // The tags key must be there even when the list is empty: {"name":"a","tags":[]} reads,
  // {"name":"a"} does not.
  static constexpr auto desc =
      pjson::record<R>("HashtagSet", pjson::Unknown::Deny, pjson::fld<&R::name>("name"), pjson::fld<&R::tags>("tags"),
                       pjson::fld<&R::use_for>("use_for", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Voice> {
  using R = brand::Voice;
  // The optional_default fields accept a missing key or null, and both leave the member unset. The
  // defaulted fields accept a missing key but not null, so {"persona":null} is refused while {} is
  // an empty voice.
  static constexpr auto desc = pjson::record<R>(
      "Voice", pjson::Unknown::Deny, pjson::fld<&R::persona>("persona", pjson::defaulted),
      pjson::fld<&R::do_>("do", pjson::defaulted), pjson::fld<&R::dont>("dont", pjson::defaulted),
      pjson::fld<&R::preferred_terms>("preferred_terms", pjson::defaulted),
      pjson::fld<&R::sample_captions>("sample_captions", pjson::defaulted),
      pjson::fld<&R::hashtag_sets>("hashtag_sets", pjson::defaulted),
      pjson::fld<&R::cta_phrases>("cta_phrases", pjson::defaulted),
      pjson::fld<&R::emoji>("emoji", pjson::optional_default), pjson::fld<&R::length>("length", pjson::optional_default),
      pjson::fld<&R::address_form>("address_form", pjson::optional_default));
};

template <>
struct pjson::Describe<brand::PaletteColor> {
  using R = brand::PaletteColor;
  static constexpr auto desc = pjson::record<R>("PaletteColor", pjson::Unknown::Deny, pjson::fld<&R::hex>("hex"),
                                                pjson::fld<&R::role>("role"));
};

template <>
struct pjson::Describe<brand::BackdropStyle> {
  using R = brand::BackdropStyle;
  static constexpr auto desc = pjson::record<R>(
      "BackdropStyle", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::prompt_en>("prompt_en"), pjson::fld<&R::negative>("negative", pjson::defaulted),
      pjson::fld<&R::seeds>("seeds", pjson::defaulted), pjson::fld<&R::liked>("liked", pjson::defaulted));
};

// brand::Grade is an alias, so this describes core::ColorGrade itself. The program can hold only
// one such specialization; a second one for the core type would clash with it.
template <>
struct pjson::Describe<brand::Grade> {
  using R = brand::Grade;
  static constexpr auto desc = pjson::record<R>(
      "Grade", pjson::Unknown::Deny, pjson::fld<&R::warmth>("warmth", pjson::defaulted),
      pjson::fld<&R::contrast>("contrast", pjson::defaulted), pjson::fld<&R::saturation>("saturation", pjson::defaulted),
      pjson::fld<&R::brightness>("brightness", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Visual> {
  using R = brand::Visual;
  static constexpr auto desc = pjson::record<R>(
      "Visual", pjson::Unknown::Deny, pjson::fld<&R::palette>("palette", pjson::defaulted),
      pjson::fld<&R::backdrop_styles>("backdrop_styles", pjson::defaulted),
      pjson::fld<&R::disliked>("disliked", pjson::defaulted), pjson::fld<&R::lighting>("lighting", pjson::defaulted),
      pjson::fld<&R::composition>("composition", pjson::defaulted), pjson::fld<&R::grade>("grade", pjson::defaulted),
      pjson::fld<&R::logo_min_size_pct>("logo_min_size_pct", pjson::optional_default),
      pjson::fld<&R::logo_clear_space_pct>("logo_clear_space_pct", pjson::optional_default));
};

template <>
struct pjson::Describe<brand::PriceFormat> {
  using R = brand::PriceFormat;
  static constexpr auto desc = pjson::record<R>(
      "PriceFormat", pjson::Unknown::Deny, pjson::fld<&R::digits>("digits", pjson::defaulted),
      pjson::fld<&R::thousands_sep>("thousands_sep", pjson::defaulted),
      pjson::fld<&R::suffix_fa>("suffix_fa", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::SocialHandle> {
  using R = brand::SocialHandle;
  static constexpr auto desc = pjson::record<R>("SocialHandle", pjson::Unknown::Deny,
                                                pjson::fld<&R::network>("network"), pjson::fld<&R::handle>("handle"));
};

template <>
struct pjson::Describe<brand::Contact> {
  using R = brand::Contact;
  static constexpr auto desc = pjson::record<R>(
      "Contact", pjson::Unknown::Deny, pjson::fld<&R::phones>("phones", pjson::defaulted),
      pjson::fld<&R::emails>("emails", pjson::defaulted), pjson::fld<&R::address>("address", pjson::defaulted),
      pjson::fld<&R::website>("website", pjson::defaulted), pjson::fld<&R::hours>("hours", pjson::defaulted),
      pjson::fld<&R::socials>("socials", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Commerce> {
  using R = brand::Commerce;
  static constexpr auto desc = pjson::record<R>(
      "Commerce", pjson::Unknown::Deny, pjson::fld<&R::currency>("currency", pjson::defaulted),
      pjson::fld<&R::price_format>("price_format", pjson::defaulted),
      pjson::fld<&R::show_prices>("show_prices", pjson::optional_default),
      pjson::fld<&R::discount_rules>("discount_rules", pjson::defaulted),
      pjson::fld<&R::legal_lines>("legal_lines", pjson::defaulted),
      pjson::fld<&R::contact_lines>("contact_lines", pjson::defaulted),
      pjson::fld<&R::contact>("contact", pjson::defaulted), pjson::fld<&R::categories>("categories", pjson::defaulted),
      pjson::fld<&R::shipping_note>("shipping_note", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Audience> {
  using R = brand::Audience;
  static constexpr auto desc = pjson::record<R>(
      "Audience", pjson::Unknown::Deny, pjson::fld<&R::summary>("summary", pjson::defaulted),
      pjson::fld<&R::segments>("segments", pjson::defaulted), pjson::fld<&R::region>("region", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::MaxPerDay> {
  using R = brand::MaxPerDay;
  static constexpr auto desc =
      pjson::record<R>("MaxPerDay", pjson::Unknown::Deny, pjson::fld<&R::feed>("feed", pjson::defaulted),
                       pjson::fld<&R::story>("story", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Schedule> {
  using R = brand::Schedule;
  static constexpr auto desc = pjson::record<R>(
      "Schedule", pjson::Unknown::Deny, pjson::fld<&R::feed_times>("feed_times", pjson::defaulted),
      pjson::fld<&R::story_times>("story_times", pjson::defaulted),
      pjson::fld<&R::days_off>("days_off", pjson::defaulted), pjson::fld<&R::max_per_day>("max_per_day", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::CustomOccasion> {
  using R = brand::CustomOccasion;
  static constexpr auto desc =
      pjson::record<R>("CustomOccasion", pjson::Unknown::Deny, pjson::fld<&R::id>("id"),
                       pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::date>("date"),
                       pjson::fld<&R::lead_days>("lead_days", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::OccasionPrefs> {
  using R = brand::OccasionPrefs;
  static constexpr auto desc = pjson::record<R>(
      "OccasionPrefs", pjson::Unknown::Deny, pjson::fld<&R::enabled>("enabled", pjson::defaulted),
      pjson::fld<&R::disabled>("disabled", pjson::defaulted), pjson::fld<&R::custom>("custom", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Offer> {
  using R = brand::Offer;
  // The kind key is required once an offer object is present, so "offer":{} is refused, while a
  // campaign without the "offer" key gets an empty Offer. That empty one is written with "kind":""
  // and therefore reads back.
  static constexpr auto desc =
      pjson::record<R>("Offer", pjson::Unknown::Deny, pjson::fld<&R::kind>("kind"),
                       pjson::fld<&R::value>("value", pjson::defaulted),
                       pjson::fld<&R::conditions>("conditions", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Campaign> {
  using R = brand::Campaign;
  static constexpr auto desc = pjson::record<R>(
      "Campaign", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::from>("from"), pjson::fld<&R::to>("to"), pjson::fld<&R::goal>("goal", pjson::defaulted),
      pjson::fld<&R::offer>("offer", pjson::defaulted), pjson::fld<&R::product_ids>("product_ids", pjson::defaulted),
      pjson::fld<&R::scenario_ids>("scenario_ids", pjson::defaulted));
};

template <>
struct pjson::Describe<brand::Rule> {
  using R = brand::Rule;
  static constexpr auto desc =
      pjson::record<R>("Rule", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::scope>("scope"),
                       pjson::fld<&R::text>("text"), pjson::fld<&R::origin>("origin"), pjson::fld<&R::enabled>("enabled"));
};

template <>
struct pjson::Describe<brand::Source> {
  using R = brand::Source;
  static constexpr auto desc = pjson::record<R>("Source", pjson::Unknown::Deny, pjson::fld<&R::section>("section"),
                                                pjson::fld<&R::origin>("origin"));
};

template <>
struct pjson::Describe<brand::BrandBook> {
  using R = brand::BrandBook;
  // Field order here sets the order of keys in the written text. Since unknown keys are refused
  // and every member is written, even when empty, renaming or removing a field makes books already
  // stored with it unreadable, and a book written with a new field is refused by a reader that
  // does not have it. A new field should be defaulted or optional, or older books that lack the
  // key fail to read.
  static constexpr auto desc = pjson::record<R>(
      "BrandBook", pjson::Unknown::Deny, pjson::fld<&R::version>("version"),
      pjson::fld<&R::voice>("voice", pjson::defaulted), pjson::fld<&R::visual>("visual", pjson::defaulted),
      pjson::fld<&R::commerce>("commerce", pjson::defaulted), pjson::fld<&R::audience>("audience", pjson::defaulted),
      pjson::fld<&R::schedule>("schedule", pjson::defaulted), pjson::fld<&R::occasions>("occasions", pjson::defaulted),
      pjson::fld<&R::campaigns>("campaigns", pjson::defaulted), pjson::fld<&R::rules>("rules", pjson::defaulted),
      pjson::fld<&R::sources>("sources", pjson::defaulted));
};
