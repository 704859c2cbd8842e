// lumara-cli run as the studio runs it: one-shot info and run in a working folder, and sessions of
// JSON lines, over layered files that ag-psd writes at test time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.hpp"
#include "lumara/engine.hpp"
#include "lumara/records.hpp"
#include "media/codec.hpp"
#include "engine_run.hpp"
#include "media/image.hpp"
#include "psd/facts.hpp"
#include "psd/reader.hpp"
#include "testing/run_program.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"
#include "tools/manifest.hpp"
#include "tools/tools.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing_support::ProgramRun;
using testing_support::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A working folder with template.psd, template.psb (ag-psd's fixture: a masked photo frame, a
// clipped tint, a smart object "Logo frame" (id 5), a brand fill (id 6), a Persian box text (id 12)
// in a group, a hidden layer, an adjustment layer) and a green picture, photo.png.
class Engine : public lumara_cli_test::EngineRun {
 protected:
  void SetUp() override {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() + "' write '" + dir.path().string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    media::Image green(64, 48, 3);
    for (std::uint32_t y = 0; y < 48; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) green.at(x, y)[1] = 200;
    dir.write("photo.png", *media::encode_png(green));
  }

  // The answers of one session over `requests` (one per line), each line a JSON object.
  std::vector<json> serve(const std::vector<json>& requests, const fs::path& write_root = {}) {
    std::string input;
    for (const auto& r : requests) input += r.dump() + "\n";
    const std::string w = write_root.empty() ? dir.path().string() : write_root.string();
    const ProgramRun r = run({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", w}, input);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<json> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      json a = json::parse(line, nullptr, false);
      EXPECT_TRUE(a.is_object()) << "not an answer line: " << line;
      out.push_back(std::move(a));
    }
    EXPECT_EQ(out.size(), requests.size()) << r.out;
    return out;
  }

  // Runs `script` with node: process.argv[2] is ag-psd's folder, process.argv[3] the path of `out`
  // in the working folder.
  void write_with_ag_psd(const std::string& script, const std::string& out) {
    const fs::path ag = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "node_modules" / "ag-psd";
    dir.write("script.js", script);
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + (dir / "script.js").string() + "' '" + ag.string() + "' '" +
                            (dir / out).string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  static json request(int id, const std::string& method, json params = json::object()) {
    return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
  }
  static json execute(int id, const std::string& command, json params) {
    return request(id, "engine.execute", json{{"command", command}, {"params", std::move(params)}});
  }

};

const lumara::Layer* find(const std::vector<lumara::Layer>& layers, std::uint64_t id) {
  for (const auto& l : layers) {
    if (l.id == id) return &l;
    if (const auto* c = find(l.children, id)) return c;
  }
  return nullptr;
}

#if defined(__x86_64__)
// The driver asks every engine it finds for its version, and a curation starts the engine several
// times a file: such a start loads the C runtime and nothing of the image, text or PNG trees.
TEST_F(Engine, AVersionStartLoadsOnlyTheRuntime) {
  const ProgramRun r = run({"--version"}, {}, {"LD_DEBUG=libs"});
  EXPECT_EQ(r.code, 0);
  const auto loaded = testing_support::loader_initialised(r.err);
  std::string others;
  for (const auto& name : loaded)
    if (name != "ld-linux-x86-64.so.2" && name != "libc.so.6" && name != "libm.so.6") others += name + " ";
  EXPECT_TRUE(loaded.contains("libc.so.6")) << r.err;  // the loader's report was read
  EXPECT_EQ(others, "") << "loaded at start";
}
#endif

TEST_F(Engine, VersionIsThePinnedOneAndTheDriverFindsIt) {
  const ProgramRun r = run({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "lumara-cli 0.8.2 (drawing " + std::to_string(lumara_cli::kDrawingVersion) + ")\n");
  lumara::EngineSearch search;
  search.explicit_path = testing_support::tree_path(LUMARA_CLI);
  auto found = lumara::locate_engine(search);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->version, "0.8.2");
  EXPECT_EQ(found->drawing, static_cast<std::uint32_t>(lumara_cli::kDrawingVersion));
}

// The build places the program where the manifest's bundled entry installs from, at the size and
// SHA-256 the manifest names, so the tools page installs it.
TEST_F(Engine, InstalledFromTheResourcesAsTheManifestsBundledTool) {
  const tools::Manifest m = tools::load_tools_manifest();
  ASSERT_EQ(m.tools.size(), 1U);
  const tools::Tool& engine = m.tools[0];
  EXPECT_EQ(engine.bytes, fs::file_size(testing_support::tree_path(LUMARA_CLI)));
  tools::ToolPaths paths{dir / "tools", {testing_support::tree_path(LUMARA_CLI_RESOURCES)}};
  auto installed = tools::install_tool(engine, paths);
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, dir / "tools/lumara/lumara-cli");
  EXPECT_EQ(slurp(*installed), slurp(testing_support::tree_path(LUMARA_CLI)));
  EXPECT_TRUE(std::holds_alternative<tools::Ready>(tools::probe_tool(engine, paths)));
}

TEST_F(Engine, InfoDescribesTheTreeAsTheDriverReadsIt) {
  for (const char* name : {"template.psd", "template.psb"}) {
    SCOPED_TRACE(name);
    const ProgramRun r = run({"info", name, "--compact"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto info = lumara::parse_document_info(r.out);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->width, 160U);
    EXPECT_EQ(info->height, 120U);
    EXPECT_EQ(info->mode, "RGB");
    EXPECT_EQ(info->depth, 8U);
    // Ids are the file's own; kinds, flags and texts as stored.
    struct Want { std::uint64_t id; const char* name; const char* kind; bool visible, clipped, mask; };
    for (const Want& w : {Want{3, "Photo frame", "Pixel", true, false, true}, Want{4, "Clipped tint", "Pixel", true, true, false},
                          Want{5, "Logo frame", "Smart Object", true, false, false}, Want{6, "Brand fill", "Solid Color Fill", true, false, false},
                          Want{8, "Hidden note", "Pixel", false, false, false}, Want{9, "Outer", "Group", true, false, false},
                          Want{12, "عنوان", "Type", true, false, false}}) {
      const lumara::Layer* l = find(info->layers, w.id);
      ASSERT_NE(l, nullptr) << w.id;
      EXPECT_EQ(l->name, w.name);
      EXPECT_EQ(l->kind, w.kind);
      EXPECT_EQ(l->visible, w.visible) << w.name;
      EXPECT_EQ(l->clipped, w.clipped) << w.name;
      EXPECT_EQ(l->has_mask, w.mask) << w.name;
    }
    const lumara::Layer* frame = find(info->layers, 3);
    EXPECT_EQ(frame->bounds, (std::array<std::int64_t, 4>{12, 10, 40, 30}));
    const lumara::Layer* title = find(info->layers, 12);
    ASSERT_TRUE(title->text);
    EXPECT_EQ(title->text->font, "Vazirmatn-Bold");
    EXPECT_EQ(title->text->size_pt, 24.0);
    EXPECT_EQ(title->text->text, "سلام دنیا\nخط دوم");
    EXPECT_EQ(title->bounds, (std::array<std::int64_t, 4>{100, 40, 90, 50}));  // its box through the transform
    EXPECT_FALSE(find(info->layers, 9)->bounds);
  }
}

// Every refused path: exit 1, the reason last on standard error, nothing on standard output.
TEST_F(Engine, InfoRefusesPathsOutsideTheRules) {
  TempDir outside{"lumara-cli-outside"};
  fs::copy_file(dir / "template.psd", outside / "secret.psd");
  fs::create_symlink(outside / "secret.psd", dir / "link.psd");
  fs::create_directories(outside / "sub");
  fs::copy_file(dir / "template.psd", outside / "sub/x.psd");
  fs::create_directory_symlink(outside / "sub", dir / "linked");
  ASSERT_EQ(::mkfifo((dir / "pipe.psd").c_str(), 0600), 0);
  struct Case { std::string path, reason; };
  for (const Case& c : {Case{(outside / "secret.psd").string(), "path.not_relative"}, Case{"../secret.psd", "path.traversal"},
                        Case{"link.psd", "path.reparse_point"}, Case{"linked/x.psd", "path.reparse_point"},
                        Case{"pipe.psd", "path.not_a_file"}, Case{"missing.psd", "path.not_found"},
                        Case{"photo.png", "not a layered document"}}) {
    SCOPED_TRACE(c.path);
    const ProgramRun r = run({"info", c.path, "--compact"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(last_line(r.err).find(c.reason), std::string::npos) << r.err;
  }
}

TEST_F(Engine, RunReplacesASmartObjectsPictureKeepingTheLayer) {
  const ProgramRun r = run({"run", "template.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                            R"({"layer":5,"path":"photo.png"})", "--out", "out/placed.psd"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto before = psd::read_document_file((dir / "template.psd").string());
  auto after = psd::read_document_file((dir / "out/placed.psd").string());
  ASSERT_TRUE(before && after) << (after ? "" : after.error().message);
  const psd::Layer* logo = after->find(5);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->name, "Logo frame");
  ASSERT_TRUE(logo->smart_object);
  EXPECT_EQ(logo->smart_object->width, 64);
  EXPECT_EQ(after->bytes(after->linked_file(logo->smart_object->unique_id)->data), slurp(dir / "photo.png"));
  // Its stored pixels show the picture; the other layers are as they were.
  auto planes = psd::decode_layer(*after, *logo);
  ASSERT_TRUE(planes);
  EXPECT_EQ(planes->rect, (psd::Rect{50, 60, 80, 90}));
  EXPECT_EQ(planes->find(1)->samples[planes->find(1)->samples.size() / 2], 200);
  EXPECT_EQ(planes->find(0)->samples[0], 0);
  const psd::Layer* frame = after->find(3);
  EXPECT_TRUE(frame->mask);
  EXPECT_TRUE(after->find(4)->clipping);
  EXPECT_TRUE(after->find(7)->effects);
  EXPECT_EQ(after->bytes(frame->record), before->bytes(before->find(3)->record));
}

TEST_F(Engine, RunConvertsAPixelFrameAndFillsItWithThePicture) {
  const ProgramRun r = run({"run", "template.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                            R"({"layer":3})", "--cmd", "layer.smartObjects.replaceContents", "--params",
                            R"({"path":"photo.png"})", "--out", "framed.psd"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto after = psd::read_document_file((dir / "framed.psd").string());
  ASSERT_TRUE(after) << after.error().message;
  const psd::Layer* frame = after->find(3);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->name, "Photo frame");
  EXPECT_EQ(frame->rect, (psd::Rect{10, 12, 40, 52}));
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->rect, (psd::Rect{12, 14, 38, 50}));
  auto planes = psd::decode_layer(*after, *frame);
  ASSERT_TRUE(planes);
  for (std::int16_t id : {0, 1, 2, -1, -2}) ASSERT_NE(planes->find(id), nullptr) << id;
  EXPECT_EQ(planes->find(0)->samples[100], 0);
  EXPECT_EQ(planes->find(1)->samples[100], 200);
  EXPECT_EQ(planes->find(-1)->samples[100], 255);
  EXPECT_EQ(planes->find(-2)->samples[0], 255);  // the mask's own pixels
  // The driver's own call gives the same result.
  lumara::EngineSettings loc;
  loc.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), "0.8.2"};
  EXPECT_TRUE(lumara::replace_smart_object_converting(loc, dir.path(), "template.psd", 3, "photo.png", "again.psd"));
  EXPECT_EQ(slurp(dir / "again.psd"), slurp(dir / "framed.psd"));
}

TEST_F(Engine, RunRefusalsWriteNothing) {
  struct Case { std::vector<std::string> args; std::string reason; };
  const std::string replace5 = R"({"layer":5,"path":"photo.png"})";
  for (const Case& c : {
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", replace5, "--out", "out.png"}, "not a .psd"},
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", replace5, "--out", "../out.psd"}, "path.traversal"},
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", R"({"layer":12,"path":"photo.png"})", "--out", "out.psd"},
                "not a smart object"},
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", R"({"layer":99,"path":"photo.png"})", "--out", "out.psd"},
                "no layer has the id 99"},
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", R"({"path":"photo.png"})", "--out", "out.psd"},
                "none was converted"},
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", R"({"layer":5,"path":"/etc/hostname"})", "--out", "out.psd"},
                "path.not_relative"},
           Case{{"--cmd", "layer.smartObjects.convertToSmartObject", "--params", R"({"layer":9})", "--out", "out.psd"},
                "cannot hold a picture"},
           Case{{"--cmd", "layer.unknown", "--params", "{}", "--out", "out.psd"}, "unknown command"},
           Case{{"--cmd", "layer.smartObjects.replaceContents", "--params", "{\"layer\":", "--out", "out.psd"}, "cannot be read"},
       }) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> args{"run", "template.psd"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(last_line(r.err).find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.psd"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

TEST_F(Engine, SessionIdsMatchInfoAndEditsShowInTheRender) {
  const ProgramRun info = run({"info", "template.psd", "--compact"});
  const auto a = serve({request(1, "doc.open", {{"path", "template.psd"}}), request(2, "doc.inspect"),
                        request(3, "doc.render", {{"path", "before.png"}}),
                        execute(4, "layer.fill.solidColor.set", {{"layer", 6}, {"color", "#ff0000"}}),
                        execute(5, "layer.setProps", {{"layer", 11}, {"visible", false}}),
                        execute(6, "layer.select", {{"layer", 7}}),
                        execute(7, "layer.layerStyle.colorOverlay", {{"color", "#0000ff"}, {"opacity", 100}}),
                        request(8, "doc.render", {{"path", "renders/after.png"}}), request(9, "doc.close"),
                        request(10, "doc.inspect")});
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i]["ok"], true) << a[i].dump();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i]["id"], i + 1);
  auto opened = lumara::deserialize_opened_document_from_value(a[0]["result"]);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->width, 160U);
  EXPECT_EQ(opened->layers, 14U);
  EXPECT_EQ(opened->warnings, std::vector<std::string>{});  // every layer is drawn, the badge's stroke too
  auto inspected = lumara::deserialize_document_info_from_value(a[1]["result"]);
  ASSERT_TRUE(inspected);
  EXPECT_EQ(*inspected, *lumara::parse_document_info(info.out));
  EXPECT_EQ(a[9]["ok"], false);
  EXPECT_EQ(a[9]["error"], "no document is open");

  auto before = media::decode_picture_file(dir / "before.png");
  auto after = media::decode_picture_file(dir / "renders/after.png");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->image.width(), 160U);
  const auto px = [](const media::Image& img, std::uint32_t x, std::uint32_t y) { return img.at(x, y); };
  // The brand fill (80% over the canvas) turns red; the overlaid square blue.
  EXPECT_GT(px(after->image, 150, 110)[0], 200);
  EXPECT_LT(px(after->image, 150, 110)[1], 80);
  EXPECT_LT(px(before->image, 150, 110)[0], 100);
  EXPECT_GT(px(after->image, 15, 80)[2], 200);
  // The pixel layer two groups down is hidden.
  EXPECT_LT(px(before->image, 3, 1)[0], 20);
  EXPECT_GT(px(after->image, 3, 1)[0], 200);
  EXPECT_LT(px(after->image, 15, 80)[0], 60);
}

