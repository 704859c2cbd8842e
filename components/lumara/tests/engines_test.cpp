// The driver's protocol over both engines it is run with: the fake (its documents are the fake's
// own files) and, where the build has it, the real lumara-cli over a layered file that ag-psd
// writes. One-shot runs, session ids, refusals that keep the session, time limits and the end of
// the session at end of input behave alike; the fake alone plays the misbehaving engine elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fixture.hpp"
#include "lumara/layers.hpp"
#include "lumara/session.hpp"
#include "testing/tree_path.hpp"

namespace {

using namespace lumara_test;
using lumara::EngineError;
using K = EngineError::Kind;
namespace fs = std::filesystem;

// What a test needs of one engine: its program and a project folder whose doc.psd it can read,
// with a pixel layer, a smart object and a text layer (ids as the one-shot run reports them).
struct EngineCase {
  const char* name;
  bool real;
  std::uint64_t pixel, smart, text;
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class Engines : public ::testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    const EngineCase& c = GetParam();
    settings.limits = short_limits();
    if (!c.real) {
      settings.location = lumara::EngineLocation{fake.program(), std::string(lumara::kEngineVersion)};
      root.write("doc.psd", testing_support::fake_psd(1080, 1350, kTree));
      write_common();
      return;
    }
#ifdef LUMARA_CLI
    settings.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), std::string(lumara::kEngineVersion)};
    const std::string cmd = std::string("'") + LUMARA_PSD_NODE + "' '" + testing_support::tree_path(LUMARA_PSD_FIXTURES).string() + "' write '" +
                            (root / "fixtures").string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::rename(root / "fixtures/template.psd", root / "doc.psd");
    write_common();
#endif
  }

  // A 1 × 1 red PNG and a file that is no layered document.
  void write_common() {
    root.write("photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDAT\x08\xd7"
                                        "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\x18\xdd\x8d\xb0\0\0\0\0IEND\xae" "B`\x82",
                                        69));
    root.write("broken.psd", "not a layered file");
  }

  lumara::EngineSession start() {
    auto s = lumara::start_session(settings, root.path());
    if (!s) throw std::runtime_error(s.error().message());
    return std::move(*s);
  }

  testing_support::FakeLumara fake;
  testing_support::TempDir root{"pelmora-lumara-engines"};
  lumara::EngineSettings settings;
};

TEST_P(Engines, LocatedAtThePinnedVersion) {
  lumara::EngineSearch search;
  search.explicit_path = settings.location.path;
  search.fixed_path = root / "none";
  auto found = lumara::locate_engine(search, settings.limits);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->version, "0.8.2");
}

TEST_P(Engines, OneShotRuns) {
  const EngineCase& c = GetParam();
  auto info = lumara::inspect_psd(settings, root.path(), "doc.psd");
  ASSERT_TRUE(info) << info.error().message();
  for (std::uint64_t id : {c.pixel, c.smart, c.text}) EXPECT_TRUE(lumara::find_layer_path(*info, id)) << id;
  // A file the engine cannot read is its refusal, with the reason from its standard error.
  auto broken = lumara::inspect_psd(settings, root.path(), "broken.psd");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, K::Rejected);
  EXPECT_FALSE(broken.error().message().ends_with("non-zero exit"));

  ASSERT_TRUE(lumara::replace_smart_object(settings, root.path(), "doc.psd", c.smart, "photo.png", "out/one.psd"));
  ASSERT_TRUE(lumara::replace_smart_object_converting(settings, root.path(), "doc.psd", c.pixel, "photo.png", "out/two.psd"));
  for (const char* out : {"out/one.psd", "out/two.psd"}) {
    auto again = lumara::inspect_psd(settings, root.path(), out);
    ASSERT_TRUE(again) << out << ": " << again.error().message();
    EXPECT_EQ(again->layers.size(), info->layers.size());
    EXPECT_TRUE(lumara::find_layer_path(*again, c.smart));
  }
  auto not_smart = lumara::replace_smart_object(settings, root.path(), "doc.psd", c.text, "photo.png", "out/three.psd");
  ASSERT_FALSE(not_smart);
  EXPECT_EQ(not_smart.error().kind, K::Rejected);
  EXPECT_FALSE(fs::exists(root / "out/three.psd"));
}

TEST_P(Engines, SessionIdsRefusalsAndTheDocumentsIds) {
  const EngineCase& c = GetParam();
  auto s = start();
  auto opened = lumara::session_open_document(s, "doc.psd");
  ASSERT_TRUE(opened) << opened.error().message();
  auto inspected = lumara::session_inspect_document(s);
  ASSERT_TRUE(inspected) << inspected.error().message();
  auto one_shot = lumara::inspect_psd(settings, root.path(), "doc.psd");
  ASSERT_TRUE(one_shot);
  // The real engine gives a session the ids of the one-shot run (the fake shifts them on purpose).
  if (c.real) {
    EXPECT_EQ(*inspected, *one_shot);
  }
  const std::uint64_t offset = c.real ? 0 : 1000;
  // A refusal keeps the session; the next request is answered with its own id.
  auto refused = lumara::session_set_layer_props(s, 987654, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::Rejected);
  EXPECT_TRUE(s.alive());
  EXPECT_TRUE(lumara::session_set_layer_props(s, c.pixel + offset, false));
  auto hidden = lumara::session_inspect_document(s);
  ASSERT_TRUE(hidden);
  for (const auto& e : lumara::flatten_layers(*hidden))
    EXPECT_EQ(e.layer->visible, e.layer->id != c.pixel + offset && e.layer->name != "Hidden note") << e.layer->name;
  auto rendered = lumara::session_render_png(s, "renders/r.png");
  ASSERT_TRUE(rendered) << rendered.error().message();
  EXPECT_TRUE(fs::is_regular_file(*rendered));
  EXPECT_TRUE(lumara::session_close_document(s));
  EXPECT_EQ(lumara::session_inspect_document(s).error().kind, K::Rejected);
  EXPECT_TRUE(s.alive());
}

TEST_P(Engines, EachAnswerWithinTheRequestLimitAndTheSessionEndsAtEndOfInput) {
  settings.limits.request = std::chrono::milliseconds(3000);
  // A close limit no test reaches: the session ends only because the engine ended when its input
  // closed (how soon is measured in bench/lumara).
  settings.limits.close = std::chrono::minutes(30);
  int pid = 0;
  {
    auto s = start();
    pid = s.pid();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(lumara::session_new_document(s, 100, 100)) << i;
    { auto gone = std::move(s); }
  }
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(session_threads(), 0u);
}

const EngineCase kEngines[] = {
    {"fake", false, 5, 6, 1},
#ifdef LUMARA_CLI
    {"lumara_cli", true, 3, 5, 12},
#endif
};

INSTANTIATE_TEST_SUITE_P(Both, Engines, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
