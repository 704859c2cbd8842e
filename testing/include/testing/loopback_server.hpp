#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, running on its own thread for the life of
// the object. Fakes of outside services register their routes on `http()` before `start()`.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace testing_support {

class LoopbackServer {
 public:
  LoopbackServer();
  // Serves through `server` (an httplib::SSLServer for https); origin() then names `scheme`.
  LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& http() { return *server_; }
  // Binds a free port on 127.0.0.1 and starts serving; returns once the server accepts connections.
  void start();
  // Binds `port` on 127.0.0.1 (a ComfyUI told its port on its command line); false when taken.
  bool start_on(int port);
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https)
  std::string origin() const;

 private:
  void no_delay();
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string scheme_ = "http";
};

}  // namespace testing_support
