// The drawing version follows the drawing. The documents drawing_digests/documents.js writes cross
// every part of what the engine draws; what the engine makes of each (its layer tree as info tells
// it, without the memory it counts; its save; its preview; what each answer notes) is kept as
// digests in drawing_digests/digests.json with the drawing version that drew them. A digest that
// changes while kDrawingVersion stays is a drawing the curator would take for one it has decided
// already: the test fails, naming the documents, and says how to record the digests once the
// version is raised. Each document is drawn on one thread and on as many as the engine takes,
// alike; texts are set in the fonts the engine ships alone.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "core/parallel_for.hpp"
#include "core/text.hpp"
#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

// Set to record the digests into the tree.
constexpr const char* kRecord = "LUMARA_RECORD_DRAWING";
constexpr const char* kRecordCommand = "LUMARA_RECORD_DRAWING=1 build/apps/lumara_cli/lumara_cli_tests --gtest_filter='DrawingVersion.*'";

fs::path digests_folder() { return testing_support::tree_path(LUMARA_CLI_DRAWING_DIGESTS); }

// Each document's digests by part: "info", "save", "preview".
using Digests = std::map<std::string, std::map<std::string, std::string>>;

// While it lives, this thread (and the programs it starts) may run on one processor only.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&before_);
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        return;
      }
  }
  ~OneProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t before_;
  bool pinned_ = false;
};

class DrawingVersion : public EngineRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::tree_path(LUMARA_CLI_RESOURCES) / "tools/fonts/vazirmatn/Vazirmatn-Variable.ttf"))
        << "the build has no shipped fonts: run scripts/deps (the front end's npm packages hold them)";
    const fs::path ag = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "node_modules" / "ag-psd";
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + (digests_folder() / "documents.js").string() + "' '" + ag.string() + "' '" +
                            (dir.path() / "documents").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const auto& e : fs::directory_iterator(dir.path() / "documents"))
      if (e.path().extension() == ".psd") documents.insert(e.path().filename().string());
    ASSERT_FALSE(documents.empty());
    // Only the shipped fonts: a configuration that names no folder of the machine's, and a home
    // without fonts of its own.
    fs::create_directories(dir.path() / "home");
    dir.write("fonts.conf", "<fontconfig><cachedir>" + (dir.path() / "font-cache").string() + "</cachedir></fontconfig>");
    env = {"FONTCONFIG_FILE=" + (dir.path() / "fonts.conf").string(), "HOME=" + (dir.path() / "home").string(),
           "XDG_DATA_HOME=" + (dir.path() / "home/.local/share").string()};
  }

  // What the engine makes of every document, drawn on the threads this process may run on.
  Digests drawn() {
    Digests out;
    std::vector<json> requests;
    int id = 0;
    for (const std::string& doc : documents) {
      const std::string at = "documents/" + doc;
      requests.push_back({{"id", ++id}, {"method", "doc.open"}, {"params", {{"path", at}}}});
      requests.push_back({{"id", ++id}, {"method", "doc.render"}, {"params", {{"path", at + ".preview.png"}}}});
      requests.push_back({{"id", ++id}, {"method", "doc.save"}, {"params", {{"path", at + ".save.png"}}}});
    }
    const std::vector<json> answers = serve(requests, env);
    EXPECT_EQ(answers.size(), requests.size());
    if (answers.size() != requests.size()) return out;
    std::size_t k = 0;
    for (const std::string& doc : documents) {
      const std::string at = "documents/" + doc;
      const json opened = answers[k++], preview = answers[k++], save = answers[k++];
      for (const json* a : {&opened, &preview, &save}) EXPECT_TRUE(a->value("ok", false)) << doc << ": " << a->dump();
      const ProgramRun r = run({"info", at, "--compact"}, {}, env);
      EXPECT_EQ(r.code, 0) << doc << ": " << r.err;
      json info = json::parse(r.out, nullptr, false);
      if (info.is_object()) info.erase("memory");
      info["warnings"] = opened.at("result").value("warnings", json::array());
      out[doc]["info"] = core::sha256_hex(info.dump());
      out[doc]["preview"] = picture_digest(at + ".preview.png", preview);
      out[doc]["save"] = picture_digest(at + ".save.png", save);
    }
    return out;
  }

  // The picture's size, channels and pixels, and the notes of the answer that wrote it.
  std::string picture_digest(const std::string& file, const json& answer) {
    auto decoded = media::decode_picture_bytes(dir.read(file));
    EXPECT_TRUE(decoded.has_value()) << file;
    if (!decoded) return {};
    const media::Image& img = decoded->image;
    std::string bytes = std::to_string(img.width()) + "x" + std::to_string(img.height()) + "x" + std::to_string(img.channels()) + "x" +
                        std::to_string(img.depth()) + "\n";
    for (std::uint32_t y = 0; y < img.height(); ++y) bytes.append(reinterpret_cast<const char*>(img.row(y)), img.row_bytes());
    const json notes = answer.contains("result") ? answer["result"].value("warnings", json::array()) : json::array();
    return core::sha256_hex(bytes + notes.dump());
  }

  // The documents and parts whose digests differ between `a` and `b` (a document either lacks
  // differs whole).
  static std::vector<std::string> differing(const Digests& a, const Digests& b) {
    std::set<std::string> names;
    for (const auto& [doc, parts] : a) names.insert(doc);
    for (const auto& [doc, parts] : b) names.insert(doc);
    std::vector<std::string> out;
    for (const std::string& doc : names) {
      const auto x = a.find(doc), y = b.find(doc);
      if (x == a.end() || y == b.end()) {
        out.push_back(doc + (x == a.end() ? " (new)" : " (gone)"));
        continue;
      }
      std::string parts;
      for (const char* part : {"info", "save", "preview"})
        if (x->second.count(part) == 0 || y->second.count(part) == 0 || x->second.at(part) != y->second.at(part))
          parts += std::string(parts.empty() ? "" : ", ") + part;
      if (!parts.empty()) out.push_back(doc + " (" + parts + ")");
    }
    return out;
  }

  static std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += "\n  " + s;
    return out;
  }

  std::set<std::string> documents;
  std::vector<std::string> env;
};

