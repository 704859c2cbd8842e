/*
 * Orders notices by severity, then newest first, leaving full ties as they came.
 */
#include "pelmora/scene_records.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace pelmora {

// An unknown severity ranks last, together with other unlisted ones.
int notice_rank(std::string_view severity) noexcept {
  if (severity == "critical") return 0;
  if (severity == "warn") return 1;
  return 2;
}

bool notice_before(std::string_view severity_a, double created_a, std::string_view severity_b, double created_b) noexcept {
  const int ra = notice_rank(severity_a);
  const int rb = notice_rank(severity_b);
  if (ra != rb) return ra < rb;
  // `strong_order` also ranks NaN, which a plain `>` would not, so the sort keeps a consistent
  // order.
  return std::strong_order(created_a, created_b) == std::strong_ordering::greater;
}

void order_notices(std::vector<SceneNotice>& notices) {
  std::stable_sort(notices.begin(), notices.end(), [](const SceneNotice& a, const SceneNotice& b) {
    return notice_before(a.severity, a.created, b.severity, b.created);
  });
}

}  // namespace pelmora
