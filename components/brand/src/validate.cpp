/*
 * Checks a brand book against fixed limits on counts, lengths, formats and allowed words.
 * validate_brand_book walks the sections in a set order and returns the first failure, so a book
 * with several faults reports one at a time. The text checks rest on shape_of, which decodes a
 * string once and gathers the facts that clean_text, single_line_text and the contact checks then
 * compare with their limits. Identifier, date and clock checks are separate functions usable
 * outside this validation.
 */
#include "brand/validate.hpp"

#include <array>
#include <cstddef>
#include <set>
#include <string>

#include "core/text.hpp"

namespace brand {
namespace {

using Kind = BrandBookError::Kind;

// What the checks need to know of one text, found in one pass.
struct Shape {
  bool valid = true;        // well-formed UTF-8; nothing else is known of a text that is not
  std::size_t chars = 0;    // Unicode scalar values
  bool clean = true;        // no control character but tab and line feed, no U+007F
  bool single_line = true;  // no control character at all (U+0000..U+001F, U+007F..U+009F)
  bool blank = true;        // nothing but White_Space
  bool spaced = false;      // some White_Space
};

// The scalar at s[pos] when it is well-formed UTF-8 (moving pos past it), else false.
bool next_checked(std::string_view s, std::size_t& pos, char32_t& c) {
  // The caller must ensure pos < s.size(). On failure pos stays where it was, but c may already
  // hold part of a value.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    c = b0;
    ++pos;
    return true;
  }
  std::size_t need;
  // Allowed range of the second byte, narrowed below for some lead bytes. E0 and F0 raise the
  // lower bound to refuse overlong forms, ED lowers the upper bound to refuse surrogates, and F4
  // lowers it to stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes would be read.
  if (pos + need > s.size()) return false;
  for (std::size_t k = 1; k < need; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  pos += need;
  return true;
}

// An empty text comes out valid, with zero characters and blank, which is how the checks for
// required text refuse it.
Shape shape_of(std::string_view s) {
  Shape out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c;
    if (!next_checked(s, pos, c)) {
      // The other fields now describe just the part read so far, so callers must test valid as
      // well.
      out.valid = false;
      return out;
    }
    ++out.chars;
    if (c < 0x80) {
      if ((c < 0x20 && c != U'\t' && c != U'\n') || c == 0x7F) out.clean = false;
      if (c < 0x20 || c == 0x7F) out.single_line = false;
    } else if (c <= 0x9F) {
      out.single_line = false;
    }
    if (core::is_white_space(c)) out.spaced = true;
    else out.blank = false;
  }
  return out;
}

// At most `max` characters and clean; with `needed`, also not blank.
bool clean_text(std::string_view s, std::size_t max, bool needed = false) {
  // Lengths are counted in scalar values, not bytes: a Persian letter takes two bytes but uses up
  // one of max.
  const Shape t = shape_of(s);
  return t.valid && t.chars <= max && t.clean && !(needed && t.blank);
}

bool single_line_text(std::string_view s, std::size_t max) {
  const Shape t = shape_of(s);
  return t.valid && t.chars <= max && t.single_line;
}

// Exact, case-sensitive comparison. An empty string passes where the list itself holds "".
template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& words) {
  for (auto w : words)
    if (w == s) return true;
  return false;
}

constexpr std::array<std::string_view, 5> kRoles = {"text", "accent", "primary", "secondary", "background"};
// The empty entry lets an unset digits choice pass; kOfferKinds does the same, while roles, scopes
// and origins must be filled in.
constexpr std::array<std::string_view, 3> kDigits = {"", "fa", "latin"};
constexpr std::array<std::string_view, 7> kOfferKinds = {"", "gift", "none", "bundle", "free_shipping", "discount_pct",
                                                         "discount_amount"};
constexpr std::array<std::string_view, 7> kScopes = {"all", "caption", "title", "image", "story", "carousel", "article"};
constexpr std::array<std::string_view, 2> kRuleOrigins = {"user", "learned"};
constexpr std::array<std::string_view, 5> kSourceOrigins = {"kit", "web", "user", "profile", "identity"};

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ASCII digits with an optional leading "+" whose value fits 8 bits.
bool small_number(std::string_view s, unsigned& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  unsigned v = 0;
  for (char c : s) {
    if (!ascii_digit(c)) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Testing inside the loop keeps v from overflowing on a long run of digits; out is written on
    // success alone.
    if (v > 255) return false;
  }
  out = v;
  return true;
}

