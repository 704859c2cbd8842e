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
    if (big_) big_[i] = true;
    else small_[i] = true;
  }

 private:
  std::bitset<128> small_;
  std::unique_ptr<bool[]> big_;
};

}  // namespace pjson::detail
