// The memory a document may take once decoded and drawn: big templates open, files that only
// declare a giant size, or whose effects would take more than the engine's limit to draw, are
// refused before the memory is taken; groups with effects nested deep are drawn within a small
// multiple of the same file without them; the engine caps its own data size, answers when memory
// runs out under the cap, and a request the studio's driver waits too long for ends there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "document.hpp"
#include "lumara/engine.hpp"
#include "lumara/session.hpp"
#include "psd/document.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "engine_run.hpp"
#include "testing/pictures.hpp"

namespace {

using namespace lumara_cli_test;

psd::Document declared(std::uint32_t w, std::uint32_t h, std::uint16_t depth, bool psb, int full_layers, int small_layers) {
  psd::Document d;
  d.psb = psb;
  d.width = w;
  d.height = h;
  d.depth = depth;
  d.channels = 3;
  const auto layer = [&](std::int32_t lw, std::int32_t lh) {
    psd::Layer l;
    l.rect = psd::Rect{0, 0, lh, lw};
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
      EXPECT_NE(r.error().find("GiB of memory once decoded, over the engine's limit of 4.0 GiB"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find(std::to_string(c.doc.width) + " x " + std::to_string(c.doc.height)), std::string::npos);
    }
  }
  // Many layers each within the reader's limits add up; one beyond them is never decoded (the
  // reader refuses it with its own reason) and takes nothing.
  psd::Document many = declared(20000, 20000, 8, false, 0, 0);
  psd::Document beyond = many;
  for (int i = 0; i < 40; ++i) {
    psd::Layer l;
    l.rect = psd::Rect{0, 0, 4000, 4000};
    l.channels.resize(4);
    many.layers.push_back(l);
  }
  psd::Layer huge;
  huge.rect = psd::Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  huge.channels.resize(56);
  beyond.layers.push_back(huge);
  EXPECT_FALSE(lumara_cli::within_budget(many));
  EXPECT_TRUE(lumara_cli::within_budget(beyond));
}

// What the document holds copied out of its file for as long as it is open is counted by every
// door: its resources, its global blocks (a pattern's block of 50 MB whose tile is too large to be
// drawn was counted nowhere) and the contents a run put in a smart object.
TEST(DecodedBudget, WhatTheDocumentHoldsCopiedOutOfItsFileIsCounted) {
  constexpr std::size_t kBytes = 50u << 20;
  struct Case {
    const char* what;
    std::function<void(psd::Document&)> hold;
  };
  const Case cases[] = {
      {"an image resource", [](psd::Document& d) { d.resources.push_back(psd::Resource{1036, "", std::string(kBytes, 'r')}); }},
      {"a global block", [](psd::Document& d) {
         psd::TaggedBlock b;
         b.key = "Patt";
         b.data.assign(kBytes, 'p');
         d.global_blocks.push_back(std::move(b));
       }},
      {"a smart object's new contents", [](psd::Document& d) {
         psd::LinkedFile f;
         f.new_data.assign(kBytes, 'c');
         d.linked_files.push_back(std::move(f));
       }},
  };
  // Without layers (its scene made to count), and with one that no scene is made of (counted by its
  // declared pixels).
  for (const psd::Document& plain : {declared(2400, 1500, 8, false, 0, 0), declared(2400, 1500, 8, false, 1, 0)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      psd::Document doc = plain;
      c.hold(doc);
      EXPECT_EQ(lumara_cli::estimate_bytes(doc), lumara_cli::estimate_bytes(plain) + kBytes);
      EXPECT_EQ(lumara_cli::stored_drawing_bytes(doc), lumara_cli::stored_drawing_bytes(plain) + kBytes);
    }
  }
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
  const std::string limited = "--as=" + std::to_string(std::uint64_t{2} << 30);
  const auto id = first_layer_id("giant.psd");
  const std::vector<std::string> argv{"prlimit", limited, "--", testing_support::tree_path(LUMARA_CLI).string(), "run",
                                      "giant.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                                      json{{"layer", id}}.dump(), "--cmd", "layer.smartObjects.replaceContents", "--params",
                                      json{{"path", "pic.png"}}.dump(), "--out", "out.psd"};
  const ProgramRun r = testing_support::run_program(prlimit, argv, testing_support::environment_without({}), dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(last_line(r.err).find("over the engine's limit of 4.0 GiB"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.psd"));

  const std::string session_input = json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "giant.psd"}}}}.dump() + "\n";
  const std::vector<std::string> serve{"prlimit", limited, "--", testing_support::tree_path(LUMARA_CLI).string(), "serve",
                                       "--automation-read-root", dir.path().string(), "--automation-write-root",
                                       dir.path().string()};
  const ProgramRun s = testing_support::run_program(prlimit, serve, testing_support::environment_without({}), dir.path(),
                                                    session_input);
  ASSERT_EQ(s.code, 0) << s.err;
  const json answer = json::parse(s.out, nullptr, false);
  EXPECT_EQ(answer.value("ok", true), false) << s.out;
  EXPECT_NE(answer.value("error", "").find("would take 6.0 GiB of memory once decoded"), std::string::npos) << s.out;
}


// Files written by ag-psd that are small on disk and costly to draw (testing/psd_fixtures/heavy.js).
class HeavyFiles : public EngineRun {
 protected:
  void write(const std::string& name, const std::string& args) {
    const fs::path script = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "heavy.js";
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + script.string() + "' " + args.substr(0, args.find(' ')) +
                            " '" + (dir / name).string() + "'" + args.substr(args.find(' ')) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // The program run with its data size capped at `mb` megabytes by the one who starts it.
  ProgramRun capped(std::uint64_t mb, std::vector<std::string> args, const std::string& input = {}) {
    std::vector<std::string> argv{"prlimit", "--data=" + std::to_string(mb << 20), "--",
                                  testing_support::tree_path(LUMARA_CLI).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run_program("/usr/bin/prlimit", argv, testing_support::environment_without({"LD_PRELOAD"}),
                                        dir.path(), input);
  }

  // One session's answers to `requests` (method and params), under the cap.
  std::vector<json> session(std::uint64_t mb, const std::vector<std::pair<std::string, json>>& requests) {
    std::string input;
    int id = 0;
    for (const auto& [method, params] : requests) input += json{{"id", ++id}, {"method", method}, {"params", params}}.dump() + "\n";
    const ProgramRun r = capped(mb, {"serve", "--automation-read-root", dir.path().string(), "--automation-write-root",
                                     dir.path().string()}, input);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<json> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line, nullptr, false));
    return out;
  }

  // One session's answers to doc.open and doc.save of `doc`, under the cap.
  std::vector<json> open_and_save(std::uint64_t mb, const std::string& doc, bool then_inspect = false) {
    std::vector<std::pair<std::string, json>> requests{{"doc.open", {{"path", doc}}}, {"doc.save", {{"path", doc + ".png"}}}};
    if (then_inspect) requests.emplace_back("doc.inspect", json::object());
    return session(mb, requests);
  }

  // The bytes `info` answers the document takes; with `peak`, info's own peak besides, and with
  // `cpu`, the processor time it took.
  std::uint64_t told(const std::string& doc, std::uint64_t* peak = nullptr, double* cpu = nullptr) {
    ProgramRun info;
    const std::uint64_t held = peak_of({"info", doc, "--compact"}, {}, &info, cpu);
    if (peak) *peak = held;
    EXPECT_EQ(info.code, 0) << info.err;
    return json::parse(info.out, nullptr, false).value("memory", json::object()).value("bytes", std::uint64_t{0});
  }