// A run of 1 to 4 ASCII digits as a number, else -1.
int digits_value(std::string_view s) {
  if (s.empty() || s.size() > 4) return -1;
  int v = 0;
  for (char c : s) {
    if (!ascii_digit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool hex_colour(std::string_view s) {
  // The form is "#" and six hex digits, in either case; the short three-digit form is refused.
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!hex_digit(s[i])) return false;
  return true;
}

bool phone(std::string_view s) {
  const Shape t = shape_of(s);
  // Blank is what refuses an empty phone, as the loop below would accept it. Spaces, dashes and
  // brackets fail in that loop.
  if (!t.valid || t.blank || t.chars > 40) return false;
  for (char c : s)
    if (c != '+' && !ascii_digit(c)) return false;
  return true;
}

// No test for emptiness is needed, because a text without "@" fails.
bool email(std::string_view s) {
  const Shape t = shape_of(s);
  return t.valid && t.chars <= 120 && t.single_line && !t.spaced && s.find('@') != std::string_view::npos;
}

bool website(std::string_view s) {
  if (s.empty()) return true;
  const Shape t = shape_of(s);
  return t.valid && s.size() >= 8 && s.starts_with("https://") && t.chars <= 200 && t.single_line && !t.spaced;
}

bool social(const SocialHandle& h) {
  // Counting bytes is enough here, since the loop below admits ASCII characters alone.
  if (h.network.size() < 2 || h.network.size() > 20) return false;
  for (char c : h.network)
    if (!((c >= 'a' && c <= 'z') || ascii_digit(c) || c == '_')) return false;
  const Shape t = shape_of(h.handle);
  return t.valid && t.chars >= 1 && t.chars <= 80 && !t.spaced;
}

// Identifiers not used by an earlier entry of the same list.
class Unique {
 public:
  // The format is tested first, so a malformed id is refused without being recorded.
  bool add(const std::string& id) { return is_identifier(id) && seen_.insert(id).second; }

 private:
  // Holds views into the ids passed to add, not copies. Those strings must stay alive and
  // unchanged as long as this object, so pass the book's own members and not temporaries.
  std::set<std::string_view> seen_;
};

core::Result<void, BrandBookError> fail(Kind kind, std::string_view name = {}) {
  return core::unexpected(BrandBookError{kind, name});
}

bool voice_ok(const Voice& v) {
  for (const Preferred& p : v.preferred_terms)
    if (!clean_text(p.use, 120, true) || !clean_text(p.instead_of, 120, true)) return false;
  for (const Sample& s : v.sample_captions)
    if (!clean_text(s.text, 1200, true)) return false;
  for (const HashtagSet& h : v.hashtag_sets) {
    if (!clean_text(h.name, 80, true) || h.tags.size() > 40) return false;
    for (const std::string& tag : h.tags) {
      const Shape t = shape_of(tag);
      // Length is counted without blankness being tested, so an empty tag passes; white space
      // within a tag does not.
      if (!t.valid || t.chars > 60 || !t.clean || t.spaced) return false;
    }
  }
  return true;
}

bool visual_ok(const Visual& v) {
  for (const PaletteColor& c : v.palette)
    if (!hex_colour(c.hex) || !one_of(c.role, kRoles)) return false;
  Unique ids;
  for (const BackdropStyle& s : v.backdrop_styles) {
    // The title and the negative text may be empty, but the prompt must have visible content. Ids
    // must differ within this list.
    if (!ids.add(s.id) || !clean_text(s.title_fa, 120) || !clean_text(s.prompt_en, 900, true) ||
        !clean_text(s.negative, 400) || s.seeds.size() > 8)
      return false;
  }
  return true;
}

bool grade_ok(const Visual& v) {
  // This range is tighter than the reader's, which takes a signed 8-bit integer: 120 can be read
  // but is refused here.
  for (int g : {v.grade.warmth, v.grade.contrast, v.grade.saturation, v.grade.brightness})
    if (g < -100 || g > 100) return false;
  // Both percentages are optional and an unset one passes. The size must be 1 to 100, while the
  // clear space may be 0 and stops at 50.
  if (v.logo_min_size_pct && (*v.logo_min_size_pct < 1 || *v.logo_min_size_pct > 100)) return false;
  return !(v.logo_clear_space_pct && *v.logo_clear_space_pct > 50);
}

bool price_format_ok(const PriceFormat& p) {
  return one_of(p.digits, kDigits) && clean_text(p.thousands_sep, 4) && clean_text(p.suffix_fa, 40);
}

bool schedule_ok(const Schedule& s) {
  // The list limits are 6 feed times and 8 story times; one bad entry in either list fails the
  // whole schedule.
  if (has_bad_clock_time(s.feed_times, s.story_times) || s.feed_times.size() > 6 || s.story_times.size() > 8)
    return false;
  // Weekdays are numbered 0 to 6. Repeated days are accepted.
  for (std::uint8_t d : s.days_off)
    if (d > 6) return false;
  return s.max_per_day.feed <= 20 && s.max_per_day.story <= 40;
}

bool contact_ok(const Contact& c) {
  for (const std::string& p : c.phones)
    if (!phone(p)) return false;
  for (const std::string& e : c.emails)
    if (!email(e)) return false;
  // Address and hours may be empty but may not hold a line break or tab, unlike the texts checked
  // by clean_text.
  if (!single_line_text(c.address, 300) || !single_line_text(c.hours, 200) || !website(c.website)) return false;
  for (const SocialHandle& h : c.socials)
    if (!social(h)) return false;
  return true;
}

bool occasions_ok(const OccasionPrefs& o) {
  Unique ids;
  for (const CustomOccasion& c : o.custom) {
    if (!ids.add(c.id) || !is_date(c.date) || !clean_text(c.title_fa, 120, true) || c.lead_days > 120) return false;
  }
  // The enabled and disabled lists need well-formed identifiers, but the entries may repeat or
  // match no custom occasion.
  return !has_bad_identifier(o.enabled, o.disabled);
}

bool campaigns_ok(const std::vector<Campaign>& campaigns) {
  Unique ids;
  for (const Campaign& c : campaigns) {
    // Both dates pass is_date before they are compared as text, which gives calendar order when
    // month and day have two digits each. Equal dates pass, so a campaign may last one day.
    if (!ids.add(c.id) || !clean_text(c.title, 160, true) || !is_date(c.from) || !is_date(c.to) || c.to < c.from ||
        !clean_text(c.goal, 600) || !clean_text(c.offer.value, 160) || !clean_text(c.offer.conditions, 600) ||
        !one_of(c.offer.kind, kOfferKinds) || c.product_ids.size() > 200 ||
        has_bad_identifier(c.product_ids, c.scenario_ids))
      return false;
  }
  return true;
}

bool rules_ok(const std::vector<Rule>& rules, const std::vector<Source>& sources) {
  Unique ids;
  for (const Rule& r : rules) {
    if (!ids.add(r.id) || !one_of(r.scope, kScopes) || !clean_text(r.text, 400, true) ||
        !one_of(r.origin, kRuleOrigins))
      return false;
  }
  // Sources have no ids, so the same section and origin may appear more than once.
  for (const Source& s : sources)
    if (!clean_text(s.section, 40) || !one_of(s.origin, kSourceOrigins)) return false;
  return true;
}

}  // namespace

std::string BrandBookError::text() const {
  // Indexed by the numeric value of Kind, so the names must stay in the order of that enum and
  // grow with it.
  static constexpr std::array<std::string_view, 5> kNames = {"Version", "Size", "Text", "Count", "Value"};
  std::string out(kNames[static_cast<std::size_t>(kind)]);
  // These kinds say which part failed, as in Count("contact"); Version and Size concern the whole
  // book and are written bare.
  if (kind == Kind::Text || kind == Kind::Count || kind == Kind::Value) {
    out += "(\"";
    out += name;
    out += "\")";
  }
  return out;
}

// Holds 1 to 80 ASCII letters, digits or the four marks below. Spaces and non-ASCII letters are
// refused, so the byte count is also the character count.
bool is_identifier(std::string_view s) noexcept {
  if (s.empty() || s.size() > 80) return false;
  for (char c : s) {
    const bool ok = ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
                    c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_date(std::string_view s) noexcept {
  if (s.size() != 10) return false;
  const auto a = s.find('-');
  if (a == std::string_view::npos) return false;
  const auto b = s.find('-', a + 1);
  // Exactly two dashes are required. "2025-03-20" splits at 4 and 7 into 2025, 3 and 20.
  if (b == std::string_view::npos || s.find('-', b + 1) != std::string_view::npos) return false;
  const int year = digits_value(s.substr(0, a));
  const int month = digits_value(s.substr(a + 1, b - a - 1));
  const int day = digits_value(s.substr(b + 1));
  // The day is compared with 31 whatever the month, so "2025-02-31" passes.
  return year >= 1300 && year <= 2200 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool is_clock_time(std::string_view s) noexcept {
  // The length of five refuses "9:30", which must be written "09:30"; "24:00" fails on the hour.
  if (s.size() != 5) return false;
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned hour = 0, minute = 0;
  return small_number(s.substr(0, colon), hour) && small_number(s.substr(colon + 1), minute) && hour <= 23 &&
         minute < 60;
}

// Walks both lists through pointers, so nothing is copied. Two empty lists contain nothing bad and
// give false.
bool has_bad_identifier(const std::vector<std::string>& first, const std::vector<std::string>& second) noexcept {
  for (const auto* list : {&first, &second})
    for (const std::string& s : *list)
      if (!is_identifier(s)) return true;
  return false;
}

bool has_bad_clock_time(const std::vector<std::string>& first, const std::vector<std::string>& second) noexcept {
  for (const auto* list : {&first, &second})
    for (const std::string& s : *list)
      if (!is_clock_time(s)) return true;
  return false;
}

// Counts are checked before the entries they cover, so the loops over a section run on lists of
// limited size. The name in an error tells the caller which section to look at.
core::Result<void, BrandBookError> validate_brand_book(const BrandBook& book) {
  if (book.version != 1) return fail(Kind::Version);

  const Voice& voice = book.voice;
  const Visual& visual = book.visual;
  const Commerce& commerce = book.commerce;
  // These texts share one limit and one error name; all of them may be empty.
  for (const std::string* s : {&voice.persona, &visual.lighting, &visual.composition, &book.audience.summary,
                               &book.audience.region, &commerce.shipping_note, &commerce.currency})
    if (!clean_text(*s, 600)) return fail(Kind::Text, "text");

  // Lists that share the limits of 60 entries and 600 characters. The name beside each list goes
  // into the error, so a new list needs just one more row.
  const struct {
    const std::vector<std::string>* list;
    std::string_view name;
  } lists[] = {{&voice.do_, "do"},
               {&voice.dont, "dont"},
               {&voice.cta_phrases, "cta"},
               {&visual.disliked, "disliked"},
               {&commerce.discount_rules, "discount_rules"},
               {&commerce.legal_lines, "legal_lines"},
               {&commerce.contact_lines, "contact_lines"},
               {&commerce.categories, "categories"},
               {&book.audience.segments, "segments"}};
  for (const auto& l : lists) {
    if (l.list->size() > 60) return fail(Kind::Count, l.name);
    for (const std::string& s : *l.list)
      if (!clean_text(s, 600)) return fail(Kind::Text, l.name);
  }

  if (voice.preferred_terms.size() > 60 || voice.sample_captions.size() > 30 || voice.hashtag_sets.size() > 20 ||
      visual.palette.size() > 12 || visual.backdrop_styles.size() > 30 || book.campaigns.size() > 60 ||
      book.rules.size() > 200 || book.sources.size() > 20 || book.occasions.custom.size() > 40)
    return fail(Kind::Count, "lists");

  if (!voice_ok(voice)) return fail(Kind::Text, "voice");
  if (!visual_ok(visual)) return fail(Kind::Value, "visual");
  if (!grade_ok(visual)) return fail(Kind::Value, "grade");
  if (!price_format_ok(commerce.price_format)) return fail(Kind::Value, "price_format");
  if (!schedule_ok(book.schedule)) return fail(Kind::Value, "schedule");
  const Contact& contact = commerce.contact;
  // Too many contacts is reported as Count, a malformed one as Value, so the limits are tested
  // apart from contact_ok.
  if (contact.phones.size() > 6 || contact.emails.size() > 6 || contact.socials.size() > 16)
    return fail(Kind::Count, "contact");
  if (!contact_ok(contact)) return fail(Kind::Value, "contact");
  if (!occasions_ok(book.occasions)) return fail(Kind::Value, "occasions");
  if (!campaigns_ok(book.campaigns)) return fail(Kind::Value, "campaigns");
  if (!rules_ok(book.rules, book.sources)) return fail(Kind::Value, "rules");
  // The individual limits can add up to more than the total allowed, so the written form is
  // measured as well. It comes last because it serializes the whole book; a size equal to the
  // limit passes.
  if (serialize_brand_book(book).size() > kMaxBrandBookBytes) return fail(Kind::Size);
  return {};
}

}  // namespace brand
