/*
 * Reads, edits and fills the brand book of the selected brand, and settles the rules proposed for
 * it. Each write of the book goes through commit_brand_book with an expected revision. Import and
 * autofill share one path: the cloud profile, the kit colours and the contact go into
 * apply_brand_profile, which fills empty parts of a copy. Import returns that copy uncommitted,
 * while autofill also looks for a website and commits the result if the person may edit. Saving,
 * restoring and deciding on a rule check the edit permission before they read or write anything
 * else.
 */
#include "commands/brand/brand_book_commands.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "context/common/access.hpp"
#include "context/brand/brand_book_change.hpp"
#include "context/common/cloud_context.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/brand_book.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

core::Unexpected<CommandError> fail(CommandError e) { return core::unexpected(e); }

// A plain http(s) address of at most 400 characters, without white space or control characters,
// whose host holds a dot.
bool acceptable_website(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://"))
    rest = url.substr(8);
  else if (url.starts_with("http://"))
    rest = url.substr(7);
  else
    return false;
  // The encoding is checked before anything decodes the text. The limit counts Unicode scalars,
  // not bytes, and includes the scheme.
  if (!core::is_valid_utf8(url) || core::scalar_count(url) > 400) return false;
  for (std::size_t pos = 0; pos < url.size();) {
    const char32_t c = core::next_scalar(url, pos);
    if (core::is_white_space(c) || core::is_control(c)) return false;
  }
  // The host ends at the first slash, question mark or hash, so a dot further on does not count:
  // "localhost/a.b" gives the host "localhost" and is refused. A port stays part of the host.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  return host.find('.') != std::string_view::npos;
}

void add_source(brand::BrandBook& book, const std::string& section, const std::string& origin) {
  // Only the section is compared, so a section that already has a source keeps its first origin.
  const bool present = std::any_of(book.sources.begin(), book.sources.end(),
                                   [&](const brand::Source& s) { return s.section == section; });
  if (!present) book.sources.push_back({section, origin});
}

// The view after a change, with its events.
core::Result<BrandBookView, CommandError> view_after_change(AppHandle& app, const workspace::Workspace& ws) {
  // The change is already stored at this point: an error here means that the view could not be
  // read back, and then no event goes out.
  auto view = brand_book_view(ws);
  if (view) announce_brand_book_change(app);
  return view;
}

// Values above the signed 64-bit maximum become -1 and the rest pass unchanged: 7 stays 7, while
// 2^63 gives -1.
std::int64_t as_revision(std::uint64_t n) {
  return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? -1 : static_cast<std::int64_t>(n);
}

}  // namespace

// A colour's role comes from its position in the kit. One that is not a hex colour leaves its role
// unused and does not shift the others: if the second of three is bad, the result has the first
// and third roles. Colours beyond the last role are dropped.
std::vector<brand::PaletteColor> kit_palette_pairs(const std::vector<std::string>& colors) {
  std::vector<brand::PaletteColor> pairs;
  for (std::size_t i = 0; i < colors.size() && i < kPaletteRoles.size(); ++i)
    if (is_hex_color(colors[i])) pairs.push_back({colors[i], kPaletteRoles[i]});
  return pairs;
}

// Works on a copy and overwrites nothing that is already filled. Each filled part adds one entry
// to the changes, so an empty list means the book came back as it was.
std::pair<brand::BrandBook, std::vector<BookChange>> apply_brand_profile(const brand::BrandBook& original,
                                                                        const std::optional<BrandProfile>& profile,
                                                                        const std::vector<std::string>& kit_colors,
                                                                        const BrandContact& contact) {
  brand::BrandBook book = original;
  std::vector<BookChange> changes;

  if (core::trim_white_space(book.voice.persona).empty() && profile &&
      !core::trim_white_space(profile->description).empty()) {
    // The book keeps up to 600 scalars of the trimmed description with its inner white space,
    // while the change entry shows the folded form.
    book.voice.persona = std::string(core::truncate_scalars(core::trim_white_space(profile->description), 600));
    changes.push_back({"voice", "persona", fold_white_space(book.voice.persona), "profile"});
  }

  if (!kit_colors.empty() && book.visual.palette.empty()) {
    book.visual.palette = kit_palette_pairs(kit_colors);
    // The kit may hold no usable hex colour; the palette then stays empty and no change is
    // reported.
    if (!book.visual.palette.empty()) {
      std::string value;
      for (const auto& entry : book.visual.palette) value += (value.empty() ? "" : " ") + entry.hex;
      changes.push_back({"visual", "palette", std::move(value), "kit"});
    }
  }

  // The lines are filled as a group: a single existing line keeps all of this from running.
  if (book.commerce.contact_lines.empty()) {
    std::vector<std::pair<std::string, bool>> lines;  // the line, whether it came from the profile
    const auto take = [&](std::string_view text, bool from_profile) {
      const std::string_view t = core::trim_white_space(text);
      if (!t.empty()) lines.emplace_back(std::string(t), from_profile);
    };
    take(contact.phone, false);
    take(contact.address, false);
    // The contact's website wins, and the profile's is used only when that one is blank. Phone and
    // address have no such fallback.
    if (!core::trim_white_space(contact.website).empty())
      take(contact.website, false);
    else if (profile)
      take(profile->website, true);
    if (!lines.empty()) {
      std::string value;
      // The origin is "profile" only if every line came from there, that is, when the profile's
      // website is the only line. A phone from the contact plus that website gives "identity".
      bool all_profile = true;
      for (auto& [line, from_profile] : lines) {
        value += (value.empty() ? "" : " | ") + line;
        all_profile = all_profile && from_profile;
        book.commerce.contact_lines.push_back(line);
      }
      changes.push_back({"commerce", "contact_lines", std::move(value), all_profile ? "profile" : "identity"});
    }
  }

  for (const BookChange& change : changes) add_source(book, change.section, change.origin);
  return {std::move(book), std::move(changes)};
}

