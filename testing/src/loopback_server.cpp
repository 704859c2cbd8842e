#include "testing/loopback_server.hpp"

#include <stdexcept>

namespace testing_support {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {}

LoopbackServer::~LoopbackServer() { stop(); }

// Answers go out as soon as they are written, as a service's would (no wait on Nagle's rule).
void LoopbackServer::no_delay() { server_->set_tcp_nodelay(true); }

void LoopbackServer::start() {
  no_delay();
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

bool LoopbackServer::start_on(int port) {
  no_delay();
  // A port that cannot be bound gives false with no thread started, where start() throws instead.
  if (!server_->bind_to_port("127.0.0.1", port)) return false;
  port_ = port;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
  return true;
}

void LoopbackServer::stop() {
  // False before a start and after an earlier stop(), so the destructor can call this again.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackServer::origin() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

}  // namespace testing_support
