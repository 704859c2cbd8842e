#pragma once
// Which fields of a record were seen: inline bits for the usual record, heap bits beyond, so that
// reading a record allocates nothing of its own.

#include <bitset>
#include <cstddef>
#include <memory>

namespace pjson::detail {

class Seen {
 public:
  explicit Seen(std::size_t n) {
    if (n > 128) big_ = std::make_unique<bool[]>(n);
  }
  bool get(std::size_t i) const { return big_ ? big_[i] : small_[i]; }
  void set(std::size_t i) {
    if (get(i)) return;
    if (big_) big_[i] = true;
    else small_[i] = true;
    ++count_;
  }
  // How many fields were seen.
  std::size_t count() const { return count_; }

 private:
  std::bitset<128> small_;
  std::unique_ptr<bool[]> big_;
  std::size_t count_ = 0;
};

}  // namespace pjson::detail
