#include "context/common/local_today.hpp"

#include <chrono>
#include <ctime>
#include <mutex>

namespace studio {
namespace {

std::mutex g_today_mutex;
std::optional<production::Date> g_fixed_today;

}  // namespace

production::Date local_today() {
  {
    std::lock_guard lock(g_today_mutex);
    if (g_fixed_today) return *g_fixed_today;
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::chrono::year(tm.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)) /
         std::chrono::day(static_cast<unsigned>(tm.tm_mday));
}

void set_local_today(std::optional<production::Date> date) {
  std::lock_guard lock(g_today_mutex);
  g_fixed_today = date;
}

}  // namespace studio
