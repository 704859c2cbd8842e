#pragma once
// Serving the packed front end: how a request path of the app scheme finds its file, its content
// type, and the content-security policy attached to HTML answers.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/asset_scope.hpp"
#include "platform/packed_files.hpp"

namespace platform {

struct AppResponse {
  int status = 404;
  std::string path;  // the packed path that answered ("/index.html"); empty when none did
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML answers only
};

// Answers one request of the app scheme. `request_path` is the URL path as requested (still
// percent-encoded); `policy` the configured content-security policy.
AppResponse serve_packed(const PackedFileTable& table, std::string_view policy, std::string_view request_path);

// The policy with the hashes added: script hashes to "script-src", style hashes to "style-src"
// (each directive created when missing and given "'self'" when it lacks it).
std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes);

// The content type of a file, from its name or, when the name says nothing, from its first bytes.
std::string_view content_type_for(std::string_view path, std::string_view bytes);

// Percent-decoding of a URL path (the asset scope's).
using core::percent_decode;

}  // namespace platform
