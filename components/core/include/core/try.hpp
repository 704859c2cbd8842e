#pragma once
// Error propagation over core::Result.

#include "core/result.hpp"

#include <utility>

// PELMORA_TRY(expr): the value of the Result `expr`, or, when it holds an error, a return of that
// error from the enclosing function (which converts it to its own error type if it can be built
// from it: a site that maps the error between layers calls its conversion and does not use this).
//
//   auto bytes = PELMORA_TRY(read_file(path));   // a Result<std::string, E>: the string
//   PELMORA_TRY(write_file(path, bytes));        // a Result<void, E>: nothing
//
// `expr` is evaluated once into a local of its own (a reference result is copied, as `auto x = expr`
// would), so an lvalue holding a move-only value is passed as std::move(r). Built on statement
// expressions, which GCC and Clang both have.
#define PELMORA_TRY(...)                                                                    \
  __extension__({                                                                           \
    auto pelmora_try_result_ = (__VA_ARGS__);                                               \
    static_assert(::core::detail::is_result<decltype(pelmora_try_result_)>::value,          \
                  "PELMORA_TRY takes a core::Result");                                      \
    if (!pelmora_try_result_.has_value())                                                   \
      return ::core::unexpected(std::move(pelmora_try_result_).error());                    \
    *std::move(pelmora_try_result_);                                                        \
  })