// A shape with a stroke takes a new fill colour inside its stroke, which keeps its own colour.
TEST_F(Engine, AStrokedShapeTakesANewFill) {
  const auto a = serve({request(1, "doc.open", {{"path", "template.psd"}}), request(2, "doc.render", {{"path", "before.png"}}),
                        execute(3, "layer.fill.solidColor.set", {{"layer", 14}, {"color", "#00ff00"}}),
                        request(4, "doc.render", {{"path", "after.png"}})});
  for (const auto& x : a) EXPECT_EQ(x["ok"], true) << x.dump();
  auto before = media::decode_picture_file(dir / "before.png");
  auto after = media::decode_picture_file(dir / "after.png");
  ASSERT_TRUE(before && after);
  // The badge (120..150 x 10..30) turns from red to green inside; its black line along the top stays.
  const std::uint8_t* was = before->image.at(135, 20);
  const std::uint8_t* now = after->image.at(135, 20);
  EXPECT_GT(was[0], 150);
  EXPECT_LT(now[0], 60);
  EXPECT_GT(now[1], 200);
  for (const auto* img : {&before->image, &after->image}) EXPECT_LT(img->at(135, 10)[1], 40);
}

TEST_F(Engine, RendersAreCappedAndSavesFullSize) {
  const auto a = serve({request(1, "doc.new", {{"width", 2000}, {"height", 1000}}),
                        request(2, "doc.place", {{"path", "photo.png"}}), request(3, "doc.render", {{"path", "r.png"}}),
                        request(4, "doc.save", {{"path", "s.png"}}), request(5, "doc.new", {{"width", 300}, {"height", 200}}),
                        request(6, "doc.render", {{"path", "small.png"}}), request(7, "doc.inspect")});
  for (const auto& x : a) EXPECT_EQ(x["ok"], true) << x.dump();
  struct Want { const char* file; std::uint32_t w, h; };
  for (const Want& w : {Want{"r.png", 1024, 512}, Want{"s.png", 2000, 1000}, Want{"small.png", 300, 200}}) {
    auto img = media::decode_picture_file(dir / w.file);
    ASSERT_TRUE(img) << w.file;
    EXPECT_EQ(img->image.width(), w.w) << w.file;
    EXPECT_EQ(img->image.height(), w.h) << w.file;
  }
  auto placed = media::decode_picture_file(dir / "s.png");
  EXPECT_GT(placed->image.at(1000, 500)[1], 190);  // the picture covers the canvas
  const json layer = a[1]["result"]["layer"];
  EXPECT_TRUE(layer.is_number_unsigned());
  EXPECT_EQ(a[6]["result"]["layers"], json::array());
}

