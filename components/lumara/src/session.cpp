// The serve session: its process and threads, the request and answer lines, and the document
// commands sent through it.

#include "lumara/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "core/child_process.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "exit_watch.hpp"
#include "json/value.hpp"
#include "json_walk.hpp"

namespace lumara {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using detail::at_pointer;
using detail::member;

namespace {

constexpr std::size_t kReadChunk = 8192;

// One item of the answer queue.
struct Item {
  // ReadFailure and Overlong carry no text and are the last item the reader queues. The plain end
  // of the output is no item; `disconnected` marks it.
  enum class Kind : std::uint8_t { Line, ReadFailure, Overlong };
  Kind kind = Kind::Line;
  std::string line;
};

// Waits until `fd` or the wake-up descriptor is readable; false when woken (or poll failed).
bool wait_readable(int fd, int wake) {
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The wake-up is looked at first, so a stop wins over output still to be read. Its byte is
    // never taken out, so one write stops both threads.
    if (fds[1].revents != 0) return false;
    // Any event counts, a hang-up too; the read that follows then reports the end or the error.
    if (fds[0].revents != 0) return true;
  }
}

// Reads once from a ready descriptor: >0 bytes, 0 at the end, -1 on failure, -2 to try again.
ssize_t read_some(int fd, char* buf, std::size_t size) {
  const ssize_t n = ::read(fd, buf, size);
  if (n >= 0) return n;
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return -2;
  return -1;
}

EngineError path_error(core::PathError e) { return EngineError::from_path(std::move(e)); }

}  // namespace

// The state lives on the heap because both threads hold a plain pointer to it; moving an
// EngineSession moves only the owning pointer. `items` and `disconnected` are shared with the
// reader and guarded by `m`. `next_id` and `alive` have no lock and belong to the calling thread,
// so requests on one session must not run at the same time.
struct EngineSession::State {
  EngineLimits limits;
  std::shared_ptr<MachineFaults> faults;
  fs::path root;
  core::ChildProcess child;
  core::UniqueFd input, output, errors;
  core::UniqueFd wake_read, wake_write;
  std::thread reader, drain;

  std::mutex m;
  std::condition_variable cv;
  std::deque<Item> items;
  bool disconnected = false;

  std::uint64_t next_id = 0;
  bool alive = true;

  explicit State(core::ChildProcess c) : child(std::move(c)) {}
  // Joins the threads before the members go; destroying a std::thread that is still joinable would
  // end the program.
  ~State() { finish(); }

  void push(Item item) {
    {
      std::lock_guard lock(m);
      items.push_back(std::move(item));
    }
    // Notifies after the lock is released, so the woken thread can take the mutex at once.
    cv.notify_one();
  }
  void close_queue() {
    {
      std::lock_guard lock(m);
      // Items already queued stay there, and session_request takes them before it treats the end
      // as a crash.
      disconnected = true;
    }
    cv.notify_all();
  }

