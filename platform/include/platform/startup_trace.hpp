#pragma once
// Start-up phases, for measuring the time from the process's start to the page's first script.
// When $PELMORA_STARTUP_TRACE names a file, each mark appends one line "<phase> <ns>" to it, the
// time read from the monotonic clock (the same clock in every process of the machine, so that the
// program that started this one can subtract its own start time). Without the variable a mark
// costs one load of a flag.
//
// The mark "first_script" comes from the page, through the script message handler
// `kFirstScriptHandler`, which exists only while tracing. A page may post it from its first script:
//   window.webkit?.messageHandlers?.startup?.postMessage(0)
// and for one that does not, a user script posts it once the page's scripts have run (at
// DOMContentLoaded, which waits for module scripts). The first post counts.

#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform::startup_trace {

inline constexpr const char* kFirstScriptHandler = "startup";

bool enabled() noexcept;
// Appends "<phase> <ns>" when tracing; any thread.
void mark(std::string_view phase) noexcept;

// While tracing: the handler, the user script, and the mark "first_script" at the first post.
// Nothing otherwise. Main thread.
void watch_first_script(WebKitUserContentManager* content);

}  // namespace platform::startup_trace
