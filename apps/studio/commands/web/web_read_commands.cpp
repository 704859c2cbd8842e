/*
 * Serves both halves of reading a brand's site: `web_brand_facts` reads a URL with the facts store
 * at hand, and `brand_contact_apply` later writes the ticked facts of a kept reading, found by its
 * token. The second half sees the store only through the `SiteReads` interface, which
 * `WebSiteReads` implements over the facts store and the web services. Book, logo and colours are
 * written in that order, with no rollback between them.
 */
#include "commands/web/web_read_commands.hpp"

#include "context/brand/brand_book.hpp"
#include "context/brand/brand_book_change.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/web/site_facts.hpp"
#include "context/web/web_services.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// `core::unexpected` carries only the error, so one helper fits handlers with different value
// types.
core::Unexpected<CommandError> fail(CommandError e) { return core::unexpected(e); }

// Reads, decodes and keeps the site's logo; false (logged) when any step fails.
bool keep_site_logo(SiteReads& reads, const workspace::Workspace& ws, const std::string& scope, const std::string& url) {
  auto failed = [](const CommandError& e) {
    core::log::info("studio_lib::commands::web_read", "the site's logo was not kept: {}", ipc::ipc_error_code(e));
    return false;
  };
  auto page = reads.fetch_page(url);
  if (!page) return failed(page.error());
  // Only the part before the semicolon counts: "image/svg+xml; charset=utf-8" still gives the
  // "svg" hint. With no semicolon `find` returns `npos` and the whole type is kept.
  const std::string_view type = core::trim_white_space(std::string_view(page->content_type).substr(0, page->content_type.find(';')));
  auto logo = decode_logo_image(page->bytes, type == "image/svg+xml" ? "svg" : "");
  if (!logo) return failed(logo.error());
  if (auto kept = set_identity_logo(ws, scope, *logo); !kept) return failed(kept.error());
  return true;
}

core::Result<std::vector<std::string>, CommandError> brand_contact_apply(AppHandle& app, workspace::Workspace& ws,
                                                                          std::string token,
                                                                          std::vector<std::string> selection) {
  // Permission is checked before the scope here, so a person without the right gets
  // `BrandBookForbidden` even when no brand scope can be had.
  if (!has_permission(ws, kBrandBookEdit)) return fail(Ipc::BrandBookForbidden);
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  auto* reads = app.state().try_get<SiteReads>();
  if (reads == nullptr || !reads->has_reading(token, *scope)) return fail(Ipc::WebNoFacts);
  // From here on the book may have changed, so the steps below report their own outcome instead of
  // undoing this one.
  auto facts = reads->apply_site_facts(ws, *scope, token, selection);
  if (!facts) return fail(facts.error());

  std::vector<std::string> applied = facts->kinds;
  if (facts->logo_url) applied.emplace_back(keep_site_logo(*reads, ws, *scope, *facts->logo_url) ? "logo" : "logo_failed");
  // Unlike the logo, colours that can't be kept fail the whole command, and the list built so far
  // is not returned.
  if (!facts->colors.empty()) {
    if (auto kept = set_identity_colors(ws, *scope, facts->colors); !kept) {
      // The facts are in the book by now: the change is announced before the colours' error.
      if (!facts->kinds.empty()) announce_brand_book_change(app);
      return fail(kept.error());
    }
    applied.emplace_back("colors");
    (void)fill_empty_palette(ws, identity_colors(ws, *scope));
  }
  // Reached whatever became of the logo, and also when only the logo or the colours were chosen.
  announce_brand_book_change(app);
  return applied;
}

// Checks the scope before the permission, the other way round from `brand_contact_apply`, so with
// both lacking the scope's error is the one returned.
core::Result<BrandFactsReply, CommandError> web_brand_facts(workspace::Workspace& ws, WebServices& web,
                                                            FactsStore& store, std::string url,
                                                            std::optional<bool> own_site) {
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  if (!has_permission(ws, kBrandBookEdit)) return fail(Ipc::BrandBookForbidden);
  // The caller can claim the site as the brand's own but can't deny it: with `ownSite` false or
  // left out, `is_own_site` still decides.
  const bool own = own_site.value_or(false) || is_own_site(ws, *scope, url);
  return read_brand_facts(ws, web, *scope, url, own, &store);
}

// Shares ownership of the store and the web services, so both live as long as this object. Neither
// pointer is tested before use, so both must be non-null. Tokens are found only if the store given
// here is the one that holds the readings.
class WebSiteReads final : public SiteReads {
 public:
  WebSiteReads(std::shared_ptr<FactsStore> store, std::shared_ptr<WebServices> web)
      : store_(std::move(store)), web_(std::move(web)) {}

  bool has_reading(std::string_view token, std::string_view scope_key) override {
    return store_->find(token, scope_key).has_value();
  }

  core::Result<AppliedSiteFacts, CommandError> apply_site_facts(const workspace::Workspace& ws,
                                                                std::string_view scope_key, std::string_view token,
                                                                const std::vector<std::string>& selection) override {
    // Looked up again instead of relying on an earlier `has_reading`, so a reading that is gone by
    // now gives `WebNoFacts`.
    auto facts = store_->find(token, scope_key);
    if (!facts) return fail(Ipc::WebNoFacts);
    const std::string scope(scope_key);
    // The rows are built from the book as it stands now, not as it stood when the site was read.
    const auto rows = build_review_rows(*facts, brand_book_or_default(ws, scope), false, false);
    // The `studio::` prefix is needed: inside this class the bare name would find this method and
    // not the free function.
    auto applied = studio::apply_site_facts(ws, scope, rows, selection);
    if (!applied) return fail(applied.error());
    // The second half of the pair holds the written kinds, the first half the logo and colours.
    return AppliedSiteFacts{std::move(applied->second), applied->first.logo, applied->first.colors};
  }

  core::Result<FetchedPage, CommandError> fetch_page(const std::string& url) override {
    // Goes through the picture reader, so this method is meant for a logo's URL and not for a page
    // of text.
    auto picture = webread::fetch_image(url, web_->fetch_options());
    if (!picture) return fail(web_error(picture.error()));
    return FetchedPage{std::move(picture->bytes), std::move(picture->content_type)};
  }

 private:
  std::shared_ptr<FactsStore> store_;
  std::shared_ptr<WebServices> web_;
};

}  // namespace

// Handed out as the interface, since `brand_contact_apply` looks in the app's state for
// `SiteReads` and not for this class.
std::shared_ptr<SiteReads> make_site_reads(std::shared_ptr<FactsStore> store, std::shared_ptr<WebServices> web) {
  return std::make_shared<WebSiteReads>(std::move(store), std::move(web));
}

void register_web_read_commands(CommandTable& t) {
  // "facts" names the store that `web_brand_facts` gets directly; `brand_contact_apply` takes the
  // app instead and looks its `SiteReads` up there.
  t.task("web_brand_facts", &web_brand_facts, state<workspace::Workspace>("workspace"), state<WebServices>("web"),
         state<FactsStore>("facts"), arg<std::string>("url"), arg<std::optional<bool>>("ownSite"));
  t.task("brand_contact_apply", &brand_contact_apply, app(), state<workspace::Workspace>("workspace"),
         arg<std::string>("token"), arg<std::vector<std::string>>("selection"));
}

}  // namespace studio
