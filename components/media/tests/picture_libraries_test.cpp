// A picture library is loaded and each function called of it looked up before any is called, so
// that one that cannot be loaded is the error of what needed it: the engine loads them only when a
// function is first called, and ends where one is missing then.

#include "picture_libraries.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/called_functions.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

using media::detail::calls_of;
using media::detail::kLibraries;

// A function media calls of a library it loads first and does not look up would end the engine
// where the library at hand lacks it (an older one of the same name).
TEST(PictureLibraries, EveryFunctionMediaCallsIsLookedUp) {
  for (const auto library : kLibraries) {
    const media::LibraryCalls& calls = calls_of(library);
    SCOPED_TRACE(calls.name);
    const std::set<std::string> looked_up(calls.functions.begin(), calls.functions.end());
    const auto called = testing_support::functions_called_of(testing_support::tree_path(MEDIA_ARCHIVE), calls.name);
    EXPECT_FALSE(called.empty()) << "nothing is called of it";
    for (const std::string& f : called) EXPECT_TRUE(looked_up.count(f)) << f << " is called but not looked up";
    const auto loaded = media::load_library(calls);
    EXPECT_TRUE(loaded) << loaded.error().message();
  }
}

TEST(PictureLibraries, OneThatCannotBeLoadedIsNamedWithTheLoadersReason) {
  testing_support::TempDir dir("picture-libraries");
  const std::string not_a_library = dir.write("libnot.so.1", "not a library\n").string();
  const char* const none[] = {"inflate"};
  const char* const missing[] = {"inflate", "pelmora_no_such_function"};
  struct Case {
    std::string name;
    std::span<const char* const> functions;
    const char* said;  // after "the picture libraries cannot be loaded: <name>"; none: loaded
  };
  const Case cases[] = {
      {not_a_library, none, " cannot be loaded: "},
      {"libpelmora-none.so.0", none, " cannot be loaded: "},
      {"libz.so.1", missing, " has no function pelmora_no_such_function"},
      {"libz.so.1", none, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = media::load_library({c.name.c_str(), c.functions});
    if (!c.said) {
      EXPECT_TRUE(loaded) << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code(), "media.decode");
    EXPECT_EQ(loaded.error().detail.rfind("the picture libraries cannot be loaded: " + c.name + c.said, 0), 0u) << loaded.error().detail;
    EXPECT_TRUE(media::library_not_loaded(loaded.error()));
  }
  EXPECT_FALSE(media::library_not_loaded(media::MediaError::decode("the PNG file is damaged")));
  EXPECT_FALSE(media::library_not_loaded(media::MediaError::io("the picture libraries cannot be loaded: as a path")));
}

}  // namespace
