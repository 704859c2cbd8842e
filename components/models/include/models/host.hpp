#pragma once
// What the routing needs of the program that hosts it: the cloud context and the sign-in token, the
// person's role on the selected brand, the settings' own model address, the local model services,
// the work check, the clocks and the network settings. The desktop program gives one over its own
// services; `ondrix` gives its own; tests give a fake.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "pelmora/http.hpp"
#include "secrets/secret_store.hpp"
#include "workspace/workspace.hpp"

namespace models {

using Error = ipc::IpcError;
template <class T>
using Result = core::Result<T, Error>;
using Secrets = secret_store::Secrets;
using Workspace = workspace::Workspace;

// The selected brand's cloud context.
struct CloudContext {
  std::string server;  // the address as stored in the settings
  std::string origin;  // its checked origin
  std::string tenant_id;
  std::string brand_id;
};

// The time-outs and the trust of the model requests.
struct ModelNetwork {
  std::chrono::milliseconds chat{120000};            // every chat request
  std::chrono::milliseconds list{20000};             // a model list of one route
  std::chrono::milliseconds metadata{20000};         // a directory's model metadata
  std::chrono::milliseconds discovery_list{30000};   // a connection's model list during discovery
  std::chrono::milliseconds probe{3000};             // the probe of a local vision server
  std::chrono::milliseconds connect_probe{300};      // a connection attempt of the local model label
  std::size_t body_cap = 16u * 1024 * 1024;          // most bytes of an answer that is read
  std::optional<std::filesystem::path> ca_file;      // an additional trust root (tests)
  std::string user_agent = "PelmoraStudio";
};

// The address and key of the local vision server while it runs.
struct LocalVision {
  std::string endpoint;
  std::string key;
};

class RoutingHost {
 public:
  virtual ~RoutingHost() = default;

  virtual Result<CloudContext> cloud_context(const Workspace& ws) = 0;
  // The sign-in token kept for the origin: "secret.store" when the store fails, "auth.required"
  // when none is kept.
  virtual Result<std::string> session_token(const Secrets& secrets, std::string_view origin) = 0;
  // "viewer", "editor", "owner" or empty.
  virtual std::string brand_role(const Workspace& ws) = 0;
  // The settings' own model address, trimmed and without trailing "/".
  virtual Result<std::string> llm_endpoint(const Workspace& ws) = 0;
  // One local language-model call of the selected brand, for the usage report.
  virtual void count_local_llm_call(const Workspace& ws) = 0;

  // The local model services; none, none and false until the program has them.
  virtual std::optional<LocalVision> local_vision_endpoint(const Workspace&) { return std::nullopt; }
  virtual std::optional<std::string> freed_text_model() { return std::nullopt; }
  virtual bool image_work_recent() { return false; }
  // Asked before a model on this PC is used; allows until the program checks work.
  virtual Result<void> work_check(const Secrets&, std::string_view /*kind*/, std::uint32_t /*units*/,
                                  const Workspace&) {
    return {};
  }

  // The profile of the cloud service's requests of the model sync.
  virtual pelmora::HttpProfile cloud_profile() { return pelmora::cloud_profile(); }
  virtual const ModelNetwork& network() { return network_; }
  // The host name of Anthropic's public API.
  virtual std::string_view anthropic_host() { return "api.anthropic.com"; }
  // The compiled-in provider directory (JSON text).
  virtual std::string_view builtin_directory();

  virtual std::int64_t unix_now();
  virtual std::chrono::steady_clock::time_point monotonic_now() { return std::chrono::steady_clock::now(); }

 private:
  ModelNetwork network_;
};

}  // namespace models