  // The reader thread: lines of the engine's output onto the queue.
  void read_lines() {
    std::string pending;
    // How much of `pending` was already searched for a line feed, so a long line arriving in many
    // chunks is not searched again from its start.
    std::size_t scanned = 0;
    char buf[kReadChunk];
    // A complete line: CR before the LF removed, valid UTF-8 or a read failure. False to stop.
    auto emit = [&](std::string line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!core::is_valid_utf8(line)) {
        push(Item{Item::Kind::ReadFailure, {}});
        return false;
      }
      push(Item{Item::Kind::Line, std::move(line)});
      return true;
    };
    while (wait_readable(output.get(), wake_read.get())) {
      const ssize_t n = read_some(output.get(), buf, sizeof buf);
      if (n == -2) continue;
      if (n < 0) {
        push(Item{Item::Kind::ReadFailure, {}});
        break;
      }
      if (n == 0) {
        // A last line without a line feed is still handed on when the output ends.
        if (!pending.empty()) emit(std::move(pending));
        break;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      bool go_on = true;
      std::size_t start = 0;
      // Takes each complete line out of the buffer. With "a\nb\nc" it emits "a" and "b" and leaves
      // `start` at 4; the erase below keeps "c", and `scanned` becomes 1.
      while (go_on) {
        const void* lf = std::memchr(pending.data() + scanned, '\n', pending.size() - scanned);
        if (!lf) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - pending.data());
        go_on = emit(pending.substr(start, at - start));
        start = scanned = at + 1;
      }
      if (!go_on) break;
      pending.erase(0, start);
      scanned = pending.size();
      // Only one unfinished line is left at this point, so the limit bounds that line and not the
      // total output.
      if (pending.size() > kMaxEngineOutputBytes) {
        push(Item{Item::Kind::Overlong, {}});
        break;
      }
    }
    // Every way out of the loop comes here; otherwise a waiting request would learn of the end
    // only by its timeout.
    close_queue();
  }

  // The drain thread: the engine's standard error read and dropped.
  void drain_errors() {
    char buf[kReadChunk];
    // The content is not used, but it must be read: an engine that fills its error pipe would
    // block on the next write.
    while (wait_readable(errors.get(), wake_read.get())) {
      const ssize_t n = read_some(errors.get(), buf, sizeof buf);
      if (n == 0 || n == -1) break;
    }
  }

  // Ends the threads: wakes them and waits for them.
  void stop_threads() {
    // The wake pipe is made before the threads start, so without it there is no thread to wake.
    if (wake_write.valid()) {
      const char b = 1;
      [[maybe_unused]] const ssize_t w = ::write(wake_write.get(), &b, 1);
    }
    // A joined thread is no longer joinable, so a second call, from the destructor after kill(),
    // does nothing here.
    if (reader.joinable()) reader.join();
    if (drain.joinable()) drain.join();
  }

  // After a failure: the engine killed, the threads ended, every later request refused.
  void kill() {
    // The state itself stays, and its destructor still runs finish(); session_request tests this
    // flag first and answers with a crash.
    alive = false;
    input = core::UniqueFd();
    child.kill();
    stop_threads();
  }

  // The end of the session: input closed, the engine given the close limit to end, then killed.
  void finish() {
    // Closing the pipe gives the engine the end of its input, its sign to finish by itself.
    input = core::UniqueFd();
    const auto deadline = Clock::now() + limits.close;
    const detail::ExitWatch exit_watch(child.pid());
    while (!child.reaped()) {
      const auto st = child.try_wait();
      // An error from try_wait does not end the loop; it is tried again until the deadline.
      if (st && *st) break;
      if (Clock::now() >= deadline) {
        child.kill();
        break;
      }
      // Returns early when the process ends, if the system gave a descriptor; otherwise it sleeps
      // for the whole interval.
      exit_watch.wait(limits.poll);
    }
    // The threads are stopped only now, so the engine's pipes are still emptied while it shuts
    // down and it cannot hang on a full one.
    stop_threads();
  }

  // Writes the whole line before `deadline`: 0 done, 1 failed, 2 out of time.
  int write_line(std::string_view line, Clock::time_point deadline) {
    while (!line.empty()) {
      const ssize_t n = ::write(input.get(), line.data(), line.size());
      if (n > 0) {
        // The pipe is non-blocking and may take just part of a long line; the rest goes out in the
        // next round.
        line.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return 1;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The clock is read only when the pipe takes nothing more, so a line that fits at once is
      // sent even at the deadline.
      if (left.count() <= 0) return 2;
      // The time left was rounded down to whole milliseconds, so one is added to avoid waking just
      // too early: 5.7 ms left gives 5 and waits 6. A single wait lasts one second at most.
      pollfd p{input.get(), POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1000)));
    }
    return 0;
  }
};

EngineSession::EngineSession(std::unique_ptr<State> s) : s_(std::move(s)) {}
EngineSession::EngineSession(EngineSession&&) noexcept = default;
// Assigning over a running session destroys its old state, which runs finish() and can wait up to
// the close limit.
EngineSession& EngineSession::operator=(EngineSession&&) noexcept = default;
EngineSession::~EngineSession() = default;

// This and the two accessors below read through `s_`, so they must not be called on a session that
// was moved from.
const fs::path& EngineSession::root() const noexcept { return s_->root; }
bool EngineSession::alive() const noexcept { return s_->alive; }
int EngineSession::pid() const noexcept { return s_->child.pid(); }