// Makes sure the book has a website if a candidate allows it, and returns the one it ends up with,
// or an empty string. An existing website is returned trimmed and is not checked again; otherwise
// the first acceptable candidate is written into the book.
std::string fill_website(brand::BrandBook& book, const std::vector<std::string>& candidates,
                         std::vector<BookChange>& changes) {
  std::string& website = book.commerce.contact.website;
  if (!core::trim_white_space(website).empty()) return std::string(core::trim_white_space(website));
  for (const std::string& candidate : candidates) {
    const std::string_view url = core::trim_white_space(candidate);
    if (!acceptable_website(url)) continue;
    website = std::string(url);
    changes.push_back({"commerce", "website", website, "profile"});
    return website;
  }
  return {};
}

namespace {

// ---- the book

core::Result<BrandBookView, CommandError> brand_book_get(workspace::Workspace& ws) { return brand_book_view(ws); }

core::Result<BrandBookView, CommandError> brand_book_save(AppHandle& app, workspace::Workspace& ws,
                                                          std::uint64_t expected_revision, brand::BrandBook book) {
  if (!has_permission(ws, kBrandBookEdit)) return fail(Ipc::BrandBookForbidden);
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  // The revision the caller edited from goes along as the expected one, not the revision stored
  // now.
  if (auto committed = commit_brand_book(ws, *scope, book, as_revision(expected_revision)); !committed)
    return fail(committed.error());
  return view_after_change(app, ws);
}

core::Result<std::vector<BookRevision>, CommandError> brand_book_versions(workspace::Workspace& ws) {
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  auto versions = workspace::list_brand_book_versions(ws, *scope);
  if (!versions) return fail(workspace_error_to_ipc(std::move(versions).error()));
  std::vector<BookRevision> out;
  out.reserve(versions->size());
  // A negative time is raised to 0 first, as the unsigned cast would turn -1 into 2^64 - 1.
  for (const auto& v : *versions)
    out.push_back({static_cast<std::uint64_t>(v.revision), static_cast<std::uint64_t>(std::max<std::int64_t>(v.created_at, 0))});
  return out;
}

core::Result<BrandBookView, CommandError> brand_book_restore(AppHandle& app, workspace::Workspace& ws,
                                                             std::uint64_t revision) {
  if (!has_permission(ws, kBrandBookEdit)) return fail(Ipc::BrandBookForbidden);
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  auto body = workspace::read_brand_book_version(ws, *scope, as_revision(revision));
  if (!body) return fail(workspace_error_to_ipc(std::move(body).error()));
  // A version that does not exist gets the same error as one that does not parse.
  if (!*body) return fail(Ipc::BrandBookInvalid);
  auto book = brand::parse_brand_book(**body);
  if (!book) return fail(Ipc::BrandBookInvalid);
  auto row = workspace::read_brand_book(ws, *scope);
  if (!row) return fail(workspace_error_to_ipc(std::move(row).error()));
  // Restoring commits the old text on top of the current revision; 0 stands for a brand with no
  // stored book.
  const std::int64_t expected = *row ? (*row)->revision : 0;
  if (auto committed = commit_brand_book(ws, *scope, *book, expected); !committed) return fail(committed.error());
  return view_after_change(app, ws);
}

// The cloud profile of the selected brand; none when the session cannot be opened or the request
// fails.
std::optional<BrandProfile> cloud_brand_profile(const workspace::Workspace& ws, const Secrets& secrets) {
  auto client = cloud_call(ws, secrets);
  if (!client) return std::nullopt;
  auto profile = pelmora::fetch_brand_profile(*client);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

// The local inputs for filling a book, together with the scope they were read for.
struct Sources {
  std::string scope;
  std::vector<std::string> kit;
  BrandContact contact;
};

core::Result<Sources, CommandError> book_sources(const workspace::Workspace& ws, const CloudContext& ctx) {
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  return Sources{*scope, brand_kit_colors(ws, ctx), identity_contact(ws, *scope)};
}

core::Result<BrandBookImport, CommandError> brand_book_import(workspace::Workspace& ws, Secrets& secrets) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return fail(ctx.error());
  // A missing profile is no error: the kit and the contact can still fill the book, and the result
  // says whether the profile was read.
  const std::optional<BrandProfile> profile = cloud_brand_profile(ws, secrets);
  auto sources = book_sources(ws, *ctx);
  if (!sources) return fail(sources.error());
  auto [book, changes] =
      apply_brand_profile(brand_book_or_default(ws, sources->scope), profile, sources->kit, sources->contact);
  return BrandBookImport{std::move(book), std::move(changes), profile.has_value()};
}

core::Result<BrandBookAutofill, CommandError> brand_book_autofill(AppHandle& app, workspace::Workspace& ws,
                                                                  Secrets& secrets) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return fail(ctx.error());
  const std::optional<BrandProfile> profile = cloud_brand_profile(ws, secrets);
  auto sources = book_sources(ws, *ctx);
  if (!sources) return fail(sources.error());
  auto view = brand_book_view(ws);
  // This view supplies the book to fill, the revision to commit against and the edit permission.
  if (!view) return fail(view.error());
  auto [book, changes] = apply_brand_profile(view->book, profile, sources->kit, sources->contact);
  BrandBookAutofill out;
  out.profile_read = profile.has_value();
  // Runs before the commit so that a website it adds is stored with the other changes. The address
  // is reported even when nothing is committed below.
  out.website = fill_website(book, {sources->contact.website, profile ? profile->website : std::string()}, changes);
  out.read_only = !view->can_edit;
  // The commit is tried only if editing is allowed and something changed. If it fails, the command
  // still succeeds, with an empty filled list and no event.
  if (view->can_edit && !changes.empty() &&
      commit_brand_book(ws, sources->scope, book, static_cast<std::int64_t>(view->revision)))
    out.filled = std::move(changes);
  if (!out.filled.empty()) announce_brand_book_change(app);
  return out;
}

