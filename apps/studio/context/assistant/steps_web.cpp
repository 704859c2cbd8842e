// The web steps: public pages, search and its pages, a brand's own site read into rows for review
// and the reviewed facts saved into the brand book; the research reads and notes of the cloud.
#include "context/assistant/step_groups.hpp"
#include "context/brand/brand_book.hpp"
#include "context/web/research_cloud.hpp"
#include "context/web/site_facts.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using agent::call_index;

// Used by both web_search and read_results when the call gives no count, so a search and a reading
// of its results left at their defaults have the same limit.
constexpr std::uint32_t kDefaultHits = 8;

StepOutcome no_web() { return refusal(CommandError::AssistantToolUnavailable); }

StepOutcome web_read(StepFrame& f, WebServices& web, const agent::WebArgs& a) {
  auto page = PELMORA_TRY(read_page_cached(web, f.scope.scope_key, a.url));
  return make_result<ResultKind::WebPage>(WebPageResult{std::move(page)});
}

StepOutcome web_search(StepFrame& f, WebServices& web, const agent::SearchArgs& a) {
  auto hits = PELMORA_TRY(run_web_search(web, f.ctx.secrets, f.scope.scope_key, a.query, a.count.value_or(kDefaultHits)));
  return make_result<ResultKind::SearchResults>(SearchResultsResult{a.query, std::move(hits)});
}

// Reads the hits of an earlier search step in their order. A page that fails becomes an entry with
// its error code and the reading goes on: with five hits and a count of three, a failure on the
// second gives page, error, page.
StepOutcome read_results(StepFrame& f, WebServices& web, const agent::ReadHitsArgs& a) {
  auto found = PELMORA_TRY(search_results_of_step(f.run, a.from_step));
  WebPagesResult out;
  const std::size_t count = a.count.value_or(kDefaultHits);
  for (std::size_t i = 0; i < found.hits.size() && i < count; ++i) {
    const std::string& url = found.hits[i].url;
    auto page = read_page_cached(web, f.scope.scope_key, url);
    // Being rate limited is the exception: it ends the whole step at once, and the pages read so
    // far are not returned.
    if (!page && page.error() == CommandError::WebRateLimited) return core::unexpected(page.error());
    WebPageEntry& entry = out.pages.emplace_back();
    entry.url = url;
    if (page)
      entry.page = std::move(*page);
    else
      entry.error = std::string(ipc::ipc_error_code(page.error()));
  }
  return make_result<ResultKind::WebPages>(std::move(out));
}

StepOutcome brand_facts(StepFrame& f, WebServices& web, const agent::WebArgs& a) {
  // Worked out from the workspace and not from the call, so the plan cannot declare a foreign site
  // to be the brand's own.
  const bool own = is_own_site(f.ctx.ws, f.scope.scope_key, a.url);
  auto read = PELMORA_TRY(read_brand_facts(f.ctx.ws, web, f.scope.scope_key, a.url, own, nullptr));
  return make_result<ResultKind::SiteFacts>(SiteFactsResult{std::move(read)});
}

// Saves in two stages, first the facts and then the logo and colours, and tells the host after
// each stage what has changed.
StepOutcome contact_save(StepFrame& f, WebServices& web, const agent::FromStep& a) {
  auto rows = PELMORA_TRY(contact_rows_of_step(f.run, a.from_step));
  // Takes the selection out of the run, so it serves one save only: a second save without a new
  // selection is refused, even if the first one failed further on. The rows are fetched before
  // this, so a failure there leaves the selection in place.
  auto selection = std::exchange(f.run.selection, std::nullopt);
  if (!selection) return refusal(CommandError::AssistantPlanInvalid);
  auto applied = PELMORA_TRY(apply_site_facts(f.ctx.ws, f.scope.scope_key, rows, *selection));
  ContactSavedResult out;
  out.accepted = std::move(applied.first);
  out.written = std::move(applied.second);
  // Announced before the logo and colours are tried, because a failure there returns early and the
  // facts are already written by then.
  if (!out.written.empty()) f.ctx.host.brand_book_changed();
  auto saved = PELMORA_TRY(apply_site_logo_and_colors(f.ctx.ws, f.scope.scope_key, out.accepted, web.fetch_options()));
  // An entry "logo_failed" saves nothing, so alone it notifies nobody. With "logo_failed" and
  // "colors" together, both calls below are made.
  if (std::ranges::any_of(saved, [](const std::string& s) { return s != "logo_failed"; })) {
    f.ctx.host.image_engine_changed();
    if (std::ranges::find(saved, "colors") != saved.end()) f.ctx.host.brand_book_changed();
  }
  out.written.insert(out.written.end(), saved.begin(), saved.end());
  // The book is read again after the writes, so the digits follow what this step has just saved.
  out.persian_digits = brand_book_or_default(f.ctx.ws, f.scope.scope_key).commerce.price_format.digits == "fa";
  return make_result<ResultKind::ContactSaved>(std::move(out));
}

StepOutcome social_public(StepFrame& f, WebServices& web, const agent::PublicArgs& a) {
  auto read = PELMORA_TRY(read_public_for_brand(web, f.scope.scope_key, a.network, a.who));
  return make_result<ResultKind::PublicRead>(PublicReadResult{std::move(read)});
}

StepOutcome research_note(StepFrame& f, const agent::NoteArgs& a) {
  auto kept = PELMORA_TRY(research_add_finding(f.ctx.ws, f.ctx.secrets,
                                               pelmora::FindingInput{a.summary, a.source_url, a.assumption, a.competitor_id, a.about}));
  return make_result<ResultKind::FindingKept>(FindingKeptResult{std::move(kept.id)});
}

StepOutcome insights(StepFrame& f) {
  auto items = PELMORA_TRY(research_account_insights(f.ctx.ws, f.ctx.secrets));
  return make_result<ResultKind::Insights>(ItemsResult{pjson::to_value(items)});
}

StepOutcome research_overview(StepFrame& f) {
  // The qualifier is needed: inside this function the plain name finds the local step of the same
  // name, which hides the one that takes a workspace and secrets.
  auto read = PELMORA_TRY(studio::research_overview(f.ctx.ws, f.ctx.secrets));
  return make_result<ResultKind::Research>(ResearchResult{pjson::to_value(read)});
}

}  // namespace

// Works in two passes. The three cloud steps come first because they need no web services and so
// still run when the host has none.
std::optional<StepOutcome> web_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("research.overview"):
      return research_overview(f);
    case call_index("research.note"):
      return research_note(f, get<call_index("research.note")>(call));
    case call_index("account.insights"):
      return insights(f);
    default:
      break;
  }
  // May be null; each case below tests it before dereferencing, and a call of another group still
  // ends in an empty optional and not in a refusal.
  WebServices* web = f.ctx.host.web_services();
  switch (call.index()) {
    case call_index("web.read"):
      return web ? web_read(f, *web, get<call_index("web.read")>(call)) : no_web();
    case call_index("web.search"):
      return web ? web_search(f, *web, get<call_index("web.search")>(call)) : no_web();
    case call_index("web.read_results"):
      return web ? read_results(f, *web, get<call_index("web.read_results")>(call)) : no_web();
    case call_index("web.brand_facts"):
      return web ? brand_facts(f, *web, get<call_index("web.brand_facts")>(call)) : no_web();
    case call_index("brand.contact.save"):
      return web ? contact_save(f, *web, get<call_index("brand.contact.save")>(call)) : no_web();
    case call_index("social.public"):
      return web ? social_public(f, *web, get<call_index("social.public")>(call)) : no_web();
    default:
      return std::nullopt;
  }
}

}  // namespace studio
