/*
 * Calls app_run with ports made of lambdas, to check the thread and order in which the context is
 * built and how each outcome becomes an exit status. The AppContext tests call app_context
 * directly with an empty file table and look at the window, the page's policy and the icon,
 * including the case where no icon can be loaded.
 */
#include "shell/app_run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <vector>

#include "core/log.hpp"
#include "testing/temp_dir.hpp"

namespace {

TEST(AppRun, BuildsTheContextOnItsOwnThreadThenRuns) {
  std::vector<std::string> order;
  const pthread_t main_thread = pthread_self();
  std::size_t stack = 0;
  studio::AppRunPorts ports;
  ports.build_context = [&] {
    order.push_back("context");
    EXPECT_FALSE(pthread_equal(pthread_self(), main_thread));
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    static const platform::PackedFileTable empty({}, {}, {});
    return studio::app_context(empty);
  };
  ports.build_and_run = [&](studio::AppContext ctx) -> core::Result<int, std::string> {
    // The title put into the entry shows that the context built on the other thread is the one
    // that arrives here.
    order.push_back("run " + ctx.shell.window.title);
    return 0;
  };
  EXPECT_EQ(studio::app_run(ports), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"context", "run استودیوی پلمورا"}));
  // The stack must have at least 8 MiB, which is 8 * 1024 * 1024 = 8388608 bytes; a larger one
  // passes too.
  EXPECT_GE(stack, 8u * 1024u * 1024u);
}

TEST(AppRun, ExitStatuses) {
  studio::AppRunPorts ports;
  ports.build_context = [] { return studio::AppContext{}; };
  ports.build_and_run = [](studio::AppContext) -> core::Result<int, std::string> { return 3; };
  EXPECT_EQ(studio::app_run(ports), 3);  // the loop's own status

  ports.build_and_run = [](studio::AppContext) -> core::Result<int, std::string> { return core::unexpected(std::string("no")); };
  EXPECT_EQ(studio::app_run(ports), studio::kStartFailedStatus);

  bool ran = false;
  // An exception that left a thread's start function would end the whole process, so getting a
  // status back shows that app_run catches it.
  ports.build_context = []() -> studio::AppContext { throw std::runtime_error("broken"); };
  ports.build_and_run = [&](studio::AppContext) -> core::Result<int, std::string> {
    ran = true;
    return 0;
  };
  EXPECT_EQ(studio::app_run(ports), studio::kContextFailedStatus);
  EXPECT_FALSE(ran);
}

TEST(AppContext, MainWindowAndPolicy) {
  static const platform::PackedFileTable empty({}, {}, {});
  const auto ctx = studio::app_context(empty);
  EXPECT_EQ(ctx.shell.app_id, "com.pelmora.studio");
  EXPECT_EQ(ctx.shell.version, "0.6.9");
  EXPECT_EQ(ctx.shell.window.label, "main");
  EXPECT_EQ(ctx.shell.window.width, 1280);
  EXPECT_EQ(ctx.shell.window.min_height, 600);
  EXPECT_EQ(ctx.shell.link_scheme, "pelmora");
  EXPECT_EQ(studio::content_security_policy(false),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' pelmora-asset: data: blob: https:; font-src 'self' data:; connect-src 'self'; "
            "frame-src 'self' " + std::string(studio::kCloudOrigin));
  EXPECT_NE(studio::content_security_policy(true).find("connect-src 'self' http://localhost:* http://127.0.0.1:* https://*;"),
            std::string::npos);
}

TEST(AppContext, WindowIconInEverySizeOrNoneWithOneWarning) {
  static const platform::PackedFileTable empty({}, {}, {});
  const auto ctx = studio::app_context(empty);
  std::vector<int> sizes;
  for (const auto& image : ctx.shell.icon) {
    sizes.push_back(image.size);
    // Four bytes a pixel: the image of size 16 has 16 * 16 * 4 = 1024 bytes. A wrong length must
    // stop the test here, before alpha reads by index.
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(image.size) * image.size * 4);
    // A rounded tile: the corner is see-through, the middle opaque.
    const auto alpha = [&](int x, int y) { return image.rgba[(static_cast<std::size_t>(y) * image.size + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << image.size;
    // For size 16 this is pixel (8, 8), whose alpha byte lies at (8 * 16 + 8) * 4 + 3 = 547.
    EXPECT_EQ(alpha(image.size / 2, image.size / 2), 255) << image.size;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128}));

  testing_support::TempDir dir;
  ASSERT_TRUE(core::log::install({.to_stdout = false, .file = dir / "studio.log"}));
  // The empty second argument takes the place of the icon resource; the context is still built,
  // only without images.
  const auto without = studio::app_context(empty, {});
  core::log::uninstall();
  EXPECT_TRUE(without.shell.icon.empty());
  EXPECT_EQ(without.shell.window.title, "استودیوی پلمورا");
  const std::string log = dir.read("studio.log");
  const std::string line = "failed to load the default window icon from the application icon resource: ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The second search begins one character after the first hit, so finding nothing means exactly
  // one warning. With no warning at all, npos + 1 wraps to 0 and this check passes too, so the
  // check before it is needed.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

}  // namespace
