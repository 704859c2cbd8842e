#pragma once
// Photo sessions: one piece of photo-studio work on one source picture, with its attempts (each
// try, numbered 1, 2, 3 … within the session) and the person's verdict on each. Every operation
// stays inside one brand scope: a session of another scope is never read or changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/workspace.hpp"

namespace workspace {

struct PhotoSession {
  std::string id{};
  std::string project_id{};
  std::string folder{};
  std::string rel_path{};
  std::string input_rel{};
  std::string network{};
  std::string format{};
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
};

struct PhotoAttempt {
  std::uint32_t n = 0;
  std::uint32_t parent = 0;
  std::string kind{};
  std::string provider{};
  std::string model{};
  std::string place{};
  std::string workflow{};
  std::string prompt_user{};
  std::string prompt_model{};
  std::optional<std::int64_t> seed{};
  std::string cutout_rel{};
  std::string backdrop_rel{};
  nlohmann::json placement{};
  nlohmann::json marks{};
  nlohmann::json diagnosis{};
  std::string output_rel{};
  std::string sha256{};
  std::string outcome{};
  std::string feedback{};
  std::uint64_t created_at = 0;
};

struct NewPhotoAttempt {
  std::uint32_t parent = 0;
  std::string kind{};
  std::string provider{};
  std::string model{};
  std::string place{};
  std::string workflow{};
  std::string prompt_user{};
  std::string prompt_model{};
  std::optional<std::int64_t> seed{};
  std::string cutout_rel{};
  std::string backdrop_rel{};
  nlohmann::json placement{};
  nlohmann::json marks = nlohmann::json::array();
  nlohmann::json diagnosis{};
  std::string output_rel{};
  std::string sha256{};
};

// Stores the session (its id and times are made here) and returns the new id.
WsResult<std::string> create_photo_session(const Workspace& ws, std::string_view scope_key,
                                           const PhotoSession& session);

WsResult<std::optional<PhotoSession>> get_photo_session(const Workspace& ws, std::string_view scope_key,
                                                        std::string_view id);

// The scope key of the session of that id, whatever its scope; none when there is no such session.
WsResult<std::optional<std::string>> photo_session_scope(const Workspace& ws, std::string_view id);

// At most `count` sessions, the latest changed first.
WsResult<std::vector<PhotoSession>> list_photo_sessions(const Workspace& ws, std::string_view scope_key,
                                                        std::uint32_t count);

// By number; empty when the session is unknown or of another scope. A stored JSON value that does
// not read fails the whole listing with Data.
WsResult<std::vector<PhotoAttempt>> list_photo_attempts(const Workspace& ws, std::string_view scope_key,
                                                        std::string_view session_id);

// Adds the attempt with the next number, outcome "pending", and touches the session; none when the
// scope has no such session.
WsResult<std::optional<std::uint32_t>> add_photo_attempt(const Workspace& ws, std::string_view scope_key,
                                                         std::string_view session_id, const NewPhotoAttempt& attempt);

// `outcome` is "kept", "rejected" or "pending"; true when the attempt was changed.
WsResult<bool> set_photo_attempt_outcome(const Workspace& ws, std::string_view scope_key, std::string_view session_id,
                                         std::uint32_t n, std::string_view outcome, std::string_view feedback);

}  // namespace workspace
