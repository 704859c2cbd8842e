#pragma once
// What the tests of lumara-cli share: layered files written byte by byte (one layer, ZIP streams of
// zeros) and a working folder the program runs in, one-shot or as a session.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "psd/document.hpp"
#include "psd/facts.hpp"
#include "testing/psd_writer.hpp"
#include "testing/run_program.hpp"
#include "testing/shrunk_pictures.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace lumara_cli_test {

using nlohmann::json;
namespace fs = std::filesystem;
using testing_support::ProgramRun;

// The layer of `list` (looking into groups) the engine gives the id `id`; null for none.
inline const psd::Layer* layer_of(const std::vector<psd::Layer>& list, std::uint64_t id) {
  for (const auto& l : list) {
    if (psd::engine_id(l) == id) return &l;
    if (const psd::Layer* c = layer_of(l.children, id)) return c;
  }
  return nullptr;
}

inline void be(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One layer record over `rect` (top, left, bottom, right) with its channels' stored data (the
// compression code first), then the data: a layer and mask section of one layer.
inline std::string one_layer(std::array<std::int32_t, 4> rect, const std::vector<std::pair<std::int16_t, std::string>>& channels,
                      bool psb = false) {
  std::string rec;
  for (const auto v : rect) be(rec, static_cast<std::uint32_t>(v), 4);
  be(rec, channels.size(), 2);
  for (const auto& [id, data] : channels) {
    be(rec, static_cast<std::uint16_t>(id), 2);
    be(rec, data.size(), psb ? 8 : 4);
  }
  rec += "8BIMnorm";
  rec += std::string("\xFF\0\x08\0", 4);
  std::string extra;
  be(extra, 0, 4);
  be(extra, 0, 4);
  extra += std::string("\x03" "pix", 4);
  be(rec, extra.size(), 4);
  rec += extra;
  std::string info;
  be(info, 1, 2);
  info += rec;
  for (const auto& ch : channels) info += ch.second;
  if (info.size() % 2) info.push_back('\0');
  std::string out;
  be(out, info.size(), psb ? 8 : 4);
  out += info;
  be(out, 0, 4);  // no global mask
  return out;
}

// `bytes` zero bytes deflated, as a ZIP channel stores them.
inline std::string zipped_zeros(std::uint64_t bytes) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const std::string chunk(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (std::uint64_t left = bytes;;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    left -= take;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END || left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

class EngineRun : public ::testing::Test {
 protected:
  // `env`: entries added to this process's environment, each in place of one of its name.
  ProgramRun run(const std::vector<std::string>& args, const std::string& input = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{"lumara-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> replaced{"LD_PRELOAD"};
    for (const std::string& entry : env) replaced.push_back(entry.substr(0, entry.find('=')));
    auto e = testing_support::environment_without(replaced);
    e.insert(e.end(), env.begin(), env.end());
    return testing_support::run_program(testing_support::tree_path(LUMARA_CLI), argv, e, dir.path(), input);
  }

  // One session's answers to `requests`, rooted at the working folder.
  std::vector<json> serve(const std::vector<json>& requests, std::vector<std::string> env = {}) {
    std::string input;
    for (const auto& r : requests) input += r.dump() + "\n";
    const ProgramRun r = run({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()},
                             input, std::move(env));
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<json> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line, nullptr, false));
    return out;
  }

  // The cases.json a fixture's `verb` writes into the working folder beside its documents: each
  // file's list of cases; null where it wrote none.
  json written_cases(const std::string& script, const std::string& verb) {
    node(script, verb + " '" + dir.path().string() + "'");
    std::ifstream in(dir.path() / "cases.json");
    json cases = json::parse(in, nullptr, false);
    EXPECT_TRUE(cases.is_object()) << script << " " << verb;
    return cases.is_object() ? cases : json();
  }

  // The drawings of the documents a cases.json names (each file's list of cases), opened in one
  // session, each saved and previewed as the studio asks for them: as RGBA, by file; none where a
  // request failed.
  struct Drawings {
    media::Image save, preview;
    std::vector<double> shrunk;  // the save shrunk by area to the preview's size

    // How far the preview lies from the save shrunk over its pixels a box of the document ({x0, y0,
    // x1, y1} in the document's pixels) touches, or those wholly within it; in tiles of 16.
    testing_support::Agreement in_box(const std::vector<double>& box, bool wholly_within) const {
      const double fx = double(preview.width()) / save.width(), fy = double(preview.height()) / save.height();
      const auto inward = [&](double v, double f, bool up) {
        const double s = v * f;
        return static_cast<std::uint32_t>(std::max(0.0, up ? std::ceil(s) : std::floor(s)));
      };
      return testing_support::agreement(shrunk, preview, 16, inward(box[0], fx, wholly_within),
                                        inward(box[1], fy, wholly_within), inward(box[2], fx, !wholly_within),
                                        inward(box[3], fy, !wholly_within));
    }
  };
  std::map<std::string, Drawings> saved_and_previewed(const json& cases) {
    std::vector<json> requests;
    int id = 0;
    for (const auto& [file, list] : cases.items()) {
      requests.push_back({{"id", ++id}, {"method", "doc.open"}, {"params", {{"path", file}}}});
      requests.push_back({{"id", ++id}, {"method", "doc.save"}, {"params", {{"path", file + ".save.png"}}}});
      requests.push_back({{"id", ++id}, {"method", "doc.render"}, {"params", {{"path", file + ".render.png"}}}});
    }
    const auto answers = serve(requests);
    EXPECT_EQ(answers.size(), requests.size());
    bool all = answers.size() == requests.size();
    for (const auto& a : answers) {
      EXPECT_TRUE(a.value("ok", false)) << a.dump();
      all = all && a.value("ok", false);
    }
    std::map<std::string, Drawings> out;
    for (const auto& [file, list] : cases.items()) {
      auto save = media::decode_picture_bytes(dir.read(file + ".save.png"));
      auto render = media::decode_picture_bytes(dir.read(file + ".render.png"));
      EXPECT_TRUE(save && render) << file;
      if (!all || !save || !render) return {};
      Drawings& d = out[file];
      d.save = media::convert(std::move(save->image), 4);
      d.preview = media::convert(std::move(render->image), 4);
      d.shrunk = testing_support::area_averaged(d.save, d.preview.width(), d.preview.height());
    }
    return out;
  }

  static std::string last_line(const std::string& err) {
    std::istringstream in(err);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return last;
  }

  std::uint64_t first_layer_id(const std::string& doc) {
    const ProgramRun r = run({"info", doc, "--compact"});
    EXPECT_EQ(r.code, 0) << r.err;
    const json info = json::parse(r.out, nullptr, false);
    return info.at("layers").at(0).at("id").get<std::uint64_t>();
  }

  // The command that runs `script`, one of the fixture scripts beside fixtures.js, to write its
  // files (those of `verb`) into the working folder.
  std::string write_fixtures_command(const std::string& script, const std::string& verb = "write") const {
    const fs::path path = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / script;
    return std::string("'") + PSD_NODE + "' '" + path.string() + "' " + verb + " '" + dir.path().string() + "' 2>&1";
  }

  // Runs `script`, one of the fixture scripts beside fixtures.js, with `args`.
  void node(const std::string& script, const std::string& args) {
    const fs::path path = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / script;
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + path.string() + "' " + args + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  void write_picture(const std::string& name, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb, bool jpeg = false) {
    media::Image img(w, h, 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) std::copy(rgb.begin(), rgb.end(), img.at(x, y));
    dir.write(name, jpeg ? *media::encode_jpeg(img, 95) : *media::encode_png(img));
  }

  testing_support::TempDir dir{"lumara-cli-run"};
};

// Runs of the program whose peak resident memory is measured (GNU time's), and what `info` answers.
class MeasuredRun : public EngineRun {
 protected:
  // The peak resident memory of the program running `args` (GNU time's), its answer's lines in `out`.
  std::uint64_t peak_of(const std::vector<std::string>& args, const std::string& input, std::string* out) {
    const fs::path time = "/usr/bin/time";
    EXPECT_TRUE(fs::exists(time));
    std::vector<std::string> argv{"time", "-f", "%M", "-o", (dir.path() / "peak.txt").string(),
                                  testing_support::tree_path(LUMARA_CLI).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramRun r = testing_support::run_program(time, argv, testing_support::environment_without({"LD_PRELOAD"}), dir.path(), input);
    EXPECT_EQ(r.code, 0) << r.err;
    if (out) *out = r.out;
    std::uint64_t kb = 0;
    std::ifstream(dir.path() / "peak.txt") >> kb;
    EXPECT_GT(kb, 0u);
    return kb << 10;
  }
  // A session's peak opening `doc` and drawing it by `method`; each answer taken.
  std::uint64_t drawn_peak(const std::string& doc, const std::string& method) {
    const std::string input = json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}}.dump() + "\n" +
                              json{{"id", 2}, {"method", method}, {"params", {{"path", doc + "." + method + ".png"}}}}.dump() + "\n";
    std::string out;
    const std::uint64_t peak =
        peak_of({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()}, input, &out);
    EXPECT_NE(out.find(R"("id":1,"ok":true)"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("id":2,"ok":true)"), std::string::npos) << out;
    return peak;
  }
  // What `info` answers the document takes.
  std::uint64_t answered(const std::string& doc) {
    const ProgramRun r = run({"info", doc, "--compact"});
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out, nullptr, false).value("memory", json::object()).value("bytes", std::uint64_t{0});
  }
};

// The stored composite's drawn channels (colours, then alpha where the file keeps it) as the
// written document's layers draw when each is decoded whole.
inline std::vector<std::vector<std::uint8_t>> drawn_decoded_whole(const psd::Document& doc) {
  auto scene = layers::scene_from_psd(doc);
  EXPECT_TRUE(scene) << scene.error().message();
  if (!scene) return {};
  auto img = layers::compose(scene->scene);
  EXPECT_TRUE(img) << img.error().message();
  if (!img) return {};
  const media::Image rgba = media::convert(std::move(*img), 4);
  // The colours matted with white, beside the transparency where the file keeps it.
  auto planes = layers::document_colours(doc, media::rgb_over_white(rgba));
  EXPECT_TRUE(planes) << planes.error().message();
  if (!planes) return {};
  if (doc.composite.has_alpha) {
    std::vector<std::uint8_t> alpha;
    for (std::uint32_t y = 0; y < rgba.height(); ++y)
      for (std::uint32_t x = 0; x < rgba.width(); ++x)
        for (unsigned b = 0; b < doc.depth / 8U; ++b) alpha.push_back(rgba.at(x, y)[3]);
    planes->push_back(std::move(alpha));
  }
  return std::move(*planes);
}

}  // namespace lumara_cli_test