// A picture asked for only to be compared is written in stored blocks, unfiltered: a PNG of the same
// pixels as the one written for people. Without the member, or with it false, the file is what the
// drawn pictures' writer makes of the picture, byte for byte.
TEST_F(Engine, ComparedPicturesAreStoredPngsOfTheSamePixels) {
  const auto a = serve({request(1, "doc.open", {{"path", "template.psd"}}), request(2, "doc.save", {{"path", "s.png"}}),
                        request(3, "doc.save", {{"path", "c.png"}, {"compare", true}}),
                        request(4, "doc.save", {{"path", "f.png"}, {"compare", false}}),
                        request(5, "doc.render", {{"path", "r.png"}}),
                        request(6, "doc.render", {{"path", "rc.png"}, {"compare", true}}),
                        request(7, "doc.save", {{"path", "bad.png"}, {"compare", "yes"}})});
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i]["ok"], true) << a[i].dump();
  EXPECT_EQ(a[6]["ok"], false);
  EXPECT_FALSE(fs::exists(dir / "bad.png"));
  const auto bytes = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  struct Pair { const char* shown; const char* compared; };
  for (const Pair& p : {Pair{"s.png", "c.png"}, Pair{"r.png", "rc.png"}}) {
    SCOPED_TRACE(p.compared);
    auto shown = media::decode_picture_file(dir / p.shown);
    auto compared = media::decode_picture_file(dir / p.compared);
    ASSERT_TRUE(shown && compared);
    const media::Image& x = shown->image;
    const media::Image& y = compared->image;
    ASSERT_EQ(std::tuple(x.width(), x.height(), x.channels()), std::tuple(y.width(), y.height(), y.channels()));
    EXPECT_TRUE(std::equal(x.data(), x.data() + x.size_bytes(), y.data()));
    // Stored: the zlib stream's first block is of type 0 (its two bits after the final flag).
    const std::string c = bytes(p.compared);
    const std::size_t idat = c.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(c[idat + 6]) & 0x06, 0);
    EXPECT_GT(c.size(), x.size_bytes());
    // The shown one is the drawn pictures' writing of the same pixels.
    EXPECT_EQ(bytes(p.shown), media::encode_png(x, media::kDrawnPicturePng).value());
  }
  EXPECT_EQ(bytes("f.png"), bytes("s.png"));
}