  // The program's peak resident memory running `args` with `input`, as GNU time tells it of the
  // engine alone; its run in `out`, the processor time it took (user and system) in `cpu`.
  std::uint64_t peak_of(const std::vector<std::string>& args, const std::string& input = {}, ProgramRun* out = nullptr,
                        double* cpu = nullptr) {
    const fs::path time = "/usr/bin/time";
    EXPECT_TRUE(fs::exists(time));
    std::vector<std::string> argv{"time", "-f", "%M %U %S", "-o", (dir / "peak.txt").string(),
                                  testing_support::tree_path(LUMARA_CLI).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun r = testing_support::run_program(time, argv, testing_support::environment_without({"LD_PRELOAD"}), dir.path(), input);
    std::uint64_t peak_kb = 0;
    double user = 0, system = 0;
    // The last line: GNU time tells a status other than 0 on a line before it.
    std::ifstream times(dir / "peak.txt");
    std::string line, last;
    while (std::getline(times, line))
      if (!line.empty()) last = line;
    std::istringstream(last) >> peak_kb >> user >> system;
    EXPECT_GT(peak_kb, 0u);
    if (out) *out = std::move(r);
    if (cpu) *cpu = user + system;
    return peak_kb << 10;
  }

  // The peak of a session opening `doc` and saving its picture (or with `method` "doc.render",
  // previewing it), the session's answers in `out`.
  std::uint64_t saved_peak(const std::string& doc, ProgramRun* out = nullptr, const std::string& method = "doc.save") {
    const std::string input = json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}}.dump() + "\n" +
                              json{{"id", 2}, {"method", method}, {"params", {{"path", doc + ".png"}}}}.dump() + "\n";
    ProgramRun r;
    const std::uint64_t peak =
        peak_of({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()}, input, &r);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(R"("id":2,"ok":true)"), std::string::npos) << r.out;
    if (out) *out = std::move(r);
    return peak;
  }

  // The program's run replacing the first layer's pixels with a picture, which draws a new composite.
  ProgramRun replace_first(std::uint64_t mb, const std::string& doc, const std::string& out) {
    write_picture("pic.png", 8, 8, {200, 100, 50});
    const auto id = first_layer_id(doc);
    return capped(mb, {"run", doc, "--cmd", "layer.smartObjects.convertToSmartObject", "--params", json{{"layer", id}}.dump(),
                       "--cmd", "layer.smartObjects.replaceContents", "--params", json{{"path", "pic.png"}}.dump(), "--out", out});
  }
};

// A refusal in the budget's own sentence (not memory running out on the way).
bool refused_by_budget(const json& answer) {
  return !answer.value("ok", true) &&
         answer.value("error", "").find("of memory once decoded, over the engine's limit of 4.0 GiB") != std::string::npos;
}

json execute(const std::string& command, json params) { return json{{"command", command}, {"params", std::move(params)}}; }

// How many of the answers [first, end) took their request: those come first, and the rest are
// refusals in the budget's sentence.
std::size_t admitted_until_refused(const std::vector<json>& answers, std::size_t first, std::size_t end) {
  std::size_t admitted = 0;
  for (std::size_t i = first; i < end; ++i) {
    if (answers[i].value("ok", false)) {
      EXPECT_EQ(admitted, i - first) << "admitted after a refusal: " << answers[i].dump();
      ++admitted;
    } else {
      EXPECT_TRUE(refused_by_budget(answers[i])) << answers[i].dump();
    }
  }
  return admitted;
}

// One 4096 x 4096 pattern drawn by 200 small layers, each with a pattern overlay and a pattern
// stroke (a 3.8 MB file): the pattern is read once, when first drawn, shared by its 400 uses and
// counted once before the scene is made, so that the file is drawn in a small part of the budget
// (a copy for each use took 5 GB and ran out of memory), and the engine tells so to whoever would
// hold it in two engines at once.
TEST_F(HeavyFiles, APatternDrawnByManyLayersIsReadOnceAndCountedOnce) {
  write("patterns.psd", "patterns 1080 1350 4096 200");
  const ProgramRun info = run({"info", "patterns.psd", "--compact"});
  ASSERT_EQ(info.code, 0) << info.err;
  const json memory = json::parse(info.out).value("memory", json());
  ASSERT_TRUE(memory.is_object()) << info.out;
  EXPECT_EQ(memory.at("budget").get<std::uint64_t>(), lumara_cli::kDecodedBudget);
  const auto bytes = memory.at("bytes").get<std::uint64_t>();
  EXPECT_GE(bytes, std::uint64_t{4096} * 4096 * 3) << "the pattern is counted";
  EXPECT_LT(bytes, lumara_cli::kDecodedBudget / 8) << "the pattern is counted once";
  const auto a = open_and_save(1024, "patterns.psd");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].value("ok", false)) << a[0].dump();
  EXPECT_TRUE(a[1].value("ok", false)) << a[1].dump();
}

// Paragraph texts without pixels over most of the canvas (ag-psd's), each set into a raster of its
// ink when a session first draws the file: what `info` answers and what the session counts at the
// open include those rasters as they will be set (the answer left them out: 32 MB for 20 texts
// drawn in 300, 130 MB for 200 that could not be drawn at all). Twenty on 2000 x 2000 open, are
// estimated near what their drawing then holds, and draw; two hundred on 4000 x 4000 (a 3.2 MB
// file, over 9 GB of rasters) are refused at the open with the budget's sentence (they were
// opened, and every drawing refused).
TEST_F(HeavyFiles, TextsStoredWithoutPixelsAreCountedAsTheyWillBeSet) {
  const auto estimate = [&](const std::string& doc) {
    const ProgramRun info = run({"info", doc, "--compact"});
    EXPECT_EQ(info.code, 0) << info.err;
    return json::parse(info.out, nullptr, false).value("memory", json::object()).value("bytes", std::uint64_t{0});
  };
  write("texts.psd", "texts 2000 20");
  const std::uint64_t told = estimate("texts.psd");
  const auto a = session(2048, {{"doc.open", {{"path", "texts.psd"}}},
                                {"doc.inspect", json::object()},
                                {"doc.render", {{"path", "preview.png"}}},
                                {"doc.save", {{"path", "full.png"}}},
                                {"doc.inspect", json::object()}});
  ASSERT_EQ(a.size(), 5u);
  for (const auto& answer : a) EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  EXPECT_EQ(a[1]["result"]["memory"]["bytes"].get<std::uint64_t>(), told) << "the session counts what info answers";
  // Once drawn, the texts' rasters are held as set.
  const auto held = a[4]["result"]["memory"]["bytes"].get<std::uint64_t>();
  EXPECT_GT(held, std::uint64_t{20} * 1800 * 1500 * 4);
  EXPECT_GT(told, held / 2);
  EXPECT_LT(told, held * 2);

  write("many.psd", "texts 4000 200");
  EXPECT_GT(estimate("many.psd"), lumara_cli::kDecodedBudget);
  const auto b = session(1536, {{"doc.open", {{"path", "many.psd"}}}, {"doc.inspect", json::object()}});
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(refused_by_budget(b[0])) << b[0].dump();
  EXPECT_EQ(b[1].value("error", ""), "no document is open");
}

// On a new 4000 x 4000 document, texts whose ink spans most of it (a few letters at its corners)
// are made until the budget has no room, and small ones in what is left; after that, every request that would add pictures (a
// text made, a text edited or set larger, a picture placed) is refused with the budget's
// sentence, and the document it leaves is drawn and saved, preview and full size. The texts were
// admitted by a count looser than the drawing's (the largest raster is held twice while it is
// set), so that the drawing that followed was refused: a document the session could neither draw
// nor save.
TEST_F(EngineRun, WhatTheBudgetAdmitsIsDrawnAndSaved) {
  write_picture("pic.png", 4, 4, {200, 100, 50});
  std::string corners = "x" + std::string(70, ' ') + "x";
  for (int i = 0; i < 19; ++i) corners += "\n";
  corners += "x" + std::string(70, ' ') + "x";
  std::vector<json> requests{json{{"id", 1}, {"method", "doc.new"}, {"params", {{"width", 4000}, {"height", 4000}}}}};
  const auto call = [&](const std::string& command, json params) {
    requests.push_back(json{{"id", requests.size() + 1}, {"method", "engine.execute"}, {"params", execute(command, std::move(params))}});
  };
  const auto text = [](const std::string& words, const std::string& name) {
    return json{{"box", {20, 20, 3960, 3960}}, {"text", words}, {"font", "DejaVu Sans"}, {"size", 150},
                {"color", "#102030"}, {"align", "left"}, {"name", name}};
  };
  call("type.create", text("small", "small"));
  constexpr int kMany = 300;
  for (int i = 0; i < kMany; ++i) call("type.create", text(corners, "corners " + std::to_string(i)));
  // The room a large text leaves, filled with small ones (each a tenth of a large one's), so that
  // what is left is less than any request below would add, whatever the counts' constants.
  const std::size_t small_from = requests.size();
  constexpr int kSmall = 40;
  for (int i = 0; i < kSmall; ++i) {
    json small = text("small", "small " + std::to_string(i));
    small["size"] = 600;
    call("type.create", small);
  }
  const std::size_t after = requests.size();
  call("type.create", text(corners, "one more"));
  call("type.edit", {{"layer", 1}, {"text", corners}});
  call("type.setStyle", {{"layer", 1}, {"size", 6000}});
  requests.push_back(json{{"id", requests.size() + 1}, {"method", "doc.place"}, {"params", {{"path", "pic.png"}}}});
  for (const auto& [method, path] : {std::pair{"doc.render", "preview.png"}, std::pair{"doc.save", "full.png"}})
    requests.push_back(json{{"id", requests.size() + 1}, {"method", method}, {"params", {{"path", path}}}});
  requests.push_back(json{{"id", requests.size() + 1}, {"method", "doc.inspect"}});
  const auto a = serve(requests);
  ASSERT_EQ(a.size(), requests.size());
  ASSERT_TRUE(a[1].value("ok", false)) << a[1].dump();
  const std::size_t made = admitted_until_refused(a, 2, small_from);
  EXPECT_GT(made, 20u);
  EXPECT_LT(made, std::size_t{kMany});
  const std::size_t filled = admitted_until_refused(a, small_from, after);
  EXPECT_LT(filled, std::size_t{kSmall});
  for (std::size_t i = after; i < after + 4; ++i) EXPECT_TRUE(refused_by_budget(a[i])) << a[i].dump();
  for (std::size_t i = after + 4; i < after + 6; ++i) ASSERT_TRUE(a[i].value("ok", false)) << a[i].dump();
  const auto full = media::decode_picture_file(dir / "full.png");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->image.width(), 4000u);
  // Each text's letters are at its corners: the picture has their ink there and none between.
  const media::Image& img = full->image;
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return img.at(x, y)[img.channels() - 1]; };
  const auto any_ink = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        if (alpha(x, y) > 0) return true;
    return false;
  };
  EXPECT_TRUE(any_ink(20, 20, 200, 250));
  EXPECT_FALSE(any_ink(1500, 1500, 2500, 2500));
  const json& inspected = a.back()["result"];
  EXPECT_EQ(inspected["layers"].size(), made + filled + 1);
  EXPECT_LE(inspected["memory"]["bytes"].get<std::uint64_t>(), lumara_cli::kDecodedBudget);
}

