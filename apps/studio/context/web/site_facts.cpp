/*
 * Turns facts read from a brand's site into rows for a person to tick, then stores the ticked
 * ones. read_brand_facts reads the site, merges the colours and calls build_review_rows; given a
 * FactsStore, it also keeps the facts under a token. apply_site_facts takes rows and chosen ids
 * and commits the brand book, and the AppliedFacts it returns feed apply_site_logo_and_colors,
 * which writes the brand identity. FactsStore holds its entries in memory behind a mutex; the
 * other functions work on their arguments and the workspace.
 */
#include "context/web/site_facts.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "context/brand/brand_book.hpp"
#include "context/brand/brand_identity.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "media/palette.hpp"
#include "workspace/brand_book.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
constexpr std::string_view kTarget = "studio_lib::commands::web_read";

// The limit counts Unicode scalars, not bytes, so a Persian letter, two bytes in UTF-8, is not cut
// in half.
std::string first_chars(std::string_view s, std::size_t n) { return std::string(core::truncate_scalars(s, n)); }

// Invalid UTF-8 is repaired before the trim, so white space is looked for in valid text only.
std::string trimmed(std::string_view s) {
  const std::string v = core::is_valid_utf8(s) ? std::string(s) : core::utf8_lossy(s);
  return std::string(core::trim_white_space(v));
}

// The logo address shown short: the host part, "/…/" and the file name.
std::string short_logo(std::string_view url) {
  std::string_view rest = url;
  if (auto at = rest.find("://"); at != std::string_view::npos) rest.remove_prefix(at + 3);
  const std::string_view host = rest.substr(0, rest.find('/'));
  const std::string_view last = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
  // After the scheme is cut, "host/img/logo.png" gives "host/…/logo.png"; an address with no
  // slash, or with nothing after its last one, gives the host alone.
  if (last.empty() || last == rest) return std::string(host);
  return std::string(host) + "/\u2026/" + std::string(last);
}

// Fills only what comes from the page. `current` stays empty and the three flags stay false until
// the caller sets them.
ReviewRow fact_row(std::string id, const char* kind, const char* label, const webread::PageFact& f) {
  ReviewRow r;
  r.id = std::move(id);
  r.kind = kind;
  r.label_fa = label;
  r.value = f.value;
  r.shown = f.value;
  r.source = f.source;
  r.how = f.how;
  return r;
}

std::string base64(std::string_view bytes) {
  // Base64 writes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
  // closing NUL, hence the + 1. For 4 bytes that is 4 * 2 + 1 = 9, of which the resize below keeps
  // 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

}  // namespace

