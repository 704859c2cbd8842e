/*
 * Sends log records to spdlog sinks that can be swapped while other threads write. install puts a
 * whole new sink list in place under g_mutex; detail::write copies the shared pointer under that
 * lock and logs outside it, so a list replaced meanwhile lives until its last writer is done.
 * sanitize strips control characters from text and holds it to a byte cap.
 */
#include "core/log.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/text.hpp"

namespace core::log {
namespace detail {
std::atomic<int> g_threshold{static_cast<int>(Level::Off)};
}  // namespace detail

namespace {

std::mutex g_mutex;
std::shared_ptr<const std::vector<spdlog::sink_ptr>> g_sinks;  // swapped whole under g_mutex

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v";

}  // namespace

// Returns false when the file sink could not be made; the other sinks are still put in place. A
// second call replaces the earlier sinks instead of adding to them.
bool install(const SinkOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  bool ok = true;
  if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (options.file) {
    try {
      std::error_code ec;
      // A failure here is not reported by itself: the sink's constructor then cannot open the file
      // and throws, which sets ok to false.
      std::filesystem::create_directories(options.file->parent_path(), ec);
      // When the next record would take the file past the limit, the file becomes "<name>.1"
      // (replacing the previous one) and a new file starts: at most two files, each within the limit.
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(options.file->string(),
                                                                             options.file_limit, 1));
    } catch (const std::exception&) {
      ok = false;
    }
  }
  for (auto& s : sinks) {
    s->set_pattern(kPattern);
    s->set_level(to_spdlog(options.level));
  }
  std::lock_guard lock(g_mutex);
  g_sinks = std::make_shared<const std::vector<spdlog::sink_ptr>>(std::move(sinks));
  // An empty list turns the threshold Off whatever level was asked for.
  detail::g_threshold.store(g_sinks->empty() ? static_cast<int>(Level::Off) : static_cast<int>(options.level));
  return ok;
}

void uninstall() {
  std::lock_guard lock(g_mutex);
  detail::g_threshold.store(static_cast<int>(Level::Off));
  g_sinks.reset();
}

std::filesystem::path default_log_dir(std::string_view app_id) {
  std::filesystem::path base;
  // A relative XDG_STATE_HOME is ignored. With HOME=/home/u and the id demo the result is
  // /home/u/.local/state/demo/logs; nothing is created here.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x && std::filesystem::path(x).is_absolute()) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::filesystem::path(h) / ".local" / "state";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(app_id) / "logs";
}

void detail::write(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const std::vector<spdlog::sink_ptr>> sinks;
  {
    std::lock_guard lock(g_mutex);
    sinks = g_sinks;
  }
  if (!sinks) return;
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  for (const auto& s : *sinks) {
    try {
      if (s->should_log(msg.level)) {
        s->log(msg);
        // Flushed per record, so that one written just before a crash is not left in the process's
        // buffer.
        s->flush();
      }
    } catch (const std::exception&) {
      // A sink that cannot write (full disk, closed stdout) must never take the caller down.
    }
  }
}

std::string sanitize(std::string_view text, std::size_t cap) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  std::string out;
  out.reserve(std::min(valid.size(), cap) + 3);
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(valid, pos);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) continue;
    // The cap counts bytes and no character is split: with cap 4, "abcdé" gives "abcd" plus the
    // ellipsis, as é needs two more bytes. The ellipsis comes on top of the cap, hence the 3 extra
    // bytes reserved.
    if (out.size() + (pos - start) > cap) {
      out += "\u2026";
      break;
    }
    out.append(valid, start, pos - start);
  }
  return out;
}

}  // namespace core::log
