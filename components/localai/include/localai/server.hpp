#pragma once
// The starter of the programs that serve models on this PC: a child process of the studio on a free
// port of 127.0.0.1, tied to the studio so that it ends when the studio ends, and handed to the
// caller once its health path answers. The llama.cpp server is started with a vision model, its
// projector and a fresh API key; ComfyUI's Python goes through the generic `spawn_until_healthy`.
//
// Two safeguards of the start: the API key never appears on a command line (every process can
// read those in /proc) but reaches the server in a file only this user can read, removed once the
// server is healthy; and a health answer counts only when the port's listening socket belongs to
// the child, so that another program that took the port first never passes for the server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"
#include "core/result.hpp"

namespace localai {

inline constexpr std::string_view kLocalHost = "127.0.0.1";
inline constexpr std::chrono::seconds kLlamaTimeLimit{240};
inline constexpr std::chrono::milliseconds kHealthPollInterval{500};

// In this order: no free port or the process did not start; the child ended before it answered
// healthy; no healthy answer within the time limit (the child was killed).
enum class SpawnError : std::uint8_t { SpawnFailed, Exited, Timeout };
std::string_view spawn_error_name(SpawnError e) noexcept;

// A child that answered healthy; it is killed when the handle is dropped.
struct StartedChild {
  core::ChildProcess process;
  std::uint16_t port = 0;
};

struct LocalServer {
  StartedChild child;
  std::string api_key;  // 64 lower-case hexadecimal digits, for the caller's own requests
};

template <class T>
using SpawnResult = core::Result<T, SpawnError>;

// Starts the llama.cpp server on a free port with the model and its projector and waits until
// "/health" answers (at most `time_limit`). `threads` 0 is raised to 1. The server's folder leads
// its library search path (its build ships the libraries it needs beside it).
SpawnResult<LocalServer> start_llama_server(const std::filesystem::path& server_exe, const std::filesystem::path& model,
                                            const std::filesystem::path& projector, unsigned threads,
                                            std::chrono::nanoseconds time_limit = kLlamaTimeLimit);

// Starts `program` with `args` in `working_folder`, its input empty and both outputs into
// `log_file` (emptied first; the null device when none is given or it cannot be created), with
// `env` set over the studio's environment, then
// probes `health_path` on `port` every half second until healthy, ended or past `time_limit`.
SpawnResult<StartedChild> spawn_until_healthy(const std::filesystem::path& program, const std::vector<std::string>& args,
                                              const std::filesystem::path& working_folder, std::uint16_t port,
                                              std::string_view health_path, std::chrono::nanoseconds time_limit,
                                              const std::optional<std::filesystem::path>& log_file,
                                              const std::vector<std::pair<std::string, std::string>>& env = {});

// One raw HTTP/1.1 GET of `path` on 127.0.0.1:`port` (connect within 500 ms, one read of at most 16
// bytes within 2 s): healthy when the answer starts "HTTP/1.1 200".
bool probe_health(std::uint16_t port, std::string_view path);
// Whether the socket listening on `port` (on any local address) is one of process `pid`'s.
bool port_listener_is(pid_t pid, std::uint16_t port);
// A port the system gives a listener on 127.0.0.1 (released again at once), or none.
std::optional<std::uint16_t> free_local_port();

// Without waiting: false once the child has ended or when that cannot be told.
bool child_running(StartedChild& child);
// Kills the child (with whatever it started) and waits for its end.
void stop_child_process(StartedChild&& child);
void stop_local_server(LocalServer&& server);
// "http://127.0.0.1:<port>", no trailing slash.
std::string local_endpoint(const LocalServer& server);
// 64 lower-case hexadecimal digits from the system's random source.
std::string make_api_key();

}  // namespace localai
