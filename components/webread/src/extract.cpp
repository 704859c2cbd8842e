/*
 * Turns one HTML page into a PageRead with its name, description, contact facts, links, main text,
 * headings, logo and theme colour. extract_page parses the page once and then goes through the
 * sources from the most explicit to the loosest: JSON-LD, anchors, microdata and last the visible
 * lines. They all add to the same lists in `page`, and since a repeated value is not added again,
 * the order of these steps decides which source a fact is credited to and which facts survive the
 * final limits. The shared routines for text, links and JSON further down are used by these steps.
 */
#include "webread/extract.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "dom.hpp"
#include "json/value.hpp"
#include "webread/contacts.hpp"

namespace webread {
namespace {

constexpr std::size_t kMaxPhones = 8, kMaxEmails = 8, kMaxAddresses = 4, kMaxHours = 4;
// push_fact has one cap for every list, so it has to be the largest of the limits, here 8. A
// smaller cap would leave the longest lists short before their own cut.
constexpr std::size_t kMaxFactsKept = std::max({kMaxPhones, kMaxEmails, kMaxAddresses, kMaxHours});
// More links are gathered than kept, so that order_links can lift a useful link found late on the
// page into the 40 that stay.
constexpr std::size_t kMaxLinks = 40, kMaxGathered = 160;

// Each selector is parsed at the first call of its function and shared from then on. A text that
// dom::Selector does not support therefore aborts at that first call, not when the program starts.
#define WEBREAD_SELECTOR(name, text) \
  const dom::Selector& name() {      \
    static const dom::Selector s(text); \
    return s;                        \
  }
WEBREAD_SELECTOR(sel_html, "html")
WEBREAD_SELECTOR(sel_title, "title")
WEBREAD_SELECTOR(sel_body, "body")
WEBREAD_SELECTOR(sel_main, "main")
WEBREAD_SELECTOR(sel_article, "article")
WEBREAD_SELECTOR(sel_headings, "h1, h2")
WEBREAD_SELECTOR(sel_img, "img")
WEBREAD_SELECTOR(sel_anchor, "a[href]")
WEBREAD_SELECTOR(sel_jsonld, "script[type=\"application/ld+json\"]")
WEBREAD_SELECTOR(sel_micro_phone, "[itemprop=\"telephone\"]")
WEBREAD_SELECTOR(sel_micro_email, "[itemprop=\"email\"]")
WEBREAD_SELECTOR(sel_micro_address, "[itemprop=\"streetAddress\"], [itemprop=\"address\"]")
#undef WEBREAD_SELECTOR

std::string lower_unicode(std::string_view s);

// ---- text helpers ----

std::string valid(std::string_view s) { return core::is_valid_utf8(s) ? std::string(s) : core::utf8_lossy(s); }

// The value is pasted into a quoted selector, so it must not hold a double quote. Names such as
// og:image compare with case, because neither `name` nor `property` is among the attributes that
// dom.cpp folds. An element with blank content is passed over in favour of the next.
std::optional<std::string> meta_content(const dom::Document& doc, const char* attr_name, std::string_view value) {
  const dom::Selector s(std::string("meta[") + attr_name + "=\"" + std::string(value) + "\"]");
  for (const GumboNode* n : dom::select(doc, s)) {
    const char* content = dom::attr(n, "content");
    if (content == nullptr) continue;
    std::string c = collapse_whitespace(valid(content));
    if (!c.empty()) return c;
  }
  return std::nullopt;
}

// Matches one word of the rel list, so rel="shortcut icon" answers to icon while apple-touch-icon
// does not. The address comes back as written; the caller still has to resolve it.
std::optional<std::string> link_rel_href(const dom::Document& doc, std::string_view rel) {
  const dom::Selector s(std::string("link[rel~=\"") + std::string(rel) + "\"]");
  for (const GumboNode* n : dom::select(doc, s))
    if (const char* href = dom::attr(n, "href")) return std::string(href);
  return std::nullopt;
}

bool is_skipped_always(const std::string& name) {
  return name == "script" || name == "style" || name == "noscript" || name == "template" || name == "svg" ||
         name == "iframe";
}
bool is_chrome(const std::string& name) {
  return name == "nav" || name == "footer" || name == "aside" || name == "header" || name == "form";
}
bool ends_line(const std::string& name) {
  static constexpr std::array<std::string_view, 23> kBlocks = {
      "p",  "div", "section", "article", "li", "ul",     "ol",     "h1",   "h2",    "h3",   "h4",        "h5",
      "h6", "br",  "tr",      "table",   "header", "footer", "nav", "main", "aside", "blockquote", "blockquote"};
  return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

// The tests for hidden, skipped and chrome elements apply to children, so the starting node is
// read whatever it is. A line break follows each block, and nested blocks give several in a row,
// which text_lines and joined_lines_cut drop as blank lines.
void visible_into(const GumboNode* node, bool keep_chrome, std::string& out) {
  const GumboVector* children = nullptr;
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) children = &node->v.element.children;
  if (children == nullptr) return;
  for (unsigned i = 0; i < children->length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children->data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
      out += child->v.text.text;
      continue;
    }
    if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
    const std::string name = dom::tag_name(child);
    if (is_skipped_always(name) || (!keep_chrome && is_chrome(name))) continue;
    if (dom::attr(child, "hidden") != nullptr) continue;
    if (const char* aria = dom::attr(child, "aria-hidden"); aria != nullptr && std::string_view(aria) == "true") continue;
    visible_into(child, keep_chrome, out);
    if (ends_line(name)) out.push_back('\n');
  }
}

std::string visible_text(const GumboNode* element, bool keep_chrome) {
  std::string out;
  visible_into(element, keep_chrome, out);
  return valid(out);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out.push_back('\n');
    out += l;
  }
  return out;
}

