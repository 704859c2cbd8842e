/*
 * Carries the outcome of a call that can fail in its return type, so that a caller tests it or
 * chains further steps instead of catching an exception. A plain value converts by itself, while
 * an error enters wrapped in Unexpected. Both land in one union, and a flag beside it says which
 * member is alive; copying and assignment go by that flag. The chaining methods run their function
 * on one side and carry the other side over into a new Result. With void as the value type only an
 * optional error is kept, and its absence means success.
 */
#pragma once
// Result<T, E>: a value or an error, with the interface of C++23 std::expected so that it can be
// swapped for the standard type once the toolchain has it.

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <memory>

namespace core {

// Marks a payload as an error, which keeps the two sides apart even when T and E are the same
// type: for Result<int, int>, returning 5 is a value and returning unexpected(5) is an error.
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

// Decays its argument, so unexpected("x") is an Unexpected<const char*>. A Result<T, std::string>
// still accepts it, because its constructors take any Unexpected<G> from which E can be built.
template <class E>
constexpr Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

// Thrown by value() on a Result that holds an error. It does not carry that error, so read error()
// first where the cause matters.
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

namespace detail {

struct NoMember {};

// The union that holds a Result's value or error. The destructor is chosen by a base class rather
// than by constrained destructors, which not every compiler in use supports.
template <class T, class E, bool = std::is_trivially_destructible_v<T>&& std::is_trivially_destructible_v<E>>
struct ResultStorage {
  // Sets the flag before the member it names exists; the copy and move constructors of Result
  // build that member in their bodies.
  constexpr ResultStorage(NoMember, bool has) noexcept : none_(), has_(has) {}
  template <class... A>
  constexpr ResultStorage(std::in_place_index_t<0>, A&&... a) : val_(std::forward<A>(a)...), has_(true) {}
  template <class... A>
  constexpr ResultStorage(std::in_place_index_t<1>, A&&... a) : err_(std::forward<A>(a)...), has_(false) {}
  union {
    NoMember none_;
    T val_;
    E err_;
  };
  // True while val_ is the live member, false while err_ is. Whoever swaps the members must change
  // it as well, since it decides what is read and destroyed later.
  bool has_;
};

// Chosen when T or E has a destructor with work to do: a union does not destroy its members by
// itself, so the live one is destroyed by hand. The primary template leaves the destructor
// trivial.
template <class T, class E>
struct ResultStorage<T, E, false> {
  constexpr ResultStorage(NoMember, bool has) noexcept : none_(), has_(has) {}
  template <class... A>
  constexpr ResultStorage(std::in_place_index_t<0>, A&&... a) : val_(std::forward<A>(a)...), has_(true) {}
  template <class... A>
  constexpr ResultStorage(std::in_place_index_t<1>, A&&... a) : err_(std::forward<A>(a)...), has_(false) {}
  constexpr ~ResultStorage() {
    if (has_) std::destroy_at(&val_);
    else std::destroy_at(&err_);
  }
  union {
    NoMember none_;
    T val_;
    E err_;
  };
  bool has_;
};

}  // namespace detail

// The storage is a private base, so callers cannot touch the union or the flag directly. A call
// that drops a returned Result draws a compiler warning.
template <class T, class E>
class [[nodiscard]] Result : private detail::ResultStorage<T, E> {
  // A union cannot hold a reference; use a pointer or std::reference_wrapper as T instead.
  static_assert(!std::is_reference_v<T> && !std::is_reference_v<E>);
  using Storage = detail::ResultStorage<T, E>;
  using Storage::val_;
  using Storage::err_;
  using Storage::has_;
  template <class, class>
  friend class Result;

 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = Unexpected<E>;
  template <class U>
  using rebind = Result<U, E>;

