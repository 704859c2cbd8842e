// The readers and checks of the per-area calls on random input: the template store's strict
// records and checks, RFC 3339 times and the slot plan, the team, document, research and scenario
// readers, and the plain decimal writer. No crash, and every bound and rule holds on what reads.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/engine.hpp"
#include "pelmora/brain_calls.hpp"
#include "pelmora/calendar.hpp"
#include "pelmora/document_calls.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/scenario_calls.hpp"
#include "pelmora/team_calls.hpp"
#include "pelmora/template_publish.hpp"
#include "pelmora/template_store.hpp"

namespace {

using namespace std::chrono;

void require(bool ok) {
  if (!ok) std::abort();
}

template <class T>
bool written(const T& record) {
  return pjson::parse_value(pjson::to_text(record)).has_value();
}

// A parsed time written again in the canonical form reads back the same.
void check_time(const pelmora::DateTimeOffset& t) {
  require(t.offset >= -86340 && t.offset <= 86340 && t.offset % 60 == 0);
  const sys_seconds local = t.instant + seconds(t.offset);
  const sys_days day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{local - day};
  const int off = t.offset < 0 ? -t.offset : t.offset;
  const std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                       hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                                       t.offset < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  const auto again = pelmora::parse_rfc3339(text);
  // A leap second of 9999-12-31 runs past the years the form can hold.
  if (static_cast<int>(ymd.year()) <= 9999 && static_cast<int>(ymd.year()) >= 0) {
    require(again.has_value());
    require(again->instant == t.instant && again->offset == t.offset);
  }
}

}  // namespace

void read_call_answers(const nlohmann::json& tree) {
  if (auto i = pelmora::read_team_invitation(tree)) require(pelmora::is_valid_cloud_id(i->id) && written(*i));
  if (auto s = pelmora::read_account_session(tree)) require(s->id.size() == 16 && written(*s));
  if (auto d = pelmora::read_shared_document(tree))
    require(pelmora::is_valid_cloud_id(d->id) && d->revision >= 0 && (!d->body || (d->body->is_object() && !d->body->empty())));
  if (auto c = pelmora::read_research_competitor(tree))
    require(pelmora::is_valid_cloud_id(c->id) && c->id.size() <= 80 &&
            (c->website.empty() || c->website.starts_with("https://")) && written(*c));
  if (auto f = pelmora::read_research_evidence(tree))
    require(pelmora::is_valid_cloud_id(f->id) && (f->source_url.empty() || f->source_url.starts_with("https://")) &&
            written(*f));
  if (auto r = pelmora::read_readiness(tree)) require(r->steps.size() <= 20 && (!r->ready || r->missing.empty()) && written(*r));
  if (auto s = pelmora::read_simulation("x", tree)) {
    require(s->outcome == "none" || s->outcome == "person" || s->outcome == "scenario");
    require(s->reasons.size() <= 12 && s->also.size() <= 20 && (!s->answer || s->answer->codes.size() <= 12));
    require(written(*s));
  }
  if (auto t = pelmora::read_timeline(tree)) {
    const sys_seconds now = sys_days(year(2025) / 3 / 20) + hours(23);
    auto plan = pelmora::plan_slots(*t, now, 3);
    for (int i = 0; i < 8; ++i) {
      const auto slot = pelmora::take_slot(plan, "instagram", i % 2 ? "story" : "post");
      if (!slot) continue;
      const sys_days day = floor<days>(sys_seconds(seconds(*slot)) + seconds(plan.offset));
      require(day >= sys_days(plan.first_day) && day <= sys_days(plan.last_day));
    }
  }
  if (auto m = pjson::from_value<pelmora::Manage>(tree))
    for (const auto& item : m->items) (void)pelmora::check_managed_template(item);
}

void read_call_text(std::string_view body) {
  if (auto t = pelmora::parse_rfc3339(body)) check_time(*t);
  if (auto c = pjson::from_text<pelmora::DesktopCatalog>(body, pjson::Mode::Bytes))
    for (const auto& item : c->items)
      if (pelmora::check_catalog_item(item)) require(pelmora::is_valid_cloud_key(item.template_id) && item.generation >= 1);
  if (auto d = pelmora::read_template_detail(body)) {
    if (auto objects = pelmora::read_template_objects(*d))
      require(pelmora::is_sha256_hex(objects->source_sha256) && objects->reference_bytes >= 8);
    if (auto text = pelmora::manifest_json_text(*d)) require(text->size() <= pelmora::kMaxManifestText);
  }
  if (auto raw = pjson::from_text<pelmora::Raw>(body, pjson::Mode::Bytes)) {
    const auto& s = raw->files.source;
    if (auto t = pelmora::check_upload_ticket(s, s.bytes, s.sha256, s.mime))
      require(t->headers.size() == 4 && t->headers[3].second.size() == 44 && pelmora::upload_header_pairs({}).empty());
  }
  if (auto tickets = pjson::from_text<pelmora::RawTickets>(body, pjson::Mode::Bytes)) {
    const auto& r = tickets->files.reference;
    if (auto t = pelmora::check_download_ticket(r, r.mime, r.bytes, r.sha256)) require(t->url.path.size() > 1);
  }
  if (auto receipt = pelmora::read_template_receipt(body, "a1", "ready"))
    require(receipt->generation >= 1 && receipt->generation <= 1000);
  if (body.size() == sizeof(double)) {
    double v = 0;
    std::memcpy(&v, body.data(), sizeof v);
    if (std::isfinite(v)) {
      const std::string text = pelmora::plain_decimal(v);
      require(text.find('e') == std::string::npos && std::strtod(text.c_str(), nullptr) == v);
    }
  }
}
