#pragma once
// An engine session: one `lumara-cli serve` process that takes one JSON request per line on its
// standard input and answers one JSON object per line on its standard output, and the typed
// document commands sent through it.
//
// A session serves one request at a time and belongs to the job that started it. A reader thread
// turns the engine's output into answer lines; a drain thread empties its standard error. Both wait
// in poll beside a wake-up pipe and are joined when the session ends, so no thread outlives it.
// After a timeout, a broken pipe or an unreadable answer the engine is killed and every later
// request gives Crashed at once; a refusal (`ok` not true) leaves the session running.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumara/engine.hpp"
#include "lumara/error.hpp"
#include "lumara/records.hpp"

namespace lumara {

class EngineSession {
 public:
  EngineSession(EngineSession&&) noexcept;
  EngineSession& operator=(EngineSession&&) noexcept;
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  // Closes the engine's input, waits for it to end (the close limit, polling), kills it when it
  // does not, and joins the threads.
  ~EngineSession();

  const std::filesystem::path& root() const noexcept;
  bool alive() const noexcept;
  // The process id of the engine (for tests: after the session it no longer exists).
  int pid() const noexcept;

  struct State;

 private:
  explicit EngineSession(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
  friend EngineResult<EngineSession> start_session(const EngineSettings&, const std::filesystem::path&);
  friend EngineResult<nlohmann::json> session_request(EngineSession&, std::string_view, const nlohmann::json&);
};

// Starts "serve" with `root` (an absolute path of an existing folder, else Start "project folder is
// missing") as the working folder and the engine's read and write root.
EngineResult<EngineSession> start_session(const EngineSettings& settings, const std::filesystem::path& root);

// Sends {"id","method","params"} and waits for the answer with that id; gives its `result` (null
// when it has none). Crashed, Timeout and Protocol end the session; Rejected does not.
EngineResult<nlohmann::json> session_request(EngineSession& session, std::string_view method,
                                             const nlohmann::json& params);
// "engine.execute" with {"command": command, "params": params}.
EngineResult<nlohmann::json> session_execute(EngineSession& session, std::string_view command,
                                             const nlohmann::json& params);

// What one answer line means to the request with id `id`.
struct AnswerLine {
  enum class Kind : std::uint8_t {
    NotJson,   // `text` the parser's message
    NoId,      // no numeric `id`
    OtherId,   // an answer to another request (or an id that cannot be one): skipped
    Accepted,  // `ok` true: `result` (null when absent)
    Refused,   // `text` the `error` string, or "unknown error"
  };
  Kind kind = Kind::NotJson;
  std::string text;
  nlohmann::json result;
};
AnswerLine classify_answer_line(std::string_view line, std::uint64_t id);

// The request line for a request (compact, members in byte order, with its LF).
std::string request_line(std::uint64_t id, std::string_view method, const nlohmann::json& params);

// ---- document commands ----

// The outcome of a text edit: the new text's bounds as the engine reported them (start x, start y,
// end x, end y; four zeros when it reported none), the layer, and the number of laid-out lines.
struct TextEditOutcome {
  std::array<std::int64_t, 4> bounds{};
  std::uint64_t layer = 0;
  std::uint64_t lines = 0;
  friend bool operator==(const TextEditOutcome&, const TextEditOutcome&) = default;
};

// "doc.open" of a psd or psb file under the root (it must exist, reached through no link).
EngineResult<OpenedDocument> session_open_document(EngineSession& session, std::string_view rel);
// "doc.inspect": the open document's layer tree, with the session's layer ids.
EngineResult<DocumentInfo> session_inspect_document(EngineSession& session);
// "doc.new" of a blank document.
EngineResult<void> session_new_document(EngineSession& session, std::uint32_t width, std::uint32_t height);
// "doc.save" and "doc.render" to a png path under the root (its folder made first); each gives the
// file's full path.
EngineResult<std::filesystem::path> session_save_png(EngineSession& session, std::string_view rel);
EngineResult<std::filesystem::path> session_render_png(EngineSession& session, std::string_view rel);
// The same for a picture the caller only compares with others and shows nobody: the request says
// so ("compare": true), and the engine writes it at once, a PNG of the same pixels in stored
// blocks, instead of compressing it. An engine that does not know the member writes it as any other.
enum class PictureUse { Shown, Compared };
EngineResult<std::filesystem::path> session_save_compared_png(EngineSession& session, std::string_view rel);
EngineResult<std::filesystem::path> session_render_compared_png(EngineSession& session, std::string_view rel);
// The same as the first two, with the answer's `warnings` (what the engine says it left out of the picture; empty
// when the answer has none, and strings only).
struct WrittenPicture {
  std::filesystem::path path;
  std::vector<std::string> warnings;
};
// A picture read back at once and shown to nobody as it is (one the caller compares, or turns into
// another file) may be asked for as Compared.
EngineResult<WrittenPicture> session_save_picture(EngineSession& session, std::string_view rel,
                                                  PictureUse use = PictureUse::Shown);
EngineResult<WrittenPicture> session_render_picture(EngineSession& session, std::string_view rel,
                                                    PictureUse use = PictureUse::Shown);
// "doc.close".
EngineResult<void> session_close_document(EngineSession& session);
// "layer.setProps" with the layer's visibility.
EngineResult<void> session_set_layer_props(EngineSession& session, std::uint64_t layer, bool visible);
// "type.fonts": the faces of a family the engine has (empty when none).
EngineResult<std::vector<FontFace>> session_list_fonts(EngineSession& session, std::string_view family);
// "type.info": whether the text layer is paragraph text (its answer has "/shape/Box").
EngineResult<bool> session_text_has_box(EngineSession& session, std::uint64_t layer);
// "type.info": whether `text` (the text last written to the layer) is laid out whole within its box.
EngineResult<bool> session_text_info(EngineSession& session, std::uint64_t layer, std::string_view text);
// "type.edit" with line breaks sent as CR; FontMissing (the family of the first run) when a text
// that is not blank was laid out in no lines or in empty bounds.
EngineResult<TextEditOutcome> session_edit_text(EngineSession& session, std::uint64_t layer, std::string_view text);

// Whether a "type.info" result says that `text` fits its box.
bool text_fits_box(const nlohmann::json& info, std::string_view text);
// Line breaks as the engine takes them: CR LF and LF become CR.
std::string engine_line_breaks(std::string_view text);

}  // namespace lumara
