// The memory a document may take once decoded: big templates open, files that only declare a giant
// size are refused before the memory is taken.
#include <gtest/gtest.h>

#include <climits>

#include "document.hpp"
#include "psd/document.hpp"
#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

// Builds a document in memory from sizes and channel records, with no pixel data, so the budget
// can be asked about gigabytes without allocating them.
psd::Document declared(std::uint32_t w, std::uint32_t h, std::uint16_t depth, bool psb, int full_layers, int small_layers) {
  psd::Document d;
  d.psb = psb;
  d.width = w;
  d.height = h;
  d.depth = depth;
  d.channels = 3;
  const auto layer = [&](std::int32_t lw, std::int32_t lh) {
    psd::Layer l;
    // Height goes before width, as the rectangle's order is top, left, bottom, right: a 1500 x
    // 1000 layer becomes {0, 0, 1000, 1500}.
    l.rect = psd::Rect{0, 0, lh, lw};
    // In the PSD format -1 is transparency and 0 to 2 are red, green and blue, so a 1500 x 1000
    // layer takes 6 MB at 8 bits.
    for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}}) {
      psd::ChannelInfo ch;
      ch.id = id;
      l.channels.push_back(ch);
    }
    return l;
  };
  for (int i = 0; i < full_layers; ++i) d.layers.push_back(layer(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)));
  for (int i = 0; i < small_layers; ++i) d.layers.push_back(layer(1500, 1000));
  return d;
}

TEST(DecodedBudget, BigTemplatesOpenDeclaredGiantsDoNot) {
  struct Case {
    const char* what;
    psd::Document doc;
    bool within;
  };
  // Layer planes alone come to about 1.85 GB in the first case (3 x 4 x 144 MB plus 20 x 6 MB) and
  // 1.02 GB in the second. Both refused cases hold 3.2 GB of them, so they pass the limit only
  // because more than the layers is counted.
  const Case cases[] = {
      {"12000 x 12000 PSB, 8-bit: a background, two full layers, twenty small ones", declared(12000, 12000, 8, true, 3, 20), true},
      {"8000 x 8000, 16-bit: a background and a full layer", declared(8000, 8000, 16, false, 2, 0), true},
      {"20000 x 20000, 16-bit: one full layer", declared(20000, 20000, 16, false, 1, 0), false},
      {"20000 x 20000, 8-bit: two full layers", declared(20000, 20000, 8, false, 2, 0), false},
  };
  for (const auto& c : cases) {
    const auto r = lumara_cli::within_budget(c.doc);
    EXPECT_EQ(bool(r), c.within) << c.what << ": " << lumara_cli::decoded_bytes(c.doc);
    if (!r) {
      EXPECT_NE(r.error().find("GB of memory once decoded, over the engine's limit of 4.0 GB"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find(std::to_string(c.doc.width) + " x " + std::to_string(c.doc.height)), std::string::npos);
    }
  }
  // Many layers each within the reader's limits add up; one beyond them is never decoded (the
  // reader refuses it with its own reason) and takes nothing.
  psd::Document many = declared(20000, 20000, 8, false, 0, 0);
  // Copied before the loop adds its layers, so this document ends up with the huge layer alone.
  psd::Document beyond = many;
  // Each layer is 4000 x 4000 x 4 = 64 MB; forty make 2.56 GB, which is over the limit only
  // together with what the canvas takes.
  for (int i = 0; i < 40; ++i) {
    psd::Layer l;
    l.rect = psd::Rect{0, 0, 4000, 4000};
    l.channels.resize(4);
    many.layers.push_back(l);
  }
  psd::Layer huge;
  // Each side spans 2^32 - 1, too wide for a signed 32-bit difference, and the area times 56
  // channels overflows 64 bits, so this also exercises the arithmetic.
  huge.rect = psd::Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  huge.channels.resize(56);
  beyond.layers.push_back(huge);
  EXPECT_FALSE(lumara_cli::within_budget(many));
  EXPECT_TRUE(lumara_cli::within_budget(beyond));
}

// 20000 x 20000 at 16 bits, its one layer's channels ZIP streams of zeros (3 MB on disk, 6 GB
// decoded): described, and refused before its pixels are decoded, under an address-space limit
// that decoding them would break.
TEST_F(EngineRun, ADeclaredGiantIsRefusedBeforeItsMemoryIsTaken) {
  testing_support::PsdFile f;
  f.width = 20000;
  f.height = 20000;
  f.depth = 16;
  const std::string zeros = zipped_zeros(std::uint64_t{20000} * 20000 * 2);
  std::vector<std::pair<std::int16_t, std::string>> channels;
  // Each channel starts with a big-endian compression code, here 2 for ZIP. The explicit length 2
  // keeps the leading zero byte, which would otherwise end the string at once.
  for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    channels.emplace_back(id, std::string("\0\x02", 2) + zeros);
  f.layer_info = one_layer({0, 0, 20000, 20000}, channels);
  f.compression = 2;
  f.planes = {zeros};
  testing_support::write_psd(dir / "giant.psd", f);
  write_picture("pic.png", 4, 4, {1, 2, 3});

  const ProgramRun info = run({"info", "giant.psd", "--compact"});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(json::parse(info.out).at("width"), 20000);

  // Under 2 GB of address space: an engine that decoded first would fail for want of memory.
  const fs::path prlimit = "/usr/bin/prlimit";
  ASSERT_TRUE(fs::exists(prlimit));
  // The limit is given in bytes, 2147483648. The engine that prlimit starts inherits it.
  const std::string limited = "--as=" + std::to_string(std::uint64_t{2} << 30);
  const auto id = first_layer_id("giant.psd");
  const std::vector<std::string> argv{"prlimit", limited, "--", testing_support::tree_path(LUMARA_CLI).string(), "run",
                                      "giant.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                                      json{{"layer", id}}.dump(), "--cmd", "layer.smartObjects.replaceContents", "--params",
                                      json{{"path", "pic.png"}}.dump(), "--out", "out.psd"};
  const ProgramRun r = testing_support::run_program(prlimit, argv, testing_support::environment_without({}), dir.path());
  // Exit code 1 with the budget's reason shows that the engine refused by itself, rather than
  // being ended by a signal or running out of memory.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(last_line(r.err).find("over the engine's limit of 4.0 GB"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.psd"));

  // The session gets one request and then the end of its input. A refused document is an answer,
  // not a failure of the session, hence the exit code 0 expected below.
  const std::string session_input = json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "giant.psd"}}}}.dump() + "\n";
  const std::vector<std::string> serve{"prlimit", limited, "--", testing_support::tree_path(LUMARA_CLI).string(), "serve",
                                       "--automation-read-root", dir.path().string(), "--automation-write-root",
                                       dir.path().string()};
  const ProgramRun s = testing_support::run_program(prlimit, serve, testing_support::environment_without({}), dir.path(),
                                                    session_input);
  ASSERT_EQ(s.code, 0) << s.err;
  // One request gives one line, so the whole output parses as a single value. The default of true
  // makes an answer without "ok" fail the check.
  const json answer = json::parse(s.out, nullptr, false);
  EXPECT_EQ(answer.value("ok", true), false) << s.out;
  EXPECT_NE(answer.value("error", "").find("would take 6.0 GB of memory once decoded"), std::string::npos) << s.out;
}

}  // namespace