  // A default-made Result is a success with a value-initialised T: Result<int, E>() holds 0.
  constexpr Result() requires std::is_default_constructible_v<T> : Storage(std::in_place_index<0>) {}
  // Lets a function simply return its value. U defaults to T so that a braced list, from which
  // nothing can be deduced, can still build one. Explicit constructors of T count too: a
  // Result<std::vector<int>, E> made from 3 holds three zeros.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>> && std::is_constructible_v<T, U>)
  constexpr Result(U&& v) : Storage(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr Result(const Unexpected<G>& u) : Storage(std::in_place_index<1>, u.error()) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr Result(Unexpected<G>&& u) : Storage(std::in_place_index<1>, std::move(u).error()) {}
  template <class... Args>
  constexpr explicit Result(std::in_place_t, Args&&... args) : Storage(std::in_place_index<0>, std::forward<Args>(args)...) {}

  constexpr Result(const Result& o) : Storage(detail::NoMember{}, o.has_) {
    if (has_) std::construct_at(&val_, o.val_);
    else std::construct_at(&err_, o.err_);
  }
  // The source keeps its flag: after the move it still reports the same side, holding a moved-from
  // value or error.
  constexpr Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                        std::is_nothrow_move_constructible_v<E>)
      : Storage(detail::NoMember{}, o.has_) {
    if (has_) std::construct_at(&val_, std::move(o.val_));
    else std::construct_at(&err_, std::move(o.err_));
  }
  constexpr Result& operator=(const Result& o) {
    if (this != &o) assign(o);
    return *this;
  }
  constexpr Result& operator=(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                                   std::is_nothrow_move_constructible_v<E>) {
    if (this != &o) assign(std::move(o));
    return *this;
  }
  ~Result() = default;

  constexpr bool has_value() const noexcept { return has_; }
  constexpr explicit operator bool() const noexcept { return has_; }

  // The checked access: throws when there is no value. On an rvalue it returns a reference into
  // this Result, so binding f().value() to a reference leaves it dangling once the full expression
  // ends.
  constexpr T& value() & { check(); return val_; }
  constexpr const T& value() const& { check(); return val_; }
  constexpr T&& value() && { check(); return std::move(val_); }
  // Unchecked, like operator-> below: the caller must have tested for a value, otherwise a union
  // member that is not alive is read.
  constexpr T& operator*() & noexcept { return val_; }
  constexpr const T& operator*() const& noexcept { return val_; }
  constexpr T&& operator*() && noexcept { return std::move(val_); }
  constexpr T* operator->() noexcept { return &val_; }
  constexpr const T* operator->() const noexcept { return &val_; }

  // Unchecked too: valid only while has_value() is false.
  constexpr E& error() & noexcept { return err_; }
  constexpr const E& error() const& noexcept { return err_; }
  constexpr E&& error() && noexcept { return std::move(err_); }

  // The fallback is an ordinary argument, so it is evaluated even when a value is present; or_else
  // runs its function on an error only.
  template <class U>
  constexpr T value_or(U&& d) const& { return has_ ? val_ : static_cast<T>(std::forward<U>(d)); }
  template <class U>
  constexpr T value_or(U&& d) && { return has_ ? std::move(val_) : static_cast<T>(std::forward<U>(d)); }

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

  // A success is converted to the Result type that f returns, so that type must be constructible
  // from T. The function may recover with a value or give another error.
  template <class F>
  constexpr auto or_else(F&& f) const& -> std::remove_cvref_t<std::invoke_result_t<F, const E&>> {
    if (has_) return val_;
    return std::invoke(std::forward<F>(f), err_);
  }
  template <class F>
  constexpr auto or_else(F&& f) && -> std::remove_cvref_t<std::invoke_result_t<F, E&&>> {
    if (has_) return std::move(val_);
    return std::invoke(std::forward<F>(f), std::move(err_));
  }

  // Changes the error type alone, for example from an error code to a text; f does not run on a
  // success.
  template <class F>
  constexpr auto transform_error(F&& f) const& -> Result<T, std::remove_cvref_t<std::invoke_result_t<F, const E&>>> {
    using G = std::remove_cvref_t<std::invoke_result_t<F, const E&>>;
    if (has_) return Result<T, G>(std::in_place, val_);
    return Result<T, G>(Unexpected<G>(std::invoke(std::forward<F>(f), err_)));
  }
  template <class F>
  constexpr auto transform_error(F&& f) && -> Result<T, std::remove_cvref_t<std::invoke_result_t<F, E&&>>> {
    using G = std::remove_cvref_t<std::invoke_result_t<F, E&&>>;
    if (has_) return Result<T, G>(std::in_place, std::move(val_));
    return Result<T, G>(Unexpected<G>(std::invoke(std::forward<F>(f), std::move(err_))));
  }