// On a new 8000 x 8000 document a placed picture is held at the canvas's size (256 MB): the
// placements past the budget are refused with its sentence and leave the document as it was,
// which is then saved within the cap (forty were all taken once, until memory ran out at 5 GB).
TEST_F(HeavyFiles, PlacementsPastTheBudgetAreRefusedAndLeaveTheDocumentAsItWas) {
  write_picture("pic.png", 4, 4, {200, 100, 50});
  std::vector<std::pair<std::string, json>> requests{{"doc.new", {{"width", 8000}, {"height", 8000}}}};
  for (int i = 0; i < 40; ++i) requests.emplace_back("doc.place", json{{"path", "pic.png"}});
  requests.emplace_back("doc.inspect", json::object());
  requests.emplace_back("doc.render", json{{"path", "preview.png"}});
  const auto a = session(4608, requests);
  ASSERT_EQ(a.size(), requests.size());
  const std::size_t placed = admitted_until_refused(a, 1, 41);
  EXPECT_GT(placed, 4u);
  EXPECT_LT(placed, 16u);
  EXPECT_EQ(a[41]["result"]["layers"].size(), placed);
  EXPECT_TRUE(a[42].value("ok", false)) << a[42].dump();
}

// Texts made or edited in a session count the rasters their ink will take before any is drawn:
// on an 8000 x 8000 document, box texts of large type over most of it are made until the budget
// has no room, the rest refused with its sentence and not made; a short text edited to fill its
// box is refused the same way and keeps its text.
TEST_F(EngineRun, TextsMadeOrEditedPastTheBudgetAreRefusedAndChangeNothing) {
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "every day of the week ";
    return s;
  }();
  std::vector<json> requests{json{{"id", 1}, {"method", "doc.new"}, {"params", {{"width", 8000}, {"height", 8000}}}}};
  const auto call = [&](const std::string& command, json params) {
    requests.push_back(json{{"id", requests.size() + 1}, {"method", "engine.execute"}, {"params", execute(command, std::move(params))}});
  };
  call("type.create", {{"box", {0, 0, 7900, 7900}}, {"text", "small"}, {"font", "DejaVu Sans"}, {"size", 400},
                       {"color", "#102030"}, {"align", "left"}, {"name", "small"}});
  for (int i = 0; i < 30; ++i)
    call("type.create", {{"box", {0, 0, 7900, 7900}}, {"text", words}, {"font", "DejaVu Sans"}, {"size", 400},
                         {"color", "#102030"}, {"align", "left"}, {"name", "big " + std::to_string(i)}});
  call("type.edit", {{"layer", 1}, {"text", words}});
  call("type.info", {{"layer", 1}});
  requests.push_back(json{{"id", requests.size() + 1}, {"method", "doc.inspect"}});
  const auto a = serve(requests);
  ASSERT_EQ(a.size(), requests.size());
  ASSERT_TRUE(a[1].value("ok", false)) << a[1].dump();
  std::size_t made = 0;
  for (std::size_t i = 2; i < 32; ++i) {
    if (a[i].value("ok", false)) ++made;
    else EXPECT_TRUE(refused_by_budget(a[i])) << a[i].dump();
  }
  EXPECT_GT(made, 2u);
  EXPECT_LT(made, 30u);
  // The small text is no bigger after the edit it was refused.
  EXPECT_TRUE(refused_by_budget(a[32])) << a[32].dump();
  ASSERT_TRUE(a[33].value("ok", false)) << a[33].dump();
  const auto& bounds = a[33]["result"]["bounds"];
  EXPECT_LT(bounds[2].get<std::int64_t>() - bounds[0].get<std::int64_t>(), 2000) << a[33].dump();
  EXPECT_LT(bounds[3].get<std::int64_t>() - bounds[1].get<std::int64_t>(), 1000) << a[33].dump();
  EXPECT_EQ(a[34]["result"]["layers"].size(), made + 1);
}

// A session whose process has no room left to load the font library (under a tight cap it is
// loaded beside the first drawing's threads, whose stacks take the room) answers what needs fonts
// with that failure and goes on: the program ended at the font library's first call, before its
// first answer.
TEST_F(EngineRun, NoRoomForTheFontLibraryFailsTheTextsAlone) {
  const auto text = [](int id) {
    return json{{"id", id},
                {"method", "engine.execute"},
                {"params", execute("type.create", {{"box", {10, 10, 190, 90}}, {"text", "Hi"}, {"font", "DejaVu Sans"},
                                                   {"size", 30}, {"color", "#102030"}, {"align", "left"}, {"name", "t"}})}};
  };
  const auto a = serve({json{{"id", 1}, {"method", "doc.new"}, {"params", {{"width", 200}, {"height", 100}}}}, text(2),
                        json{{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "new.png"}}}}, text(4)},
                       {"LD_PRELOAD=" + testing_support::tree_path(LUMARA_CLI_NO_LIBRARY).string(), "LUMARA_CLI_NO_LIBRARY=libfontconfig"});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(a[0].value("ok", false)) << a[0].dump();
  for (const json* refused : {&a[1], &a[3]}) {
    EXPECT_FALSE(refused->value("ok", true)) << refused->dump();
    EXPECT_NE(refused->value("error", "").find("the font library cannot be loaded"), std::string::npos) << refused->dump();
  }
  EXPECT_TRUE(a[2].value("ok", false)) << a[2].dump();
  EXPECT_TRUE(fs::exists(dir / "new.png"));
}

// A session over a template of ten texts stored without pixels (the bench's, ag-psd's): its requests
// in the order a template's render makes them (each text's box read, the preview, the picture),
// and the layers it reports.
class TextSession : public HeavyFiles {
 protected:
  void SetUp() override {
    node("fixtures.js", "write-bench '" + dir.path().string() + "'");
    const ProgramRun info = run({"info", "big.psd", "--compact"});
    ASSERT_EQ(info.code, 0) << info.err;
    int id = 0;
    input = json{{"id", ++id}, {"method", "doc.open"}, {"params", {{"path", "big.psd"}}}}.dump() + "\n";
    for (const auto& l : json::parse(info.out).at("layers"))
      if (!l.at("text").is_null()) {
        ++texts;
        input += json{{"id", ++id}, {"method", "engine.execute"},
                      {"params", execute("type.info", {{"layer", l.at("id")}})}}.dump() + "\n";
      }
    for (const auto& [method, path] : {std::pair{"doc.render", "preview.png"}, std::pair{"doc.save", "full.png"}})
      input += json{{"id", ++id}, {"method", method}, {"params", {{"path", path}}}}.dump() + "\n";
    input += json{{"id", ++id}, {"method", "doc.inspect"}, {"params", json::object()}}.dump() + "\n";
    requests = id;
  }