// ---- labelled values in body lines ----

constexpr std::array<std::string_view, 3> kAddressLabels = {"آدرس", "نشانی", "address"};
// The longer Persian label comes before the one it begins with. The other way round, the short
// label would match first and leave the last letter of the long one at the head of the value.
constexpr std::array<std::string_view, 5> kHoursLabels = {"ساعت کاری", "ساعات کاری", "ساعت کار", "opening hours", "hours"};

bool is_label_punct(char32_t c) {
  return c == ' ' || c == '-' || c == ':' || c == 0x060C || c == 0x061B || c == 0x2013 || c == 0xFF1A;
}

// Finds a label in the lower-cased `key` but cuts the value from `line`, so that the value keeps
// its own case and digits. "Address: 12 Main Street" skips 7 characters, drops the colon and the
// space and returns "12 Main Street", whose 14 characters lie within 8 to 200.
template <std::size_t N>
std::optional<std::string> labeled_value(const std::string& line, const std::string& key,
                                         const std::vector<std::string>& lines, std::size_t index,
                                         const std::array<std::string_view, N>& labels) {
  for (auto label : labels) {
    const auto at = key.find(label);
    if (at == std::string::npos) continue;
    // Character positions: the key and the line have the same number of characters.
    const std::size_t skip = core::scalar_count(std::string_view(key).substr(0, at)) + core::scalar_count(label);
    std::size_t byte = 0;
    for (std::size_t n = 0; n < skip && byte < line.size(); ++n) core::next_scalar(line, byte);
    std::string_view rest = std::string_view(line).substr(std::min(byte, line.size()));
    for (;;) {
      if (rest.empty()) break;
      std::size_t i = 0;
      const char32_t c = core::next_scalar(rest, i);
      if (!is_label_punct(c)) break;
      rest.remove_prefix(i);
    }
    rest = core::trim_white_space(rest);
    const std::size_t n = core::scalar_count(rest);
    if (n >= 8 && n <= 200) return std::string(rest);
    // Text follows the label but is too short or too long for a value, so the next label is tried;
    // only an empty rest leads to the line below.
    if (n != 0) continue;
    // The label stands alone, give or take three characters: "address:" has 8, not more than 7 +
    // 3. The next line is then the value, with a stricter minimum of 13 characters, since nothing
    // but its position ties it to the label.
    if (core::scalar_count(line) <= core::scalar_count(label) + 3 && index + 1 < lines.size()) {
      const std::string_view next = core::trim_white_space(lines[index + 1]);
      const std::size_t m = core::scalar_count(next);
      if (m >= 13 && m <= 200) return std::string(next);
    }
  }
  return std::nullopt;
}