EngineResult<EngineSession> start_session(const EngineSettings& settings, const fs::path& root) {
  std::error_code ec;
  // The error-code form of is_directory keeps a failing lookup from throwing; it then counts as a
  // missing folder.
  if (!root.is_absolute() || !fs::is_directory(root, ec)) {
    return core::unexpected(EngineError::start("project folder is missing"));
  }
  core::ChildCommand cc;
  cc.program = settings.location.path;
  // The same folder is passed as read root and write root and is the working directory too, which
  // is why the commands below send relative paths.
  cc.args = {"serve", "--automation-read-root", root.string(), "--automation-write-root", root.string()};
  cc.working_dir = root;
  cc.in = core::ChildStdio::Pipe;
  auto child = core::ChildProcess::spawn(cc);
  if (!child) return core::unexpected(EngineError::start(core::system_text(child.error())));

  auto s = std::make_unique<EngineSession::State>(std::move(*child));
  s->limits = settings.limits;
  s->faults = settings.faults;
  s->root = root;
  // The pipes are taken out of the child so that the input can be closed by itself while the
  // process is still being waited for.
  s->input = std::move(s->child.stdin_pipe());
  s->output = std::move(s->child.stdout_pipe());
  s->errors = std::move(s->child.stderr_pipe());
  int wake[2];
  // Without a non-blocking input write_line could hang past its deadline. pipe2 comes last, so
  // when this test fails no wake descriptors are left open.
  if (!s->input.valid() || !s->output.valid() || !s->errors.valid() || !core::set_nonblocking(s->input.get()) ||
      ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    s->kill();
    return core::unexpected(EngineError::start("pipes unavailable"));
  }
  s->wake_read = core::UniqueFd(wake[0]);
  s->wake_write = core::UniqueFd(wake[1]);
  try {
    // The raw pointer stays valid because the State's destructor joins the thread before the
    // memory is released.
    s->reader = std::thread([st = s.get()] {
      ::pthread_setname_np(::pthread_self(), "lumara-answers");
      st->read_lines();
    });
    s->drain = std::thread([st = s.get()] {
      ::pthread_setname_np(::pthread_self(), "lumara-stderr");
      st->drain_errors();
    });
  } catch (const std::system_error&) {
    // The reader may already be running when the second thread fails to start; kill() wakes and
    // joins it.
    s->kill();
    return core::unexpected(EngineError::start("threads unavailable"));
  }
  return EngineSession(std::move(s));
}

EngineResult<json> session_request(EngineSession& session, std::string_view method, const json& params) {
  EngineSession::State& s = *session.s_;
  if (!s.alive) return core::unexpected(EngineError::crashed());
  // Counted up before use, so the first request has id 1 and no id repeats within a session.
  const std::uint64_t id = ++s.next_id;
  // Ends the whole session, not just this request: after a timeout or a broken answer the engine
  // is killed. A refusal does not go this way and leaves the session usable.
  auto fail = [&](EngineError e) {
    s.kill();
    return core::unexpected(std::move(e));
  };
  if (!s.input.valid()) return fail(EngineError::crashed());
  const int written = s.write_line(request_line(id, method, params), Clock::now() + s.limits.request);
  if (written == 1) return fail(EngineError::crashed());
  if (written == 2) return fail(EngineError::timeout());

  // Waiting gets a fresh limit after the writing, so one request can take about twice
  // `limits.request`.
  const auto deadline = Clock::now() + s.limits.request;
  while (true) {
    Item item;
    {
      std::unique_lock lock(s.m);
      if (!s.cv.wait_until(lock, deadline, [&] { return !s.items.empty() || s.disconnected; })) {
        // The lock must go before fail(): it joins the reader, which may need this mutex to push
        // an item or close the queue, and both would wait forever.
        lock.unlock();
        return fail(EngineError::timeout());
      }
      // The wait ended with nothing queued, so the engine's output is closed and no answer can
      // come.
      if (s.items.empty()) {
        lock.unlock();
        return fail(EngineError::crashed());
      }
      item = std::move(s.items.front());
      s.items.pop_front();
    }
    switch (item.kind) {
      case Item::Kind::ReadFailure: return fail(EngineError::crashed());
      case Item::Kind::Overlong: return fail(EngineError::protocol("an answer line longer than 64 MiB"));
      case Item::Kind::Line: break;
    }
    AnswerLine a = classify_answer_line(item.line, id);
    switch (a.kind) {
      case AnswerLine::Kind::NotJson: return fail(EngineError::protocol(std::move(a.text)));
      case AnswerLine::Kind::NoId: return fail(EngineError::protocol("answer without a request id"));
      // Continues the outer loop with the next line. The deadline is not renewed, so a stream of
      // foreign answers still ends in a timeout.
      case AnswerLine::Kind::OtherId: continue;
      case AnswerLine::Kind::Accepted: return std::move(a.result);
      case AnswerLine::Kind::Refused: {
        EngineError refused = EngineError::refused(std::move(a.text));
        // Only causes that lie in the machine are noted, and only if the settings supplied a place
        // for them.
        if (refused.kind == EngineError::Kind::Unavailable && s.faults) s.faults->note(refused.text);
        return core::unexpected(std::move(refused));
      }
    }
  }
}