// A compared picture of the same drawing as the compared picture written just before, nothing
// drawn differently between, is that file again (one more link to it); any other picture is
// written anew, and every file holds the picture asked for.
TEST_F(Engine, ACompareSaveOfAnUnchangedDrawingIsTheFileAgain) {
  const auto a = serve({request(1, "doc.open", {{"path", "template.psd"}}),
                        request(2, "doc.save", {{"path", "all.png"}, {"compare", true}}),
                        request(3, "doc.save", {{"path", "again.png"}, {"compare", true}}),
                        request(4, "doc.render", {{"path", "small.png"}, {"compare", true}}),
                        request(5, "doc.save", {{"path", "after-preview.png"}, {"compare", true}}),
                        execute(6, "layer.setProps", {{"layer", 6}, {"visible", false}}),
                        request(7, "doc.save", {{"path", "hidden.png"}, {"compare", true}}),
                        execute(8, "layer.setProps", {{"layer", 6}, {"visible", true}}),
                        request(9, "doc.save", {{"path", "shown.png"}, {"compare", true}}),
                        request(10, "doc.save", {{"path", "people.png"}}),
                        request(11, "doc.save", {{"path", "after-people.png"}, {"compare", true}})});
  for (const auto& answer : a) EXPECT_EQ(answer["ok"], true) << answer.dump();
  const auto inode = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    return st.st_ino;
  };
  // A preview of a canvas no larger than previews are is the drawing itself.
  const bool whole_preview = a[3]["result"]["width"] == a[1]["result"]["width"];
  std::vector<const char*> linked = {"again.png"}, fresh = {"hidden.png", "shown.png", "people.png", "after-people.png"};
  for (const char* name : {"small.png", "after-preview.png"}) (whole_preview ? linked : fresh).push_back(name);
  for (const char* name : linked) EXPECT_EQ(inode(name), inode("all.png")) << name;
  EXPECT_EQ(fs::hard_link_count(dir / "all.png"), 1 + linked.size());
  for (const char* name : fresh) EXPECT_NE(inode(name), inode("all.png")) << name;
  EXPECT_NE(inode("shown.png"), inode("hidden.png"));
  // Every compared file of the whole document shown holds the same bytes; the one without the fill
  // does not.
  for (const char* same : {"again.png", "shown.png", "after-people.png"})
    EXPECT_EQ(slurp(dir / same), slurp(dir / "all.png")) << same;
  EXPECT_NE(slurp(dir / "hidden.png"), slurp(dir / "all.png"));

  // A canvas larger than previews: the preview is a picture of its own, and the save after it is
  // written anew.
  const auto b = serve({request(1, "doc.new", {{"width", 2000}, {"height", 1000}}),
                        request(2, "doc.save", {{"path", "wide.png"}, {"compare", true}}),
                        request(3, "doc.render", {{"path", "wide-small.png"}, {"compare", true}}),
                        request(4, "doc.save", {{"path", "wide-again.png"}, {"compare", true}})});
  for (const auto& answer : b) EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(b[2]["result"]["width"], 1024);
  EXPECT_NE(inode("wide-small.png"), inode("wide.png"));
  EXPECT_NE(inode("wide-again.png"), inode("wide.png"));
  EXPECT_EQ(slurp(dir / "wide-again.png"), slurp(dir / "wide.png"));
}

