#pragma once
// A cloud picture service on 127.0.0.1 speaking the images API: "/v1/images/generations" (JSON)
// and "/v1/images/edits" (multipart form). It checks the bearer key when one is set, journals every
// request (its key, JSON body or form parts in order) and answers from a script: a status with a
// JSON body (the picture as base64, a link, an error) or a raw body, first in first out; with the
// script empty it answers 200 with its default picture as base64.

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.hpp"

namespace testing_support {

struct FakeCloudPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct FakeCloudRequest {
  std::string path;
  std::optional<std::string> authorization;
  nlohmann::json json;               // a JSON body, else null
  std::vector<FakeCloudPart> parts;  // a form's parts in order
  // The part of that name, or null.
  const FakeCloudPart* part(const std::string& name) const;
};

struct FakeCloudAnswer {
  int status = 200;
  std::string body;  // sent as it is
};

class FakeImageCloud {
 public:
  FakeImageCloud();
  ~FakeImageCloud();
  FakeImageCloud(const FakeImageCloud&) = delete;
  FakeImageCloud& operator=(const FakeImageCloud&) = delete;

  std::string origin() const { return server_.origin(); }
  // Requests without "Authorization: Bearer <key>" are answered 401.
  void require_key(std::string key);
  void set_picture(std::string bytes);
  void script(FakeCloudAnswer answer);
  // {"data": [{"b64_json": <base64 of bytes>}]}
  static std::string b64_answer(const std::string& bytes);
  std::vector<FakeCloudRequest> requests() const;

 private:
  FakeCloudAnswer next();
  mutable std::mutex mutex_;
  std::optional<std::string> key_;
  std::string picture_ = "PICTURE";
  std::deque<FakeCloudAnswer> script_;
  std::vector<FakeCloudRequest> requests_;
  LoopbackServer server_;
};

}  // namespace testing_support