// `checked` is the tick a row starts with, and `writes` marks the kinds that apply_site_facts or
// apply_site_logo_and_colors stores. List ids carry the position in the facts ("phone:0",
// "phone:1"), so an id is only meaningful against rows built from the same facts.
std::vector<ReviewRow> build_review_rows(const webread::SiteFacts& facts, const brand::BrandBook& book, bool has_logo,
                                         bool has_colors) {
  std::vector<ReviewRow> rows;
  const auto& contact = book.commerce.contact;
  if (facts.name) {
    auto r = fact_row("name", "name", "نام برند", *facts.name);
    // `writes` stays false for the name: apply_site_facts reports it in AppliedFacts but does not
    // put it in the book.
    r.checked = true;
    rows.push_back(std::move(r));
  }
  if (facts.description) {
    auto r = fact_row("description", "description", "توضیح برند", *facts.description);
    r.current = trimmed(book.voice.persona);
    r.already = r.current == r.value;
    // Ticked only when the book has no persona yet, so accepting the starting ticks does not
    // replace a text already there.
    r.checked = r.current.empty();
    r.writes = true;
    rows.push_back(std::move(r));
  }
  auto listed = [&](const std::vector<webread::PageFact>& list, const char* prefix, const char* kind,
                    const char* label, const std::vector<std::string>& held) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto r = fact_row(prefix + std::to_string(i), kind, label, list[i]);
      // The comparison is on the exact text. A value the book holds starts unticked, and any other
      // starts ticked, because these lists grow rather than replace.
      r.already = std::find(held.begin(), held.end(), r.value) != held.end();
      r.checked = !r.already;
      r.writes = true;
      rows.push_back(std::move(r));
    }
  };
  listed(facts.phones, "phone:", "phone", "تلفن", contact.phones);
  listed(facts.emails, "email:", "email", "ایمیل", contact.emails);
  auto single = [&](const std::vector<webread::PageFact>& list, const char* prefix, const char* kind, const char* label,
                    const std::string& current) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto r = fact_row(prefix + std::to_string(i), kind, label, list[i]);
      r.current = current;
      r.already = current == r.value;
      // The book has room for one such value, so at most the first starts ticked: with two
      // addresses found and none held, "address:0" is ticked and "address:1" is not.
      r.checked = current.empty() && i == 0;
      r.writes = true;
      rows.push_back(std::move(r));
    }
  };
  single(facts.addresses, "address:", "address", "نشانی", contact.address);
  single(facts.hours, "hours:", "hours", "ساعت کاری", contact.hours);
  if (!facts.website.empty()) {
    ReviewRow r;
    r.id = "website";
    r.kind = "website";
    r.label_fa = "سایت";
    r.value = r.shown = r.source = facts.website;
    r.how = "site";
    r.current = contact.website;
    r.already = r.current == r.value;
    r.checked = r.current.empty();
    r.writes = true;
    rows.push_back(std::move(r));
  }
  for (const auto& s : facts.socials) {
    ReviewRow r;
    r.id = "social:" + s.network + ":" + s.handle;
    r.kind = "social";
    r.label_fa = s.label_fa;
    r.value = s.handle;
    r.shown = webread::display_handle(s.network, s.handle);
    r.source = s.source;
    r.how = "link";
    // `current` shows the first held handle of the same network, while `already` looks through all
    // of them and ignores ASCII case: a held "Shop" matches a found "shop".
    for (const auto& held : contact.socials) {
      if (held.network != s.network) continue;
      if (r.current.empty()) r.current = webread::display_handle(held.network, held.handle);
      r.already = r.already || core::ascii_lower(held.handle) == core::ascii_lower(s.handle);
    }
    // A network that already has a handle starts unticked, because applying the row would replace
    // that handle.
    r.checked = !r.already && r.current.empty();
    r.writes = true;
    rows.push_back(std::move(r));
  }
  if (facts.logo) {
    auto r = fact_row("logo", "logo", "لوگوی سایت", *facts.logo);
    r.shown = short_logo(facts.logo->value);
    r.current = has_logo ? "لوگو دارد" : "";
    r.checked = !has_logo;
    r.writes = true;
    rows.push_back(std::move(r));
  }
  if (!facts.colors.empty()) {
    ReviewRow r;
    r.id = "colors";
    r.kind = "colors";
    r.label_fa = "رنگ‌های سایت";
    // At most three colours are joined with single spaces; apply_site_facts splits the value at
    // white space to get them back, so a colour must not contain any.
    for (std::size_t i = 0; i < facts.colors.size() && i < 3; ++i) r.value += (i == 0 ? "" : " ") + facts.colors[i];
    r.shown = r.value;
    r.source = facts.website;
    r.how = "site";
    r.checked = !has_colors;
    r.writes = true;
    rows.push_back(std::move(r));
  }
  return rows;
}

