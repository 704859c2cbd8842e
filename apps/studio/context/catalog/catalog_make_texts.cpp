#include "context/catalog/catalog_make_texts.hpp"

#include <algorithm>
#include <chrono>
#include <compare>

#include "context/brand/brand_identity.hpp"
#include "context/brand/brand_label.hpp"
#include "context/catalog/catalog_make_kinds.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_rank.hpp"
#include "context/common/session.hpp"
#include "context/library/work_library.hpp"
#include "core/text.hpp"
#include "template/cache.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

std::string first_chars(std::string_view text, std::size_t n) { return std::string(core::truncate_scalars(text, n)); }

// The facts a product's texts stand on: every member's for the set product, else the product's own.
std::vector<production::ScenarioProduct> scenario_facts(const ScenarioContext& context, std::string_view product_id) {
  if (context.set_product_id && *context.set_product_id == product_id) return context.basis.products;
  std::vector<production::ScenarioProduct> out;
  for (const auto& p : context.basis.products)
    if (p.id == product_id) out.push_back(p);
  return out;
}

}  // namespace

std::string kind_label(std::string_view kind) {
  if (const auto step = series_step(kind)) return kind_label(base_kind(kind)) + " — " + series_step_label(*step);
  if (kind == "post") return "پست";
  if (kind == "story") return "استوری";
  if (kind == "article") return "مطلب سایت";
  if (kind == "carousel") return "کاروسل";
  return "محتوا";
}

