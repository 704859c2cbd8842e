// Workspace, secret-store and photo-engine failures at the command boundary: the answer and the
// log line.
#include <gtest/gtest.h>

#include <string>

#include "core/log.hpp"
#include "ipc/ipc_error_json.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/secrets.hpp"
#include "lib/errors/workspace.hpp"
#include "lumara/error.hpp"
#include "testing/temp_dir.hpp"

namespace studio {
namespace {

// Feeds hand-built library errors through the conversions that commands answer with, and checks
// two outputs: the code in the answer and the line in the log. The logging tests install a file
// logger in a fresh temporary folder, convert, uninstall, and then read the file back. Install and
// uninstall are free functions acting on shared state, so a test pairs them around the conversion.
// The photo-engine test needs no logger and compares codes alone.
TEST(ErrorConversions, WorkspaceErrorsAnswerTheirCodeAndLogOnlyTheCode) {
  struct Case {
    workspace::WorkspaceError error;
    const char* answer;
    const char* line;
  };
  // The constructors get a detail that the answer must drop: newer_schema(24, 23) still answers
  // with empty params, so the schema numbers do not reach the caller.
  const Case cases[] = {
      {workspace::WorkspaceError::io("permission denied: /x"), R"({"code":"workspace.io","params":{}})",
       "[error] [studio_lib::commands] workspace error workspace.io"},
      {workspace::WorkspaceError::db("no such table: posts"), R"({"code":"workspace.db","params":{}})",
       "[error] [studio_lib::commands] workspace error workspace.db"},
      {workspace::WorkspaceError::data("expected value"), R"({"code":"workspace.data","params":{}})",
       "[error] [studio_lib::commands] workspace error workspace.data"},
      {workspace::WorkspaceError::newer_schema(24, 23), R"({"code":"workspace.newer_schema","params":{}})",
       "[error] [studio_lib::commands] workspace error workspace.newer_schema"},
  };
  // A folder per case gives a log file per case, so a search cannot match a line left by an
  // earlier error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    testing_support::TempDir dir;
    ASSERT_TRUE(core::log::install({.to_stdout = false, .file = dir / "studio.log"}));
    const ipc::IpcError e = workspace_error_to_ipc(c.error);
    // The logger goes before the file is read, and the second conversion further down depends on
    // it being off.
    core::log::uninstall();
    EXPECT_EQ(ipc::ipc_error_to_text(e), c.answer);
    const std::string log = dir.read("studio.log");
    // The detail search that follows starts at the position of this line, so a "24" in whatever
    // precedes it does not count, while one later in the line or the file does.
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Neither the library's message nor the schema numbers reach the log.
    for (const char* detail : {"permission", "no such table", "expected value", "24", "23"})
      EXPECT_EQ(log.find(detail, log.find(c.line)), std::string::npos) << log;

    // With logging off the answer is the same.
    EXPECT_EQ(workspace_error_to_ipc(c.error), e);
  }
}

// The answered code does not have to start with "engine.": a missing font answers as
// template.font_missing, and a path error wrapped by from_path keeps its own path code.
TEST(ErrorConversions, EveryPhotoEngineErrorAnswersItsOwnCode) {
  using lumara::EngineError;
  using PK = core::PathError::Kind;
  struct Case {
    EngineError error;
    const char* code;
  };
  const Case cases[] = {
      {EngineError::missing(), "engine.missing"},
      {EngineError::version_mismatch("0.9.0", "0.8.2"), "engine.version_mismatch"},
      {EngineError::start("no such file"), "engine.start"},
      {EngineError::timeout(), "engine.timeout"},
      {EngineError::crashed(), "engine.crashed"},
      {EngineError::protocol("bad json"), "engine.protocol"},
      {EngineError::rejected("locked layer"), "engine.rejected"},
      {EngineError::font_missing("Vazirmatn"), "template.font_missing"},
      {EngineError::output_format(), "engine.output_format"},
      {EngineError::from_path({PK::Empty, {}}), "path.empty"},
      {EngineError::from_path({PK::TooLong, {}}), "path.too_long"},
      {EngineError::from_path({PK::NotRelative, {}}), "path.not_relative"},
      {EngineError::from_path({PK::Traversal, {}}), "path.traversal"},
      {EngineError::from_path({PK::InvalidCharacter, {}}), "path.invalid_character"},
      {EngineError::from_path({PK::ReservedName, {}}), "path.reserved_name"},
      {EngineError::from_path({PK::TrailingDotOrSpace, {}}), "path.trailing_dot_or_space"},
      {EngineError::from_path({PK::ReparsePoint, {}}), "path.reparse_point"},
      {EngineError::from_path({PK::NotFound, {}}), "path.not_found"},
      {EngineError::from_path({PK::NotAFile, {}}), "path.not_a_file"},
      {EngineError::from_path(core::PathError::io("permission denied")), "path.io"},
      {EngineError::io("disk full"), "engine.io"},
  };
  // Params are not compared here, so a change that moves a detail into them would pass this test.
  for (const Case& c : cases) EXPECT_EQ(ipc::ipc_error_code(engine_error_to_ipc(c.error)), c.code) << c.code;
}

TEST(ErrorConversions, SecretStoreFailureLogsItsCode) {
  testing_support::TempDir dir;
  ASSERT_TRUE(core::log::install({.to_stdout = false, .file = dir / "studio.log"}));
  // The call takes no error, so one code stands for whatever made the secret store fail; calling
  // it also writes the log line.
  EXPECT_EQ(secret_store_error(), ipc::IpcError{ipc::IpcError::SecretStore});
  core::log::uninstall();
  const std::string log = dir.read("studio.log");
  EXPECT_NE(log.find("[error] [studio_lib::commands::auth] secret store error secret.store"), std::string::npos) << log;
}

}  // namespace
}  // namespace studio
