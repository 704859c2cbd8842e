/*
 * Compares the size the page reports with the inner size of its window and, when they lie too far
 * apart, changes the window briefly and puts it back. The answer is true only if the window was
 * nudged.
 */
#include "commands/signin/viewport_commands.hpp"

#include <cmath>

#include "core/log.hpp"
#include "lib/command_table.hpp"

namespace studio {
namespace {

constexpr double kTolerance = 40;

}  // namespace

core::Result<bool, CommandError> viewport_check(std::shared_ptr<Window> window, double css_width, double css_height) {
  if (!window) return refusal(CommandError::Unknown);
  const auto size = window->inner_size();
  if (!size) return refusal(CommandError::Unknown);
  if (window->minimized().value_or(false)) return false;
  const double scale = size->scale;
  // The negated comparisons also catch NaN, which a plain "<= 0" would let through.
  if (!(css_width > 0) || !(css_height > 0) || !(scale > 0) || !std::isfinite(scale)) return false;
  // The window size is divided by the scale to get CSS pixels: 1500 at scale 1.5 is 1000, so a
  // page width of 950 is apart by 50, while 960 is exactly 40 and passes.
  const bool apart = std::abs(size->width / scale - css_width) > kTolerance ||
                     std::abs(size->height / scale - css_height) > kTolerance;
  if (!apart) return false;
  core::log::info("studio_lib::commands::viewport", "the page ({}x{}) is smaller than its window ({}x{}): the window is nudged",
                  css_width, css_height, size->width, size->height);
  if (window->maximized().value_or(false)) {
    window->set_maximized(false);
    window->set_maximized(true);
  } else {
    // One pixel taller and back, so that the size really changes yet ends where it began.
    window->resize(size->width, size->height + 1);
    window->resize(size->width, size->height);
  }
  return true;
}

void register_viewport_commands(CommandTable& t) {
  t.task("viewport_check", &viewport_check, window(), arg<double>("cssWidth"), arg<double>("cssHeight"));
}

}  // namespace studio