// ---- JSON-LD ----

void walk_jsonld(nlohmann::json& value, std::vector<nlohmann::json>& out) {
  if (value.is_array()) {
    for (auto& v : value) walk_jsonld(v, out);
    return;
  }
  if (!value.is_object()) return;
  // The nodes of a graph go in before the object that holds them. That object is added too, and
  // keep_organization_nodes drops it later if it has no fitting type of its own.
  if (auto it = value.find("@graph"); it != value.end()) walk_jsonld(*it, out);
  out.push_back(value);
}

std::vector<nlohmann::json> jsonld_nodes(const dom::Document& doc) {
  std::vector<nlohmann::json> nodes;
  for (const GumboNode* n : dom::select(doc, sel_jsonld())) {
    const std::string text = valid(dom::text_content(n));
    auto parsed = pjson::parse_value(core::trim_white_space(text));
    // A script that does not parse is skipped by itself; the page's other JSON-LD scripts still
    // count.
    if (!parsed) continue;
    walk_jsonld(*parsed, nodes);
  }
  return keep_organization_nodes(std::move(nodes));
}

const nlohmann::json* member(const nlohmann::json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

// The first node with a string under the key decides. If that string is blank the search ends with
// no value, and the caller turns to its next source.
std::optional<std::string> node_text(const std::vector<nlohmann::json>& nodes, const char* key) {
  for (const auto& n : nodes) {
    const auto* m = member(n, key);
    if (m == nullptr || !m->is_string()) continue;
    std::string v = collapse_whitespace(m->get<std::string>());
    if (v.empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::optional<std::string> node_logo(const std::vector<nlohmann::json>& nodes) {
  for (const auto& n : nodes) {
    const auto* logo = member(n, "logo");
    if (logo == nullptr) continue;
    if (logo->is_string()) return logo->get<std::string>();
    // A logo may also be an object with its address under `url`. For other shapes member() gives
    // null and the next node is tried.
    if (const auto* url = member(*logo, "url"); url != nullptr && url->is_string()) return url->get<std::string>();
  }
  return std::nullopt;
}

void node_facts(const std::vector<nlohmann::json>& nodes, PageRead& page) {
  for (const auto& n : nodes) {
    for (const auto& t : json_texts(member(n, "telephone")))
      if (auto phone = normalize_phone(t)) push_fact(page.phones, *phone, page.url, "json-ld");
    for (auto t : json_texts(member(n, "email"))) {
      std::string_view v = t;
      while (v.rfind("mailto:", 0) == 0) v.remove_prefix(7);
      push_fact(page.emails, lower_unicode(v), page.url, "json-ld");
    }
    if (const auto* address = member(n, "address"))
      for (const auto& line : jsonld_address(*address)) push_fact(page.addresses, line, page.url, "json-ld");
    std::vector<std::string> hours = json_texts(member(n, "openingHours"));
    // Each entry becomes one line: the days Saturday and Sunday with 09:00 and 17:00 give
    // "Saturday، Sunday 09:00–17:00". An entry without an opening time adds nothing, and one
    // without days loses its leading space in the trim.
    if (const auto* spec = member(n, "openingHoursSpecification"); spec != nullptr && spec->is_array()) {
      for (const auto& e : *spec) {
        std::string days, opens, closes;
        for (const auto& d : json_texts(member(e, "dayOfWeek"))) days += (days.empty() ? "" : "، ") + d;
        for (const auto& o : json_texts(member(e, "opens"))) opens += o;
        for (const auto& c : json_texts(member(e, "closes"))) closes += c;
        if (opens.empty()) continue;
        hours.emplace_back(core::trim_white_space(days + " " + opens + "\u2013" + closes));
      }
    }
    for (const auto& h : hours) push_fact(page.hours, h, page.url, "json-ld");
    // Only profiles that detect_social_link knows are taken from sameAs. Repeats are allowed here,
    // since extract_page removes them once the anchors have added theirs.
    for (const auto& t : json_texts(member(n, "sameAs"))) {
      auto url = core::parse_url(t);
      if (!url) continue;
      if (auto link = detect_social_link(*url)) page.socials.push_back(std::move(*link));
    }
  }
}

// ---- microdata ----

std::optional<std::string> micro_value(const GumboNode* n) {
  // A `content` attribute holds the machine-readable form and wins over the text shown. The result
  // can be an empty string, which push_fact refuses.
  if (const char* content = dom::attr(n, "content")) return valid(content);
  const std::string text = valid(dom::text_content(n));
  std::string out;
  for (auto piece : core::split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

void microdata_facts(const dom::Document& doc, PageRead& page) {
  for (const GumboNode* n : dom::select(doc, sel_micro_phone()))
    if (auto v = micro_value(n))
      if (auto phone = normalize_phone(*v)) push_fact(page.phones, *phone, page.url, "microdata");
  for (const GumboNode* n : dom::select(doc, sel_micro_email()))
    if (auto v = micro_value(n)) push_fact(page.emails, lower_unicode(*v), page.url, "microdata");
  // A wrapper marked address and a streetAddress inside it are both selected, the wrapper first,
  // so one place can give two facts when their texts differ.
  for (const GumboNode* n : dom::select(doc, sel_micro_address()))
    if (auto v = micro_value(n)) push_fact(page.addresses, *v, page.url, "microdata");
}

// ---- anchors ----

std::string strip_www(std::string host) {
  // Used on both hosts of a comparison, so that a site counts as one with or without the prefix.
  // The loop takes off repeated prefixes too, and `from` cannot pass the end because each step has
  // just matched four characters.
  host = core::ascii_lower(host);
  std::size_t from = 0;
  while (host.compare(from, 4, "www.") == 0) from += 4;
  return host.substr(from);
}

void read_anchors(const dom::Document& doc, const core::Url& page_url, PageRead& page) {
  std::vector<PageLink> gathered;
  const std::string page_host = strip_www(page_url.host);
  for (const GumboNode* n : dom::select(doc, sel_anchor())) {
    const std::string raw = valid(dom::attr(n, "href"));
    const std::string href(core::trim_white_space(raw));
    const std::string text = collapse_whitespace(valid(dom::text_content(n)));
    if (href.rfind("tel:", 0) == 0) {
      if (auto phone = normalize_phone(std::string_view(href).substr(4))) push_fact(page.phones, *phone, page.url, "tel-link");
      continue;
    }
    if (href.rfind("mailto:", 0) == 0) {
      std::string_view rest = std::string_view(href).substr(7);
      // Cuts off the subject and other fields after the question mark. When there is none, find
      // gives npos and substr keeps the whole rest.
      rest = rest.substr(0, rest.find('?'));
      for (const auto& e : find_emails(rest)) push_fact(page.emails, e, page.url, "mailto-link");
      continue;
    }
    auto target = resolve_link(page_url, href);
    if (!target) continue;
    if (auto social = detect_social_link(*target)) {
      page.socials.push_back(std::move(*social));
      continue;
    }
    // Goes on instead of stopping: later anchors can still hold phones, mail addresses or social
    // profiles, which are handled above. The limit also bounds the comparison with earlier links
    // below.
    if (gathered.size() >= kMaxGathered) continue;
    PageLink link;
    link.internal = !target->host.empty() && strip_www(target->host) == page_host;
    // The fragment goes before the address is compared, so links to two sections of one page count
    // as one. The first such anchor gives the link its text and kind.
    target->fragment.reset();
    link.url = target->href();
    if (std::any_of(gathered.begin(), gathered.end(), [&](const PageLink& l) { return l.url == link.url; })) continue;
    link.kind = link_kind(target->path, text);
    link.text = cut_chars(text, 60).first;
    gathered.push_back(std::move(link));
  }
  // Sorting must come before the cut; otherwise the first 40 in page order would stay and not the
  // most useful ones.
  order_links(gathered);
  if (gathered.size() > kMaxLinks) gathered.resize(kMaxLinks);
  page.links = std::move(gathered);
}

}  // namespace
}  // namespace webread

#include <unicode/ustring.h>

namespace webread {
namespace {

// Full Unicode lower-casing (root locale).
// Characters without case: the Arabic blocks and their presentation forms, general punctuation
// (the joiners and marks among it), the no-break space.
bool is_caseless(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x2000 && c <= 0x206F) || c == 0xA0;
}

std::string lower_unicode(std::string_view s) {
  // Most Persian text needs no case mapping beyond its ASCII letters: only those bytes change.
  bool plain = core::is_valid_utf8(s);
  // Looks for a character outside the ASCII and caseless ranges. If there is none, changing the
  // ASCII bytes gives the same result as full case mapping and saves the trip through UTF-16.
  for (std::size_t i = 0; plain && i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    plain = is_caseless(core::next_scalar(s, i));
  }
  if (plain) return core::ascii_lower(s);
  const std::string in = valid(s);
  std::u16string u16;
  for (std::size_t i = 0; i < in.size();) {
    char32_t c = core::next_scalar(in, i);
    // Characters from 0x10000 up need two units: U+1F600 leaves 0xF600, whose upper bits 0x3D give
    // 0xD83D and whose lower bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      u16.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      u16.push_back(static_cast<char16_t>(c));
    }
  }
  // Lower-casing can lengthen text: U+0130 becomes two characters in the root locale, which the
  // empty locale name selects. The extra room lets one call do without measuring first, and if it
  // fails all the same, the text comes back with its case unchanged.
  std::u16string out(u16.size() * 3 + 4, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                 reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()), "", &err);
  if (U_FAILURE(err)) return in;
  out.resize(static_cast<std::size_t>(n));
  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char32_t c = out[i];
    // The units come from whole characters, so a lead surrogate here is followed by its trail and
    // the pair can be joined without testing the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00);
      ++i;
    }
    core::append_utf8(result, c);
  }
  return result;
}

}  // namespace

