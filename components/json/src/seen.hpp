#pragma once
// Which fields of a record were seen: inline bits for the usual record, heap bits beyond, so that
// reading a record allocates nothing of its own.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pjson::detail {

class Seen {
 public:
  explicit Seen(std::size_t n)
      : words_(n > 128 ? (big_ = std::make_unique<std::uint64_t[]>((n + 63) / 64)).get() : small_) {}
  Seen(const Seen&) = delete;
  Seen& operator=(const Seen&) = delete;

  bool get(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
  void set(std::size_t i) {
    std::uint64_t& w = words_[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    count_ += (w & bit) == 0;
    w |= bit;
  }
  // How many fields were seen.
  std::size_t count() const { return count_; }

 private:
  std::uint64_t small_[2] = {0, 0};
  std::unique_ptr<std::uint64_t[]> big_;
  std::uint64_t* words_;
  std::size_t count_ = 0;
};

}  // namespace pjson::detail
