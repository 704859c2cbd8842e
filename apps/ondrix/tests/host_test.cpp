// The program's application handle without a window, and the host the assistant's steps reach:
// the desktop-only jobs refused, the signals silent, the commands run in this process, the picture
// engine on this PC's ComfyUI.

#include "console_app.hpp"
#include "context/localai/comfy_setting.hpp"
#include "fixture.hpp"
#include "mcp_host.hpp"

namespace ondrix::test {
namespace {

class OndrixHost : public ::testing::Test {
 protected:
  OndrixHost() {
    testing_support::make_ondrix_fixture(dir.path());
    auto opened = workspace::Workspace::open(dir.path());
    EXPECT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    app = std::make_unique<ConsoleApp>(ws, secrets);
  }
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<studio::Secrets> secrets =
      std::make_shared<studio::Secrets>(std::make_shared<studio::MemorySecretStore>());
  std::unique_ptr<ConsoleApp> app;
};

TEST_F(OndrixHost, ConsoleAppHasNoWindowAndEveryAreasCommands) {
  EXPECT_EQ(app->version(), "0.6.9");
  EXPECT_EQ(app->get_window("main"), nullptr);
  app->emit("brand-book-changed", nullptr);  // goes nowhere
  EXPECT_NE(app->commands().find("brand_book_get"), nullptr);
  EXPECT_NE(app->commands().find("app_version"), nullptr);
  EXPECT_TRUE(app->commands().refused().empty());
  EXPECT_NE(app->state().try_get<workspace::Workspace>(), nullptr);

  const auto unknown = app->call("no_such_command", json::object());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(ipc::ipc_error_code(unknown.error()), "app.unknown");
}

TEST_F(OndrixHost, RunsCommandsHereAndRefusesTheDesktopOnlyJobs) {
  McpHost host(*app, *ws, *secrets);
  const auto book = host.call_command("brand_book_get", json::object());
  ASSERT_TRUE(book.has_value());
  EXPECT_NE(pjson::value_to_text(*book).find("A warm, plain-spoken bakery"), std::string::npos);

  const std::vector<std::pair<std::string, json>> jobs = {
      {"execute_batch", json{{"batchId", "b-1"}}},
      {"catalog_make_start", json{{"request", json::object()}}},
      {"library_stage_start", json{{"request", json::object()}}},
      {"production_resume", json{{"jobId", "p-1"}}},
  };
  for (const auto& [name, payload] : jobs) {
    SCOPED_TRACE(name);
    const auto r = host.call_command(name, payload);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(ipc::ipc_error_code(r.error()), "assistant.tool_unavailable");
  }
  host.brand_book_changed();
  host.image_engine_changed();
  // The steps that ask a model (the folder survey) have the program's routing here too.
  EXPECT_NE(host.routing(), nullptr);
}

TEST_F(OndrixHost, PictureEngineIsThisPcsComfyUi) {
  {
    McpHost host(*app, *ws, *secrets);
    EXPECT_EQ(host.comfy_address(), "http://127.0.0.1:8188");
    const imageai::ImageTask tasks[] = {imageai::ImageTask::Cutout, imageai::ImageTask::Cutout};
    EXPECT_NE(host.image_engine(tasks), nullptr);
  }
  studio::ComfySetting setting = studio::load_comfy_setting(*ws);
  setting.port = 8301;
  ASSERT_TRUE(studio::save_comfy_setting(*ws, setting).has_value());
  McpHost host(*app, *ws, *secrets);
  EXPECT_EQ(host.comfy_address(), "http://127.0.0.1:8301");
}

}  // namespace
}  // namespace ondrix::test
