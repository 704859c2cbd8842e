// The text libraries' thread: where what they run ends by an abort or a trap (GLib's answer to
// memory or a thread running out), that thread stops there, the call answers so, every later call
// answers so at once, and the process goes on; an abort on any other thread still ends the
// process. Each case runs in a process of its own: a stopped thread stays stopped.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <stdexcept>

#include "fixture.hpp"
#include "text_thread.hpp"

namespace typeset_test {
namespace {

using typeset::TypesetError;

// Exits 0 where `ended` stops the thread and the text setter answers Unavailable after it, from the
// call that stopped it on; 1 where it does not.
[[noreturn]] void stop_and_go_on(void (*ended)()) {
  bool ran_before = false;
  const bool before = bool(typeset::detail::on_text_thread([&] { ran_before = true; }));
  const auto stopped = typeset::detail::on_text_thread(ended);
  const auto later = typeset::set_text(fonts().library, [] {
    typeset::TextSpec s;
    s.text = "ok";
    typeset::StyleRun run;
    run.length = 2;
    run.font = "DejaVu Sans";
    s.styles = {run};
    return s;
  }());
  const bool ok = before && ran_before && !stopped && stopped.error().kind == TypesetError::Kind::Unavailable &&
                  !later && later.error().kind == TypesetError::Kind::Unavailable &&
                  typeset::detail::text_libraries_stopped();
  std::_Exit(ok ? 0 : 1);
}

TEST(TextThreadDeathTest, WhatEndsTheTextLibrariesThreadStopsItAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stop_and_go_on([] { std::abort(); }), ::testing::ExitedWithCode(0), "") << "an abort";
  EXPECT_EXIT(stop_and_go_on([] { ::raise(SIGTRAP); }), ::testing::ExitedWithCode(0), "") << "a trap";
  // A text set before shows the thread at work; an abort elsewhere is the process's end, as always.
  EXPECT_EXIT(
      {
        (void)typeset::detail::on_text_thread([] {});
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

// A job's exception is thrown to its caller, and the thread goes on.
TEST(TextThread, AnExceptionReachesTheCaller) {
  EXPECT_THROW((void)typeset::detail::on_text_thread([] { throw std::runtime_error("thrown there"); }), std::runtime_error);
  bool ran = false;
  EXPECT_TRUE(typeset::detail::on_text_thread([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace typeset_test
