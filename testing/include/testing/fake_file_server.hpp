#pragma once
// A file server on 127.0.0.1 for download tests: files by name under "/files/", answering "Range:
// bytes=N-" with 206 (or, when told, ignoring it with 200, or answering 206 to every request),
// bodies cut short or one byte too long, a status of its own, a redirect to the same server under
// another host name ("localhost"), and bodies sent in small pieces. Every request's Range and
// Authorization headers are journalled.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.hpp"

namespace testing_support {

struct FakeFile {
  std::string bytes{};
  bool ignore_range = false;   // answer 200 with the whole file to a Range request
  bool always_206 = false;     // answer 206 even without a Range header
  std::size_t cut = 0;         // send this many bytes fewer than the file
  bool one_more = false;       // send one byte after the file
  int status = 0;              // answer this status (with a short body) instead
  std::optional<std::string> redirect_to{};  // answer 302 to "<origin of another host>/files/<this>"
  bool in_pieces = false;      // send the body in 4 KiB pieces
};

struct FakeFileRequest {
  std::string path;
  std::string host;
  std::optional<std::string> range;
  std::optional<std::string> authorization;
};

class FakeFileServer {
 public:
  FakeFileServer();
  ~FakeFileServer();
  FakeFileServer(const FakeFileServer&) = delete;
  FakeFileServer& operator=(const FakeFileServer&) = delete;

  void put(const std::string& name, FakeFile file);
  // "http://127.0.0.1:<port>/files/<name>"
  std::string url(const std::string& name) const;
  // The same file by the name "localhost": another host to a download that began at 127.0.0.1.
  std::string other_host_url(const std::string& name) const;
  std::vector<FakeFileRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FakeFile> files_;
  std::vector<FakeFileRequest> requests_;
  LoopbackServer server_;
};

}  // namespace testing_support