  friend constexpr bool operator==(const Result& a, const Result& b) {
    if (a.has_ != b.has_) return false;
    return a.has_ ? a.val_ == b.val_ : a.err_ == b.err_;
  }
  // Comparing with a plain value is false for an error and does not throw. Results are kept out so
  // that they go to the comparison above.
  template <class U>
    requires(!detail::is_result<U>::value)
  friend constexpr bool operator==(const Result& a, const U& v) { return a.has_ && a.val_ == v; }
  template <class G>
  friend constexpr bool operator==(const Result& a, const Unexpected<G>& u) { return !a.has_ && a.err_ == u.error(); }

 private:
  constexpr void check() const {
    if (!has_) throw BadResultAccess();
  }
  // Serves both assignments. With the same side alive in both, the member's own assignment is
  // used; otherwise the old member is destroyed and the other one built in its place.
  template <class R>
  constexpr void assign(R&& o) {
    constexpr bool from_rvalue = std::is_rvalue_reference_v<R&&>;
    // The parentheses around o.val_ make decltype(auto) yield a reference; without them the lambda
    // would return a copy.
    auto&& ov = [&]() -> decltype(auto) { if constexpr (from_rvalue) return std::move(o.val_); else return (o.val_); };
    auto&& oe = [&]() -> decltype(auto) { if constexpr (from_rvalue) return std::move(o.err_); else return (o.err_); };
    if (has_ && o.has_) {
      val_ = ov();
    } else if (!has_ && !o.has_) {
      err_ = oe();
    } else if (o.has_) {
      // Build the new value before the old error goes, so a throwing copy leaves us unchanged.
      T tmp(ov());
      std::destroy_at(&err_);
      std::construct_at(&val_, std::move(tmp));
      has_ = true;
    } else {
      E tmp(oe());
      std::destroy_at(&val_);
      std::construct_at(&err_, std::move(tmp));
      has_ = false;
    }
  }
  // Self keeps the value category of the caller's Result, so a chain on a temporary moves its
  // value or error along instead of copying it.
  template <class Self, class F>
  static constexpr auto and_then_impl(Self&& self, F&& f) {
    using R = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
    static_assert(detail::is_result<R>::value, "and_then must return a Result");
    if (self.has_value()) return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
    // f was not run: the error passes into R, whose own error type must be constructible from E.
    return R(Unexpected<E>(std::forward<Self>(self).error()));
  }
  template <class Self, class F>
  static constexpr auto transform_impl(Self&& self, F&& f) {
    using U = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
    // A function that returns nothing cannot fill a value slot, so it runs for its effect and
    // success becomes a Result<void, E>.
    if constexpr (std::is_void_v<U>) {
      if (!self.has_value()) return Result<void, E>(Unexpected<E>(std::forward<Self>(self).error()));
      std::invoke(std::forward<F>(f), *std::forward<Self>(self));
      return Result<void, E>();
    } else {
      if (!self.has_value()) return Result<U, E>(Unexpected<E>(std::forward<Self>(self).error()));
      // The return value of f is wrapped as it is: if f itself returns a Result, the outcome is
      // nested, where and_then would give it back flat.
      return Result<U, E>(std::in_place, std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
    }
  }
};

// Success without a value. There is nothing to hand on, so and_then and transform call their
// function with no argument.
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
  // Requires a failure: dereferencing the empty optional of a success is undefined.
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
    // The braces make a default-built Result, which for a void value type is a success.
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
  // Empty on success. A moved-from optional stays engaged, so a failed Result still reports
  // failure after its error was moved out.
  std::optional<E> e_;
};

}  // namespace core