  // The session under `limit` (prlimit's option, "--data=..." or "--as=..."), with `env` besides.
  ProgramRun session_under(const std::string& limit, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{"prlimit", limit, "--", testing_support::tree_path(LUMARA_CLI).string(), "serve",
                                  "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()};
    auto e = testing_support::environment_without({"LD_PRELOAD"});
    e.insert(e.end(), env.begin(), env.end());
    return testing_support::run_program("/usr/bin/prlimit", argv, e, dir.path(), input);
  }

  // Each answer of the session: every request answered, a text that cannot be set answered as
  // such, and a picture written without a text it could not set names that text as not drawn.
  void answered_whole(const ProgramRun& r) {
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << ": " << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<json> answers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line, nullptr, false));
    ASSERT_EQ(answers.size(), requests) << r.out;
    bool unset = false;
    for (int i = 1; i <= texts; ++i)
      if (!answers[i].value("ok", false)) unset = true;
    for (int i = texts + 1; i <= texts + 2; ++i) {
      const json& a = answers[i];
      if (!a.value("ok", false) || !unset) continue;
      EXPECT_NE(a.dump().find(psd::phrase::kTextNotDrawn), std::string::npos) << a.dump();
    }
  }

  std::string input;
  int texts = 0;
  std::size_t requests = 0;
};

// Whose text libraries cannot start a helper thread (GLib ends the process where one does not
// start): they stop, every text answers that it is not set, and the rest is drawn and saved, each
// picture naming the texts as not drawn (the process ended by a trap at its first text).
TEST_F(TextSession, TextLibrariesThatCannotStartAThreadFailTheTextsAlone) {
  const ProgramRun r = session_under("--data=" + std::to_string(lumara_cli::kDataCap),
                                     {"LD_PRELOAD=" + testing_support::tree_path(LUMARA_CLI_NO_TEXT_THREADS).string()});
  answered_whole(r);
  EXPECT_NE(r.out.find("typeset.unavailable"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("path":"full.png")"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "full.png"));
}

// Under data caps of 20 to 100 MB and address-space caps of 100 to 135 MB, the session ends by no
// signal and answers every request (a helper thread the text libraries could not start, a library
// loaded late that could not be mapped, memory running out on the drawing's threads each ended it
// under some of these).
TEST_F(TextSession, UnderTightCapsTheSessionAnswersEveryRequest) {
  for (const std::string limit : {"--data=20", "--data=40", "--data=60", "--data=80", "--data=100", "--as=100", "--as=110",
                                  "--as=120", "--as=135"}) {
    SCOPED_TRACE(limit);
    const auto at = limit.find('=');
    const std::uint64_t mb = std::stoull(limit.substr(at + 1));
    answered_whole(session_under(limit.substr(0, at + 1) + std::to_string(mb << 20)));
  }
}

// Drawn as a canvas-sized picture a level, kept until the end, each of these took over a gigabyte.
TEST_F(HeavyFiles, GroupsWithEffectsNestedDeepAreDrawnWithinTwiceTheirPlainFilesCap) {
  const struct {
    const char* what;
    const char* args;
    std::uint64_t plain_mb;  // what the file without effects is drawn under
  } cases[] = {
      {"4000 x 4000, ten levels", "nested 4000 4000 10", 96},
      {"a 1080 x 1350 template of 99 levels", "nested 1080 1350 99", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("fx.psd", c.args);
    write("plain.psd", std::string(c.args) + " plain");
    for (const auto& [doc, mb] : {std::pair{"plain.psd", c.plain_mb}, std::pair{"fx.psd", 2 * c.plain_mb}}) {
      const auto a = open_and_save(mb, doc);
      ASSERT_EQ(a.size(), 2u) << doc;
      EXPECT_TRUE(a[1].value("ok", false)) << doc << ": " << a[1].dump();
    }
  }
}

// 8000 x 8000 with seven effects of 250 px: 134 MB on disk, 0.5 GB decoded, over 5 GB to draw as
// the estimate tells it.
TEST_F(HeavyFiles, ADocumentWhoseDrawingWouldPassTheLimitIsRefusedBeforeItIsDrawn) {
  write("big.psd", "big-effects 8000");
  const ProgramRun info = run({"info", "big.psd", "--compact"});
  ASSERT_EQ(info.code, 0) << info.err;
  // Under a cap the drawing would pass at once: the refusal is the budget's, not memory running out.
  const auto a = open_and_save(512, "big.psd");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_FALSE(a[0].value("ok", true));
  const std::string why = a[0].value("error", "");
  EXPECT_NE(why.find("the document (8000 x 8000 pixels, 8-bit) would take"), std::string::npos) << why;
  EXPECT_NE(why.find("over the engine's limit of 4.0 GiB"), std::string::npos) << why;
  EXPECT_EQ(a[1].value("error", ""), "no document is open");
  const ProgramRun r = replace_first(512, "big.psd", "out.psd");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(last_line(r.err).find("\"big.psd\" cannot be opened: the document (8000 x 8000 pixels, 8-bit) would take"),
            std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.psd"));
}

// The same layer hidden: the file opens (a hidden layer is not drawn), and showing it, which would
// take the drawing over the limit, is refused with the budget's sentence and leaves it hidden (it
// was shown, and the document could no longer be saved).
TEST_F(HeavyFiles, ALayerShownPastTheBudgetIsRefusedAndStaysHidden) {
  write("hidden.psd", "big-effects 8000 hidden");
  const auto id = first_layer_id("hidden.psd");
  const auto a = session(1024, {{"doc.open", {{"path", "hidden.psd"}}},
                                {"engine.execute", execute("layer.setProps", {{"layer", id}, {"visible", true}})},
                                {"doc.inspect", json::object()},
                                {"doc.render", {{"path", "preview.png"}}}});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(a[0].value("ok", false)) << a[0].dump();
  EXPECT_TRUE(refused_by_budget(a[1])) << a[1].dump();
  ASSERT_TRUE(a[2].value("ok", false)) << a[2].dump();
  EXPECT_FALSE(a[2]["result"]["layers"][0]["visible"].get<bool>());
  EXPECT_LE(a[2]["result"]["memory"]["bytes"].get<std::uint64_t>(), lumara_cli::kDecodedBudget);
  EXPECT_TRUE(a[3].value("ok", false)) << a[3].dump();
}

// Gradient and pattern fills kept in their settings, each in a small shape (6 x 4 % of the
// canvas), drawn and counted over the box their shape covers. A 4000 x 5000 template of sixty
// gradient shapes (1 MB) opens, saves and previews, answered within half and twice what its save
// holds (it was refused: 4.6 GB, sixty canvases); four pattern fills over a 6000 x 6000 backdrop
// hold at most half as much again as the backdrop alone and take at most twice its processor time
// to save (730 MB and 5 s against 180 MB and 0.4 s), their preview no more than their save.
TEST_F(HeavyFiles, FillsKeptInTheirSettingsCostTheirShapesNotTheCanvas) {
  write("sixty.psd", "small-fills 4000 5000 60");
  const auto a = session(2048, {{"doc.open", {{"path", "sixty.psd"}}},
                                {"doc.save", {{"path", "sixty.png"}}},
                                {"doc.render", {{"path", "sixty-preview.png"}}}});
  ASSERT_EQ(a.size(), 3u);
  for (const auto& answer : a) EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  const std::uint64_t answered = told("sixty.psd"), peak = saved_peak("sixty.psd");
  EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
  EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";

  write("four.psd", "small-fills 6000 6000 4 pattern backdrop");
  write("plain.psd", "small-fills 6000 6000 4 pattern backdrop plain");
  // A session's peak and processor time opening the document and drawing it by `method`.
  const auto drawn = [&](const std::string& doc, const std::string& method, double& cpu) {
    const std::string input = json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}}.dump() + "\n" +
                              json{{"id", 2}, {"method", method}, {"params", {{"path", doc + ".png"}}}}.dump() + "\n";
    ProgramRun r;
    const std::uint64_t held = peak_of({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root",
                                        dir.path().string()}, input, &r, &cpu);
    EXPECT_NE(r.out.find(R"("id":2,"ok":true)"), std::string::npos) << r.out;
    return held;
  };
  double fills_cpu = 0, plain_cpu = 0, preview_cpu = 0;
  const std::uint64_t fills = drawn("four.psd", "doc.save", fills_cpu), plain = drawn("plain.psd", "doc.save", plain_cpu);
  drawn("four.psd", "doc.render", preview_cpu);
  EXPECT_LE(fills, plain + plain / 2) << fills << " held, " << plain << " without the fills";
  // Beside a little for a busy machine's noise on a run of half a second.
  EXPECT_LE(fills_cpu, 2 * plain_cpu + 0.25) << fills_cpu << " s, " << plain_cpu << " s without the fills";
  EXPECT_LE(preview_cpu, fills_cpu + 0.1) << "the preview took " << preview_cpu << " s, the save " << fills_cpu << " s";
  const std::uint64_t four_told = told("four.psd");
  EXPECT_GE(four_told, fills / 2) << four_told << " told, " << fills << " at the peak";
  EXPECT_LE(four_told, 2 * fills) << four_told << " told, " << fills << " at the peak";
}

// Small documents and posts of 1080 x 1350 and 1080 x 1920 written by the fixtures' scripts
// (ag-psd's poster with and without a shadowed photo, posts with a frame round their edge, six
// outline shapes or 120 thin frames drawn from their paths, 200 photo stickers stored ZIP-compressed,
// a story and a square post of fills kept in their settings, documents of a few pixels with and
// without texts, a shadow moved 1000 px off a 32 x 32 canvas): what `info` answers lies between
// half and twice what the engine then holds at most opening and saving one, and opening and
// previewing it where the preview is drawn near the document's size (the square post of 2400 x 2400
// previews a sixth of its pixels: its figure covers that preview), so that whoever runs engines side
// by side by that figure neither crowds the machine nor leaves it idle. Counting each layer's planes
// decoded whole told twice the peak; the engine's own allowance counted the text setter's again for
// documents without texts (a few pixels told at 16 MB for 8 MB held); the readers of each layer read
// whole (ZIP) were counted on every thread for the whole drawing rather than while it is read (the
// stickers told at 744 MB for 22 MB held); and the moved shadow was counted with its shape and its
// blur over its whole reach (55 MB told for 14 MB held).
TEST_F(HeavyFiles, APostsAnsweredMemoryIsNearWhatItsSaveHolds) {
  const std::string at = dir.path().string();
  struct Case {
    std::string script, args, doc;
    bool preview_near = true;  // the preview drawn near the document's size
  };
  const Case cases[] = {
      {"fixtures.js", "write-posters '" + at + "'", "poster.psd"},
      {"fixtures.js", "write-posters '" + at + "'", "shadowed.psd"},
      {"shape_costs.js", "post '" + at + "/frame.psd' frame", "frame.psd"},
      {"shape_costs.js", "post '" + at + "/six.psd' six", "six.psd"},
      {"shape_costs.js", "post '" + at + "/thin.psd' thin", "thin.psd"},
      {"heavy.js", "stickers '" + at + "/stickers.psd' 1080 1350 200 zip", "stickers.psd"},
      {"large_fills.js", "write '" + at + "'", "story-fills.psd"},
      {"large_fills.js", "write '" + at + "'", "post-fills.psd", false},
      {"fixtures.js", "write '" + at + "'", "template.psd"},
      {"fixtures.js", "write '" + at + "'", "zip.psd"},
      {"effects.js", "'" + at + "'", "stroke-center.psd"},
      {"adjustments.js", "numbers '" + at + "'", "number-shadow-distance-huge.psd"},
  };
  std::set<std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    if (written.insert(c.script + c.args).second) node(c.script, c.args);
    const std::uint64_t answered = told(c.doc), saved = saved_peak(c.doc), previewed = saved_peak(c.doc, nullptr, "doc.render");
    std::printf("%s: %llu KiB told, %llu KiB saving, %llu KiB previewing\n", c.doc.c_str(), static_cast<unsigned long long>(answered >> 10),
                static_cast<unsigned long long>(saved >> 10), static_cast<unsigned long long>(previewed >> 10));
    for (const std::uint64_t peak : {saved, previewed}) {
      EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
      if (c.preview_near || peak == saved) {
        EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";
      }
    }
  }
}

// A 4000 x 5000 poster of photo layers, larger than the drawing a session keeps: what `info`
// answers counts writing its picture as a PNG (the rows filtered and the compressed stream beside
// the drawing) and the file's pages its drawing reads are given back as it draws, so that the
// answer lies within half and twice what a session opening and saving it holds (100 MiB were
// answered against a peak of 327 MiB).
TEST_F(HeavyFiles, APhotoPostersAnsweredMemoryCountsWritingItsPicture) {
  node("photo_layers.js", "poster '" + (dir / "poster.psd").string() + "' 4000 5000 10 quick");
  const std::uint64_t answered = told("poster.psd"), peak = saved_peak("poster.psd");
  EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
  EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";
}

// A 500 x 500 document whose own profile holds a colour table of 48 MB: the conversions made of
// the profile copy and decode it, which `info` counts, so that its answer lies within half and
// twice what opening and saving the document holds, and over info's own peak (19 MB were answered
// against 383 MB held).
TEST_F(HeavyFiles, ADocumentsOwnProfileIsCountedAsItsConversionsTakeIt) {
  node("documents.js", "big-profile '" + (dir / "profiled.psd").string() + "' 500 200");
  std::uint64_t info_peak = 0;
  const std::uint64_t answered = told("profiled.psd", &info_peak), peak = saved_peak("profiled.psd");
  EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
  EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";
  EXPECT_LE(info_peak, answered) << "info held " << info_peak;
}

// Stroked shapes of many subpaths combined by the four operations in turn, each stroked along the
// outline of the region they make: 10000 rectangles over a 1080 x 1350 post, 12000 squares
// crossing each other, five shapes of 10000 rectangles on 2000 x 2000. Their outlines are not
// looked for past what finding one may take, the strokes are named as not drawn, and what `info`
// answers lies within half and twice what the engine holds opening and saving each, with info's
// own peak under it (finding the outline of the squares took info 3.2 GB against 38 MB told, and
// took the open to the engine's cap: "out of memory").
TEST_F(HeavyFiles, AStrokeAlongShapesCrossingAllOverIsNamedAndCounted) {
  const struct {
    const char* doc;
    const char* args;
  } cases[] = {
      {"rectangles.psd", "1080 1350 10000"},
      {"squares.psd", "1080 1350 12000 1 crossing"},
      {"five.psd", "2000 2000 10000 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    node("shape_costs.js", "compound '" + (dir / c.doc).string() + "' " + c.args);
    std::uint64_t info_peak = 0;
    const std::uint64_t answered = told(c.doc, &info_peak);
    ProgramRun session;
    const std::uint64_t peak = saved_peak(c.doc, &session);
    EXPECT_NE(session.out.find("its vector stroke is not drawn (a path too long to stroke)"), std::string::npos) << session.out;
    EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
    EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";
    EXPECT_LE(info_peak, answered) << "info held " << info_peak;
  }
}

// 3000 x 3000 with the seven effects: within the budget, but not within a cap of 400 MB set by
// whoever started the engine, which keeps it.
TEST_F(HeavyFiles, MemoryRunningOutUnderTheCapIsTheEnginesAnswer) {
  write("fx.psd", "big-effects 3000");
  const auto a = open_and_save(400, "fx.psd", true);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[0].value("ok", false)) << a[0].dump();
  EXPECT_FALSE(a[1].value("ok", true));
  EXPECT_NE(a[1].value("error", "").find("out of memory"), std::string::npos) << a[1].dump();
  EXPECT_FALSE(fs::exists(dir / "fx.psd.png"));
  EXPECT_TRUE(a[2].value("ok", false)) << "the session goes on: " << a[2].dump();
  // A run keeps the stored composite and says so; the layers' change is written.
  const ProgramRun r = replace_first(400, "fx.psd", "out.psd");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("the stored composite is kept as it was"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "out.psd"));
}