TEST_F(DrawingVersion, EveryDrawingOfTheFixturesIsTheOneItsVersionRecorded) {
  // On one thread, then on as many as the engine takes here.
  Digests one;
  {
    const OneProcessor pinned;
    ASSERT_TRUE(pinned.pinned());
    one = drawn();
  }
  const Digests all = drawn();
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> unsteady = differing(one, all);
  EXPECT_TRUE(unsteady.empty()) << "the engine draws these documents differently on one thread and on " << core::default_threads()
                                << ":" << listed(unsteady);

  const fs::path file = digests_folder() / "digests.json";
  std::ifstream in(file);
  const json kept = in ? json::parse(in, nullptr, false) : json();
  const int kept_version = kept.is_object() ? kept.value("drawing", 0) : 0;
  const Digests recorded = kept.is_object() && kept.contains("documents") ? kept["documents"].get<Digests>() : Digests{};
  const std::vector<std::string> changed = differing(recorded, all);

  if (std::getenv(kRecord)) {
    std::ofstream out(file, std::ios::trunc);
    out << json{{"drawing", lumara_cli::kDrawingVersion}, {"documents", all}}.dump(1) << "\n";
    ASSERT_TRUE(out.good()) << "could not write " << file;
    std::printf("recorded the digests of drawing %d in %s\n", lumara_cli::kDrawingVersion, file.string().c_str());
    if (!changed.empty() && kept_version == lumara_cli::kDrawingVersion)
      std::printf("note: these changed while the drawing version stayed %d (raise it unless no engine released drew %d yet):%s\n",
                  kept_version, kept_version, listed(changed).c_str());
    return;
  }
  ASSERT_TRUE(kept.is_object()) << file << " cannot be read: record the digests with\n  " << kRecordCommand;
  EXPECT_FALSE(!changed.empty() && kept_version == lumara_cli::kDrawingVersion)
      << "The engine draws these fixture documents otherwise than drawing " << kept_version << " did, yet kDrawingVersion"
      << " (apps/lumara_cli/src/cli.hpp) is still " << kept_version << ":" << listed(changed)
      << "\nRaise kDrawingVersion, so that what was curated by the earlier drawing is curated again, then record the new"
         " digests with\n  "
      << kRecordCommand << "\n(Where only the fixtures changed and not what the engine draws, record them without raising it.)";
  EXPECT_EQ(kept_version, lumara_cli::kDrawingVersion)
      << "kDrawingVersion is " << lumara_cli::kDrawingVersion << " but the digests in " << file.filename() << " were recorded by drawing "
      << kept_version << ": record them with\n  " << kRecordCommand;
}

}  // namespace
