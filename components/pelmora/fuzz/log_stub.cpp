// The fuzzers run without log sinks: every record is dropped.
#include "core/log.hpp"

namespace core::log {
namespace detail {
std::atomic<int> g_threshold{static_cast<int>(Level::Off)};
void write(Level, std::string_view, std::string_view) {}
}  // namespace detail
}  // namespace core::log