// The engine as the studio's driver starts it: its data size capped, the image library (a WebP
// goes through it) and the drawing's threads at work under the cap.
TEST_F(EngineRun, TheEngineCapsItsDataSizeAndWorksUnderTheCap) {
  lumara::EngineSettings settings;
  settings.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), std::string(lumara::kEngineVersion)};
  auto s = lumara::start_session(settings, dir.path());
  ASSERT_TRUE(s) << s.error().message();
  // Once it answers, it has set its limits.
  ASSERT_TRUE(lumara::session_new_document(*s, 640, 480));
  std::ifstream limits("/proc/" + std::to_string(s->pid()) + "/limits");
  std::string line, data;
  while (std::getline(limits, line))
    if (line.starts_with("Max data size")) data = line;
  std::istringstream fields(data.substr(std::string("Max data size").size()));
  std::string soft;
  fields >> soft;
  EXPECT_EQ(soft, std::to_string(lumara_cli::kDataCap)) << data;

  // ImageMagick is among the build's packages: without it the test fails rather than pass unseen.
  ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write a WebP";
  write_picture("pic.png", 64, 48, {30, 160, 90});
  const std::string cmd = std::string("'") + LUMARA_CLI_CONVERT + "' '" + (dir / "pic.png").string() + "' -define webp:lossless=true '" +
                          (dir / "pic.webp").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto placed = lumara::session_request(*s, "doc.place", json{{"path", "pic.webp"}});
  ASSERT_TRUE(placed) << placed.error().message();
  auto saved = lumara::session_save_png(*s, "out.png");
  ASSERT_TRUE(saved) << saved.error().message();
  auto img = media::decode_picture_file(*saved);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->image.width(), 640u);
}

