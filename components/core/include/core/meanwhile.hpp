#pragma once
// Work started on a thread of its own, to run beside what the caller does next, and taken where its
// result is needed.

#include <functional>
#include <future>
#include <system_error>

namespace core {

// Runs `work` on a thread of its own, or on the taker's thread when no thread can start. Each copy
// may take the result; the last copy waits for the work to end, so what the work borrows must
// outlive it.
template <class T>
class Meanwhile {
 public:
  Meanwhile() = default;
  explicit Meanwhile(const std::function<T()>& work) {
    try {
      made_ = std::async(std::launch::async, work).share();
    } catch (const std::system_error&) {
      made_ = std::async(std::launch::deferred, work).share();
    }
  }
  // Whether work was given (a default-made one has none to take).
  bool started() const { return made_.valid(); }
  const T& get() const { return made_.get(); }

 private:
  std::shared_future<T> made_;
};

}  // namespace core