// ---- rule proposals

core::Result<std::vector<RuleProposal>, CommandError> brand_rule_proposals(workspace::Workspace& ws) {
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  return load_rule_proposals(ws, *scope);
}

core::Result<BrandBookView, CommandError> brand_rule_decide(AppHandle& app, workspace::Workspace& ws, std::string id,
                                                            bool accept, std::optional<std::string> text) {
  if (!has_permission(ws, kBrandBookEdit)) return fail(Ipc::BrandBookForbidden);
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  auto pending = load_rule_proposals(ws, *scope);
  if (!pending) return fail(pending.error());
  const auto it = std::find_if(pending->begin(), pending->end(), [&](const RuleProposal& p) { return p.id == id; });
  if (it == pending->end()) return fail(Ipc::BrandBookInvalid);
  const RuleProposal proposal = *it;
  // Done for both answers, so a rejected rule's key is remembered too.
  remember_rule_seen(ws, *scope, proposal.key);

  if (accept) {
    brand::BrandBook book = brand_book_or_default(ws, *scope);
    auto row = workspace::read_brand_book(ws, *scope);
    if (!row) return fail(workspace_error_to_ipc(std::move(row).error()));
    std::string rule_text = text ? fold_white_space(*text) : std::string();
    // Text that is absent or folds to nothing leaves the proposal's own wording.
    if (rule_text.empty()) rule_text = proposal.text;
    std::string rule_id = core::uuid_v4();
    // Without its 4 hyphens a 36-character UUID leaves 32 characters, so a rule id is "r" plus 32.
    rule_id.erase(std::remove(rule_id.begin(), rule_id.end(), '-'), rule_id.end());
    book.rules.push_back({"r" + rule_id, proposal.scope, std::move(rule_text), "learned", true});
    if (auto committed = commit_brand_book(ws, *scope, book, *row ? (*row)->revision : 0); !committed)
      return fail(committed.error());
  }
  // Removal comes after the commit: if the commit fails, the proposal stays pending and can be
  // decided again.
  if (auto removed = remove_rule_proposal(ws, *scope, proposal.id); !removed) return fail(removed.error());
  return view_after_change(app, ws);
}

}  // namespace

// State and arguments are listed in the order of each function's parameters, and the quoted
// argument names are the keys the caller must send.
void register_brand_book_commands(CommandTable& t) {
  t.task("brand_book_get", &brand_book_get, state<workspace::Workspace>("workspace"));
  t.task("brand_book_save", &brand_book_save, app(), state<workspace::Workspace>("workspace"),
         arg<std::uint64_t>("expectedRevision"), arg<brand::BrandBook>("book"));
  t.task("brand_book_versions", &brand_book_versions, state<workspace::Workspace>("workspace"));
  t.task("brand_book_restore", &brand_book_restore, app(), state<workspace::Workspace>("workspace"),
         arg<std::uint64_t>("revision"));
  t.task("brand_book_import", &brand_book_import, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
  t.task("brand_book_autofill", &brand_book_autofill, app(), state<workspace::Workspace>("workspace"),
         state<Secrets>("secrets"));
  t.task("brand_rule_proposals", &brand_rule_proposals, state<workspace::Workspace>("workspace"));
  t.task("brand_rule_decide", &brand_rule_decide, app(), state<workspace::Workspace>("workspace"), arg<std::string>("id"),
         arg<bool>("accept"), arg<std::optional<std::string>>("text"));
}


}  // namespace studio