core::Result<std::pair<AppliedFacts, std::vector<std::string>>, CommandError> apply_site_facts(
    const workspace::Workspace& ws, const std::string& scope, const std::vector<ReviewRow>& rows,
    const std::vector<std::string>& selection) {
  // All changes are made on this copy and committed once at the end, so a refusal on the way
  // leaves the stored book as it was.
  brand::BrandBook book = brand_book_or_default(ws, scope);
  std::vector<const ReviewRow*> chosen;
  // Every id is resolved before a row is applied, and one unknown id refuses the whole selection.
  // The pointers point into `rows`, which must not change while they are used.
  for (const auto& id : selection) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const ReviewRow& r) { return r.id == id; });
    if (it == rows.end()) return refusal(Ipc::AssistantPlanInvalid);
    chosen.push_back(&*it);
  }
  AppliedFacts applied;
  std::vector<std::string> changed;
  // Keeps each section name once, in the order of the first change, however many rows touch it.
  auto mark = [&](const char* section) {
    if (std::find(changed.begin(), changed.end(), section) == changed.end()) changed.emplace_back(section);
  };
  auto& contact = book.commerce.contact;
  for (const ReviewRow* r : chosen) {
    const std::string& v = r->value;
    if (r->kind == "name") {
      applied.name = v;
    } else if (r->kind == "description") {
      applied.description = v;
      // The book takes the first 600 characters, while applied.description keeps the full text.
      book.voice.persona = first_chars(v, 600);
      mark("description");
    } else if (r->kind == "phone" || r->kind == "email") {
      const bool phone = r->kind == "phone";
      (phone ? applied.phones : applied.emails).push_back(v);
      auto& list = phone ? contact.phones : contact.emails;
      if (std::find(list.begin(), list.end(), v) == list.end() && list.size() <= 5) {
        list.push_back(v);
        mark(phone ? "phones" : "emails");
      }
    } else if (r->kind == "address") {
      if (!applied.address) applied.address = v;
      contact.address = first_chars(v, 300);
      mark("address");
    } else if (r->kind == "hours") {
      if (!applied.hours) applied.hours = v;
      contact.hours = first_chars(v, 200);
      mark("hours");
    } else if (r->kind == "website") {
      applied.website = v;
      contact.website = v;
      mark("website");
    } else if (r->kind == "social") {
      // The network is read back from the row id: "social:net:shop" leaves "net:shop", then "net".
      // A colon in the handle does no harm, since the handle comes from `value`, but the network
      // must not contain one.
      std::string_view rest = std::string_view(r->id).substr(r->id.find(':') + 1);
      const std::string network(rest.substr(0, rest.find(':')));
      applied.socials.emplace_back(network, v);
      // The first held handle of this network is replaced in place, so a second entry for it is
      // not added.
      auto held = std::find_if(contact.socials.begin(), contact.socials.end(),
                               [&](const brand::SocialHandle& s) { return s.network == network; });
      if (held != contact.socials.end()) {
        held->handle = v;
      } else if (contact.socials.size() < 16) {
        contact.socials.push_back(brand::SocialHandle{network, v});
      }
      mark("socials");
    } else if (r->kind == "logo") {
      // The logo and the colours are not part of the book. They are only handed on in `applied`
      // and mark no section, so choosing them alone commits nothing here.
      applied.logo = v;
    } else if (r->kind == "colors") {
      applied.colors.clear();
      for (auto piece : core::split_white_space(v)) applied.colors.emplace_back(piece);
    } else {
      // A kind without a branch is refused, so a new kind in build_review_rows needs its branch
      // here too.
      return refusal(Ipc::AssistantPlanInvalid);
    }
  }
  // With no section changed there is no commit, and so no new revision of the book.
  if (changed.empty()) return std::pair{std::move(applied), std::move(changed)};
  auto add_source = [&](const char* section) {
    const brand::Source s{section, "web"};
    if (std::find(book.sources.begin(), book.sources.end(), s) == book.sources.end()) book.sources.push_back(s);
  };
  // The persona belongs to the voice part and every other section to commerce, so a change to
  // phones and description records both sources. A pair already in the list is not added again.
  if (std::any_of(changed.begin(), changed.end(), [](const std::string& c) { return c != "description"; }))
    add_source("commerce");
  if (std::find(changed.begin(), changed.end(), "description") != changed.end()) add_source("voice");
  std::int64_t revision = 0;
  // The commit is given the revision of the stored row, or 0 when no row was read.
  if (auto row = workspace::read_brand_book(ws, scope); row && *row) revision = (*row)->revision;
  if (auto committed = commit_brand_book(ws, scope, book, revision); !committed) return refusal(committed.error());
  return std::pair{std::move(applied), std::move(changed)};
}

core::Result<std::vector<std::string>, CommandError> apply_site_logo_and_colors(const workspace::Workspace& ws,
                                                                              const std::string& scope,
                                                                              const AppliedFacts& applied,
                                                                              const webread::FetchOptions& options) {
  std::vector<std::string> notes;
  // A logo that fails only adds a note and a log line, and the colours are still tried. A failure
  // to store the colours is returned as an error instead, without the notes.
  if (applied.logo) {
    auto failed = [&](std::string_view code) {
      core::log::info(kTarget, "the site's logo was not kept: {}", code);
      notes.emplace_back("logo_failed");
    };
    auto picture = webread::fetch_image(*applied.logo, options);
    if (!picture) {
      failed(webread::web_error_code(picture.error()));
    } else {
      const bool svg = webread::media_type(picture->content_type) == "image/svg+xml";
      auto logo = decode_logo_image(picture->bytes, svg ? "svg" : "png");
      if (!logo) {
        failed(ipc::ipc_error_code(logo.error()));
      } else if (auto kept = set_identity_logo(ws, scope, *logo); !kept) {
        failed(ipc::ipc_error_code(kept.error()));
      } else {
        notes.emplace_back("logo");
      }
    }
  }
  if (!applied.colors.empty()) {
    if (auto kept = set_identity_colors(ws, scope, applied.colors); !kept) return refusal(kept.error());
    notes.emplace_back("colors");
    // The palette is filled from the colours just stored, so this must follow set_identity_colors.
    // Its result is dropped on purpose: a failure here does not change the notes.
    if (read_brand_identity(ws, scope)) (void)fill_empty_palette(ws, identity_colors(ws, scope));
  }
  return notes;
}

