// What a start of the curator that ends at once loads: the C and C++ runtimes only. The studio's
// libraries (the database, the image library and their trees) load when a run first calls them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

namespace {

#if defined(__x86_64__)
TEST(ShelvaneStart, AUsageErrorLoadsOnlyTheRuntimes) {
  const std::set<std::string> runtimes = {"ld-linux-x86-64.so.2", "libc.so.6", "libm.so.6", "libgcc_s.so.1",
                                          "libstdc++.so.6"};
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"shelvane"}, std::vector<std::string>{"shelvane", "--help"}}) {
    SCOPED_TRACE(argv.back());
    const auto r = testing_support::run_program(testing_support::tree_path(PELMORA_SHELVANE), argv,
                                                {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LD_DEBUG=libs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("shelvane: --folder <library folder> is required\n"), std::string::npos);
    const auto loaded = testing_support::loader_initialised(r.err);
    EXPECT_TRUE(loaded.contains("libc.so.6")) << r.err;  // the loader's report was read
    std::string others;
    for (const auto& name : loaded)
      if (!runtimes.contains(name)) others += name + " ";
    EXPECT_EQ(others, "") << "loaded at start";
  }
}
#endif

}  // namespace