TEST_F(Engine, SessionRefusesPathsAndBadLinesAndGoesOn) {
  TempDir out{"lumara-cli-write"};
  fs::create_symlink("/tmp", out / "escape");
  const auto a = serve({request(1, "doc.open", {{"path", "../template.psd"}}), request(2, "doc.open", {{"path", "/etc/passwd"}}),
                        request(3, "doc.open", {{"path", "photo.png"}}), request(4, "doc.open", {{"path", "template.psd"}}),
                        request(5, "doc.save", {{"path", "escape/x.png"}}), request(6, "doc.save", {{"path", "x.jpg"}}),
                        request(7, "doc.save", {{"path", "saved.png"}}), request(8, "no.such.method"),
                        execute(9, "layer.setProps", {{"layer", 12345}, {"visible", false}}),
                        execute(10, "type.edit", {{"layer", 3}, {"text", "x"}}),
                        request(11, "doc.new", {{"width", 0}, {"height", 10}})},
                       out.path());
  const char* reasons[] = {"path.traversal", "path.not_relative", "not a layered document", nullptr, "path.reparse_point",
                           "not a .png path", nullptr, "unknown method", "no layer has the id 12345", "not a text layer",
                           "cannot be made"};
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i + 1);
    if (!reasons[i]) {
      EXPECT_EQ(a[i]["ok"], true) << a[i].dump();
      continue;
    }
    EXPECT_EQ(a[i]["ok"], false);
    EXPECT_NE(a[i]["error"].get<std::string>().find(reasons[i]), std::string::npos) << a[i].dump();
  }
  // Writes land under the write root, never under the read root.
  EXPECT_TRUE(fs::exists(out / "saved.png"));
  EXPECT_FALSE(fs::exists(dir / "saved.png"));
  EXPECT_FALSE(fs::exists("/tmp/x.png") && fs::last_write_time("/tmp/x.png") > fs::file_time_type::clock::now() - std::chrono::minutes(1));

  // A line that is not a request is answered without an id; the session goes on; it ends at end of input.
  const ProgramRun r = run({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()},
                           "not json\n" + request(2, "doc.inspect").dump() + "\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, R"({"error":"unreadable request: expected ident at line 1 column 2","id":null,"ok":false})"
                   "\n"
                   R"({"error":"no document is open","id":2,"ok":false})"
                   "\n");
  // A line is read whole however long (this one spans several of the reader's blocks), a CR before
  // its line feed is dropped, and the last line is answered without its line feed.
  std::string words;
  while (words.size() < 300'000) words += "every day of the week\n";
  const std::string lines = request(1, "doc.new", {{"width", 400}, {"height", 300}}).dump() + "\n" +
                            execute(2, "type.create", {{"box", {0, 0, 400, 300}}, {"text", words}, {"font", "DejaVu Sans"},
                                                       {"size", 20}, {"color", "#102030"}, {"align", "left"}, {"name", "long"}})
                                .dump() +
                            "\r\n" + request(3, "doc.inspect").dump();
  const ProgramRun l = run({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()},
                           lines);
  EXPECT_EQ(l.code, 0) << l.err;
  std::istringstream answers(l.out);
  std::vector<json> got;
  for (std::string line; std::getline(answers, line);) got.push_back(json::parse(line, nullptr, false));
  ASSERT_EQ(got.size(), 3u) << l.out.substr(0, 400);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].value("ok", false), true) << got[i].dump().substr(0, 400);
  EXPECT_EQ(got[2]["result"]["layers"][0]["text"]["text"].get<std::string>().size(), words.size());

  // Roots must be absolute folders.
  const ProgramRun rel = run({"serve", "--automation-read-root", ".", "--automation-write-root", dir.path().string()});
  EXPECT_EQ(rel.code, 1);
  EXPECT_NE(last_line(rel.err).find("absolute"), std::string::npos);
}

