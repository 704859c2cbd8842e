/*
 * Applies the facts a person picked from a kept site reading to the brand book, then to the brand
 * identity. `brand_contact_apply` checks permission, scope and reading in that order, has
 * `SiteReads` write the facts, and only then handles logo and colours. The book is written first
 * and is not rolled back, so a later failure leaves the facts in place.
 */
#include "commands/web/web_read.hpp"

#include "context/brand_book.hpp"
#include "context/brand_identity.hpp"
#include "context/access.hpp"
#include "context/cloud_context.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// Lets each handler return an error in one word, whatever value type its own result has.
core::Unexpected<CommandError> fail(CommandError e) { return core::unexpected(e); }

// Reads, decodes and keeps the site's logo; false (logged) when any step fails.
bool keep_site_logo(SiteReads& reads, const workspace::Workspace& ws, const std::string& scope, const std::string& url) {
  auto failed = [](const CommandError& e) {
    core::log::info("studio_lib::commands::web_read", "the site's logo was not kept: {}", ipc::ipc_error_code(e));
    return false;
  };
  auto page = reads.fetch_page(url);
  if (!page) return failed(page.error());
  // Parameters after the semicolon are cut off: "image/svg+xml; charset=utf-8" gives
  // "image/svg+xml" and so the "svg" hint, while "image/png" has no semicolon, stays whole and
  // gets an empty hint. The view points into `page`, which must outlive it.
  const std::string_view type = core::trim_white_space(std::string_view(page->content_type).substr(0, page->content_type.find(';')));
  auto logo = decode_logo_image(page->bytes, type == "image/svg+xml" ? "svg" : "");
  if (!logo) return failed(logo.error());
  if (auto kept = set_identity_logo(ws, scope, *logo); !kept) return failed(kept.error());
  return true;
}

core::Result<std::vector<std::string>, CommandError> brand_contact_apply(AppHandle& app, workspace::Workspace& ws,
                                                                          std::string token,
                                                                          std::vector<std::string> selection) {
  if (!has_permission(ws, kBrandBookEdit)) return fail(Ipc::BrandBookForbidden);
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  // Null when no `SiteReads` is registered; the command then answers as it does for an unknown
  // token.
  auto* reads = app.state().try_get<SiteReads>();
  if (reads == nullptr || !reads->has_reading(token, *scope)) return fail(Ipc::WebNoFacts);
  auto facts = reads->apply_site_facts(ws, *scope, token, selection);
  if (!facts) return fail(facts.error());

  std::vector<std::string> applied = facts->kinds;
  // A logo that can't be kept does not fail the command; it is reported as "logo_failed". With two
  // kinds written, a bad logo and colours kept, the reply has four entries: the two kinds,
  // "logo_failed", "colors".
  if (facts->logo_url) applied.emplace_back(keep_site_logo(*reads, ws, *scope, *facts->logo_url) ? "logo" : "logo_failed");
  if (!facts->colors.empty()) {
    if (auto kept = set_identity_colors(ws, *scope, facts->colors); !kept) {
      // The facts are in the book by now: the change is announced before the colours' error.
      if (!facts->kinds.empty()) announce_brand_book_change(app);
      return fail(kept.error());
    }
    // Added only once the colours are kept. The palette is then filled from the stored colours,
    // and the outcome of that step is ignored.
    applied.emplace_back("colors");
    (void)fill_empty_palette(ws, identity_colors(ws, *scope));
  }
  announce_brand_book_change(app);
  return applied;
}

}  // namespace

void register_web_read_commands(CommandTable& t) {
  t.task("brand_contact_apply", &brand_contact_apply, app(), state<workspace::Workspace>("workspace"),
         arg<std::string>("token"), arg<std::vector<std::string>>("selection"));
}

}  // namespace studio
