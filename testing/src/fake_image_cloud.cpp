/*
 * Answers image generation and edit requests with prepared JSON and keeps a copy of each for the
 * test to read. One handler serves both paths: it reads the body, logs the request, checks the key
 * if one is set, and then sends the next scripted answer or the current picture. Script, settings
 * and log share a mutex, taken only once the body has been read.
 */
#include "testing/fake_image_cloud.hpp"

namespace testing_support {
namespace {

// Three bytes become four characters of six bits, and a short tail is padded: "Ma" gives "TWE="
// and "M" gives "TQ==". The casts matter because a negative char would set the high bits of the
// sum.
std::string base64(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out.push_back(alphabet[(n >> k) & 63]);
  }
  if (i + 1 == in.size()) {
    const unsigned n = static_cast<unsigned char>(in[i]) << 16;
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

// Finds the first part of that name, or null. The pointer leads into parts and is good only while
// this request lives and its parts stay unchanged.
const FakeCloudPart* FakeCloudRequest::part(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::string FakeImageCloud::b64_answer(const std::string& bytes) {
  return nlohmann::json{{"data", nlohmann::json::array({{{"b64_json", base64(bytes)}}})}}.dump();
}

FakeImageCloud::FakeImageCloud() {
  const auto handle = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    FakeCloudRequest seen;
    seen.path = req.path;
    if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
    // With a content reader the library does not fill req.body, so the body has to be pulled in
    // here, in either form.
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& file) {
            seen.parts.push_back({file.name, file.filename, file.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t n) {
            // Data may arrive in several pieces; they belong to the part opened last by the
            // callback above.
            seen.parts.back().data.append(data, n);
            return true;
          });
    } else {
      std::string body;
      reader([&](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
      });
      // A body that is not JSON is recorded as a discarded value instead of throwing.
      seen.json = nlohmann::json::parse(body, nullptr, false);
    }
    std::lock_guard lock(mutex_);
    // Logging comes before the key check, so refused requests can be seen too. A refusal uses up
    // no scripted answer.
    requests_.push_back(seen);
    if (key_ && seen.authorization != "Bearer " + *key_) {
      res.status = 401;
      res.set_content(R"({"error":{"message":"bad key"}})", "application/json");
      return;
    }
    FakeCloudAnswer answer;
    // Scripted answers are used once each, in order; after the last one the picture is served
    // again.
    if (script_.empty()) {
      answer.body = b64_answer(picture_);
    } else {
      answer = script_.front();
      script_.pop_front();
    }
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  };
  server_.http().Post("/v1/images/generations", handle);
  server_.http().Post("/v1/images/edits", handle);
  server_.start();
}

FakeImageCloud::~FakeImageCloud() { server_.stop(); }

// Takes the bare key; the handler adds "Bearer " before comparing, and a request without the
// header is refused.
void FakeImageCloud::require_key(std::string key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}
void FakeImageCloud::set_picture(std::string bytes) {
  std::lock_guard lock(mutex_);
  picture_ = std::move(bytes);
}
void FakeImageCloud::script(FakeCloudAnswer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}
std::vector<FakeCloudRequest> FakeImageCloud::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace testing_support