bool has_font(const std::vector<json>& answers, std::size_t i) { return !answers[i]["result"]["faces"].empty(); }

TEST_F(Engine, TextsAreSetAndMeasured) {
  const auto a = serve({request(1, "doc.new", {{"width", 800}, {"height", 400}}),
                        execute(2, "type.fonts", {{"family", "Vazirmatn"}}),
                        execute(3, "type.create", {{"box", {100, 50, 600, 120}}, {"text", "یک عنوان فارسی"}, {"font", "Vazirmatn"},
                                                   {"size", 48}, {"color", "#102030"}, {"align", "right"}, {"name", "title"}}),
                        execute(4, "type.info", {{"layer", 1}}),
                        execute(5, "type.edit", {{"layer", 1}, {"text", "عنوان بسیار بلند فارسی که در دو خط می‌نشیند"}}),
                        execute(6, "type.setStyle", {{"layer", 1}, {"font", "Nowhere Sans"}}),
                        execute(7, "type.edit", {{"layer", 1}, {"text", "x"}}),
                        execute(8, "type.fonts", {{"family", "Nowhere Sans"}}), request(9, "doc.inspect"),
                        request(10, "doc.render", {{"path", "t.png"}})});
  for (const auto& x : a) EXPECT_EQ(x["ok"], true) << x.dump();
  EXPECT_EQ(a[2]["result"]["layer"], 1);
  EXPECT_EQ(a[3]["result"]["shape"], (json{{"Box", {{"width", 600.0}, {"height", 120.0}}}}));
  // A family installed nowhere: the text is not laid out and no face is listed.
  EXPECT_EQ(a[6]["result"]["lines"], json::array());
  EXPECT_EQ(a[6]["result"]["bounds"], (json{0, 0, 0, 0}));
  EXPECT_EQ(a[6]["result"]["runs"][0]["style"]["font_family"], "Nowhere Sans");
  EXPECT_EQ(a[7]["result"]["faces"], json::array());
  auto info = lumara::deserialize_document_info_from_value(a[8]["result"]);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->layers.size(), 1U);
  EXPECT_EQ(info->layers[0].kind, "Type");
  EXPECT_EQ(info->layers[0].bounds, (std::array<std::int64_t, 4>{100, 50, 600, 120}));
  EXPECT_EQ(info->layers[0].text->font, "Nowhere Sans");
  ASSERT_TRUE(has_font(a, 1)) << "Vazirmatn is not installed beside the program: run scripts/deps";
  const json& lines = a[3]["result"]["lines"];
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_GT(lines[0]["x0"].get<double>(), 100);  // right-aligned in its box
  EXPECT_NEAR(lines[0]["x1"].get<double>(), 600, 1);
  const json& two = a[4]["result"]["lines"];
  EXPECT_EQ(two.size(), 2U);
  const json& b = a[4]["result"]["bounds"];
  EXPECT_GE(b[0].get<int>(), 100);
  EXPECT_LE(b[2].get<int>(), 701);
  EXPECT_GT(b[3].get<int>(), b[1].get<int>());
}