std::optional<std::string> site_host(std::string_view typed) {
  std::string text(typed);
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = core::parse_url(text);
  if (!url || url->host.empty()) return std::nullopt;
  std::string_view host = url->host;
  while (host.starts_with("www.")) host.remove_prefix(4);
  return core::ascii_lower(host);
}

bool is_own_site(const workspace::Workspace& ws, const std::string& scope, std::string_view url) {
  const auto host = site_host(url);
  if (!host) return false;
  // The book's website comes first; the identity's is looked at only when the book has none. With
  // neither, no address counts as the brand's own.
  std::string website = trimmed(brand_book_or_default(ws, scope).commerce.contact.website);
  if (website.empty()) {
    if (auto identity = read_brand_identity(ws, scope)) website = trimmed(identity->contact.website);
  }
  if (website.empty()) return false;
  // `host` is known to hold a value here, so a saved website that cannot be parsed gives nullopt
  // and compares unequal.
  return site_host(website) == host;
}

// Fetching, decoding and encoding can each fail, and every failure gives the same nullopt; the
// caller then shows no preview and still has the logo's address.
std::optional<LogoPreview> logo_preview(std::string_view url, const webread::FetchOptions& options) {
  auto picture = webread::fetch_image(url, options);
  if (!picture) return std::nullopt;
  const bool svg = webread::media_type(picture->content_type) == "image/svg+xml";
  auto logo = decode_logo_image(picture->bytes, svg ? "svg" : "png");
  if (!logo) return std::nullopt;
  const media::Image small = media::sample_box(*logo, 160, 160);
  auto png = media::encode_png(small);
  if (!png) return std::nullopt;
  // The palette is taken from the full logo, not from the reduced picture, so the scaling does not
  // affect its colours.
  return LogoPreview{"data:image/png;base64," + base64(*png), media::extract_palette(*logo, 3)};
}

// A caller can pass its own clock to control the ages; an empty function falls back to the steady
// clock, which changes of the system time do not move.
FactsStore::FactsStore(Clock clock) : clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

void FactsStore::insert(const std::string& token, const std::string& scope, webread::SiteFacts facts) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  // Ages are cut to whole seconds, so an entry of 1799.9 seconds stays and one of 1800 goes. Old
  // entries are dropped only here, on insert.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored).count() > 1799 ? entries_.erase(it)
                                                                                                : std::next(it);
  // Going down to four leaves room for the new entry, which keeps the store at five or fewer. A
  // token already present is overwritten.
  while (entries_.size() > 4) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
    entries_.erase(oldest);
  }
  entries_[token] = Entry{scope, now, std::move(facts)};
}

// A token of another scope gets the same answer as an unknown one. The facts are copied out under
// the lock, so a later insert cannot disturb the caller's copy.
std::optional<webread::SiteFacts> FactsStore::find(std::string_view token, std::string_view scope) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end() || it->second.scope != scope) return std::nullopt;
  return it->second.facts;
}

core::Result<BrandFactsReply, CommandError> read_brand_facts(const workspace::Workspace& ws, WebServices& web,
                                                             const std::string& scope, std::string_view url, bool own,
                                                             FactsStore* store) {
  auto read = web.reading().read_site(scope, url, own);
  if (!read) return refusal(read_failure_error(read.error()));
  const brand::BrandBook book = brand_book_or_default(ws, scope);
  bool has_logo = false, has_colors = false;
  // Without a store the identity is not read and both flags stay false, so the logo and colour
  // rows start ticked.
  if (store != nullptr) {
    has_logo = identity_logo_exists(ws, scope);
    const auto identity = read_brand_identity(ws, scope);
    has_colors = identity && !identity->colors.empty();
  }
  webread::SiteFacts facts = read->facts;
  std::optional<LogoPreview> preview;
  if (facts.logo) preview = logo_preview(facts.logo->value, web.fetch_options());
  // The merged colours replace the site's own before the facts are stored and the rows built, so
  // the stored facts, the rows and the reply show the same colours.
  facts.colors = media::merge_palettes(preview ? preview->palette : std::vector<std::string>{}, facts.colors, 3);

  BrandFactsReply reply;
  if (store != nullptr) {
    reply.token = core::uuid_v4();
    store->insert(reply.token, scope, facts);
    if (preview) reply.logo_preview = preview->data_url;
  }
  reply.website = facts.website;
  reply.rows = build_review_rows(facts, book, has_logo, has_colors);
  if (facts.logo) reply.logo = facts.logo->value;
  reply.colors = facts.colors;
  reply.pages = facts.pages;
  reply.skipped = read->skipped;
  return reply;
}

}  // namespace studio
