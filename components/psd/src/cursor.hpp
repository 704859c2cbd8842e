#pragma once
// A bounded big-endian reader over a byte range. A read past the end sets `failed` and yields
// zeros, so a parse reads a structure in a few lines and checks once; counts are compared with
// `left()` before anything is reserved for them.

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "psd/error.hpp"

namespace psd::detail {

class Cursor {
 public:
  Cursor() = default;
  Cursor(std::string_view data, std::uint64_t base = 0) : d_(data), base_(base) {}

  std::size_t pos() const noexcept { return pos_; }
  std::uint64_t offset() const noexcept { return base_ + pos_; }  // in the file
  std::size_t size() const noexcept { return d_.size(); }
  std::size_t left() const noexcept { return d_.size() - pos_; }
  bool failed() const noexcept { return failed_; }
  bool at_end() const noexcept { return pos_ >= d_.size(); }
  std::string_view data() const noexcept { return d_; }
  void fail() noexcept {
    failed_ = true;
    pos_ = d_.size();
  }

  bool need(std::uint64_t n) noexcept {
    if (failed_ || n > left()) {
      fail();
      return false;
    }
    return true;
  }
  std::uint64_t be(unsigned n) noexcept {
    if (!need(n)) return 0;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(d_[pos_ + i]);
    pos_ += n;
    return v;
  }
  std::uint8_t u8() noexcept { return static_cast<std::uint8_t>(be(1)); }
  std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(be(2)); }
  std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(be(4)); }
  std::uint64_t u64() noexcept { return be(8); }
  std::int16_t i16() noexcept { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() noexcept { return static_cast<std::int32_t>(u32()); }
  double f64() noexcept {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string_view take(std::uint64_t n) noexcept {
    if (!need(n)) return {};
    const auto s = d_.substr(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  void skip(std::uint64_t n) noexcept { take(n); }
  void seek(std::size_t p) noexcept {
    if (p > d_.size()) fail();
    else pos_ = p;
  }
  std::string_view peek(std::size_t n) const noexcept { return n <= left() ? d_.substr(pos_, n) : std::string_view{}; }
  // A sub-range of the next `n` bytes, and this cursor moved past it.
  Cursor sub(std::uint64_t n) noexcept {
    const auto at = offset();
    const auto s = take(n);
    Cursor c(s, at);
    if (failed_) c.fail();
    return c;
  }

 private:
  std::string_view d_;
  std::uint64_t base_ = 0;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

inline core::Unexpected<Error> fail(ErrorCode code, std::string message, std::uint64_t offset = 0) {
  return core::unexpected(Error{code, std::move(message), offset});
}

// Runs `f`, turning a failed allocation into an error: the limits bound what a file may ask for,
// but a machine may still have less.
template <class F>
auto guard_memory(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::TooLarge, "not enough memory for this file");
  } catch (const std::length_error&) {
    return fail(ErrorCode::TooLarge, "not enough memory for this file");
  }
}

inline void put_be(std::string& out, std::uint64_t v, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put_f64(std::string& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_be(out, bits, 8);
}

// UTF-16BE code units to UTF-8 (unpaired surrogates become U+FFFD); a trailing NUL is dropped.
std::string utf16be_to_utf8(std::string_view units);
std::string utf8_to_utf16be(std::string_view text);
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace psd::detail