// Writers that leave a text layer's drawing to the reader store it without pixels: such a text is
// set from its text when drawn, and where the drawing departs from the file (a font not installed,
// vertical or warped text) the answer says so rather than showing it without a word.
TEST_F(Engine, TextsStoredWithoutPixelsAreSetWhenDrawn) {
  write_with_ag_psd(R"(
const { writePsd } = require(process.argv[2]);
const text = (id, name, font, left, top, more) => ({ id, name, text: { text: 'HHHH', transform: [1, 0, 0, 1, left, top],
  style: { font: { name: font }, fontSize: 24, fillColor: { r: 0, g: 0, b: 0 } }, ...more } });
const white = { width: 200, height: 120, data: new Uint8ClampedArray(200 * 120 * 4).fill(255) };
require('fs').writeFileSync(process.argv[3], Buffer.from(writePsd({ width: 200, height: 120, children: [
  { id: 1, name: 'paper', top: 0, left: 0, imageData: white },
  text(2, 'shown', 'DejaVuSans', 10, 30), text(3, 'unset', 'NoSuchFace-Regular', 110, 30),
  text(4, 'upright', 'DejaVuSans', 10, 100, { orientation: 'vertical' }),
  text(5, 'arched', 'DejaVuSans', 110, 100, { warp: { style: 'arc', value: 50, perspective: 0, perspectiveOther: 0, rotate: 'horizontal' } })] })));
)", "texts.psd");
  const auto a = serve({request(1, "doc.open", {{"path", "texts.psd"}}), execute(2, "type.fonts", {{"family", "DejaVu Sans"}}),
                        request(3, "doc.save", {{"path", "texts.png"}}), request(4, "doc.inspect")});
  // Stored without pixels or bounds, a point text is placed at its origin.
  auto info = lumara::deserialize_document_info_from_value(a[3]["result"]);
  ASSERT_TRUE(info);
  ASSERT_NE(find(info->layers, 3), nullptr);
  EXPECT_EQ(find(info->layers, 3)->bounds, (std::array<std::int64_t, 4>{110, 30, 0, 0}));
  ASSERT_EQ(a[2]["ok"], true) << a[2].dump();
  ASSERT_TRUE(a[2]["result"].contains("warnings")) << a[2].dump();
  const json& warnings = a[2]["result"]["warnings"];
  ASSERT_TRUE(has_font(a, 1)) << "DejaVu Sans is not installed: run scripts/deps";
  const std::vector<std::string> expected{"layer \"unset\": the font NoSuchFace-Regular is not installed",
                                          "layer \"upright\": its vertical text is set in horizontal lines",
                                          "layer \"arched\": its text is set without its warp"};
  ASSERT_EQ(warnings.size(), expected.size()) << a[2].dump();
  for (const auto& w : expected)
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const json& x) { return x.get<std::string>().find(w) != std::string::npos; }))
        << w << " in " << warnings.dump();
  auto img = media::decode_picture_file(dir / "texts.png");
  ASSERT_TRUE(img);
  const auto ink = [&](std::uint32_t x0, std::uint32_t x1) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < 60; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) n += img->image.at(x, y)[0] < 128;
    return n;
  };
  EXPECT_GT(ink(0, 100), 50U);  // the text in an installed font
  EXPECT_EQ(ink(100, 200), 0U);
}

