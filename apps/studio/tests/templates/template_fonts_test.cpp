// The template fonts check over the fake photo engine: Vazir always asked, families the engine
// reported remembered, substitutes, installs from the tools catalogue.

#include <gtest/gtest.h>

#include <chrono>

#include "context/templates/template_fonts.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/temp_dir.hpp"
#include "template/checks.hpp"

namespace studio {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A catalogue of one font, "lalezar" for the family "Lalezar" (PostScript "Lalezar-Regular"), whose
// install gives the fake engine the families "Lalezar" and "Lale".
class OneFontCatalog final : public ToolsCatalog {
 public:
  // The engine is held by reference, because an install has to change what that same engine
  // reports. The engine must therefore outlive the catalogue.
  explicit OneFontCatalog(testing_support::FakeLumara& engine) : engine_(engine) {}
  std::optional<std::string> font_for_family(std::string_view family) const override {
    if (family == "Lalezar" || family == "Lalezar-Regular") return "lalezar";
    return std::nullopt;
  }
  core::Result<void, CommandError> install_font(std::string_view id, const std::filesystem::path&,
                                                const ToolDirs&) override {
    // The id is recorded before the failure switch is looked at, so a refused install also counts
    // as an attempt.
    installs.emplace_back(id);
    if (fail) return core::unexpected(CommandError(ipc::IpcError::ToolsHashMismatch));
    // The new scenario replaces the font list rather than adding to it: "Bebas Neue Bold" is no
    // longer reported after an install.
    engine_.set_scenario({{"fonts", {"Vazir", "Lalezar", "Lale"}}});
    return {};
  }
  // The answer does not depend on earlier installs, so the setup step has one font to install each
  // time it runs.
  std::vector<std::string> fonts_to_install(const std::filesystem::path&, const ToolDirs&) override {
    return {"lalezar"};
  }
  std::vector<std::string> tools_to_install(const ToolDirs&) override { return {}; }
  core::Result<void, CommandError> install_tool(std::string_view, const ToolDirs&) override { return {}; }

  std::vector<std::string> installs;
  bool fail = false;

 private:
  testing_support::FakeLumara& engine_;
};

class TemplateFonts : public ::testing::Test {
 protected:
  TemplateFonts() {
    // Found families are remembered outside the fixture. Without this, a test could skip questions
    // to the engine that an earlier test had already asked.
    forget_found_fonts();
    settings.location = lumara::EngineLocation{engine.program(), "0.8.2"};
    settings.limits.run = 20000ms;
    settings.limits.request = 20000ms;
    ws = std::make_unique<workspace::Workspace>(workspace::Workspace::open(dir.path() / "ws").value());
  }
  // The catalogue is also registered outside the fixture and refers to its engine. The destructor
  // body runs before the members are destroyed, so the registration ends while the engine still
  // exists.
  ~TemplateFonts() override { set_tools_catalog(nullptr); }

  // Builds a manifest from short rows: "ps" is the PostScript name, "family" may be left out, and
  // the presence of "substitute" alone sets the Substitute status.
  static tmpl::Manifest manifest(json fonts) {
    tmpl::Manifest out;
    out.fonts = {};
    for (const json& f : fonts) {
      tmpl::ManifestFontsItem item;
      item.postscript_name = f.value("ps", "");
      if (f.contains("family")) item.family = f["family"].get<std::string>();
      if (f.contains("substitute")) {
        item.status = tmpl::ManifestFontsItemStatus::Substitute;
        item.substitute = f["substitute"].get<std::string>();
      }
      out.fonts.push_back(std::move(item));
    }
    return out;
  }
  std::string code(const core::Result<std::vector<std::string>, CommandError>& r) {
    return r ? "ok" : std::string(ipc::ipc_error_code(r.error()));
  }

