/*
 * Imitates ComfyUI in two ways: as an install folder on disk and as an in-process HTTP server. The
 * usual path through the server is an upload, a queued prompt, repeated looks at its history until
 * it is ready, and a view of the picture. The setters shape the answers and the getters return
 * copies of what the client sent, all under one mutex that the handlers share, so both may be
 * called while the server runs.
 */
#include "testing/fake_comfy.hpp"

#include <fstream>
#include <memory>

#include "testing/tree_path.hpp"

namespace testing_support {

// An empty path means that the build named no server program; a folder asked for with `python`
// then has nothing to link to.
std::filesystem::path fake_comfy_server_program() {
#ifdef PELMORA_FAKE_COMFY_SERVER
  return tree_path(PELMORA_FAKE_COMFY_SERVER);
#else
  return {};
#endif
}

// `torch` counts only together with `python`, since it lives inside the venv. Make a folder with
// `python` once: create_symlink() throws when the link is already there.
void make_fake_comfy_folder(const std::filesystem::path& comfy_dir, const FakeComfyFolder& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(comfy_dir / "comfy");
  fs::create_directories(comfy_dir / "models");
  std::ofstream(comfy_dir / "main.py") << "# ComfyUI\n";
  std::ofstream(comfy_dir / "folder_paths.py") << "\n";
  std::ofstream(comfy_dir / "comfyui_version.py") << "__version__ = \"" << folder.version << "\"\n";
  if (!folder.python) return;
  const fs::path env = comfy_dir / "venv";
  fs::create_directories(env / "bin");
  // Whoever starts the venv's interpreter runs the fake server program instead.
  fs::create_symlink(fake_comfy_server_program(), env / "bin" / "python");
  const fs::path site = env / "lib" / "python3.11" / "site-packages";
  fs::create_directories(site);
  // An empty directory, so only a look for its presence finds torch; an import would get nothing
  // useful.
  if (folder.torch) fs::create_directories(site / "torch");
}

void make_model_file(const std::filesystem::path& comfy_dir, const std::string& kind, const std::string& file,
                     std::uint64_t bytes) {
  const auto path = comfy_dir / "models" / kind / file;
  // Taken from the full path because `file` may itself name a subfolder.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path).close();
  // Grows the empty file to the wanted size with zeros and without writing them, so a file system
  // with sparse files can hold a huge model at little cost. The file has to exist first.
  std::filesystem::resize_file(path, bytes);
}

// `set_up` runs before the server starts, so even the first request meets the configured state. It
// may be empty.
FakeComfyUI::FakeComfyUI(const SetUp& set_up) {
  routes();
  if (set_up) set_up(*this);
  server_.start();
}

FakeComfyUI::FakeComfyUI(int port, const SetUp& set_up) {
  routes();
  if (set_up) set_up(*this);
  // A port that cannot be had does not throw; the outcome is kept in serving_.
  serving_ = server_.start_on(port);
}

// The handlers hold `this`, so the server is stopped before the members they use go away.
FakeComfyUI::~FakeComfyUI() { server_.stop(); }

// A null value leaves the "devices" member out of the stats altogether.
void FakeComfyUI::set_devices(nlohmann::json devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}
void FakeComfyUI::set_argv(std::vector<std::string> argv) {
  std::lock_guard lock(mutex_);
  argv_ = std::move(argv);
}
void FakeComfyUI::set_version(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}
void FakeComfyUI::set_object_info(nlohmann::json info) {
  std::lock_guard lock(mutex_);
  object_info_ = std::move(info);
}
// Entries pile up and the last one for a path counts. The history and interrupt handlers do not
// look here, so a status set for them has no effect.
void FakeComfyUI::set_status(const std::string& path, int status) {
  std::lock_guard lock(mutex_);
  statuses_.emplace_back(path, status);
}
void FakeComfyUI::set_upload_names(bool name_member) {
  std::lock_guard lock(mutex_);
  upload_name_ = name_member;
}
void FakeComfyUI::set_prompt_id_in_answer(bool given) {
  std::lock_guard lock(mutex_);
  prompt_id_in_answer_ = given;
}
// Counts history looks since the last prompt: 0 is ready at the first look, 2 at the third, and
// nullopt never.
void FakeComfyUI::set_ready_after(std::optional<int> looks) {
  std::lock_guard lock(mutex_);
  ready_after_ = looks;
}
void FakeComfyUI::set_history_error(bool error) {
  std::lock_guard lock(mutex_);
  history_error_ = error;
}
// With `full` false the history entry names the file only, without "subfolder" and "type".
void FakeComfyUI::set_picture_entry(std::string filename, bool full) {
  std::lock_guard lock(mutex_);
  picture_filename_ = std::move(filename);
  picture_full_ = full;
}
void FakeComfyUI::set_picture(std::string bytes) {
  std::lock_guard lock(mutex_);
  picture_ = std::move(bytes);
}
void FakeComfyUI::set_view_announced(std::optional<std::uint64_t> length) {
  std::lock_guard lock(mutex_);
  view_announced_ = length;
}

std::vector<FakeComfyUpload> FakeComfyUI::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}
std::vector<nlohmann::json> FakeComfyUI::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}
std::vector<std::string> FakeComfyUI::history_ids() const {
  std::lock_guard lock(mutex_);
  return history_ids_;
}
std::vector<std::vector<std::pair<std::string, std::string>>> FakeComfyUI::views() const {
  std::lock_guard lock(mutex_);
  return views_;
}
int FakeComfyUI::interrupts() const {
  std::lock_guard lock(mutex_);
  return interrupts_;
}
int FakeComfyUI::object_info_reads() const {
  std::lock_guard lock(mutex_);
  return object_info_reads_;
}
int FakeComfyUI::stats_reads() const {
  std::lock_guard lock(mutex_);
  return stats_reads_;
}
std::vector<std::string> FakeComfyUI::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Takes no lock itself: the caller must already hold mutex_.
int FakeComfyUI::status_of(const std::string& path) const {
  int status = 200;
  for (const auto& [p, s] : statuses_)
    if (p == path) status = s;
  return status;
}