// A text change the setter refuses changes nothing: the document reads as before and still draws.
TEST_F(Engine, RefusedTextChangesLeaveTheDocumentAsItWas) {
  const json changes[] = {
      execute(3, "type.edit", {{"layer", 12}, {"text", std::string("a\0b", 3)}}),
      execute(3, "type.setStyle", {{"layer", 12}, {"size", 1e6}}),
      execute(3, "type.create", {{"box", {10, 10, 100, 40}}, {"text", "x"}, {"font", "Vazirmatn"}, {"size", 1e300}}),
  };
  for (const json& change : changes) {
    const auto a = serve({request(1, "doc.open", {{"path", "template.psd"}}), request(2, "doc.inspect"), change,
                          request(4, "doc.inspect"), request(5, "doc.render", {{"path", "after.png"}})});
    ASSERT_EQ(a.size(), 5U);
    EXPECT_EQ(a[2]["ok"], false) << a[2].dump();
    EXPECT_EQ(a[3]["result"], a[1]["result"]) << change.dump();
    EXPECT_EQ(a[4]["ok"], true) << change.dump() << " then " << a[4].dump();
  }
}

// A layer's box comes from the file: a pixel layer declaring one no picture could fill is refused
// with a reason, never allocated.
TEST_F(Engine, APictureIsNotFramedInABoxBeyondThePictureLimits) {
  write_with_ag_psd(R"(
const { writePsd } = require(process.argv[2]);
const tiny = { width: 4, height: 4, data: new Uint8ClampedArray(64).fill(255) };
const b = Buffer.from(writePsd({ width: 100, height: 100, children: [{ id: 2, name: 'tall', top: 10, left: 10, imageData: tiny }] }));
let at = 26;
at += 4 + b.readUInt32BE(at);  // colour-mode data
at += 4 + b.readUInt32BE(at);  // image resources
b.writeInt32BE(-2000000000, at + 10);  // the first record's top, past the section and info lengths and the count
require('fs').writeFileSync(process.argv[3], b);
)", "tall.psd");
  const ProgramRun r = run({"run", "tall.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", R"({"layer":2})",
                            "--cmd", "layer.smartObjects.replaceContents", "--params", R"({"path":"photo.png"})", "--out", "out.psd"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(last_line(r.err).find("too large to take a picture"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.psd"));
}

}  // namespace
