#pragma once
// SHA-256 fed in pieces, for digests taken while bytes stream through (copies, downloads).
// `sha256_hex` (core/text.hpp) is the one-call form of the same digest.

#include <memory>
#include <string>
#include <string_view>

namespace core {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // The lower-case hexadecimal digest of everything fed so far; the object starts over afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace core
