#pragma once
// A ComfyUI server on 127.0.0.1 for tests: "/system_stats" with its devices and the command line
// it was started with, a scripted "/object_info", "/upload/image", "/prompt" (answering with or
// without the prompt id), "/history/<id>" that lists the picture after a number of looks or marks
// the prompt failed, "/view" and "/interrupt". Every request it takes is journalled.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.hpp"

namespace testing_support {

// The fake as a program (fake_comfy_server/main.cpp); put at an installation's bin/python it runs
// as ComfyUI would be run.
std::filesystem::path fake_comfy_server_program();

// A ComfyUI source folder with its own virtual environment, its Python the fake program.
struct FakeComfyFolder {
  bool python = true;
  bool torch = true;  // "torch" in its site-packages
  std::string version = "0.42.1";
};
void make_fake_comfy_folder(const std::filesystem::path& comfy_dir, const FakeComfyFolder& folder = {});
// A model file of `bytes` (sparse) in the folder's models/<kind>.
void make_model_file(const std::filesystem::path& comfy_dir, const std::string& kind, const std::string& file,
                     std::uint64_t bytes);

struct FakeComfyUpload {
  std::string filename;      // as the client named it
  std::string content_type;  // of the file part
  std::string bytes;
  std::string type;       // the "type" field
  std::string overwrite;  // the "overwrite" field
  std::vector<std::string> part_order;  // the form's part names in the order sent
};

class FakeComfyUI {
 public:
  // Serves on a free port of 127.0.0.1 once `set_up` (when given) has scripted it, so that its
  // first answer is already a scripted one.
  using SetUp = std::function<void(FakeComfyUI&)>;
  explicit FakeComfyUI(const SetUp& set_up = {});
  // The same on `port` (a ComfyUI told its port on its command line, which a client may ask as soon
  // as it is bound); `serving()` is false when the port was taken.
  FakeComfyUI(int port, const SetUp& set_up);
  bool serving() const { return serving_; }
  ~FakeComfyUI();
  FakeComfyUI(const FakeComfyUI&) = delete;
  FakeComfyUI& operator=(const FakeComfyUI&) = delete;

  std::string origin() const { return server_.origin(); }
  int port() const { return server_.port(); }
  void stop() { server_.stop(); }

  // ---- script ----
  // The "devices" member of "/system_stats" (the member is left out when `devices` is null).
  void set_devices(nlohmann::json devices);
  // The "system" → "argv" member of "/system_stats".
  void set_argv(std::vector<std::string> argv);
  // The "system" → "comfyui_version" member of "/system_stats" ("0.42.1" by default).
  void set_version(std::string version);
  void set_object_info(nlohmann::json info);
  // The status of every answer of a path ("/object_info", "/prompt", "/upload/image", "/view").
  void set_status(const std::string& path, int status);
  // The upload answer: {"name": <given name>} by default; `name_member` false leaves it out.
  void set_upload_names(bool name_member);
  // Whether "/prompt" answers with the prompt id (taken from the request) or without it.
  void set_prompt_id_in_answer(bool given);
  // The history lists the output after this many looks (0: at the first); none: never.
  void set_ready_after(std::optional<int> looks);
  // The history marks every prompt as failed ("status_str": "error"), its outputs listed too.
  void set_history_error(bool error);
  // The picture entry of the history: {"filename", "subfolder", "type"}; `full` false leaves out
  // "subfolder" and "type".
  void set_picture_entry(std::string filename, bool full);
  // The picture "/view" serves.
  void set_picture(std::string bytes);
  // "/view" announces this length and sends nothing (the client must not wait for the bytes).
  void set_view_announced(std::optional<std::uint64_t> length);

  // ---- journal ----
  std::vector<FakeComfyUpload> uploads() const;
  std::vector<nlohmann::json> prompts() const;  // the bodies of "/prompt"
  std::vector<std::string> history_ids() const;  // the ids asked of "/history/"
  // The query pairs of each "/view", in order.
  std::vector<std::vector<std::pair<std::string, std::string>>> views() const;
  int interrupts() const;
  int object_info_reads() const;
  int stats_reads() const;
  // Every request line "METHOD /path" in order.
  std::vector<std::string> requests() const;

 private:
  void routes();
  int status_of(const std::string& path) const;

  mutable std::mutex mutex_;
  nlohmann::json devices_ = nlohmann::json::array();
  std::vector<std::string> argv_{"main.py"};
  std::string version_ = "0.42.1";
  bool serving_ = true;
  nlohmann::json object_info_ = nlohmann::json::object();
  std::vector<std::pair<std::string, int>> statuses_;
  bool upload_name_ = true;
  bool prompt_id_in_answer_ = true;
  std::optional<int> ready_after_ = 0;
  bool history_error_ = false;
  std::string picture_filename_ = "studio-gen_00001_.png";
  bool picture_full_ = true;
  std::string picture_ = "picture";
  std::optional<std::uint64_t> view_announced_;
  int looks_ = 0;
  int interrupts_ = 0;
  int object_info_reads_ = 0;
  int stats_reads_ = 0;
  std::vector<FakeComfyUpload> uploads_;
  std::vector<nlohmann::json> prompts_;
  std::vector<std::string> history_ids_;
  std::vector<std::vector<std::pair<std::string, std::string>>> views_;
  std::vector<std::string> requests_;
  LoopbackServer server_;
};

}  // namespace testing_support
