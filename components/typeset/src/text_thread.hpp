#pragma once
// Where the text libraries are called. Pango, cairo and GLib end the process when memory runs out
// under them (GLib's allocator and thread creation abort, and a library loaded on first use aborts
// where it cannot be mapped), and Pango starts helper threads of its own for its font look-ups. So
// every call into them runs on one thread of their own: where they end that thread by an abort or
// a trap, the thread is stopped there for good instead of the process, the call answers that the
// text setter stopped, and every later one answers so at once (what they held is left as it is:
// no text library is called again in this process).

#include <functional>

#include "typeset/error.hpp"

namespace typeset::detail {

// Runs `job` on the text libraries' thread (at once where it is that thread), waiting for it;
// an exception it throws is thrown here. Unavailable where the thread cannot be started, or where
// the text libraries ended it, this time or before.
TypesetResult<void> on_text_thread(const std::function<void()>& job);

// Whether the text libraries ended their thread: nothing of theirs may be called any more.
bool text_libraries_stopped() noexcept;

// Loads each of the text libraries (those that set, shape and draw text, and the font library
// under them), checked: the loader's failure is answered, where a library loaded on its first call
// would end the process. Unavailable names the library that cannot be loaded.
TypesetResult<void> load_libraries(bool setting);

}  // namespace typeset::detail