// A request longer than the driver waits (2,000 adjustments over 8000 x 8000 took minutes to draw)
// ends at its limits: the request and the run answer a timeout, and the engine is ended with them.
// The engine here never finishes writing what it was asked for (every write to a file waits for
// good), so that no machine, however fast it draws, answers within the limits.
TEST_F(EngineRun, ARequestPastTheDriversLimitEndsThere) {
  testing_support::PsdFile f;
  f.width = 16;
  f.height = 16;
  const std::string plane(16 * 16, '\x80');
  std::vector<std::pair<std::int16_t, std::string>> channels;
  for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    channels.emplace_back(id, std::string("\0\0", 2) + plane);
  f.layer_info = one_layer({0, 0, 16, 16}, channels);
  f.planes = {plane, plane, plane};
  testing_support::write_psd(dir / "held.psd", f);
  write_picture("pic.png", 8, 8, {200, 100, 50});
  // The layer's id as the engine gives it, read here: every wait of the test is then one of the
  // driver's, each bounded by its limits.
  auto written = psd::read_document_file((dir / "held.psd").string());
  ASSERT_TRUE(written && written->layers.size() == 1);
  const auto photo = psd::engine_id(written->layers[0]);

  // The driver's engines take the caller's environment: the writes are held in these alone.
  struct Held {
    std::optional<std::string> before;
    Held() {
      if (const char* v = std::getenv("LD_PRELOAD")) before = v;
      ::setenv("LD_PRELOAD", testing_support::tree_path(LUMARA_CLI_HOLD_WRITES).c_str(), 1);
    }
    ~Held() { before ? ::setenv("LD_PRELOAD", before->c_str(), 1) : ::unsetenv("LD_PRELOAD"); }
  } held;
  lumara::EngineSettings settings;
  settings.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), std::string(lumara::kEngineVersion)};
  // Opening the file takes milliseconds; the limits leave it room on a busy machine.
  settings.limits.request = std::chrono::seconds(5);
  settings.limits.run = std::chrono::seconds(5);
  auto s = lumara::start_session(settings, dir.path());
  ASSERT_TRUE(s) << s.error().message();
  const int pid = s->pid();
  ASSERT_TRUE(lumara::session_open_document(*s, "held.psd"));
  auto saved = lumara::session_save_png(*s, "held.png");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), lumara::EngineError::timeout());
  EXPECT_FALSE(s->alive());
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the engine still runs";

  auto ran = lumara::replace_smart_object_converting(settings, dir.path(), "held.psd", photo, "pic.png", "out.psd");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), lumara::EngineError::timeout()) << ran.error().message();
  EXPECT_FALSE(fs::exists(dir / "out.psd"));
}


// Posts whose photo frame keeps no stored pixels, only the picture it embeds (bare_frames.js): a
// 12000 x 12000 PNG of 1 MB, a JPEG of that size, and a layered document of 3000 x 3000 drawn from
// its stored composite. `info` decodes none of them (it took seconds and the whole decoded picture,
// 2.08 GB at 16000 x 16000, answering 35 MB), and what it answers lies within half and two and a
// half times what a session opening and saving each holds, the pictures decoded no larger than the
// frame needs them. The figure counts the drawing's threads at their most; a session whose drawing
// ran on one thread (one core, or a machine too busy to run its helpers at once) holds one thread's
// scratch, and the PNG post's figure is then 2.2 times its peak.
// A layered document that declares a composite past the budget is refused up front in the
// budget's sentence.
TEST_F(HeavyFiles, APictureAFrameEmbedsIsCountedAndDecodedAsTheFrameNeedsIt) {
  node("bare_frames.js", "png '" + (dir / "big.png").string() + "' 12000 12000");
  node("bare_frames.js", "jpeg '" + (dir / "big.jpg").string() + "' 12000 12000");
  node("bare_frames.js", "embed '" + (dir / "big.png").string() + "' '" + (dir / "png-post.psd").string() + "'");
  node("bare_frames.js", "embed '" + (dir / "big.jpg").string() + "' '" + (dir / "jpeg-post.psd").string() + "'");
  node("bare_frames.js", "layered '" + (dir / "layered-post.psd").string() + "' 3000 3000");
  for (const std::string doc : {"png-post.psd", "jpeg-post.psd", "layered-post.psd"}) {
    SCOPED_TRACE(doc);
    std::uint64_t info_peak = 0;
    double info_cpu = 0;
    const std::uint64_t answered = told(doc, &info_peak, &info_cpu), peak = saved_peak(doc);
    EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
    EXPECT_LE(answered, 5 * peak / 2) << answered << " told, " << peak << " at the peak";
    // Decoding a picture of 12000 x 12000 takes 432 MB and a second or more of processor time.
    EXPECT_LT(info_peak, std::uint64_t{64} << 20) << "info held " << info_peak;
    EXPECT_LT(info_cpu, 0.5) << "info took " << info_cpu << " s";
  }
  node("bare_frames.js", "write '" + dir.path().string() + "'");
  const auto a = open_and_save(8192, "layered-giant.psd");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(refused_by_budget(a[0])) << a[0].dump();
  EXPECT_GT(told("layered-giant.psd"), lumara_cli::kDecodedBudget);
}

// Posts whose frame keeps no stored pixels, only a picture it embeds that hardly compresses (a PNG of
// hashed colours, 6000 x 6000 at 8 bits and 4000 x 3000 at 16, in chunks of 64 KiB): the picture as
// the file holds it is read whole as it is decoded, and what `info` answers lies within half and
// twice what a session opening and saving the post holds (27 MB was answered for both, against
// 123 MB and 88 MB held).
TEST_F(HeavyFiles, AFramesPictureIsCountedAsItsFileHoldsIt) {
  for (const auto& [picture, w, h, depth] : {std::tuple{"hashed.png", 6000, 6000, 8}, std::tuple{"hashed16.png", 4000, 3000, 16}}) {
    SCOPED_TRACE(picture);
    node("bare_frames.js", "hashed '" + (dir / picture).string() + "' " + std::to_string(w) + " " + std::to_string(h) + " " +
                               std::to_string(depth));
    const std::string doc = std::string(picture) + ".psd";
    node("bare_frames.js", "embed '" + (dir / picture).string() + "' '" + (dir / doc).string() + "'");
    const std::uint64_t answered = told(doc), peak = saved_peak(doc);
    EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
    EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";
  }
}

// A frame whose mesh folds its surface over the canvas again and again is drawn flat, its mesh
// refused before the cells it would be cut into are held (they took 30 MB that the figure did not
// count: a session saving it held 51 MB against 23 MB answered). A session saving it holds about
// what one saving the frame unwarped holds, and what `info` answers lies within half and twice it.
TEST_F(HeavyFiles, AFoldedMeshIsRefusedBeforeItsCellsAreHeld) {
  node("bare_frames.js", "write '" + dir.path().string() + "'");
  const std::uint64_t folded = saved_peak("folded.psd"), plain = saved_peak("plain.psd"), answered = told("folded.psd");
  EXPECT_LE(folded, plain + (std::uint64_t{4} << 20)) << folded << " held, " << plain << " by the frame unwarped";
  EXPECT_GE(answered, folded / 2) << answered << " told, " << folded << " at the peak";
  EXPECT_LE(answered, 2 * folded) << answered << " told, " << folded << " at the peak";
}

