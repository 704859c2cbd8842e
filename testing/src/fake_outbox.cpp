/*
 * Registers routes on a FakeCloud that imitate uploading images, creating works from them and
 * checking drafts, so a client can be tested with repeated, abandoned or altered requests. An
 * upload yields an asset id, a work request may refer to such ids and yields a draft, and
 * preflight reports the state of that draft. Uploads and work requests carry an operation id, and
 * answer_known replays the stored result when the same request comes again. Handlers and test-side
 * methods share their state under mutex_; arrived locks it too, so a handler has to call arrived
 * before it takes the lock itself.
 */
#include "testing/fake_outbox.hpp"

#include <openssl/evp.h>

#include <optional>
#include <utility>

namespace testing_support {
namespace {

using nlohmann::json;

constexpr const char* kBase = "/api/t/[^/]+/workspace/v1/";

std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Width and height from the first start-of-frame segment of a JPEG stream.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(const std::string& b) {
  const auto at = [&b](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (at(i) != 0xFF) return std::nullopt;
    const unsigned char marker = at(i + 1);
    // These markers stand alone with no length field; reading one would take the next marker's
    // bytes as a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker, so a length of 16 moves i
    // on by 18 below.
    const std::size_t len = (std::size_t{at(i + 2)} << 8) | at(i + 3);
    // C4, C8 and CC lie inside the range but do not start a frame, so they are skipped as ordinary
    // segments.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return std::nullopt;
      const std::uint32_t h = (std::uint32_t{at(i + 5)} << 8) | at(i + 6);
      const std::uint32_t w = (std::uint32_t{at(i + 7)} << 8) | at(i + 8);
      return std::make_pair(w, h);
    }
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

// Builds just enough JPEG for jpeg_size: start marker, an application segment holding tag, a frame
// header and the end marker, with no image data. A different tag changes the bytes and so the
// digest, which gives two pictures of equal size different fingerprints.
std::string test_jpeg(std::uint16_t width, std::uint16_t height, const std::string& tag) {
  std::string out = "\xFF\xD8";
  // Counts its own two bytes, so a three-byte tag gives 5. The field has 16 bits, which limits tag
  // to 65533 bytes.
  const std::size_t app_len = 2 + tag.size();
  out += "\xFF\xE0";
  out.push_back(static_cast<char>(app_len >> 8));
  out.push_back(static_cast<char>(app_len & 0xFF));
  out += tag;
  // The explicit size keeps the zero byte, where a plain literal would end the string. The length
  // 0x11 is 17: 2 for itself, 1 for precision, 4 for the dimensions and the 10 bytes added below.
  out += std::string("\xFF\xC0\x00\x11\x08", 5);
  out.push_back(static_cast<char>(height >> 8));
  out.push_back(static_cast<char>(height & 0xFF));
  out.push_back(static_cast<char>(width >> 8));
  out.push_back(static_cast<char>(width & 0xFF));
  out += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  out += "\xFF\xD9";
  return out;
}

// The handlers capture this, so the object has to outlive any request that can still reach them.
FakeOutbox::FakeOutbox(FakeCloud& cloud) : cloud_(cloud) {
  cloud_.form_route("POST", std::string(kBase) + "assets",
                    [this](const httplib::Request&, httplib::Response& res, const std::smatch&,
                           const std::vector<CloudPart>& parts) {
                      if (parts.size() != 2 || parts[0].name != "operation_id" || parts[1].name != "file")
                        return answer(res, 400, {{"code", "bad_form"}});
                      const std::string& op = parts[0].content;
                      const CloudPart& file = parts[1];
                      // Runs before the lookup, so a hook that abandons op here makes this same
                      // request end in 409.
                      arrived("assets", op);
                      const std::string digest = sha256_hex(file.content);
                      std::lock_guard lock(mutex_);
                      if (answer_known(op, "assets", digest, res)) return;
                      const auto size = jpeg_size(file.content);
                      // A refused file records no operation, so the same id can be sent again with
                      // a valid image.
                      if (!size) return answer(res, 415, {{"code", "unsupported_media"}});
                      FakeAsset a{"asset-" + std::to_string(assets_.size() + 1), file.content_type,
                                  file.content.size(), digest, size->first, size->second};
                      json result = {{"asset",
                                      {{"id", a.id}, {"mime", a.mime}, {"size", a.size}, {"sha256", a.sha256},
                                       {"width", a.width}, {"height", a.height}}}};
                      // Alters the JSON only; assets_ keeps the true values, while a replay
                      // repeats the altered answer. The callback runs under mutex_ and must not
                      // call this object's locking methods.
                      if (tamper_asset_) tamper_asset_(result["asset"]);
                      assets_.push_back(std::move(a));
                      operations_[op] = Operation{"assets", digest, result, false};
                      answer(res, 200, result);
                    });

  cloud_.route("GET", std::string(kBase) + "operations/([^/]+)",
               [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
                 const std::string op = m[1];
                 arrived("operations", op);
                 std::lock_guard lock(mutex_);
                 const auto it = operations_.find(op);
                 if (it == operations_.end()) return answer(res, 404, {{"code", "receipt_missing"}});
                 if (it->second.abandoned)
                   return answer(res, 200, {{"found", true}, {"abandoned", true}, {"result", nullptr}});
                 answer(res, 200, {{"found", true}, {"abandoned", false}, {"result", it->second.result}});
               });

  cloud_.route("POST", std::string(kBase) + "works",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                 const json body = json::parse(req.body, nullptr, false);
                 if (!body.is_object() || !body.contains("operation_id") || !body["operation_id"].is_string() ||
                     !body.contains("outputs") || !body["outputs"].is_array() || body["outputs"].size() != 1)
                   return answer(res, 400, {{"code", "bad_request"}});
                 const std::string op = body["operation_id"];
                 arrived("works", op);
                 std::lock_guard lock(mutex_);
                 // Dumping the parsed body sorts object keys and drops spacing, so a retry that
                 // differs just in those still matches.
                 if (answer_known(op, "works", body.dump(), res)) return;
                 for (const auto& id : body["outputs"][0]["fields"].value("asset_ids", json::array())) {
                   bool known = false;
                   for (const auto& a : assets_) known = known || (id.is_string() && a.id == id.get<std::string>());
                   if (!known) return answer(res, 422, {{"code", "unknown_asset"}});
                 }
                 const std::string n = std::to_string(works_.size() + 1);
                 const std::string work = "work-" + n, output = "output-" + n, draft = "draft-" + n;
                 json result = {{"work", {{"id", work}, {"outputs", json::array({{{"id", output}, {"draft_id", draft}}})}}},
                                {"drafts",
                                 {{draft,
                                   {{"id", draft},
                                    {"work_id", work},
                                    {"output_id", output},
                                    {"revision", 1},
                                    {"status", "draft"},
                                    {"delivery_ids", json::array()}}}}}};
                 if (tamper_work_) tamper_work_(result);
                 works_.push_back(body);
                 // Readiness is fixed at creation; a later set_new_drafts_ready leaves this draft
                 // as it is.
                 drafts_[draft] = Draft{1, new_ready_};
                 operations_[op] = Operation{"works", body.dump(), result, false};
                 answer(res, 200, result);
               });

  cloud_.route("POST", std::string(kBase) + "drafts/preflight",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                 arrived("preflight", "");
                 const json body = json::parse(req.body, nullptr, false);
                 if (!body.is_object() || !body.contains("draft_ids") || !body["draft_ids"].is_array())
                   return answer(res, 400, {{"code", "bad_request"}});
                 std::lock_guard lock(mutex_);
                 json items = json::array();
                 for (const auto& id : body["draft_ids"]) {
                   if (!id.is_string()) continue;
                   const auto it = drafts_.find(id.get<std::string>());
                   if (it == drafts_.end()) continue;
                   items.push_back({{"draft_id", it->first}, {"revision", it->second.revision}, {"ready", it->second.ready}});
                 }
                 answer(res, 200, {{"items", items}});
               });
}

// Needs mutex_ held. Returns true once it has written the response, and the caller must then stop.
// Every call is noted in seen_, replays and conflicts included; an id that is known but comes with
// another call or fingerprint, or was abandoned, gets 409.
bool FakeOutbox::answer_known(const std::string& id, const std::string& call, const std::string& fingerprint,
                              httplib::Response& res) {
  seen_[call].push_back(id);
  const auto it = operations_.find(id);
  if (it == operations_.end()) return false;
  if (it->second.call != call || it->second.fingerprint != fingerprint || it->second.abandoned)
    answer(res, 409, {{"code", "operation_conflict"}});
  else
    answer(res, 200, it->second.result);
  return true;
}

// Copies the hook under the lock and runs it outside, so the hook may call abandon, set_draft and
// the like without deadlock.
void FakeOutbox::arrived(const std::string& call, const std::string& operation_id) {
  Arrival hook;
  {
    std::lock_guard lock(mutex_);
    hook = arrival_;
  }
  if (hook) hook(call, operation_id);
}

void FakeOutbox::on_arrival(Arrival hook) {
  std::lock_guard lock(mutex_);
  arrival_ = std::move(hook);
}

// Creates the entry when the id is unknown, so an operation can be abandoned before its request
// arrives.
void FakeOutbox::abandon(const std::string& operation_id) {
  std::lock_guard lock(mutex_);
  operations_[operation_id].abandoned = true;
}

void FakeOutbox::set_draft(const std::string& draft_id, std::uint64_t revision, bool ready) {
  std::lock_guard lock(mutex_);
  drafts_[draft_id] = Draft{revision, ready};
}

void FakeOutbox::set_new_drafts_ready(bool ready) {
  std::lock_guard lock(mutex_);
  new_ready_ = ready;
}

void FakeOutbox::tamper_assets(std::function<void(nlohmann::json&)> fn) {
  std::lock_guard lock(mutex_);
  tamper_asset_ = std::move(fn);
}

void FakeOutbox::tamper_works(std::function<void(nlohmann::json&)> fn) {
  std::lock_guard lock(mutex_);
  tamper_work_ = std::move(fn);
}

std::vector<FakeAsset> FakeOutbox::assets() const {
  std::lock_guard lock(mutex_);
  return assets_;
}

std::vector<nlohmann::json> FakeOutbox::works() const {
  std::lock_guard lock(mutex_);
  return works_;
}

// Arrival order with repeats. Requests turned away for a malformed body or form are not listed, as
// they end before answer_known.
std::vector<std::string> FakeOutbox::operations_seen(const std::string& call) const {
  std::lock_guard lock(mutex_);
  const auto it = seen_.find(call);
  return it == seen_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace testing_support
