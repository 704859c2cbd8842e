#pragma once
// One fetched HTML page to what it says about a brand: name, description, contacts with where and
// how each was found, social accounts, links by the kind of page they lead to, logo, theme colour,
// headings and readable text. The page is parsed once; the steps run in a fixed order, and the
// first source that yields a value places it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/url.hpp"
#include "json/describe.hpp"
#include "webread/social.hpp"

namespace webread {

struct PageFact {
  std::string value;
  std::string source;
  std::string how;  // "json-ld", "og", "meta", "title", "microdata", "tel-link", "mailto-link", "text", "logo-tag", "icon"
  bool operator==(const PageFact&) const = default;
};

struct PageLink {
  std::string url;
  std::string text;
  std::string kind;  // "contact", "about", "products", "blog", "other"
  bool internal = false;
  bool operator==(const PageLink&) const = default;
};

struct PageRead {
  std::string url;
  std::string title;
  std::optional<PageFact> name;
  std::optional<PageFact> description;
  std::string lang;
  std::vector<std::string> headings;
  std::string text;
  bool text_cut = false;
  std::vector<PageFact> phones;
  std::vector<PageFact> emails;
  std::vector<PageFact> addresses;
  std::vector<PageFact> hours;
  std::vector<SocialLink> socials;
  std::optional<PageFact> logo;
  std::optional<std::string> theme_color;
  std::vector<PageLink> links;
};

// An extracted page counts as empty with no title, no text, no phone and no e-mail.
bool is_empty_page(const PageRead& page);

PageRead extract_page(const core::Url& page_url, std::string_view html);

// Shared routines of the extraction.
std::string collapse_whitespace(std::string_view text);
std::pair<std::string, bool> cut_chars(std::string_view text, std::size_t n);
void push_fact(std::vector<PageFact>& list, std::string_view value, const std::string& source, std::string_view how);
// The key under which two accounts are one: the network and the handle under ASCII case folding.
std::string social_key(std::string_view network, std::string_view handle);
// Keeps the first account of each key, in order.
void drop_repeated_socials(std::vector<SocialLink>& list);
std::optional<core::Url> resolve_link(const core::Url& page_url, std::string_view text);
std::vector<std::string> text_lines(std::string_view text);
// The lines of `text` joined by line feeds and cut to `limit` characters, and whether anything was
// cut: the same as cutting the joined `text_lines`, without splitting the rest of a long text.
std::pair<std::string, bool> joined_lines_cut(std::string_view text, std::size_t limit);
// Full Unicode lower-casing.
std::string lower_text(std::string_view text);

// The kind of page a link seems to lead to, from its serialised path and its anchor text.
std::string link_kind(std::string_view path, std::string_view anchor_text);
// Same-site links first, then links of a known kind; stable.
void order_links(std::vector<PageLink>& links);
// False for links to files (documents, pictures, archives, media) by the end of their path.
bool is_page_link(std::string_view url);
// The nodes whose "@type" names an organisation, a business, a shop, a web site or a person.
std::vector<nlohmann::json> keep_organization_nodes(std::vector<nlohmann::json> nodes);
// The texts of a JSON value; the address lines of a JSON value.
std::vector<std::string> json_texts(const nlohmann::json* value);
std::vector<std::string> jsonld_address(const nlohmann::json& value);

}  // namespace webread

template <>
struct pjson::Describe<webread::PageFact> {
  using T = webread::PageFact;
  static constexpr auto desc = pjson::record<T>("PageFact", pjson::Unknown::Skip, pjson::fld<&T::value>("value"),
                                                pjson::fld<&T::source>("source"), pjson::fld<&T::how>("how"));
};

template <>
struct pjson::Describe<webread::PageLink> {
  using T = webread::PageLink;
  static constexpr auto desc =
      pjson::record<T>("PageLink", pjson::Unknown::Skip, pjson::fld<&T::url>("url"), pjson::fld<&T::text>("text"),
                       pjson::fld<&T::kind>("kind"), pjson::fld<&T::internal>("internal"));
};

template <>
struct pjson::Describe<webread::PageRead> {
  using T = webread::PageRead;
  static constexpr auto desc = pjson::record<T>(
      "PageRead", pjson::Unknown::Skip, pjson::fld<&T::url>("url"), pjson::fld<&T::title>("title"),
      pjson::fld<&T::name>("name"), pjson::fld<&T::description>("description"), pjson::fld<&T::lang>("lang"),
      pjson::fld<&T::headings>("headings"), pjson::fld<&T::text>("text"), pjson::fld<&T::text_cut>("text_cut"),
      pjson::fld<&T::phones>("phones"), pjson::fld<&T::emails>("emails"), pjson::fld<&T::addresses>("addresses"),
      pjson::fld<&T::hours>("hours"), pjson::fld<&T::socials>("socials"), pjson::fld<&T::logo>("logo"),
      pjson::fld<&T::theme_color>("theme_color"), pjson::fld<&T::links>("links"));
};
