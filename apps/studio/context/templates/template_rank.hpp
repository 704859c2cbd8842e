#pragma once
// How a template is classified from its title alone (kind, industry, occasion, sale words, format
// groups, kinds that are never posts), and how well it fits the selected brand: the shown Persian
// title, the tags and the rank of the desktop template list.
//
// All of it is pure over strings and fixed tables, except `brand_template_context` (reads the
// brand's products and template uses) and `rank_desktop_templates` (reads settings and the cache).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/desktop_templates_records.hpp"
#include "template/cache.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// An occasion as the classification sees it: its id, its keywords and the days on which a template
// for it is timely (each window from its first day to before its end).
struct TemplateOccasion {
  std::string id;
  std::vector<std::string> keywords;
  std::vector<std::pair<std::chrono::sys_days, std::chrono::sys_days>> windows;
};

// The occasions the classification knows, in list order; empty until the production planning's
// built-in list is handed over at start-up.
std::vector<TemplateOccasion> template_occasions();
void set_template_occasions(std::vector<TemplateOccasion> occasions);

// Lower case (full Unicode mapping), then every "_" and "-" as one space.
std::string keyword_normal_form(std::string_view text);
// `text` already in normal form; the keyword as written.
bool text_has_keyword(std::string_view text, std::string_view keyword);

std::set<std::string> industries_in_text(std::string_view text);
std::set<std::string> occasions_in_text(std::string_view text, std::span<const TemplateOccasion> occasions);

// One Persian digit (U+06F0..U+06F9) per character; anything but an ASCII digit is U+06F0.
std::string digits_to_persian(std::string_view digits);

std::string template_display_title(std::string_view title, std::span<const TemplateOccasion> occasions);
std::vector<std::string> template_tags(std::string_view title, std::span<const TemplateOccasion> occasions);
bool is_non_post_template(std::string_view title);

struct BrandTemplateContext {
  std::optional<std::string> occasion;
  std::uint8_t sale_focus = 0;  // 1: sale templates score higher
  std::set<std::string> industries;
  std::map<std::string, std::uint32_t> uses;
};

struct TemplateCandidate {
  std::string id;
  std::string title;
  std::vector<std::string> formats;
  bool has_photo_place = false;
};

BrandTemplateContext brand_template_context(const workspace::Workspace& ws, std::string_view scope_key,
                                            std::string_view brand_text);
double template_rank(const TemplateCandidate& candidate, const BrandTemplateContext& context,
                     std::chrono::sys_days today, std::string_view requested_format,
                     std::span<const TemplateOccasion> occasions);

// Sets tags, rank, suggested, photo place and the shown titles of the list and orders it.
std::vector<DesktopTemplateEntry> rank_desktop_templates(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                         std::string_view brand_id,
                                                         std::vector<DesktopTemplateEntry> entries);

}  // namespace studio
