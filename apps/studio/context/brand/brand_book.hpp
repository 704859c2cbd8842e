#pragma once
// The one road to a brand's book for every writer in the studio: the stored book or the empty
// default, the revision-guarded commit, the view the brand book page edits, its empty sections, the
// book rendered into writing instructions with the brand memory's examples, and the checks of a
// finished text against the book. Plain blocking helpers over the open workspace; none of them
// emits an event or starts a sync (the commands do).
//
// Beside them: the brand book's sync state as the sync stores it, the pending rule proposals of a
// brand, and the brand memory's examples and listing.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brand/book.hpp"
#include "brand/instructions.hpp"
#include "brand/policy.hpp"
#include "brand/text.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kBrandBookEdit = "brandbook.edit";
inline constexpr std::string_view kBrandBookLogTarget = "studio_lib::commands::brand_book";
// The palette's roles, in the order the kit's colours take them.
inline constexpr std::array<const char*, 5> kPaletteRoles = {"primary", "secondary", "accent", "background", "text"};

// ---- sync state

// What the last brand book sync run did for one brand scope.
struct BookSync {
  std::optional<std::int64_t> at;
  bool unavailable = false;
  bool pulled = false;
  bool pushed = false;
  std::optional<std::string> error;
  friend bool operator==(const BookSync&, const BookSync&) = default;
};

// "brand_book_sync_state:" + scope key.
std::string book_sync_key(std::string_view scope_key);
// The stored state of the scope; none when absent or unreadable.
std::optional<BookSync> read_brand_book_sync_state(const workspace::Workspace& ws, std::string_view scope_key);

// ---- the book

struct BrandBookView {
  brand::BrandBook book;
  std::uint64_t revision = 0;
  bool dirty = false;
  std::uint64_t server_revision = 0;
  bool can_edit = false;
  brand::BrandPolicy policy;
  std::vector<std::string> gaps;
  std::optional<BookSync> sync;
};

// The stored book of the scope when it reads and validates, else the default book. Never fails.
brand::BrandBook brand_book_or_default(const workspace::Workspace& ws, std::string_view scope_key);
// Validates the book and stores it as the next revision when the stored revision is still
// `expected_revision` (0 before the first save): "brand_book.invalid", "brand_book.conflict" or
// the workspace code.
core::Result<std::int64_t, CommandError> commit_brand_book(const workspace::Workspace& ws, std::string_view scope_key,
                                                            const brand::BrandBook& book, std::int64_t expected_revision);
// The selected brand's view; the scope's error or the row read's workspace code.
core::Result<BrandBookView, CommandError> brand_book_view(const workspace::Workspace& ws);
// The empty sections' words in fixed order: "persona", "do_dont", "cta", "emoji", "length",
// "palette", "backdrop_styles", "show_prices", "contact", "schedule", "audience".
std::vector<std::string> brand_book_gaps(const brand::BrandBook& book);
// The selected brand's policy from the saved brand list; none without one.
std::optional<brand::BrandPolicy> selected_brand_policy(const workspace::Workspace& ws);

// The selected brand's book as writing instructions within `limit` characters; empty without a brand.
std::string brand_prompt_text(const workspace::Workspace& ws, brand::PromptPurpose purpose, std::string_view format,
                              std::size_t limit);
// The instructions and the brand memory's examples, each under its heading; empty when both are.
std::string brand_writing_context(const workspace::Workspace& ws, brand::PromptPurpose purpose,
                                  std::string_view format, std::string_view request);

// The numbers of a facts text: runs of ASCII, Arabic-Indic and Persian digits as ASCII digits, with
// ",", ".", "،" and "٬" skipped inside a number ("۱٬۲۵۰٬۰۰۰" and "1,250,000" both give "1250000").
std::vector<std::string> fact_numbers(std::string_view facts);
// The brand checks of a written text against the selected brand's book, with the numbers of
// `facts` allowed; none without a brand.
std::vector<brand::TextIssue> check_text_against_book(const workspace::Workspace& ws, std::string_view text,
                                                      std::string_view facts);
// One English hint per issue.
std::vector<std::string> brand_rule_hints(const std::vector<brand::TextIssue>& issues);
// "Your text broke the brand's rules: {hints joined by "; "}. Write the whole text again without these problems."
std::string brand_rules_broken_message(const std::vector<brand::TextIssue>& issues);

// ---- rule proposals

struct RuleProposal {
  std::string id;
  std::string scope;
  std::string text;
  std::string from;
  std::string key;
  std::int64_t created_at = 0;
  friend bool operator==(const RuleProposal&, const RuleProposal&) = default;
};

inline constexpr std::size_t kMaxRuleProposals = 30;

// "brand_rule_proposals:" + scope key.
std::string rule_proposals_key(std::string_view scope_key);
// The scope's pending proposals, oldest first; empty when absent. A stored list that does not read
// is the workspace's error (never a partial or empty list).
core::Result<std::vector<RuleProposal>, CommandError> load_rule_proposals(const workspace::Workspace& ws,
                                                                         std::string_view scope_key);
// Adds a proposal (or gives the pending one it duplicates) in one read-change-write of the setting,
// so that proposals added at once all stay. "brand_book.invalid" for a text that is empty or over
// 400 characters once its white space is folded, an unknown scope kind or origin, or a full list; a
// stored list that does not read is the workspace's error and stays as it is.
core::Result<RuleProposal, CommandError> add_rule_proposal(const workspace::Workspace& ws, std::string_view scope_key,
                                                           std::string_view scope_kind, std::string_view text,
                                                           std::string_view origin, std::string_view key);
