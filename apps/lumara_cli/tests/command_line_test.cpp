// The program's own usage text.
#include <gtest/gtest.h>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

TEST_F(EngineRun, HelpListsTheCommands) {
  // Each spelling gets its own run, so neither can lose the usage text unnoticed.
  for (const char* flag : {"--help", "-h"}) {
    const ProgramRun r = run({flag});
    EXPECT_EQ(r.code, 0) << flag << r.err;
    // Matched as exact, case-sensitive substrings of `out` alone; usage printed to `err` would
    // fail.
    for (const char* word : {"--version", "info <doc>", "run <doc> --cmd", "serve --automation-read-root", "absolute"})
      EXPECT_NE(r.out.find(word), std::string::npos) << flag << " lacks " << word;
  }
}

}  // namespace