// ---- shared routines ----

std::string lower_text(std::string_view text) { return lower_unicode(text); }

std::string collapse_whitespace(std::string_view text) {
  const std::string v = valid(text);
  std::string out;
  for (auto piece : core::split_white_space(v)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

// The count is in characters, not bytes, so no UTF-8 sequence is split. The flag tells whether
// something was left off; a text of exactly n characters gives false.
std::pair<std::string, bool> cut_chars(std::string_view text, std::size_t n) {
  const std::string_view cut = core::truncate_scalars(text, n);
  return {std::string(cut), cut.size() < text.size()};
}

void push_fact(std::vector<PageFact>& list, std::string_view value, const std::string& source, std::string_view how) {
  // Every list of facts is cut to at most kMaxFactsKept at the end, which keeps its first distinct
  // values: a value after those could never stay, and a page of a hundred thousand numbers would
  // otherwise compare each with all before it.
  if (list.size() >= kMaxFactsKept) return;
  // Values are collapsed before they are compared, so two that differ only in spacing are one
  // fact. The first to arrive keeps its place and its `how`.
  std::string v = collapse_whitespace(value);
  if (v.empty()) return;
  if (std::any_of(list.begin(), list.end(), [&](const PageFact& f) { return f.value == v; })) return;
  list.push_back(PageFact{std::move(v), source, std::string(how)});
}

// The line break keeps the two parts apart: without it, network "ab" with handle "c" and network
// "a" with handle "bc" would share a key. Handles compare without ASCII case.
std::string social_key(std::string_view network, std::string_view handle) {
  return std::string(network) + '\n' + core::ascii_lower(handle);
}

void drop_repeated_socials(std::vector<SocialLink>& list) {
  std::unordered_set<std::string> seen;
  // insert() reports false for a key already seen, so the first profile of each key stays and the
  // list keeps its order.
  std::erase_if(list, [&](const SocialLink& s) { return !seen.insert(social_key(s.network, s.handle)).second; });
}

std::optional<core::Url> resolve_link(const core::Url& page_url, std::string_view text) {
  // Held in a named string because the trimmed view points into it and has to last until the parse
  // is done.
  const std::string v = valid(text);
  return core::parse_url(core::trim_white_space(v), page_url);
}

// Blank lines are dropped, so the entry after a label is the next line with text, which
// labeled_value relies on. A last line without a line break is kept as well.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const auto nl = text.find('\n');
    std::string_view piece = text.substr(0, nl);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    std::string c = collapse_whitespace(piece);
    if (!c.empty()) out.push_back(std::move(c));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::pair<std::string, bool> joined_lines_cut(std::string_view text, std::size_t limit) {
  // The lines one by one, stopping once the joined text is past the limit: the rest cannot change
  // what is kept.
  std::string out;
  std::size_t chars = 0;
  // Goes on at exactly the limit, because only another non-blank line shows whether something is
  // cut. With limit 5, the lines "abc" and "de" count 3 + 1 + 2 = 6, so the loop stops and
  // cut_chars returns "abc", a line break and "d", with true.
  while (chars <= limit) {
    const auto nl = text.find('\n');
    std::string_view piece = text.substr(0, nl);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    const std::string c = collapse_whitespace(piece);
    if (!c.empty()) {
      if (!out.empty()) {
        out.push_back('\n');
        ++chars;
      }
      out += c;
      chars += core::scalar_count(c);
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return cut_chars(out, limit);
}

std::string link_kind(std::string_view path, std::string_view anchor_text) {
  static constexpr std::array<std::string_view, 5> kContact = {"contact", "تماس", "ارتباط با ما", "ارتباط-با-ما", "contact-us"};
  static constexpr std::array<std::string_view, 4> kAbout = {"about", "درباره", "داستان ما", "who-we-are"};
  static constexpr std::array<std::string_view, 8> kProducts = {"shop",  "product", "catalog", "collection",
                                                                "محصول", "فروشگاه", "کاتالوگ", "مجموعه"};
  static constexpr std::array<std::string_view, 6> kBlog = {"blog", "news", "article", "وبلاگ", "مقاله", "اخبار"};
  // Path and anchor text are searched as one string, and a word counts inside a longer one too.
  // The groups are tried in turn, so a link that mentions both contact and about is filed as
  // contact.
  const std::string key = core::ascii_lower(path) + " " + lower_unicode(anchor_text);
  auto any = [&](const auto& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return key.find(w) != std::string::npos; });
  };
  if (any(kContact)) return "contact";
  if (any(kAbout)) return "about";
  if (any(kProducts)) return "products";
  if (any(kBlog)) return "blog";
  return "other";
}

void order_links(std::vector<PageLink>& links) {
  // Internal links go before external ones, and within each group those of a known kind go before
  // "other". The stable sort leaves equal links in page order, which the cut to kMaxLinks then
  // respects.
  std::stable_sort(links.begin(), links.end(), [](const PageLink& a, const PageLink& b) {
    if (a.internal != b.internal) return a.internal;
    return (a.kind != "other") && (b.kind == "other");
  });
}

bool is_page_link(std::string_view url) {
  static constexpr std::array<std::string_view, 15> kEndings = {".pdf", ".doc", ".docx", ".xls", ".xlsx",
                                                                ".jpg", ".jpeg", ".png", ".gif", ".webp",
                                                                ".svg", ".zip", ".rar", ".mp4", ".mp3"};
  auto parsed = core::parse_url(url);
  // An address that does not parse counts as a page: only a known file ending on the path rules a
  // link out. The query plays no part, as the path alone is compared.
  if (!parsed) return true;
  const std::string path = core::ascii_lower(parsed->path);
  for (auto e : kEndings)
    if (path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) return false;
  return true;
}

std::vector<nlohmann::json> keep_organization_nodes(std::vector<nlohmann::json> nodes) {
  static constexpr std::array<std::string_view, 9> kWords = {"organization", "business", "store", "website", "corporation",
                                                             "brand",        "shop",     "restaurant", "person"};
  std::vector<nlohmann::json> out;
  for (auto& n : nodes) {
    // Joins the types of an array with spaces and searches them as one lower-case string.
    // "LocalBusiness" thus passes through "business"; a node without a type leaves the string
    // empty and is dropped.
    std::string type;
    if (const auto* t = member(n, "@type")) {
      if (t->is_string()) {
        type = t->get<std::string>();
      } else if (t->is_array()) {
        for (const auto& item : *t) {
          if (!item.is_string()) continue;
          if (!type.empty()) type.push_back(' ');
          type += item.get<std::string>();
        }
      }
    }
    type = lower_unicode(type);
    if (std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return type.find(w) != std::string::npos; }))
      out.push_back(std::move(n));
  }
  return out;
}