  testing_support::TempDir dir;
  testing_support::FakeLumara engine{json{{"fonts", {"Vazir", "Bebas Neue Bold"}}}};
  lumara::EngineSettings settings;
  std::unique_ptr<workspace::Workspace> ws;
};

TEST_F(TemplateFonts, VazirIsAlwaysAskedAndFoundFamiliesAreNotAskedAgain) {
  const auto first = check_template_fonts(*ws, settings, manifest(json::array()));
  ASSERT_TRUE(first.has_value()) << code(first);
  EXPECT_TRUE(first->empty());
  ASSERT_EQ(engine.requests("type.fonts").size(), 1u);
  // The outer params belong to the request the engine serves and the inner ones to the type.fonts
  // command it carries, hence the repeated key.
  EXPECT_EQ(engine.requests("type.fonts")[0]["params"]["params"]["family"], "Vazir");
  EXPECT_EQ(found_fonts(), std::vector<std::string>{"Vazir"});

  // Engine starts are counted rather than font requests, so an engine started without asking
  // anything would also fail the check.
  const std::size_t serves = engine.starts("serve");
  EXPECT_TRUE(check_template_fonts(*ws, settings, manifest(json::array())).has_value());
  EXPECT_EQ(engine.starts("serve"), serves) << "nothing left to ask: no engine starts";
}

TEST_F(TemplateFonts, PathsOfTheCheck) {
  struct Case {
    const char* name;
    json fonts;
    bool with_catalog;
    std::string code;
    std::vector<std::string> installed;
  };
  // "Lale" is unknown to the catalogue as a family, so that row succeeds only through its
  // PostScript name, "Lalezar-Regular", and because the engine reports "Lale" after the install.
  // In the substitute row the engine lacks "Old", and having "Vazir" is enough. The last row asks
  // for a font the catalogue could supply, but none is registered.
  const std::vector<Case> cases = {
      {"present", json::array({{{"ps", "BebasNeue-Bold"}, {"family", "Bebas Neue Bold"}}}), false, "ok", {}},
      {"substitute present", json::array({{{"ps", "Old-Bold"}, {"family", "Old"}, {"substitute", "Vazir"}}}), false, "ok", {}},
      {"no font for it", json::array({{{"ps", "Nowhere-Bold"}, {"family", "Nowhere"}}}), true, "template.font_missing", {}},
      {"installed by the catalogue", json::array({{{"ps", "Lalezar"}, {"family", "Lalezar"}}}), true, "ok", {"lalezar"}},
      {"by its PostScript name", json::array({{{"ps", "Lalezar-Regular"}, {"family", "Lale"}}}), true, "ok", {"lalezar"}},
      {"no catalogue", json::array({{{"ps", "Lalezar"}, {"family", "Lalezar"}}}), false, "template.font_missing", {}},
  };
  for (const Case& c : cases) {
    // Both resets are needed for each row: an install rewrites the engine's fonts, and a
    // remembered "Lalezar" would make the row without a catalogue pass.
    forget_found_fonts();
    engine.set_scenario({{"fonts", {"Vazir", "Bebas Neue Bold"}}});
    auto catalog = std::make_shared<OneFontCatalog>(engine);
    set_tools_catalog(c.with_catalog ? catalog : nullptr);
    const auto got = check_template_fonts(*ws, settings, manifest(c.fonts));
    EXPECT_EQ(code(got), c.code) << c.name;
    if (got) {
      // The check answers with catalogue ids, "lalezar", not family names, and with an empty list
      // when the fonts were already there.
      EXPECT_EQ(*got, c.installed) << c.name;
    }
  }
}

TEST_F(TemplateFonts, AFailedInstallAnswersItsCodeAndAnInstallForgetsFoundFamilies) {
  auto catalog = std::make_shared<OneFontCatalog>(engine);
  catalog->fail = true;
  set_tools_catalog(catalog);
  EXPECT_EQ(code(check_template_fonts(*ws, settings, manifest(json::array({{{"ps", "Lalezar"}, {"family", "Lalezar"}}})))),
            "tools.hash_mismatch");
  // The families the engine did report stay remembered although the check as a whole failed. The
  // missing one is not recorded.
  EXPECT_EQ(found_fonts(), std::vector<std::string>{"Vazir"});
  EXPECT_FALSE(setup_fonts_step(*ws).has_value()) << "the first failure ends the setup step";
  catalog->fail = false;
  // The successful install empties the whole memory, "Vazir" included, since answers given before
  // the install no longer describe the engine's fonts.
  EXPECT_TRUE(setup_fonts_step(*ws).has_value());
  EXPECT_TRUE(found_fonts().empty()) << "an install from the catalogue forgets the engine's answers";
}

TEST(ToolRecords, StateStandsBetweenLicenceAndInstallable) {
  // The nested state is written flat into the tool's object. Its unset members are left out rather
  // than written as null: here there is no "found", and in the record below no "path" or "source".
  const ToolStatus ready{"lumara", "Lumara", "موتور", "0.8.2", "MIT", {"ready", "/t/lumara", "studio", std::nullopt}, false};
  EXPECT_EQ(pjson::to_text(ready),
            R"({"id":"lumara","name":"Lumara","purpose_fa":"موتور","version":"0.8.2","licence":"MIT",)"
            R"("state":"ready","path":"/t/lumara","source":"studio","installable":false})");
  const ToolStatus wrong{"x", "X", "", "1", "", {"wrong_version", std::nullopt, std::nullopt, "0.9"}, true};
  EXPECT_EQ(pjson::to_text(wrong),
            R"({"id":"x","name":"X","purpose_fa":"","version":"1","licence":"","state":"wrong_version","found":"0.9",)"
            R"("installable":true})");
}

}  // namespace
}  // namespace studio