// Pictures of 4000 x 4000 that their decoders hold more of than the picture given (ImageMagick's):
// an animated WebP whose second frame is smaller than its canvas, a lossless WebP, a lossy one with
// a graded alpha, a progressive JPEG and an interlaced PNG. Embedded in a frame, what `info`
// answers lies within half and twice what a session opening and saving the post holds; the
// animated one's first frame is decoded at the size the frame needs, on its canvas shrunk alike, by
// a run putting it in the frame too (the codec library laid it on the whole canvas: 76 MB answered
// against 407 MB held, and 400 MB for the run; the lossless one was answered 76 MB against 165 MB,
// the one with alpha 77 MB against 164 MB).
TEST_F(HeavyFiles, PicturesTheirDecodersHoldMoreOfAreCountedSo) {
  ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write the pictures";
  node("bare_frames.js", "write '" + dir.path().string() + "'");
  const std::string gradient = "-size 4000x4000 gradient:red-blue -depth 8 ";
  const std::pair<const char*, std::string> pictures[] = {
      {"animated.webp", "-size 4000x4000 xc:'#c08040' ( -size 4000x4000 xc:'#c08040' -fill blue -draw 'rectangle 10,10,70,70' ) "
                        "-loop 0 -delay 10"},
      {"lossless.webp", gradient + "-define webp:lossless=true -define webp:method=0"},
      {"lossy-alpha.webp", "-size 4000x4000 gradient:'#ff00004d-#0000ffff' -depth 8 -quality 80"},
      {"progressive.jpg", gradient + "-interlace JPEG"},
      {"interlaced.png", gradient + "-interlace PNG"},
  };
  for (const auto& [name, args] : pictures) {
    SCOPED_TRACE(name);
    std::string escaped = args;
    for (std::size_t at = 0; (at = escaped.find_first_of("()", at)) != std::string::npos; at += 2) escaped.insert(at, "\\");
    const std::string cmd = "'" + std::string(LUMARA_CLI_CONVERT) + "' " + escaped + " '" + (dir / name).string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string doc = std::string(name) + ".psd";
    node("bare_frames.js", "embed '" + (dir / name).string() + "' '" + (dir / doc).string() + "'");
    const std::uint64_t answered = told(doc), peak = saved_peak(doc);
    EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
    EXPECT_LE(answered, 2 * peak) << answered << " told, " << peak << " at the peak";
  }
  ProgramRun r;
  const std::uint64_t run_peak = peak_of({"run", "plain.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                                          json{{"layer", 5}, {"path", "animated.webp"}}.dump(), "--out", "out.psd"},
                                         {}, &r);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_LT(run_peak, std::uint64_t{64} << 20) << "the run held " << run_peak;
}

// A run putting a 12000 x 12000 picture (a PNG, a JPEG) into a frame decodes it no larger than the
// frame needs it, so that the run holds at most twice what `info` answered for the template (a
// 16000 x 16000 one took 2.06 GB against 17 MB answered), and the frame shows it. What `info`
// answers counts the drawing's canvas and its PNG writing, which a run holds neither of: a PNG
// read in blocks as it is decoded leaves the run's peak a little above half that figure (17 MB
// against 32), and the run's own memory varies by a few hundred kilobytes from run to run, so the
// figure is held within three times the run's peak.
TEST_F(HeavyFiles, APhotoPutInAFrameIsDecodedAsTheFrameNeedsIt) {
  node("bare_frames.js", "write '" + dir.path().string() + "'");
  node("bare_frames.js", "png '" + (dir / "big.png").string() + "' 12000 12000");
  node("bare_frames.js", "jpeg '" + (dir / "big.jpg").string() + "' 12000 12000");
  const std::uint64_t answered = told("plain.psd");
  for (const std::string picture : {"big.png", "big.jpg"}) {
    SCOPED_TRACE(picture);
    ProgramRun r;
    const std::uint64_t peak = peak_of({"run", "plain.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                                        json{{"layer", 5}, {"path", picture}}.dump(), "--out", "out.psd"},
                                       {}, &r);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GE(answered, peak / 2) << answered << " told, " << peak << " at the peak";
    EXPECT_LE(answered, 3 * peak) << answered << " told, " << peak << " at the peak";
    // The frame's middle, in the written composite: the PNG's gradient halfway across, the JPEG's
    // even colour.
    auto doc = psd::read_document(dir.read("out.psd"));
    ASSERT_TRUE(doc) << doc.error().message;
    const auto flat = psd::decode_composite(*doc);
    ASSERT_TRUE(flat);
    const std::size_t at = std::size_t{648} * doc->width + 540;
    const std::array<int, 3> want = picture == "big.png" ? std::array<int, 3>{130, 150, 125} : std::array<int, 3>{209, 130, 100};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(flat->channels[c].samples[at], want[c], 3) << c;
    // The frame takes the picture's own size as its content's.
    const psd::Layer* frame = layer_of(doc->layers, 5);
    ASSERT_TRUE(frame && frame->smart_object);
    EXPECT_EQ(frame->smart_object->width, 12000);
    EXPECT_EQ(frame->smart_object->height, 12000);
  }
}

}  // namespace

namespace {

// The gigabytes the budget's sentence names for `bytes`, as the engine words them.
std::string gigabytes_said(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(std::uint64_t{1} << 30));
  return "would take " + std::string(text) + " of memory once decoded";
}

}  // namespace