EngineResult<json> session_execute(EngineSession& session, std::string_view command, const json& params) {
  // Wraps the command and its parameters as the params of a single "engine.execute" request, so
  // ids, limits and errors work as for any other request.
  return session_request(session, "engine.execute", json{{"command", std::string(command)}, {"params", params}});
}

// ---- document commands ----

namespace {

EngineResult<void> done(const EngineResult<json>& r) {
  // Drops the answer's value and keeps just the success or the error.
  if (!r) return core::unexpected(r.error());
  return {};
}

EngineResult<WrittenPicture> write_png(EngineSession& session, std::string_view method, std::string_view rel,
                                       PictureUse use = PictureUse::Shown) {
  auto p = PELMORA_TRY(check_engine_path(rel, "png"));
  auto full = core::join_under_root(session.root(), p);
  if (!full) return core::unexpected(path_error(std::move(full.error())));
  std::error_code ec;
  // The folders are made before the engine is asked, so a failure here is a file error and the
  // session goes on.
  fs::create_directories(full->parent_path(), ec);
  if (ec) return core::unexpected(EngineError::io(core::system_text(ec)));
  // The engine gets the checked relative path, while the caller gets the full path under the root.
  json params{{"path", p}};
  if (use == PictureUse::Compared) params["compare"] = true;
  auto answer = PELMORA_TRY(session_request(session, method, params));
  WrittenPicture out{std::move(*full), {}};
  // Warnings are optional: without an array the list stays empty, and entries that are not strings
  // are skipped.
  if (const json* w = member(answer, "warnings"); w && w->is_array())
    for (const json& item : *w)
      if (item.is_string()) out.warnings.push_back(item.get<std::string>());
  return out;
}

}  // namespace

EngineResult<OpenedDocument> session_open_document(EngineSession& session, std::string_view rel) {
  auto p = check_engine_path(rel, "psd");
  // A path that fails both checks is reported with the error of the second one.
  if (!p) p = check_engine_path(rel, "psb");
  if (!p) return core::unexpected(std::move(p.error()));
  // Opened only as a test, so a file that cannot be opened under the root gives a path error
  // before any request is sent.
  if (auto f = core::open_file_under_root(session.root(), *p); !f) return core::unexpected(path_error(std::move(f.error())));
  auto r = PELMORA_TRY(session_request(session, "doc.open", json{{"path", *p}}));
  auto doc = deserialize_opened_document_from_value(r);
  // An answer of the wrong shape is a protocol error too, but unlike those in session_request it
  // does not end the session.
  if (!doc) return core::unexpected(EngineError::protocol(doc.error().text()));
  return std::move(*doc);
}

EngineResult<DocumentInfo> session_inspect_document(EngineSession& session) {
  auto r = PELMORA_TRY(session_request(session, "doc.inspect", json::object()));
  auto doc = deserialize_document_info_from_value(r);
  if (!doc) return core::unexpected(EngineError::protocol(doc.error().text()));
  return std::move(*doc);
}

EngineResult<void> session_new_document(EngineSession& session, std::uint32_t width, std::uint32_t height) {
  return done(session_request(session, "doc.new", json{{"height", height}, {"width", width}}));
}

EngineResult<WrittenPicture> session_save_picture(EngineSession& session, std::string_view rel, PictureUse use) {
  return write_png(session, "doc.save", rel, use);
}

EngineResult<WrittenPicture> session_render_picture(EngineSession& session, std::string_view rel, PictureUse use) {
  return write_png(session, "doc.render", rel, use);
}

EngineResult<fs::path> session_save_compared_png(EngineSession& session, std::string_view rel) {
  auto written = PELMORA_TRY(write_png(session, "doc.save", rel, PictureUse::Compared));
  // Only the path is passed on; any warnings are dropped here, as in the three functions below.
  return std::move(written.path);
}

