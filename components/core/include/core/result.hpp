#pragma once
// Result<T, E>: a value or an error, with the interface of C++23 std::expected so that it can be
// swapped for the standard type once the toolchain has it.

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

template <class E>
class Unexpected {
 public:
  constexpr explicit Unexpected(const E& e) : error_(e) {}
  constexpr explicit Unexpected(E&& e) : error_(std::move(e)) {}
  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }
  friend constexpr bool operator==(const Unexpected& a, const Unexpected& b) { return a.error_ == b.error_; }

 private:
  E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class E>
constexpr Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

class BadResultAccess : public std::exception {
 public:
  const char* what() const noexcept override { return "bad Result access"; }
};

template <class T, class E>
class Result;

namespace detail {
template <class R>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_reference_v<E>);

 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = Unexpected<E>;
  template <class U>
  using rebind = Result<U, E>;

  constexpr Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>> && std::is_constructible_v<T, U>)
  constexpr Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr Result(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr Result(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}
  template <class... Args>
  constexpr explicit Result(std::in_place_t, Args&&... args) : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& value() & { check(); return std::get<0>(v_); }
  constexpr const T& value() const& { check(); return std::get<0>(v_); }
  constexpr T&& value() && { check(); return std::get<0>(std::move(v_)); }
  constexpr T& operator*() & noexcept { return *std::get_if<0>(&v_); }
  constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&v_); }
  constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&v_)); }
  constexpr T* operator->() noexcept { return std::get_if<0>(&v_); }
  constexpr const T* operator->() const noexcept { return std::get_if<0>(&v_); }

  constexpr E& error() & noexcept { return *std::get_if<1>(&v_); }
  constexpr const E& error() const& noexcept { return *std::get_if<1>(&v_); }
  constexpr E&& error() && noexcept { return std::move(*std::get_if<1>(&v_)); }

  template <class U>
  constexpr T value_or(U&& d) const& { return has_value() ? **this : static_cast<T>(std::forward<U>(d)); }
  template <class U>
  constexpr T value_or(U&& d) && { return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(d)); }

  template <class F>
  constexpr auto and_then(F&& f) & { return and_then_impl(*this, std::forward<F>(f)); }
  template <class F>
  constexpr auto and_then(F&& f) const& { return and_then_impl(*this, std::forward<F>(f)); }
  template <class F>
  constexpr auto and_then(F&& f) && { return and_then_impl(std::move(*this), std::forward<F>(f)); }

  template <class F>
  constexpr auto transform(F&& f) & { return transform_impl(*this, std::forward<F>(f)); }
  template <class F>
  constexpr auto transform(F&& f) const& { return transform_impl(*this, std::forward<F>(f)); }
  template <class F>
  constexpr auto transform(F&& f) && { return transform_impl(std::move(*this), std::forward<F>(f)); }

  template <class F>
  constexpr auto or_else(F&& f) const& -> std::remove_cvref_t<std::invoke_result_t<F, const E&>> {
    if (has_value()) return **this;
    return std::invoke(std::forward<F>(f), error());
  }
  template <class F>
  constexpr auto or_else(F&& f) && -> std::remove_cvref_t<std::invoke_result_t<F, E&&>> {
    if (has_value()) return std::move(**this);
    return std::invoke(std::forward<F>(f), std::move(error()));
  }

  template <class F>
  constexpr auto transform_error(F&& f) const& -> Result<T, std::remove_cvref_t<std::invoke_result_t<F, const E&>>> {
    using G = std::remove_cvref_t<std::invoke_result_t<F, const E&>>;
    if (has_value()) return Result<T, G>(**this);
    return Result<T, G>(Unexpected<G>(std::invoke(std::forward<F>(f), error())));
  }
  template <class F>
  constexpr auto transform_error(F&& f) && -> Result<T, std::remove_cvref_t<std::invoke_result_t<F, E&&>>> {
    using G = std::remove_cvref_t<std::invoke_result_t<F, E&&>>;
    if (has_value()) return Result<T, G>(std::move(**this));
    return Result<T, G>(Unexpected<G>(std::invoke(std::forward<F>(f), std::move(error()))));
  }

  friend constexpr bool operator==(const Result& a, const Result& b) { return a.v_ == b.v_; }
  template <class U>
    requires(!detail::is_result<U>::value)
  friend constexpr bool operator==(const Result& a, const U& v) { return a.has_value() && *a == v; }
  template <class G>
  friend constexpr bool operator==(const Result& a, const Unexpected<G>& u) { return !a.has_value() && a.error() == u.error(); }

 private:
  constexpr void check() const {
    if (!has_value()) throw BadResultAccess();
  }
  template <class Self, class F>
  static constexpr auto and_then_impl(Self&& self, F&& f) {
    using R = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
    static_assert(detail::is_result<R>::value, "and_then must return a Result");
    if (self.has_value()) return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
    return R(Unexpected<E>(std::forward<Self>(self).error()));
  }
  template <class Self, class F>
  static constexpr auto transform_impl(Self&& self, F&& f) {
    using U = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
    if constexpr (std::is_void_v<U>) {
      if (!self.has_value()) return Result<void, E>(Unexpected<E>(std::forward<Self>(self).error()));
      std::invoke(std::forward<F>(f), *std::forward<Self>(self));
      return Result<void, E>();
    } else {
      if (!self.has_value()) return Result<U, E>(Unexpected<E>(std::forward<Self>(self).error()));
      return Result<U, E>(std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
    }
  }

  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = Unexpected<E>;

  constexpr Result() noexcept = default;
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr Result(const Unexpected<G>& u) : e_(std::in_place, u.error()) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr Result(Unexpected<G>&& u) : e_(std::in_place, std::move(u).error()) {}
  constexpr explicit Result(std::in_place_t) noexcept {}

  constexpr bool has_value() const noexcept { return !e_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void value() const {
    if (e_) throw BadResultAccess();
  }
  constexpr void operator*() const noexcept {}
  constexpr E& error() & noexcept { return *e_; }
  constexpr const E& error() const& noexcept { return *e_; }
  constexpr E&& error() && noexcept { return std::move(*e_); }

  template <class F>
  constexpr auto and_then(F&& f) const& {
    using R = std::remove_cvref_t<std::invoke_result_t<F>>;
    if (!e_) return std::invoke(std::forward<F>(f));
    return R(Unexpected<E>(*e_));
  }
  template <class F>
  constexpr auto transform(F&& f) const& {
    using U = std::remove_cvref_t<std::invoke_result_t<F>>;
    if constexpr (std::is_void_v<U>) {
      if (e_) return Result<void, E>(Unexpected<E>(*e_));
      std::invoke(std::forward<F>(f));
      return Result<void, E>();
    } else {
      if (e_) return Result<U, E>(Unexpected<E>(*e_));
      return Result<U, E>(std::invoke(std::forward<F>(f)));
    }
  }
  template <class F>
  constexpr auto or_else(F&& f) const& -> std::remove_cvref_t<std::invoke_result_t<F, const E&>> {
    if (!e_) return {};
    return std::invoke(std::forward<F>(f), *e_);
  }
  template <class F>
  constexpr auto transform_error(F&& f) const& -> Result<void, std::remove_cvref_t<std::invoke_result_t<F, const E&>>> {
    using G = std::remove_cvref_t<std::invoke_result_t<F, const E&>>;
    if (!e_) return {};
    return Result<void, G>(Unexpected<G>(std::invoke(std::forward<F>(f), *e_)));
  }

  friend constexpr bool operator==(const Result& a, const Result& b) { return a.e_ == b.e_; }

 private:
  std::optional<E> e_;
};

}  // namespace core
