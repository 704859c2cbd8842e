#pragma once
// Logging: one record stream with a target per module ("studio_lib", "studio_lib::commands::batch", …).
// Nothing is written until a program installs its sinks; until then every call is a cheap no-op.
// `ondrix` installs none, because its standard output carries only protocol replies.
//
// Text that comes from outside (paths, answers of other programs, user input) is passed through
// `outside(...)`, which strips control characters and caps its length; the fixed format texts of
// the system are written as they stand.

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::log {

enum class Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 6 };

struct SinkOptions {
  bool to_stdout = true;
  std::optional<std::filesystem::path> file;  // the log file; its folder is created when missing
  std::size_t file_limit = 40000;             // bytes; the file rotates to one previous file (".1")
  Level level = Level::Info;
};

// Installs the sinks (replacing any installed before). Returns false when the log file cannot be
// opened; the other sinks are installed all the same.
bool install(const SinkOptions& options);
// Removes every sink: logging is off again. For tests and console programs.
void uninstall();

// The application's log folder: $XDG_STATE_HOME (else ~/.local/state) / <app_id> / logs.
std::filesystem::path default_log_dir(std::string_view app_id);

namespace detail {
extern std::atomic<int> g_threshold;
void write(Level level, std::string_view target, std::string_view message);
}  // namespace detail

inline bool enabled(Level level) noexcept {
  return static_cast<int>(level) >= detail::g_threshold.load(std::memory_order_relaxed);
}

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  detail::write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Error, target, f, std::forward<Args>(a)...); }
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Warn, target, f, std::forward<Args>(a)...); }
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Info, target, f, std::forward<Args>(a)...); }
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Debug, target, f, std::forward<Args>(a)...); }
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Trace, target, f, std::forward<Args>(a)...); }

// The most bytes of one piece of outside text that reach a log record.
inline constexpr std::size_t kOutsideTextCap = 4096;

// Control characters (C0, DEL, C1) removed, invalid UTF-8 replaced, cut at `cap` bytes on a
// character boundary with "…" appended when cut.
std::string sanitize(std::string_view text, std::size_t cap = kOutsideTextCap);

struct Outside {
  std::string_view text;
};
inline Outside outside(std::string_view text) noexcept { return Outside{text}; }

}  // namespace core::log

template <>
struct fmt::formatter<core::log::Outside> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const core::log::Outside& o, Ctx& ctx) const {
    const std::string clean = core::log::sanitize(o.text);
    return fmt::formatter<std::string_view>::format(clean, ctx);
  }
};