// Flattens a value into strings: numbers are turned into text, so a telephone written as a number
// is not lost, and nested arrays are followed. A null pointer, which member() gives for a missing
// key, and objects, booleans or nulls yield nothing.
std::vector<std::string> json_texts(const nlohmann::json* value) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (value->is_string()) {
    out.push_back(value->get<std::string>());
  } else if (value->is_number()) {
    out.push_back(pjson::value_to_text(*value));
  } else if (value->is_array()) {
    for (const auto& v : *value) {
      auto inner = json_texts(&v);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

std::vector<std::string> jsonld_address(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& v : value) {
      auto inner = jsonld_address(v);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  } else if (value.is_object()) {
    std::string line;
    // The order of the keys is the order of the line, from the country down to the street, with
    // the postal code last. Parts that are missing, blank or not strings leave no stray comma: a
    // region and a street alone give "region، street".
    for (const char* key : {"addressCountry", "addressRegion", "addressLocality", "streetAddress", "postalCode"}) {
      const auto* m = member(value, key);
      if (m == nullptr || !m->is_string()) continue;
      const std::string part(core::trim_white_space(valid(m->get<std::string>())));
      if (part.empty()) continue;
      if (!line.empty()) line += "، ";
      line += part;
    }
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

// Addresses, hours, links and social profiles do not count here; a page with nothing but those is
// still reported as empty.
bool is_empty_page(const PageRead& page) {
  return page.title.empty() && page.text.empty() && page.phones.empty() && page.emails.empty();
}

PageRead extract_page(const core::Url& page_url, std::string_view html) {
  const dom::Document doc(html);
  PageRead page;
  // Set before the facts are gathered, since each one copies it as its source.
  page.url = page_url.href();
  if (const GumboNode* h = dom::first(doc, sel_html()))
    if (const char* lang = dom::attr(h, "lang")) page.lang = valid(lang);
  if (const GumboNode* t = dom::first(doc, sel_title())) page.title = collapse_whitespace(dom::text_content(t));

  const auto nodes = jsonld_nodes(doc);

  auto fact = [&](std::string value, const char* how) { return PageFact{std::move(value), page.url, how}; };
  if (auto v = node_text(nodes, "name")) {
    page.name = fact(*v, "json-ld");
  } else if (auto og = meta_content(doc, "property", "og:site_name")) {
    page.name = fact(*og, "og");
  } else if (auto app = meta_content(doc, "name", "application-name")) {
    page.name = fact(*app, "meta");
  } else {
    // The first piece of the title of at least two characters.
    std::string piece;
    // Walks the title from separator to separator. In "A | Tehran Shop" the first piece trims to
    // one character and is too short, so `i` moves past the bar and "Tehran Shop" becomes the
    // name. A title without a fitting piece, an empty one included, leaves the name unset.
    for (std::size_t i = 0; i <= page.title.size();) {
      std::size_t j = i;
      bool found = false;
      while (j < page.title.size()) {
        std::size_t k = j;
        const char32_t c = core::next_scalar(page.title, k);
        if (c == '-' || c == '|' || c == 0xB7 || c == 0x2013 || c == 0x2014) break;
        j = k;
      }
      const std::string_view p = core::trim_white_space(std::string_view(page.title).substr(i, j - i));
      if (core::scalar_count(p) >= 2) {
        page.name = fact(std::string(p), "title");
        found = true;
      }
      if (found || j >= page.title.size()) break;
      std::size_t k = j;
      core::next_scalar(page.title, k);
      i = k;
    }
  }
  // `description_how` moves along with each attempt, so it names the source that gave the text in
  // the end; it goes unused if none did.
  std::optional<std::string> description = node_text(nodes, "description");
  const char* description_how = "json-ld";
  if (!description) {
    description = meta_content(doc, "name", "description");
    description_how = "meta";
  }
  if (!description) {
    description = meta_content(doc, "property", "og:description");
    description_how = "og";
  }
  if (description) page.description = fact(cut_chars(*description, 600).first, description_how);

  node_facts(nodes, page);
  read_anchors(doc, page_url, page);
  // Runs after both JSON-LD and the anchors have added profiles, so one found in both stays once,
  // in its JSON-LD form.
  drop_repeated_socials(page.socials);
  microdata_facts(doc, page);

  const GumboNode* body = dom::first(doc, sel_body());
  if (body != nullptr) {
    // Headers, footers and forms are kept here, because contact details often stand in them. The
    // reading text further down leaves them out.
    const auto lines = text_lines(visible_text(body, true));
    const std::string body_text = join_lines(lines);
    for (const auto& p : find_phones(body_text)) push_fact(page.phones, p, page.url, "text");
    for (const auto& e : find_emails(body_text)) push_fact(page.emails, e, page.url, "text");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string key = lower_unicode(to_ascii_digits(lines[i]));
      if (auto a = labeled_value(lines[i], key, lines, i, kAddressLabels)) push_fact(page.addresses, *a, page.url, "text");
      // The general limit for a labelled value is 200 characters; for hours a value over 160 is
      // refused here.
      if (auto h = labeled_value(lines[i], key, lines, i, kHoursLabels); h && core::scalar_count(*h) <= 160)
        push_fact(page.hours, *h, page.url, "text");
    }
  }
  // The lists hold up to kMaxFactsKept distinct values by now, with the earlier sources at the
  // front, so cutting the tail removes the least explicit ones first.
  if (page.phones.size() > kMaxPhones) page.phones.resize(kMaxPhones);
  if (page.emails.size() > kMaxEmails) page.emails.resize(kMaxEmails);
  if (page.addresses.size() > kMaxAddresses) page.addresses.resize(kMaxAddresses);
  if (page.hours.size() > kMaxHours) page.hours.resize(kMaxHours);

  const GumboNode* main = dom::first(doc, sel_main());
  // The main text comes from the first `main` element, else the first `article`, else the whole
  // body. A page without any of them keeps its text empty.
  if (main == nullptr) main = dom::first(doc, sel_article());
  if (main == nullptr) main = body;
  if (main != nullptr) {
    auto [text, cut] = joined_lines_cut(visible_text(main, false), 12000);
    page.text = std::move(text);
    page.text_cut = cut;
  }

  for (const GumboNode* h : dom::select(doc, sel_headings())) {
    if (page.headings.size() >= 12) break;
    std::string t = collapse_whitespace(dom::text_content(h));
    if (!t.empty()) page.headings.push_back(cut_chars(t, 120).first);
  }

  // The candidates stand in order of preference: JSON-LD, an image that looks like a logo, the
  // touch icon, the plain icon and the sharing image. The first one that is present and resolves
  // against the page wins.
  std::vector<std::pair<std::optional<std::string>, const char*>> logos;
  logos.emplace_back(node_logo(nodes), "json-ld");
  {
    std::optional<std::string> img_src;
    for (const GumboNode* img : dom::select(doc, sel_img())) {
      auto a = [&](const char* name) {
        const char* v = dom::attr(img, name);
        return v == nullptr ? std::string() : lower_unicode(valid(v));
      };
      const std::string test = a("class") + " " + a("id") + " " + a("alt") + " " + a("src");
      // An image counts when its class, id, alternative text or address mentions a logo, in
      // English or Persian. One that matches but has no `src` does not end the search.
      if (test.find("logo") == std::string::npos && test.find("لوگو") == std::string::npos) continue;
      if (const char* src = dom::attr(img, "src")) {
        img_src = valid(src);
        break;
      }
    }
    logos.emplace_back(img_src, "logo-tag");
  }
  logos.emplace_back(link_rel_href(doc, "apple-touch-icon"), "icon");
  logos.emplace_back(link_rel_href(doc, "icon"), "icon");
  logos.emplace_back(meta_content(doc, "property", "og:image"), "og");
  for (const auto& [candidate, how] : logos) {
    if (!candidate) continue;
    if (auto resolved = resolve_link(page_url, *candidate)) {
      page.logo = fact(resolved->href(), how);
      break;
    }
  }

  if (auto theme = meta_content(doc, "name", "theme-color")) {
    const std::string_view t = core::trim_white_space(*theme);
    // Accepts just the long form, a hash sign and six hex digits. The size test comes first, so
    // t[0] is not read on an empty text; the short form and colour names are left out.
    bool ok = t.size() == 7 && t[0] == '#';
    for (std::size_t i = 1; ok && i < t.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(t[i])) != 0;
    if (ok) page.theme_color = core::ascii_lower(t);
  }
  return page;
}

}  // namespace webread
