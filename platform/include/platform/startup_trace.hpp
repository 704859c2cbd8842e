#pragma once
// Start-up phases, for measuring the time from the process's start to the page's first script.
// When $PELMORA_STARTUP_TRACE names a file, each mark appends one line "<phase> <ns>" to it, the
// time read from the monotonic clock (the same clock in every process of the machine, so that the
// program that started this one can subtract its own start time). Without the variable a mark
// costs one load of a flag.
//
// The page marks its first script by posting to the script message handler `kFirstScriptHandler`,
// which exists only while tracing:
//   window.webkit?.messageHandlers?.startup?.postMessage(0)

#include <string_view>

namespace platform::startup_trace {

inline constexpr const char* kFirstScriptHandler = "startup";

bool enabled() noexcept;
// Appends "<phase> <ns>" when tracing; any thread.
void mark(std::string_view phase) noexcept;

}  // namespace platform::startup_trace