EngineResult<fs::path> session_render_compared_png(EngineSession& session, std::string_view rel) {
  auto written = PELMORA_TRY(write_png(session, "doc.render", rel, PictureUse::Compared));
  return std::move(written.path);
}

EngineResult<fs::path> session_save_png(EngineSession& session, std::string_view rel) {
  auto written = PELMORA_TRY(session_save_picture(session, rel));
  return std::move(written.path);
}

EngineResult<fs::path> session_render_png(EngineSession& session, std::string_view rel) {
  auto written = PELMORA_TRY(session_render_picture(session, rel));
  return std::move(written.path);
}

EngineResult<void> session_close_document(EngineSession& session) {
  return done(session_request(session, "doc.close", json::object()));
}

EngineResult<void> session_set_layer_props(EngineSession& session, std::uint64_t layer, bool visible) {
  return done(session_execute(session, "layer.setProps", json{{"layer", layer}, {"visible", visible}}));
}

EngineResult<std::vector<FontFace>> session_list_fonts(EngineSession& session, std::string_view family) {
  auto r = PELMORA_TRY(session_execute(session, "type.fonts", json{{"family", std::string(family)}}));
  const json* faces = member(r, "faces");
  // A missing list is an error, while an empty one is left to the reader of the list.
  if (!faces) return core::unexpected(EngineError::protocol("missing field `faces`"));
  auto list = deserialize_font_faces_from_value(*faces);
  if (!list) return core::unexpected(EngineError::protocol(list.error().text()));
  return std::move(*list);
}

EngineResult<bool> session_text_has_box(EngineSession& session, std::uint64_t layer) {
  auto r = PELMORA_TRY(session_execute(session, "type.info", json{{"layer", layer}}));
  // Looks for the same member as text_fits_box, which treats text without it as fitting.
  return at_pointer(r, {"shape", "Box"}) != nullptr;
}

EngineResult<bool> session_text_info(EngineSession& session, std::uint64_t layer, std::string_view text) {
  auto r = PELMORA_TRY(session_execute(session, "type.info", json{{"layer", layer}}));
  return text_fits_box(r, text);
}

EngineResult<TextEditOutcome> session_edit_text(EngineSession& session, std::uint64_t layer, std::string_view text) {
  // The converted text is both what the engine receives and what the check for drawn text below
  // looks at.
  const std::string converted = engine_line_breaks(core::utf8_lossy(text));
  auto r = PELMORA_TRY(session_execute(session, "type.edit", json{{"layer", layer}, {"text", converted}}));
  TextEditOutcome out;
  out.layer = layer;
  if (const json* lines = member(r, "lines"); lines && lines->is_array()) out.lines = lines->size();
  // Bounds are taken only as exactly four whole numbers; otherwise `out.bounds` keeps its initial
  // value.
  if (const json* b = member(r, "bounds"); b && b->is_array() && b->size() == 4) {
    std::array<std::int64_t, 4> v{};
    bool ok = true;
    for (std::size_t i = 0; i < 4 && ok; ++i) {
      const json& e = (*b)[i];
      if (e.is_number_unsigned()) {
        // A number above the signed 64-bit range clears `ok`, so the value cast on the next line
        // is never passed on.
        ok = e.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        v[i] = static_cast<std::int64_t>(e.get<std::uint64_t>());
      } else if (e.is_number_integer()) {
        v[i] = e.get<std::int64_t>();
      } else {
        ok = false;
      }
    }
    if (ok) out.bounds = v;
  }
  const auto& b = out.bounds;
  // Blank text counts as drawn, since there is nothing to see. Other text needs at least one line
  // and bounds with a real area: 10, 20, 10, 40 has no width and leads to the font error.
  const bool drawn =
      core::trim_white_space(converted).empty() || (out.lines > 0 && b[0] < b[2] && b[1] < b[3]);
  if (drawn) return out;
  // The "0" is an index into the `runs` array, so the first run's family is named. The error does
  // not undo the edit, which the engine has already accepted.
  const json* family = at_pointer(r, {"runs", "0", "style", "font_family"});
  return core::unexpected(EngineError::font_missing(family && family->is_string() ? family->get<std::string>() : ""));
}

}  // namespace lumara
