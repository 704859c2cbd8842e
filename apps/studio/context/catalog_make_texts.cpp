/*
 * Builds the texts and small requests a make job works from: labels and titles for outputs, the
 * product brief, the scenario's goal and findings, and the brand's backdrop, accounts and publish
 * times. The scenario functions take an optional context and fall back to the plain product brief,
 * or to no findings, without one. With one, both draw their facts from the same helper, so a text
 * is checked against the products it was written from. Lengths are counted in Unicode scalars, so
 * Persian text is not cut inside a character.
 */
#include "context/catalog_make_texts.hpp"

#include "context/brand_identity.hpp"
#include "context/session.hpp"
#include "context/work_library.hpp"
#include "core/text.hpp"

namespace studio {
namespace {

std::string first_chars(std::string_view text, std::size_t n) { return std::string(core::truncate_scalars(text, n)); }

// The facts a product's texts stand on: every member's for the set product, else the product's own.
std::vector<production::ScenarioProduct> scenario_facts(const ScenarioContext& context, std::string_view product_id) {
  // The set product stands for all the scenario's products, so it gets the whole list. Another id
  // gets its own entries, or an empty list when the scenario does not hold it.
  if (context.set_product_id && *context.set_product_id == product_id) return context.basis.products;
  std::vector<production::ScenarioProduct> out;
  for (const auto& p : context.basis.products)
    if (p.id == product_id) out.push_back(p);
  return out;
}

}  // namespace

std::string kind_label(std::string_view kind) {
  // A series kind is labelled by its base kind plus the step. The recursion ends because the base
  // kind is expected to carry no step of its own.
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
  // An unlisted step is shown as its own id with blanks for underscores: "big_day" reads "big
  // day".
  std::string out(step);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

std::string output_title(std::string_view text, std::string_view kind) {
  std::string title(core::trim_white_space(text));
  // A title of 48 scalars stays whole. A longer one is cut to 48 and then back to its last blank,
  // but only if more than 10 scalars remain: a short word before one very long word would
  // otherwise be all that is left. The blank is a single byte, so resizing there cannot split a
  // character.
  if (core::scalar_count(title) > 48) {
    std::string cut(core::truncate_scalars(title, 48));
    const auto blank = cut.rfind(' ');
    if (blank != std::string::npos && core::scalar_count(std::string_view(cut).substr(0, blank)) > 10) cut.resize(blank);
    title = cut + "…";
  }
  // The label is added after the cut, so a long text never pushes it out.
  return title + " — " + kind_label(kind);
}

// The order sets what survives the limit: the cut takes the end, so the user's description goes
// first and the name last. Empty fields add neither label nor separator.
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
  // The goal leads so that the second cut falls on the product's part. That part was already
  // limited alone, and both together must fit the same limit again.
  return first_chars("هدف این کار: " + goal + "؛ " + product_brief(product, description), kProductBriefChars);
}

std::vector<std::string> check_scenario_answers(const std::optional<ScenarioContext>& context,
                                                std::string_view product_id, std::string_view text) {
  // Blank text gives no findings, as does a missing context.
  if (!context || core::trim_white_space(text).empty()) return {};
  const auto& b = context->basis;
  std::vector<std::string> out;
  for (const auto& finding :
       production::check_scenario_text(b.scenario, text, scenario_facts(*context, product_id), b.answers, b.book)) {
    std::string code = finding.code;
    if (code.starts_with("scenario.")) code.erase(0, 9);
    // Each finding becomes "scenario:code:value", with the "scenario." prefix of its code dropped
    // first so it is not doubled. Only the first parameter is carried; without one the text ends
    // in a colon.
    out.push_back("scenario:" + code + ":" + (finding.params.empty() ? "" : finding.params.begin()->second));
  }
  return out;
}

std::string brand_backdrop_colour(const workspace::Workspace& ws, std::string_view scope_key) {
  const auto identity = read_brand_identity(ws, scope_key);
  // An unreadable identity and one without colours are treated alike, so a caller always gets a
  // colour text.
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
  // The key is the product's id, a colon and the kind, such as "p1:story"; whoever fills the map
  // must build it the same way.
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
  // Files are resolved before the stage is looked at, so a bad file list is reported ahead of a
  // missing backdrop.
  auto keys = resolve_library_files(ws, files, shoot);
  if (!keys) return core::unexpected(keys.error());
  StageRequest request;
  request.keys = std::move(*keys);
  request.format = format.value_or("post");
  // A cutout needs no backdrop and ignores a given colour or prompt. Any other stage text is taken
  // as an edit.
  if (stage == "cutout") {
    request.kind = StageKind::Cutout;
    return request;
  }
  request.kind = StageKind::Edit;
  // A colour wins when a prompt is given too. Presence decides, not content, so an empty colour
  // still counts as given; an edit with neither is refused.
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
