#include "workspace/template_review.hpp"

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kRead =
    "SELECT review_status FROM template_review WHERE scope_key = ?1 AND template_id = ?2";
constexpr std::string_view kWrite =
    "INSERT INTO template_review (scope_key, template_id, review_status, updated_at) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(scope_key, template_id) DO UPDATE SET review_status = excluded.review_status, "
    "updated_at = excluded.updated_at";

}  // namespace

std::string_view review_status_word(ReviewStatus status) noexcept {
  switch (status) {
    case ReviewStatus::Reviewing: return "reviewing";
    case ReviewStatus::Approved: return "approved";
    case ReviewStatus::Rejected: return "rejected";
    case ReviewStatus::Draft: break;
  }
  return "draft";
}

WsResult<ReviewStatus> read_template_review(const Workspace& ws, std::string_view scope_key,
                                            std::string_view template_id) {
  auto word = ws.with_conn([&](Conn& c) {
    return detail::query_one(c, kRead, [](detail::Row& r) { return r.opt_text(0); }, scope_key, template_id);
  });
  if (!word) return fail(std::move(word).error());
  if (!*word || !**word) return ReviewStatus::Draft;
  const std::string& w = ***word;
  if (w == "reviewing") return ReviewStatus::Reviewing;
  if (w == "approved") return ReviewStatus::Approved;
  if (w == "rejected") return ReviewStatus::Rejected;
  return ReviewStatus::Draft;
}

WsResult<void> write_template_review(const Workspace& ws, std::string_view scope_key, std::string_view template_id,
                                     ReviewStatus status) {
  return ws.with_conn([&](Conn& c) {
    return detail::done(c.execute(kWrite, scope_key, template_id, review_status_word(status), detail::now_secs()));
  });
}

}  // namespace workspace