std::string series_step_label(std::string_view step) {
  if (step == "cta") return "دعوت";
  if (step == "teaser") return "زمینه‌چینی";
  if (step == "reveal") return "رونمایی";
  std::string out(step);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

std::string output_title(std::string_view text, std::string_view kind) {
  std::string title(core::trim_white_space(text));
  if (core::scalar_count(title) > 48) {
    std::string cut(core::truncate_scalars(title, 48));
    const auto blank = cut.rfind(' ');
    if (blank != std::string::npos && core::scalar_count(std::string_view(cut).substr(0, blank)) > 10) cut.resize(blank);
    title = cut + "…";
  }
  return title + " — " + kind_label(kind);
}

std::string product_brief(const workspace::Product& product, std::string_view description) {
  std::string brief = "محصول: " + product.name;
  if (!product.category.empty()) brief += "؛ دسته: " + product.category;
  if (!product.colors.empty()) {
    brief += "؛ رنگ‌ها: ";
    for (std::size_t i = 0; i < product.colors.size(); ++i) brief += (i ? "، " : "") + product.colors[i];
  }
  if (!product.details.empty()) brief += "؛ جزئیات: " + product.details;
  const auto said = core::trim_white_space(description);
  if (!said.empty()) brief += "؛ توضیح کاربر: " + std::string(said);
  return first_chars(brief, kProductBriefChars);
}

std::string scenario_product_brief(const workspace::Product& product, std::string_view description,
                                   const std::optional<ScenarioContext>& context) {
  if (!context) return product_brief(product, description);
  const auto& b = context->basis;
  const std::string goal =
      production::fill_scenario_brief(b.scenario, scenario_facts(*context, product.id), b.book, b.answers, b.today);
  return first_chars("هدف این کار: " + goal + "؛ " + product_brief(product, description), kProductBriefChars);
}

std::vector<std::string> check_scenario_answers(const std::optional<ScenarioContext>& context,
                                                std::string_view product_id, std::string_view text) {
  if (!context || core::trim_white_space(text).empty()) return {};
  const auto& b = context->basis;
  std::vector<std::string> out;
  for (const auto& finding :
       production::check_scenario_text(b.scenario, text, scenario_facts(*context, product_id), b.answers, b.book)) {
    std::string code = finding.code;
    if (code.starts_with("scenario.")) code.erase(0, 9);
    out.push_back("scenario:" + code + ":" + (finding.params.empty() ? "" : finding.params.begin()->second));
  }
  return out;
}

std::vector<std::string_view> template_formats_for_kind(std::string_view kind) {
  if (kind == "story") return {"story_9x16", "post_4x5", "post_1x1"};
  if (kind == "post") return {"post_4x5", "post_1x1", "carousel_page"};
  return {};
}

std::vector<TemplateChoice> installed_photo_templates(const workspace::Workspace& ws, const CloudContext& cloud) {
  auto scope = tmpl::build_cache_scope(cloud.origin, cloud.tenant_id, cloud.brand_id);
  if (!scope) return {};
  auto cache = tmpl::open_template_cache(*scope, ws);
  if (!cache) return {};
  auto heads = tmpl::list_cache_heads(*cache);
  if (!heads) return {};
  std::vector<TemplateChoice> out;
  for (const auto& head : *heads) {
    if (!head.version_key) continue;
    auto manifest = tmpl::load_cached_template(*cache, head.template_id);
    if (!manifest || !*manifest) continue;
    const LibraryTemplate t = library_template_of(*scope, head.template_id, **manifest);
    if (t.has_photo_place) out.push_back({head.template_id, t.title_fa, t.formats});
  }
  return out;
}

std::vector<TemplateChoice> templates_for_kind(const workspace::Workspace& ws, const CloudContext& cloud,
                                               std::string_view kind) {
  const auto wanted = template_formats_for_kind(kind);
  if (wanted.empty()) return {};
  const auto suits = [&](const std::vector<std::string>& formats, const std::string& title) {
    const bool format_fits = std::ranges::any_of(
        formats, [&](const std::string& f) { return std::ranges::find(wanted, f) != wanted.end(); });
    return format_fits && !is_non_post_template(title);
  };
  std::vector<TemplateChoice> out;
  for (auto& t : installed_photo_templates(ws, cloud))
    if (suits(t.formats, t.title_fa)) out.push_back(std::move(t));
  for (const auto& [id, t] : read_library_templates(ws)) {
    const bool listed = std::ranges::any_of(out, [&](const TemplateChoice& c) { return c.id == id; });
    if (t.has_photo_place && !listed && suits(t.formats, t.title_fa)) out.push_back({id, t.title_fa, t.formats});
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<TemplateChoice>>> kind_template_pairs(
    const workspace::Workspace& ws, const CloudContext& cloud, const std::vector<std::string>& kinds) {
  std::vector<std::pair<std::string, std::vector<TemplateChoice>>> out;
  out.reserve(kinds.size());
  for (const std::string& kind : kinds) out.emplace_back(kind, templates_for_kind(ws, cloud, kind));
  return out;
}

std::optional<std::string> choose_template(const workspace::Workspace& ws, const CloudContext& cloud,
                                           const std::vector<TemplateChoice>& candidates,
                                           const workspace::Product& product, std::string_view kind,
                                           std::uint32_t rotation, const TemplateQueryHint& query) {
  const auto scope = build_scope_key(cloud.origin, cloud.tenant_id, cloud.brand_id);
  if (!scope || candidates.empty()) return std::nullopt;
  BrandTemplateContext context =
      brand_template_context(ws, *scope, product.name + " " + product.category + " " + brand_label(ws, cloud.brand_id));
  if (query.occasion) context.occasion = query.occasion;
  if (query.promotion) context.sale_focus = 1;
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const auto occasions = template_occasions();
  std::vector<std::pair<double, const TemplateChoice*>> ranked;
  for (const auto& c : candidates)
    ranked.emplace_back(template_rank({c.id, c.title_fa, c.formats, true}, context, today, kind, occasions), &c);
  std::ranges::sort(ranked, [](const auto& a, const auto& b) {
    if (const auto order = std::strong_order(a.first, b.first); order != 0) return order > 0;
    return a.second->id < b.second->id;
  });
  const std::size_t best = std::min<std::size_t>(3, ranked.size());
  return ranked[rotation % best].second->id;
}

std::string brand_backdrop_colour(const workspace::Workspace& ws, std::string_view scope_key) {
  const auto identity = read_brand_identity(ws, scope_key);
  if (!identity || identity->colors.empty()) return std::string(kFallbackBackdropColour);
  return identity->colors.front();
}

std::vector<std::string> ready_account_ids(const workspace::Workspace& ws, std::string_view brand_id,
                                           std::string_view platform) {
  auto brand = find_saved_brand(ws, brand_id);
  if (!brand) return {};
  std::vector<std::string> out;
  for (const auto& a : brand->accounts)
    if (a.platform == platform && a.ready) out.push_back(a.id);
  return out;
}

std::optional<std::uint64_t> output_publish_time(const std::map<std::string, std::uint64_t>& times,
                                                 const workspace::Product& product, std::string_view kind) {
  const auto it = times.find(product.id + ":" + std::string(kind));
  if (it == times.end()) return std::nullopt;
  return it->second;
}

core::Result<StageRequest, CommandError> stage_request_from_tool(const workspace::Workspace& ws,
                                                                 const std::vector<std::string>& files,
                                                                 const std::optional<std::string>& shoot,
                                                                 std::string_view stage,
                                                                 const std::optional<std::string>& color,
                                                                 const std::optional<std::string>& prompt,
                                                                 const std::optional<std::string>& format) {
  auto keys = PELMORA_TRY(resolve_library_files(ws, files, shoot));
  StageRequest request;
  request.keys = std::move(keys);
  request.format = format.value_or("post");
  if (stage == "cutout") {
    request.kind = StageKind::Cutout;
    return request;
  }
  request.kind = StageKind::Edit;
  if (color) {
    request.backdrop = BackdropIn{"color", "", *color};
  } else if (prompt) {
    request.backdrop = BackdropIn{"generate", *prompt, ""};
  } else {
    return refusal(CommandError::PhotoBackdropInvalid);
  }
  return request;
}

}  // namespace studio
