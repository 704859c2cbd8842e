// A template project's export in a studio killed with SIGKILL, at two points of the engine's work:
// before the full-size picture is written and after it. The next start finds the project as it was,
// exports it once, and keeps neither a half-made output nor the killed run's work picture.
// The studio's part is the program template_export_child; the photo engine is the fake, held at
// the stop by its scenario.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "media/codec.hpp"
#include "tests/support/make_child.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class TemplateExportKill : public test::ProjectFixture {
 protected:
  // Whether the engine was asked for `method` (directly or as a command) since the journal was cleared.
  bool engine_asked(const std::string& method) const {
    for (const json& entry : engine.journal()) {
      if (!entry.contains("request") || !entry["request"].is_object()) continue;
      const json& r = entry["request"];
      if (r.value("method", "") == method) return true;
      if (r.contains("params") && r["params"].is_object() && r["params"].value("command", "") == method) return true;
    }
    return false;
  }

  // Starts the export in a child studio, waits (bounded) until the engine holds `method`, then kills
  // the child with SIGKILL, and the engine it leaves behind.
  void kill_export_at(const std::string& id, const std::string& method) {
    engine.set_scenario({{"serve", json::array({{{"method", method}, {"do", "hang"}}})}});
    engine.clear_journal();
    int status = 0;
    test::kill_child_when({test::child_beside("template_export_child").string(), ws->root().string(), id, "1"},
                          [&] { return engine_asked(method); }, status);
    test::kill_leftovers(engine.pids(), engine.program());
    engine.set_scenario(json::object());
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before the engine reached " << method;
  }
};

TEST_F(TemplateExportKill, TheNextStartExportsOnceAndLeavesNothingOfTheKilledRun) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":["#102030"]}})");
  // doc.save: the engine was to write the full-size picture; doc.close: it had written it.
  for (const char* stop : {"doc.save", "doc.close"}) {
    SCOPED_TRACE(stop);
    const std::string id = project_with_photo({{"title", "Spring"}});
    const fs::path folder = project_dir(id);
    const json before = call("template_project", {{"projectId", id}}).value;
    kill_export_at(id, stop);
    EXPECT_EQ(names_in(folder / "outputs"), std::vector<std::string>{}) << "no output of the killed run";

    // The next start: the project reads as before and exports once.
    const test::Answer read = call("template_project", {{"projectId", id}});
    ASSERT_TRUE(read.ok) << read.value;
    EXPECT_EQ(read.value["recipe"], before["recipe"]);
    EXPECT_EQ(read.value["counter"], 1);
    const test::Answer exported =
        call("template_project_export", {{"projectId", id}, {"counter", 1}, {"network", "instagram"}, {"format", "post"}});
    ASSERT_TRUE(exported.ok) << exported.value;
    const fs::path picture = exported.value["output"]["path"].get<std::string>();
    EXPECT_EQ(names_in(folder / "outputs"), std::vector<std::string>{picture.filename().string()});
    EXPECT_TRUE(media::decode_picture_file(picture).has_value());
    for (const std::string& name : names_in(folder / "work"))
      EXPECT_FALSE(name.starts_with("export-") || name.starts_with(".tmp-")) << "left in work/: " << name;
  }
}

}  // namespace
}  // namespace studio