// Every door that answers or judges what a document takes counts one figure, by one function over
// the same work: `info`, a session's open (its figure read at once, and again after a picture
// placed or refused: the place adds the picture it places alone), a run putting a picture in the
// frame. Documents of colour fills kept in their settings under a photo frame that keeps no stored
// pixels: 19000 x 19000 with one fill and a 4000 x 4000 PNG, and 17000 x 17000 with four fills and
// a 16000 x 16000 PNG, are refused by every door before any picture is decoded, each in the
// budget's sentence of the figure `info` answers, within 2 s of processor time and 400 MB (a session
// took 7 to 14 s and 1.6 to 2.5 GB to refuse them, `info` answered 2.99 and 3.37 GB, the session
// "4.1 GB" and "4.2 GB"); 17000 x 17000 with one fill and the 4000 x 4000 PNG opens, its place in
// a session refused and a run putting it in the frame let, and so does a 6000 x 6000 poster; and posts whose animated WebP's frame chunk tells 1 x
// 1 around a 16383 x 16383 lossless bitstream, or around a lossy one with graded alpha (counted at
// 36 MB, peaking at 1.09 GB), open with the frame named as not drawn. What each opened one answers
// lies within half and twice what a session opening and saving it holds, and a run putting a
// picture in its frame.
TEST_F(HeavyFiles, EveryDoorAnswersOneFigureAndRefusesBeforeAnyPictureIsDecoded) {
  ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write the pictures";
  node("bare_frames.js", "write '" + dir.path().string() + "'");
  node("bare_frames.js", "png '" + (dir / "photo4000.png").string() + "' 4000 4000");
  node("bare_frames.js", "png '" + (dir / "photo16000.png").string() + "' 16000 16000");
  const auto framed = [&](const std::string& doc, int side, int fills, const std::string& picture) {
    node("filled_frames.js", "frame '" + (dir / doc).string() + "' " + std::to_string(side) + " " + std::to_string(fills) + " '" +
                                 (dir / picture).string() + "'");
  };
  framed("fill-19000.psd", 19000, 1, "photo4000.png");
  framed("fills-17000.psd", 17000, 4, "photo16000.png");
  framed("fill-17000.psd", 17000, 1, "photo4000.png");
  framed("poster-6000.psd", 6000, 4, "photo4000.png");
  // The lying pictures: a lossless bitstream of 16383 x 16383 (a few bytes), and a lossy one with a
  // graded alpha of 2000 x 2000 (ImageMagick's: its alpha plane and its bitstream), each told 1 x 1.
  using testing_support::webp_animation, testing_support::webp_chunk, testing_support::webp_frame;
  dir.write("lossless-told-1.webp",
            webp_animation(16383, 16383, webp_frame(0, 0, 1, 1, webp_chunk("VP8L", testing_support::one_colour_lossless(16383, 16383)))));
  const std::string cmd = "'" + std::string(LUMARA_CLI_CONVERT) + "' -size 2000x2000 gradient:'#ff00004d-#0000ffff' -depth 8 -quality 80 '" +
                          (dir / "alpha.webp").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string alpha = dir.read("alpha.webp");
  ASSERT_EQ(alpha.substr(12, 4), "VP8X");
  dir.write("alpha-told-1.webp", webp_animation(2000, 2000, webp_frame(0, 0, 1, 1, alpha.substr(30))));
  for (const std::string picture : {"lossless-told-1.webp", "alpha-told-1.webp"})
    node("bare_frames.js", "embed '" + (dir / picture).string() + "' '" + (dir / (picture + ".psd")).string() + "'");

  struct Case {
    const char* doc;
    bool opens;
    const char* placed;   // the picture placed in a session and put in the frame by a run
    bool placed_fits;     // whether placing it is let
    bool run_fits;        // whether the run putting it in the frame is let
    std::uint64_t layer;  // the frame
  };
  // A run holds the frame's picture and its drawing, not the session's drawing and PNG beside them:
  // at 17000 x 17000 it is let where the session's place is not.
  const Case cases[] = {
      {"fill-19000.psd", false, "photo4000.png", false, false, 9},
      {"fills-17000.psd", false, "photo4000.png", false, false, 9},
      {"fill-17000.psd", true, "photo4000.png", false, true, 9},
      {"poster-6000.psd", true, "photo4000.png", true, true, 9},
      {"lossless-told-1.webp.psd", true, "lossless-told-1.webp", false, false, 5},
      {"alpha-told-1.webp.psd", true, "alpha-told-1.webp", false, false, 5},
  };
  const std::string serving[] = {"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    std::uint64_t info_peak = 0;
    double info_cpu = 0;
    const std::uint64_t figure = told(c.doc, &info_peak, &info_cpu);
    EXPECT_EQ(figure > lumara_cli::kDecodedBudget, !c.opens) << figure;

    // A session: opened and its figure read, a picture placed and the figure read again, saved.
    std::string input;
    int id = 0;
    for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
             {"doc.open", {{"path", c.doc}}},
             {"doc.inspect", json::object()},
             {"doc.place", {{"path", c.placed}}},
             {"doc.inspect", json::object()},
             {"doc.save", {{"path", std::string(c.doc) + ".png"}}}})
      input += json{{"id", ++id}, {"method", method}, {"params", params}}.dump() + "\n";
    ProgramRun s;
    double session_cpu = 0;
    const std::uint64_t session_peak = peak_of(std::vector<std::string>(std::begin(serving), std::end(serving)), input, &s, &session_cpu);
    std::vector<json> a;
    std::istringstream lines(s.out);
    for (std::string line; std::getline(lines, line);) a.push_back(json::parse(line, nullptr, false));
    ASSERT_EQ(a.size(), 5u) << s.out << s.err;

    // A run putting the picture in the frame.
    ProgramRun r;
    double run_cpu = 0;
    const std::uint64_t run_peak = peak_of({"run", c.doc, "--cmd", "layer.smartObjects.replaceContents", "--params",
                                            json{{"layer", c.layer}, {"path", c.placed}}.dump(), "--out", "out.psd"},
                                           {}, &r, &run_cpu);
    if (!c.opens) {
      // Refused by every door by the figure `info` answers, before any picture is decoded.
      EXPECT_TRUE(refused_by_budget(a[0])) << a[0].dump();
      EXPECT_NE(a[0].value("error", "").find(gigabytes_said(figure)), std::string::npos) << a[0].dump();
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(last_line(r.err).find(gigabytes_said(figure)), std::string::npos) << r.err;
      for (const auto& [door, peak, cpu] : {std::tuple{"info", info_peak, info_cpu}, std::tuple{"the session", session_peak, session_cpu},
                                            std::tuple{"the run", run_peak, run_cpu}}) {
        EXPECT_LT(peak, std::uint64_t{400} << 20) << door << " held " << peak;
        EXPECT_LT(cpu, 2.0) << door << " took " << cpu << " s";
      }
      continue;
    }
    ASSERT_TRUE(a[0].value("ok", false)) << a[0].dump();
    EXPECT_EQ(a[1]["result"]["memory"]["bytes"].get<std::uint64_t>(), figure) << "the session's figure after the open";
    const std::uint64_t after_place = a[3]["result"]["memory"]["bytes"].get<std::uint64_t>();
    if (c.placed_fits) {
      // The placed picture covers the canvas: it adds its pixels at the canvas's size alone.
      ASSERT_TRUE(a[2].value("ok", false)) << a[2].dump();
      const std::uint64_t side = a[3]["result"]["width"].get<std::uint64_t>();
      EXPECT_EQ(after_place, figure + side * side * 4);
    } else {
      EXPECT_FALSE(a[2].value("ok", true)) << a[2].dump();
      EXPECT_EQ(after_place, figure) << "the session's figure after a refused place";
    }
    EXPECT_TRUE(a[4].value("ok", false)) << a[4].dump();
    EXPECT_GE(after_place, session_peak / 2) << after_place << " told, " << session_peak << " held by the session";
    EXPECT_LE(after_place, 2 * session_peak) << after_place << " told, " << session_peak << " held by the session";
    if (std::string(c.placed).ends_with(".webp")) {
      // The frame is named as not drawn, and so is the lying picture put in it.
      const std::string warnings = a[0]["result"]["warnings"].dump();
      EXPECT_NE(warnings.find("is not a picture the engine reads"), std::string::npos) << warnings;
      EXPECT_NE(a[2].value("error", "").find("is not a picture: media.decode: the webp header is damaged"), std::string::npos)
          << a[2].dump();
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(last_line(r.err).find("is not a picture: media.decode: the webp header is damaged"), std::string::npos) << r.err;
    } else if (c.run_fits) {
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_GE(figure, run_peak / 2) << figure << " told, " << run_peak << " held by the run";
      EXPECT_LE(figure, 2 * run_peak) << figure << " told, " << run_peak << " held by the run";
    } else {
      // What the frame's picture adds to the figure takes it over the budget.
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(last_line(r.err).find("replaceContents: the document"), std::string::npos) << r.err;
      EXPECT_NE(last_line(r.err).find("of memory once decoded, over the engine's limit of 4.0 GiB"), std::string::npos) << r.err;
    }
  }
}

// A canvas with a side larger than the drawing takes (over 30000 pixels, which a large document's
// file may hold) is refused by `info`, a session's open and a run, in one sentence naming its size
// and the limit (a 1000 x 65536 one opened without a word, `info` answering 578 MB, and only its
// drawing refused: "canvas of 1000 x 65536 pixels"); one at the limit opens.
TEST_F(EngineRun, ACanvasPastTheDrawingsLimitsIsRefusedByEveryDoor) {
  struct Case {
    std::uint32_t width, height;
    const char* refusal;  // none: opened
  };
  const Case cases[] = {
      {1000, 65536, "is 65536 pixels tall, over the engine's limit of 30000 pixels a side"},
      {30001, 8, "is 30001 pixels wide, over the engine's limit of 30000 pixels a side"},
      {1000, 30000, nullptr},
  };
  // A canvas over the reader's own limits is refused as it is read, naming the limit it meets.
  const auto header = [&](const std::string& doc, std::uint32_t width, std::uint32_t height, bool psb) {
    std::string bytes = std::string("8BPS") + (psb ? std::string("\0\2", 2) : std::string("\0\1", 2)) + std::string(6, '\0');
    be(bytes, 3, 2);
    be(bytes, height, 4);
    be(bytes, width, 4);
    be(bytes, 8, 2);
    be(bytes, 3, 2);
    bytes += std::string(psb ? 18 : 14, '\0');
    dir.write(doc, bytes);
  };
  header("huge.psb", 30001, 30001, true);
  header("many.psd", 20001, 20001, false);
  for (const auto& [doc, said] : {std::pair{"huge.psb", "the canvas of 30001 x 30001 pixels holds 900060001 pixels, over the limit of 400000000 pixels"},
                                  std::pair{"many.psd", "the canvas of 20001 x 20001 pixels holds 400040001 pixels, over the limit of 400000000 pixels"}}) {
    SCOPED_TRACE(doc);
    const ProgramRun info = run({"info", doc, "--compact"});
    EXPECT_EQ(info.code, 1);
    EXPECT_NE(last_line(info.err).find(said), std::string::npos) << info.err;
    const auto opened = serve({json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}}});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].value("error", "").find(said), std::string::npos) << opened[0].dump();
  }
  for (const Case& c : cases) {
    const std::string doc = std::to_string(c.width) + "x" + std::to_string(c.height) + ".psb";
    SCOPED_TRACE(doc);
    node("filled_frames.js", "tall '" + (dir / doc).string() + "' " + std::to_string(c.width) + " " + std::to_string(c.height));
    const std::string said = "the document (" + std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels, 8-bit) " +
                             (c.refusal ? c.refusal : "");
    const ProgramRun info = run({"info", doc, "--compact"});
    const auto opened = serve({json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}}});
    ASSERT_EQ(opened.size(), 1u);
    const ProgramRun r = run({"run", doc, "--cmd", "layer.smartObjects.convertToSmartObject", "--params", json{{"layer", 2}}.dump(),
                              "--out", "out.psd"});
    if (!c.refusal) {
      EXPECT_EQ(info.code, 0) << info.err;
      EXPECT_TRUE(opened[0].value("ok", false)) << opened[0].dump();
      continue;
    }
    EXPECT_EQ(info.code, 1);
    EXPECT_EQ(last_line(info.err), "error: \"" + doc + "\" cannot be opened: " + said);
    EXPECT_EQ(opened[0].value("error", ""), said);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(last_line(r.err), "error: \"" + doc + "\" cannot be opened: " + said);
  }
}

