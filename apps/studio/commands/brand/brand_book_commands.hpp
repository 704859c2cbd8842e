#pragma once
// The brand book page's commands: reading, saving against a revision, versions and restore,
// filling empty sections from the cloud brand profile, the brand kit and the identity, and the
// pending rule proposals. Every change announces "brand-book-changed" and starts a background sync.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/brand/brand_book.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "pelmora/account_calls.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// One field of the book filled from another source.
struct BookChange {
  std::string section;  // "voice", "visual" or "commerce"
  std::string field;
  std::string value;    // what was written, on one line
  std::string origin;   // "profile", "kit" or "identity"
  friend bool operator==(const BookChange&, const BookChange&) = default;
};

// The brand's profile on the cloud service.
using BrandProfile = pelmora::CloudBrandProfile;

struct BrandBookImport {
  brand::BrandBook book;
  std::vector<BookChange> changes;
  bool profile_read = false;
};

struct BrandBookAutofill {
  std::vector<BookChange> filled;
  bool profile_read = false;
  std::string website;
  bool read_only = false;
};

struct BookRevision {
  std::uint64_t revision = 0;
  std::uint64_t created_at = 0;
};

// The kit's first five colours paired with "primary", "secondary", "accent", "background" and
// "text"; a colour that is not "#" and six hex digits is dropped and uses up its role.
std::vector<brand::PaletteColor> kit_palette_pairs(const std::vector<std::string>& colors);

// Fills the empty persona, palette and contact lines of a copy of the book from the profile, the
// kit's colours and the identity's contact, noting each change and its source. Pure.
std::pair<brand::BrandBook, std::vector<BookChange>> apply_brand_profile(const brand::BrandBook& book,
                                                                        const std::optional<BrandProfile>& profile,
                                                                        const std::vector<std::string>& kit_colors,
                                                                        const BrandContact& contact);
// The book's website; an empty one is filled from the first plain http(s) candidate with a dotted
// host, at most 400 characters and no white space or control character (its change appended).
std::string fill_website(brand::BrandBook& book, const std::vector<std::string>& candidates,
                         std::vector<BookChange>& changes);
void register_brand_book_commands(CommandTable& t);

}  // namespace studio

template <>
struct pjson::Describe<studio::BookChange> {
  using R = studio::BookChange;
  static constexpr auto desc =
      pjson::record<R>("ProfileFill", pjson::Unknown::Skip, pjson::fld<&R::section>("section"),
                       pjson::fld<&R::field>("field"), pjson::fld<&R::value>("value"), pjson::fld<&R::origin>("origin"));
};

template <>
struct pjson::Describe<studio::BrandBookImport> {
  using R = studio::BrandBookImport;
  static constexpr auto desc =
      pjson::record<R>("BrandBookImport", pjson::Unknown::Skip, pjson::fld<&R::book>("book"),
                       pjson::fld<&R::changes>("changes"), pjson::fld<&R::profile_read>("profile_read"));
};

template <>
struct pjson::Describe<studio::BrandBookAutofill> {
  using R = studio::BrandBookAutofill;
  static constexpr auto desc = pjson::record<R>(
      "BrandBookAutofill", pjson::Unknown::Skip, pjson::fld<&R::filled>("filled"),
      pjson::fld<&R::profile_read>("profile_read"), pjson::fld<&R::website>("website"),
      pjson::fld<&R::read_only>("read_only"));
};

template <>
struct pjson::Describe<studio::BookRevision> {
  using R = studio::BookRevision;
  static constexpr auto desc = pjson::record<R>("BookRevision", pjson::Unknown::Skip,
                                                pjson::fld<&R::revision>("revision"), pjson::fld<&R::created_at>("created_at"));
};
