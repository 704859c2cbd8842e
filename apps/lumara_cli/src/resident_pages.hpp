#pragma once
// The pages of a layered file's mapping that a drawing has read, given back while it draws.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "psd/source.hpp"

namespace lumara_cli {

// While it lives, the pages of a mapped source that readers have made resident are given back every
// few tens of milliseconds, on a thread of its own. A drawing reads the layers through the mapping
// in short bands on several threads and out of order, and a band gives back only the whole
// mebibytes it read: the pages it ended in are left to the band after it, which has often ended
// already, and those left over came to half of a large file. Giving back the whole mapping at once
// now and then is one call where giving back each band's end is thousands (each stops every
// thread); what a reader still reads is read again from the system's cache. When it ends, what the
// drawing left is given back too, before whatever follows the drawing (the picture's encoding).
class ResidentPagesGivenBack {
 public:
  explicit ResidentPagesGivenBack(const psd::Source& source) : source_(source) {
    if (!source.mapped()) return;
    try {
      thread_ = std::thread([this] {
        std::unique_lock<std::mutex> held(lock_);
        while (!done_) {
          if (wake_.wait_for(held, kEvery, [this] { return done_; })) break;
          source_.release_pages(0, source_.size());
        }
      });
    } catch (const std::system_error&) {
      // No thread: the pages stay until the readers give them back.
    }
  }
  ~ResidentPagesGivenBack() {
    if (thread_.joinable()) {
      {
        const std::lock_guard<std::mutex> held(lock_);
        done_ = true;
      }
      wake_.notify_one();
      thread_.join();
    }
    if (source_.mapped()) source_.release_pages(0, source_.size());
  }
  ResidentPagesGivenBack(const ResidentPagesGivenBack&) = delete;
  ResidentPagesGivenBack& operator=(const ResidentPagesGivenBack&) = delete;

 private:
  static constexpr std::chrono::milliseconds kEvery{50};
  const psd::Source& source_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace lumara_cli