// Takes the proposal of that id out of the scope's pending list in one read-change-write, so that
// proposals added meanwhile stay; a stored list that does not read is the workspace's error.
core::Result<void, CommandError> remove_rule_proposal(const workspace::Workspace& ws, std::string_view scope_key,
                                                      std::string_view id);
// Adds a non-empty proposal key to the scope's decided keys ("brand_rule_seen:" + scope key) unless
// it is there; failures are ignored (a stored list that does not read stays as it is).
void remember_rule_seen(const workspace::Workspace& ws, std::string_view scope_key, std::string_view key);

// The words of a text joined by single spaces.
std::string fold_white_space(std::string_view text);

// ---- brand memory

// The brand memory's examples for a prompt within `budget` characters; empty when there is nothing
// to show or no brand. The entries shown count as used.
std::string brand_memory_examples(const workspace::Workspace& ws, brand::PromptPurpose purpose,
                                  std::string_view format, std::string_view subject, std::size_t budget);

// The entry formatters of the example block, one line's text each (white space folded, cuts
// counted in characters and marked "…"):
// «text» cut to 220.
std::string quoted_220(const workspace::BrandMemoryEntry& e);
// «text» (detail) with the text cut to 140 and the detail to 100; quoted_220 when the detail is blank.
std::string quoted_with_note(const workspace::BrandMemoryEntry& e);
// The text cut to 220, bare.
std::string shortened_220(const workspace::BrandMemoryEntry& e);
// "text" — detail, the text cut to 160 and the detail to 120.
std::string quoted_dash_note(const workspace::BrandMemoryEntry& e);
using ExampleFormatter = std::string (*)(const workspace::BrandMemoryEntry&);

// Appends the items' ids to `ids` and, when there are items, one section to `sections`: the
// heading, then a line "- …" per item as `line` writes it, each followed by a line feed.
void push_example_section(std::vector<std::string>& ids, std::vector<std::string>& sections,
                          const std::vector<workspace::BrandMemoryEntry>& items, std::string_view heading,
                          ExampleFormatter line);

// A learned fact of the given kind with its tag and text, the detail as given, no source and no
// dedupe key (the store derives one from the text).
workspace::BrandFact new_memory_item(std::string_view kind, std::pair<std::string_view, std::string_view> tag_text,
                                     std::string_view detail);

struct BrandMemoryList {
  std::vector<workspace::BrandMemoryEntry> items;
  std::map<std::string, std::uint32_t> counts;
};

// The person's newest 500 entries counted by kind (visible ones only) and at most 200 of them of
// `kind` (all kinds when none or empty).
core::Result<BrandMemoryList, CommandError> brand_memory_listing(const workspace::Workspace& ws,
                                                                 const std::optional<std::string>& kind,
                                                                 bool include_hidden);

// ---- changes of the book

// Gives the selected brand's empty palette the first three colours; true when it was stored.
bool fill_empty_palette(const workspace::Workspace& ws, const std::vector<std::string>& colors);

// "…" after the first n characters of the text with its white space folded, when it is longer.
std::string clip_text(std::string_view text, std::size_t n);

}  // namespace studio

template <>
struct pjson::Describe<studio::BookSync> {
  using R = studio::BookSync;
  static constexpr auto desc = pjson::record<R>(
      "BookSync", pjson::Unknown::Skip, pjson::fld<&R::at>("at", pjson::optional),
      pjson::fld<&R::unavailable>("unavailable", pjson::defaulted), pjson::fld<&R::pulled>("pulled", pjson::defaulted),
      pjson::fld<&R::pushed>("pushed", pjson::defaulted), pjson::fld<&R::error>("error", pjson::optional));
};

template <>
struct pjson::Describe<studio::BrandBookView> {
  using R = studio::BrandBookView;
  static constexpr auto desc = pjson::record<R>(
      "BrandBookView", pjson::Unknown::Skip, pjson::fld<&R::book>("book"), pjson::fld<&R::revision>("revision"),
      pjson::fld<&R::dirty>("dirty"), pjson::fld<&R::server_revision>("server_revision"),
      pjson::fld<&R::can_edit>("can_edit"), pjson::fld<&R::policy>("policy"), pjson::fld<&R::gaps>("gaps"),
      pjson::fld<&R::sync>("sync", pjson::optional));
};

template <>
struct pjson::Describe<studio::RuleProposal> {
  using R = studio::RuleProposal;
  static constexpr auto desc = pjson::record<R>(
      "RuleProposal", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::scope>("scope"),
      pjson::fld<&R::text>("text"), pjson::fld<&R::from>("from"), pjson::fld<&R::key>("key", pjson::defaulted),
      pjson::fld<&R::created_at>("created_at"));
};

template <>
struct pjson::Describe<workspace::BrandMemoryEntry> {
  using R = workspace::BrandMemoryEntry;
  static constexpr auto desc = pjson::record<R>(
      "BrandMemoryEntry", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::kind>("kind"),
      pjson::fld<&R::tag>("tag"), pjson::fld<&R::text>("text"), pjson::fld<&R::detail>("detail"),
      pjson::fld<&R::weight>("weight"), pjson::fld<&R::uses>("uses"), pjson::fld<&R::hidden>("hidden"),
      pjson::fld<&R::origin>("origin"), pjson::fld<&R::created_at>("created_at"),
      pjson::fld<&R::last_used_at>("last_used_at"));
};

template <>
struct pjson::Describe<studio::BrandMemoryList> {
  using R = studio::BrandMemoryList;
  static constexpr auto desc = pjson::record<R>("BrandMemoryList", pjson::Unknown::Skip, pjson::fld<&R::items>("items"),
                                                pjson::fld<&R::counts>("counts"));
};