void FakeComfyUI::routes() {
  auto& http = server_.http();
  // httplib logs a request once its response is written, so paths without a route are listed too,
  // and a client may have its answer shortly before the entry appears.
  http.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back(req.method + " " + req.path);
  });

  http.Get("/system_stats", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++stats_reads_;
    nlohmann::json body = {{"system", {{"os", "posix"}, {"argv", argv_}, {"comfyui_version", version_}}}};
    if (!devices_.is_null()) body["devices"] = devices_;
    res.status = status_of("/system_stats");
    res.set_content(body.dump(), "application/json");
  });

  http.Get("/object_info", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++object_info_reads_;
    res.status = status_of("/object_info");
    res.set_content(object_info_.dump(), "application/json");
  });

  http.Post("/upload/image", [this](const httplib::Request&, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    FakeComfyUpload upload;
    std::string* into = nullptr;
    std::string field_type, field_overwrite, current;
    std::vector<std::pair<std::string, std::string>> fields;
    reader(
        [&](const httplib::MultipartFormData& part) {
          upload.part_order.push_back(part.name);
          fields.emplace_back(part.name, "");
          if (part.name == "image") {
            upload.filename = part.filename;
            upload.content_type = part.content_type;
          }
          // Set anew for each part, because emplace_back() may move the earlier strings and leave
          // an old pointer dangling.
          into = &fields.back().second;
          return true;
        },
        [&](const char* data, std::size_t n) {
          if (into != nullptr) into->append(data, n);
          return true;
        });
    // When a field was sent twice, the later value stays.
    for (auto& [name, value] : fields) {
      if (name == "image") upload.bytes = value;
      if (name == "type") upload.type = value;
      if (name == "overwrite") upload.overwrite = value;
    }
    // Locked only now, when the whole form has been read, so a slow upload does not hold up other
    // requests.
    std::lock_guard lock(mutex_);
    res.status = status_of("/upload/image");
    nlohmann::json body = {{"subfolder", ""}, {"type", "input"}};
    // Has to come before the move below, which empties `upload`.
    if (upload_name_) body["name"] = upload.filename;
    uploads_.push_back(std::move(upload));
    res.set_content(body.dump(), "application/json");
  });

  http.Post("/prompt", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Parsing without exceptions turns broken JSON into a discarded value, which is recorded like
    // the rest. A prompt answered with a set error status is recorded too.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    prompts_.push_back(body);
    // A new prompt starts the count for set_ready_after() again.
    looks_ = 0;
    res.status = status_of("/prompt");
    nlohmann::json answer = {{"number", prompts_.size()}, {"node_errors", nlohmann::json::object()}};
    // The id is the client's own, sent back. The is_object() test keeps a discarded body from
    // being searched.
    if (prompt_id_in_answer_ && body.is_object() && body.contains("prompt_id")) answer["prompt_id"] = body["prompt_id"];
    res.set_content(answer.dump(), "application/json");
  });

  http.Get(R"(/history/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const std::string id = req.matches[1];
    history_ids_.push_back(id);
    // Looks are counted from 0 and for all ids together, so a look at an unknown id brings
    // readiness nearer too.
    const int look = looks_++;
    // Only a prompt that was queued has an entry, keyed by the id the server knows it by.
    bool known = false;
    for (const auto& p : prompts_)
      if (p.is_object() && p.value("prompt_id", "") == id) known = true;
    // An unknown id gets an empty object, with no error status.
    nlohmann::json body = nlohmann::json::object();
    if (known) {
      nlohmann::json entry = {{"prompt", nlohmann::json::array()}, {"outputs", nlohmann::json::object()}};
      // An error is reported at the first look, whatever ready_after_ says.
      const bool ready = history_error_ || (ready_after_ && look >= *ready_after_);
      if (ready) {
        nlohmann::json picture = {{"filename", picture_filename_}};
        if (picture_full_) {
          picture["subfolder"] = "";
          picture["type"] = "output";
        }
        // Every node of the queued graph with a SaveImage class lists the picture.
        const auto& graph = prompts_.back()["prompt"];
        // A SaveImage node with key "9" becomes outputs["9"] with a one-picture list. A prompt
        // body without a graph leaves the outputs empty.
        if (graph.is_object())
          for (auto it = graph.begin(); it != graph.end(); ++it)
            if (it.value().is_object() && it.value().value("class_type", "") == "SaveImage")
              entry["outputs"][it.key()] = {{"images", nlohmann::json::array({picture})}};
        entry["status"] = {{"status_str", history_error_ ? "error" : "success"}, {"completed", !history_error_}};
      } else {
        entry["status"] = {{"status_str", "running"}, {"completed", false}};
      }
      body[id] = entry;
    }
    res.set_content(body.dump(), "application/json");
  });

  http.Get("/view", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> query;
    // httplib has already decoded the parameters and sorted them by name, so the recorded order is
    // not the one in the URL.
    for (const auto& [k, v] : req.params) query.emplace_back(k, v);
    views_.push_back(std::move(query));
    res.status = status_of("/view");
    // Lets a client meet a huge announced length without the bytes existing. The provider fails at
    // its first call, so the connection breaks after the head.
    if (view_announced_) {
      // The head announces the length; the body never comes unless the client reads it.
      res.set_content_provider(static_cast<std::size_t>(*view_announced_), "image/png",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(picture_, "image/png");
  });

  // Only counted: a prompt's history goes on as if nothing had been interrupted.
  http.Post("/interrupt", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++interrupts_;
    res.status = 200;
  });
}

}  // namespace testing_support
