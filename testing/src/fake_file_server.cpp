/*
 * Serves in-memory files over HTTP and can bend the answer for each one: redirect, error status,
 * ignored range, or a body that is too short or too long. The handler logs the request before the
 * lookup, so unknown names are recorded too, then copies the entry under the lock and answers
 * without it. A redirect wins over a forced status, and both win over the body options.
 */
#include "testing/fake_file_server.hpp"

#include <algorithm>
#include <memory>

namespace testing_support {

FakeFileServer::FakeFileServer() {
  server_.http().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, not by the server library.
    const_cast<httplib::Request&>(req).ranges.clear();
    const std::string name = req.matches[1];
    FakeFileRequest seen{req.path, req.get_header_value("Host"), std::nullopt, std::nullopt};
    if (req.has_header("Range")) seen.range = req.get_header_value("Range");
    if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
    FakeFile file;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
      auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      file = it->second;
    }
    if (file.redirect_to) {
      res.status = 302;
      res.set_header("Location", *file.redirect_to);
      return;
    }
    if (file.status != 0) {
      res.status = file.status;
      res.set_content("no", "text/plain");
      return;
    }
    std::size_t from = 0;
    res.status = 200;
    // Only the start is read: the six characters of "bytes=" are skipped and the number ends at
    // the dash, so "bytes=4-" gives 4. A start beyond the end is lowered to the size, since substr
    // would throw on it.
    if (seen.range && !file.ignore_range) {
      // "bytes=N-"
      from = std::min<std::size_t>(std::stoull(seen.range->substr(6)), file.bytes.size());
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(file.bytes.size() - 1) +
                                          "/" + std::to_string(file.bytes.size()));
    }
    // This changes the status alone: without a honoured range the whole file goes out as 206 with
    // no Content-Range.
    if (file.always_206) res.status = 206;
    std::string body = file.bytes.substr(from);
    // The cut comes after Content-Range is set, so the two disagree: 10 bytes from 4 with a cut of
    // 2 announce 4-9 but send 4-7. The min keeps the size from wrapping below zero.
    body.resize(body.size() - std::min(file.cut, body.size()));
    if (file.one_more) body.push_back('!');
    if (!file.in_pieces) {
      res.set_content(body, "application/octet-stream");
      return;
    }
    // The provider runs after this handler has returned, so it needs its own share of the bytes.
    auto shared = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // The library calls again with a higher offset until all is sent:
                               // 10000 bytes go as 4096, 4096 and 1808.
                               const std::size_t n = std::min<std::size_t>(length, 4096);
                               sink.write(shared->data() + offset, n);
                               return true;
                             });
  });
  server_.start();
}

// The server has to stop before the map, log and mutex its handler uses are destroyed.
FakeFileServer::~FakeFileServer() { server_.stop(); }

void FakeFileServer::put(const std::string& name, FakeFile file) {
  std::lock_guard lock(mutex_);
  files_[name] = std::move(file);
}

std::string FakeFileServer::url(const std::string& name) const { return server_.origin() + "/files/" + name; }

// The same server and port under the name localhost; the recorded Host shows which name a client
// used.
std::string FakeFileServer::other_host_url(const std::string& name) const {
  return "http://localhost:" + std::to_string(server_.port()) + "/files/" + name;
}

std::vector<FakeFileRequest> FakeFileServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace testing_support
