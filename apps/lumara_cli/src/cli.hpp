#pragma once
// The engine's commands: the one-shot runs and the session.

#include <string>
#include <vector>

namespace lumara_cli {

// The version the driver is pinned to stays the same from build to build. What the engine draws,
// how it names what it leaves out or draws otherwise, and the boxes it tells of layers are told by
// the drawing version beside it: raise it with every change to any of them, so that what was
// curated from the engine's answers before is curated again. tests/drawing_digests/digests.json
// keeps what this version draws of a set of documents; drawing_version_test fails where that
// changes while the version stays, and says how to record it anew.
inline constexpr int kDrawingVersion = 4;

// "lumara-cli 0.8.2 (drawing 2)"
std::string version_line();

// `ending`: what follows a command. When the process ends with it, what the command read (the
// document, a session's fonts) is left to the process's end rather than taken apart first.
enum class SessionEnd { Continue, ProcessExits };

// Each returns the exit code; a failure's reason is the last line written to standard error.
int info_command(const std::vector<std::string>& args, SessionEnd ending = SessionEnd::Continue);
int run_command(const std::vector<std::string>& args);
int serve_command(const std::vector<std::string>& args, SessionEnd ending = SessionEnd::Continue);

// Sets the allocator for a process that lives for a few requests and draws on several threads,
// before anything is allocated.
void tune_heap();

// Caps the process's data size (RLIMIT_DATA: the heap and private writable mappings, not the
// mapped document) at kDataCap, or keeps a lower cap it was started under, so that a document the
// budget misjudges ends in the engine's out-of-memory answer rather than the system's
// out-of-memory killer. Nothing in a build whose sanitizer reserves its shadow memory that way.
void cap_data_size();

// Writes "error: <reason>" to standard error and gives 1.
int fail(const std::string& reason);
// A log line on standard error.
void log_line(const std::string& text);

}  // namespace lumara_cli
