// Curation end to end over the fake cloud, the fake photo engine and a granted folder of layered
// files: opening, checking an edited proposal, finishing under both licences, ZIP intake and the
// library job.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "commands/templates/curate_commands.hpp"
#include "commands/templates/curate_library_commands.hpp"
#include "commands/templates/desktop_templates_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/localai/manifest_tools.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/text.hpp"
#include "json/value.hpp"
#include "media/codec.hpp"
#include "template/composite.hpp"
#include "tests/support/real_engine.hpp"
#include "tests/support/template_fixture.hpp"
#include "testing/by_permissions.hpp"
#include "testing/fake_psd.hpp"
#include "testing/psd_writer.hpp"
#include "workspace/local_templates.hpp"
#include "testing/wait.hpp"
#include "lib/native_events.hpp"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A 1080 × 1350 poster on white: a title in a system font and a photo place, both nearly white so
// that the render matches the file's own (white) composite.
json poster_tree(const std::string& title = "Summer") {
  return json::parse(R"({"layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":"#f6f6f6","box":{"width":600,"height":200},
     "text":{"font":"Tahoma","sizePt":40,"text":")" + title + R"("}},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#fafafa"}]})");
}

std::string poster(const std::string& title = "Summer") { return testing_support::fake_psd(1080, 1350, poster_tree(title).dump()); }

// ---- a ZIP written by hand (stored entries), so that names keep the exact bytes a test gives ----

std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, central;
  for (const auto& [name, data] : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, crc), put32(out, size), put32(out, size);
    put16(out, static_cast<std::uint16_t>(name.size())), put16(out, 0);
    out += name;
    out += data;
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
    put32(central, crc), put32(central, size), put32(central, size);
    put16(central, static_cast<std::uint16_t>(name.size())), put16(central, 0), put16(central, 0);
    put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
    central += name;
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size())), put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size())), put32(out, cd_offset), put16(out, 0);
  return out;
}

class CurateTest : public ProjectFixture {
 protected:
  CurateTest() {
    table.begin_module("curate");
    register_curate_commands(table);
    table.begin_module("curate_library");
    register_curate_library_commands(table);
    app.state().manage(jobs);
    designs = dir.path() / "designs";
    dir.write("designs/posters/Summer-Sale_post.psd", poster());
    EXPECT_TRUE(call("add_allowed_folder", {{"path", designs.string()}, {"name", "Designs"}}).ok);
  }

  json open(const std::string& rel) {
    const Answer r = call("curate_open", {{"folder", designs.string()}, {"relPath", rel}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }

  std::size_t draft_folders() const {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(ws->cache_dir() / "curate", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }

  // The folder's composite.png: its file's stored composite at 1600 pixels on the longer side.
  void expect_composite_picture(const fs::path& folder) const {
    const media::Image composite = tmpl::read_psd_composite(folder / "source.psd").value();
    const auto decoded = media::decode_picture_file(folder / "composite.png");
    ASSERT_TRUE(decoded.has_value()) << "no composite.png";
    const media::Image& shown = decoded->image;
    const media::Image want = media::convert(media::resize(composite, 1280, 1600, media::Filter::Lanczos3), shown.channels());
    ASSERT_EQ(shown.width(), 1280u);
    ASSERT_EQ(shown.height(), 1600u);
    EXPECT_EQ(std::memcmp(shown.data(), want.data(), want.size_bytes()), 0) << "composite.png holds other pixels";
  }

  // A handled-files entry as a run with the workspace's engine and these rules writes it.
  CuratedFile entry_of(const std::string& status) const {
    return CuratedFile{status, curation_engine_mark(locate_curation_engine(*ws).value().location), kCurationRulesVersion};
  }
  // Each recorded file's status.
  std::map<std::string, std::string> recorded_statuses() const {
    std::map<std::string, std::string> out;
    for (const auto& [fingerprint, entry] : read_curated_files(*ws, scope)) out.emplace(fingerprint, entry.status);
    return out;
  }

  void set_admin(bool admin, const std::string& name = "mina") {
    ASSERT_TRUE(workspace::set_setting(*ws, "account", SignedInAccount{name, admin}).has_value());
  }

  std::optional<tmpl::CacheHead> head_in(const tmpl::CacheScope& s, const std::string& template_id) {
    auto cache = tmpl::open_template_cache(s, *ws).value();
    return tmpl::cache_head(cache, template_id).value();
  }

  std::vector<json> progress_events() {
    std::vector<json> out;
    for (const auto& [name, payload] : app.events_snapshot())
      if (name == events::curate_library_progress.name) out.push_back(payload);
    return out;
  }

  // Waits for the job's final event (state other than "running").
  json wait_final(std::size_t already = 0) {
    json final;
    const bool ended = testing_support::wait_until([&] {
      auto events = progress_events();
      for (std::size_t k = already; k < events.size(); ++k) {
        if (events[k]["state"] == "running") continue;
        final = events[k];
        return true;
      }
      return false;
    });
    if (!ended) {
      ADD_FAILURE() << "no final event";
      return {};
    }
    // The job empties its slot right after its final event.
    if (!testing_support::wait_until([&] { return !jobs->running(); })) ADD_FAILURE() << "the job kept its slot";
    return final;
  }

  std::shared_ptr<CurationJobs> jobs = std::make_shared<CurationJobs>();
  fs::path designs;
};

TEST_F(CurateTest, OpensAPosterAsACheckedDraft) {
  dir.write("designs/notes.txt", "x");
  dir.write("designs/a/b/c/deep.psd", poster());
  dir.write("designs/a/b/c/d/too-deep.psd", poster());
  fs::create_directory_symlink(dir.path() / "designs" / "a", designs / "link");
  const Answer files = call("curate_files", {{"folder", designs.string()}});
  ASSERT_TRUE(files.ok) << files.value;
  EXPECT_EQ(files.value, json::array({{{"rel_path", "a/b/c/deep.psd"}, {"size", poster().size()}},
                                      {{"rel_path", "posters/Summer-Sale_post.psd"}, {"size", poster().size()}}}));
  EXPECT_EQ(code(call("curate_files", {{"folder", (dir.path() / "elsewhere").string()}})), "media.folder_not_granted");

  const json draft = open("posters/Summer-Sale_post.psd");
  const std::string id = draft["draft_id"];
  EXPECT_EQ(draft["file_name"], "Summer-Sale_post.psd");
  EXPECT_EQ(draft["proposal"]["title_fa"], "Summer Sale post");
  EXPECT_EQ(draft["proposal"]["formats"][0], "post_4x5");
  EXPECT_EQ(draft["basis"], "composite");
  EXPECT_TRUE(std::string(draft["template_id"]).starts_with("summer-sale-post-"));
  EXPECT_LE(draft["diff"].get<double>(), 0.02);
  EXPECT_TRUE(draft["slots_tested"].get<bool>()) << draft["notes"];
  EXPECT_TRUE(draft["watermark_clear"].get<bool>());
  EXPECT_EQ(draft["fonts"], json::array({{{"family", "Tahoma"}, {"state", "library"}, {"substitute", nullptr}}}));
  EXPECT_TRUE(draft["can_share"].get<bool>());
  EXPECT_FALSE(draft.contains("evidence"));
  EXPECT_FALSE(draft.contains("left_out"));
  const fs::path folder = ws->cache_dir() / "curate" / id;
  for (const char* name : {"source.psd", "reference.png", "test.png", "composite.png", "draft.json"})
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  EXPECT_EQ(draft["reference"], (folder / "reference.png").string());
  EXPECT_TRUE(assets.resolve((folder / "reference.png").string()).has_value());

  const Answer drafts = call("curate_drafts");
  ASSERT_TRUE(drafts.ok);
  ASSERT_EQ(drafts.value.size(), 1u);
  EXPECT_EQ(drafts.value[0]["title_fa"], "Summer Sale post");
  EXPECT_EQ(drafts.value[0]["reasons"], json::array());

  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Answer loaded = call("curate_load", {{"draftId", upper}});
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value, draft);
  EXPECT_EQ(code(call("curate_load", {{"draftId", "not-a-uuid"}})), "curate.draft_missing");

  // A draft whose record was removed by hand is no longer listed, yet can still be discarded.
  fs::remove(folder / "draft.json");
  EXPECT_EQ(call("curate_drafts").value, json::array());
  EXPECT_TRUE(call("curate_discard", {{"draftId", id}}).ok);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(call("curate_discard", {{"draftId", core::uuid_v4()}}).ok);
}

// A draft cut off before its record was written (its program killed) is taken away by a later
// open once it has lain an hour; one still being filled, and every recorded draft, stay.
TEST_F(CurateTest, AnAbandonedDraftFolderGoesAtTheNextOpen) {
  const fs::path root = ws->cache_dir() / "curate";
  const fs::path abandoned = root / core::uuid_v4();
  const fs::path filling = root / core::uuid_v4();
  const fs::path other = root / "notes";
  for (const fs::path& f : {abandoned, filling, other}) {
    fs::create_directories(f);
    std::ofstream(f / "source.psd") << "part of a design";
  }
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(abandoned, old);
  fs::last_write_time(other, old);
  const json kept = open("posters/Summer-Sale_post.psd");
  const fs::path kept_folder = root / std::string(kept["draft_id"]);
  fs::last_write_time(kept_folder, old);

  const json next = open("posters/Summer-Sale_post.psd");
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(filling / "source.psd"));
  EXPECT_TRUE(fs::exists(other / "source.psd")) << "not a draft's folder";
  EXPECT_TRUE(fs::exists(kept_folder / "draft.json"));
  const auto mode = fs::status(root / std::string(next["draft_id"])).permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(CurateTest, RefusedOpensLeaveNoDraftFolder) {
  dir.write("designs/readme.txt", "x");
  dir.write("designs/broken.psd", "not a layered file");
  const struct {
    const char* rel;
    const char* code;
  } cases[] = {
      {"readme.txt", "curate.unsupported"},
      {"missing.psd", "curate.unsupported"},
      {"../outside.psd", "curate.unsupported"},
      {"broken.psd", "engine.rejected"},
  };
  for (const auto& c : cases) {
    const Answer r = call("curate_open", {{"folder", designs.string()}, {"relPath", c.rel}});
    EXPECT_FALSE(r.ok) << c.rel;
    if (std::string(c.code) != "engine.rejected") {
      EXPECT_EQ(code(r), c.code) << c.rel;
    }
  }
  EXPECT_EQ(draft_folders(), 0u);
}

// The check makes the draft's own pictures while the engine works: each as it was made in turn
// (reference.png of the render, composite.png the pixels of the file's stored composite), the record's digests
// those of the files written. A stored composite that does not read refuses the file as it did,
// once that work is done: no draft folder is left.
TEST_F(CurateTest, TheDraftsPicturesAreOfTheRenderAndTheStoredComposite) {
  const json draft = open("posters/Summer-Sale_post.psd");
  const fs::path folder = ws->cache_dir() / "curate" / draft["draft_id"].get<std::string>();
  const auto stored = load_stored_draft(folder);
  ASSERT_TRUE(stored);
  const std::string reference = dir.read(folder / "reference.png");
  const media::Image render = tmpl::flatten_over_white(media::decode_picture_file(folder / "render.png").value().image);
  EXPECT_EQ(reference, tmpl::encode_preview_png(render).value());
  EXPECT_EQ(stored->evidence.reference_sha256, core::sha256_hex(reference));
  EXPECT_EQ(stored->evidence.source_sha256, core::sha256_hex(poster()));
  EXPECT_EQ(stored->evidence.source_bytes, poster().size());
  expect_composite_picture(folder);

  std::string cut = poster();
  cut.resize(cut.size() - 64);  // the composite's last rows
  dir.write("designs/cut.psd", cut);
  EXPECT_EQ(code(call("curate_open", {{"folder", designs.string()}, {"relPath", "cut.psd"}})), "curate.unsupported");
  EXPECT_EQ(draft_folders(), 1u);
}

// A layer to remove is hidden for the reference; the difference is then measured against the
// designer's preview when the file has one beside it, else against the stored composite with the
// layer shown again.
TEST_F(CurateTest, ARemovedLayerIsMeasuredAgainstThePreviewOrTheComposite) {
  json tree = poster_tree();
  tree["layers"].push_back(json::parse(R"({"id":12,"name":"watermark","kind":"Pixel","bounds":[0,1200,300,100],"color":"#fcfcfc"})"));
  dir.write("designs/marked.psd", testing_support::fake_psd(1080, 1350, tree.dump()));
  dir.write("designs/shown.psd", testing_support::fake_psd(1080, 1350, tree.dump()));
  media::Image white(1080, 1350, 3);
  std::fill_n(white.data(), white.size_bytes(), std::uint8_t{255});
  dir.write("designs/shown.png", media::encode_png(white, media::kComparedPicturePng).value());
  for (const auto& [rel, basis] : {std::pair{"marked.psd", "composite"}, std::pair{"shown.psd", "preview"}}) {
    const json draft = open(rel);
    EXPECT_EQ(draft["basis"], basis) << rel;
    EXPECT_EQ(draft["proposal"]["remove_layers"].size(), 1u) << rel;
    EXPECT_LE(draft["diff"].get<double>(), 0.02) << rel;
    EXPECT_TRUE(draft["watermark_clear"].get<bool>()) << rel;
    const fs::path folder = ws->cache_dir() / "curate" / draft["draft_id"].get<std::string>();
    const media::Image render = tmpl::flatten_over_white(media::decode_picture_file(folder / "render.png").value().image);
    EXPECT_EQ(dir.read(folder / "reference.png"), tmpl::encode_preview_png(render).value()) << rel;
    EXPECT_EQ(fs::exists(folder / "composite.png"), std::string(basis) == "composite") << rel;
  }
}

TEST_F(CurateTest, ChecksAnEditedProposal) {
  const json draft = open("posters/Summer-Sale_post.psd");
  const std::string id = draft["draft_id"];
  json proposal = draft["proposal"];
  proposal["title_fa"] = "پوستر تابستان";
  proposal["width"] = 1;  // the page cannot change the document's size
  json photo_only = json::array();
  for (const json& slot : proposal["slots"])
    if (slot["role"] == "photo") photo_only.push_back(slot);
  ASSERT_EQ(photo_only.size(), 1u);
  proposal["slots"] = photo_only;

  const Answer checked = call("curate_check", {{"draftId", id}, {"proposal", proposal}, {"acceptedFonts", false}});
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_EQ(checked.value["proposal"]["title_fa"], "پوستر تابستان");
  EXPECT_EQ(checked.value["proposal"]["width"], 1080);
  EXPECT_EQ(checked.value["proposal"]["slots"].size(), 1u);

  // A layer the document lacks, or no formats: refused, and the stored draft stays.
  json unknown = proposal;
  unknown["slots"][0]["native_layer_id"] = 999;
  json no_formats = proposal;
  no_formats["formats"] = json::array();
  for (const json& bad : {unknown, no_formats})
    EXPECT_EQ(code(call("curate_check", {{"draftId", id}, {"proposal", bad}, {"acceptedFonts", false}})), "curate.invalid");
  EXPECT_EQ(call("curate_load", {{"draftId", id}}).value, checked.value);
}

// The opening hands the document it inspected to the check, which answers as a check that
// inspects the file itself: a file without photo places (each of which the test render inspects
// before it fills it) is read by one inspection.
TEST_F(CurateTest, OpeningADraftInspectsItsFileOnce) {
  dir.write("designs/title-only.psd", testing_support::fake_psd(1080, 1350, R"({"layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":"#f6f6f6","box":{"width":600,"height":200},
     "text":{"font":"Tahoma","sizePt":40,"text":"Summer"}}]})"));
  const std::size_t before = engine.starts("info");
  const json draft = open("title-only.psd");
  EXPECT_EQ(engine.starts("info") - before, 1u);
  const Answer checked =
      call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", draft["proposal"]}, {"acceptedFonts", false}});
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_EQ(checked.value, draft);
}

// The photo chain and session B run beside session A, once. A session A that fails once the chain has
// made its step file answers as when they follow it, and leaves the draft's folder as the check
// found it: no step file, no sample picture of its own, the test picture of the check before.
TEST_F(CurateTest, ASessionAThatFailsTakesWhatTheChainBesideItMade) {
  const json draft = open("posters/Summer-Sale_post.psd");
  const fs::path folder = ws->cache_dir() / "curate" / draft["draft_id"].get<std::string>();
  // A check that passes runs its chain once, beside session A or after it.
  std::size_t runs = engine.starts("run");
  ASSERT_TRUE(call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", draft["proposal"]}, {"acceptedFonts", false}}).ok);
  EXPECT_EQ(engine.starts("run") - runs, 1u);
  const std::string test_png = dir.read(folder / "test.png");
  std::vector<fs::path> samples;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("sample-")) samples.push_back(e.path());
  ASSERT_FALSE(samples.empty());
  for (const fs::path& p : samples) fs::remove(p);
  const auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  const std::set<std::string> before = names();
  runs = engine.starts("run");
  engine.set_scenario({{"serve", json::array({{{"method", "doc.inspect"}, {"doc", "source.psd"}, {"do", "wait"},
                                               {"until", (folder / "step-0.psd").string()}},
                                              {{"method", "doc.save"}, {"doc", "source.psd"}, {"do", "refuse_string"}}})}});
  const Answer checked =
      call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", draft["proposal"]}, {"acceptedFonts", false}});
  EXPECT_EQ(code(checked), "engine.rejected");
  EXPECT_EQ(engine.starts("run") - runs, 1u) << "the chain ran beside session A";
  EXPECT_EQ(names(), before) << "the failed check left files behind or took some";
  EXPECT_EQ(dir.read(folder / "test.png"), test_png);
  engine.set_scenario(json::object());
  EXPECT_EQ(call("curate_load", {{"draftId", draft["draft_id"]}}).value, draft);
}

// A session A that fails once session B has drawn its test picture puts the picture of the check
// before back, though the engine drew the new one into the same file.
TEST_F(CurateTest, ASessionAThatFailsAfterTheTestPicturePutsTheOneBeforeBack) {
  const json draft = open("posters/Summer-Sale_post.psd");
  const fs::path folder = ws->cache_dir() / "curate" / draft["draft_id"].get<std::string>();
  ASSERT_TRUE(fs::exists(folder / "test.png"));
  dir.write(folder / "test.png", "the test picture before");
  engine.set_scenario({{"serve", json::array({{{"method", "doc.inspect"}, {"doc", "source.psd"}, {"do", "wait"},
                                               {"until", (folder / "test.png").string()}, {"changed", true}},
                                              {{"method", "doc.save"}, {"doc", "source.psd"}, {"do", "refuse_string"}}})}});
  const Answer checked =
      call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", draft["proposal"]}, {"acceptedFonts", false}});
  EXPECT_EQ(code(checked), "engine.rejected");
  EXPECT_EQ(dir.read(folder / "test.png"), "the test picture before");
  EXPECT_FALSE(fs::exists(folder / ".test-before.png"));
  engine.set_scenario(json::object());
}

// The chain and session B run beside session A only when two engines holding the file fit the one
// engine's budget, by what the engine tells the file takes; an engine that tells nothing has the
// file judged by its size (a small one runs beside).
TEST_F(CurateTest, TheChainRunsBesideSessionAOnlyWhenBothFitTheBudget) {
  const json draft = open("posters/Summer-Sale_post.psd");
  const fs::path folder = ws->cache_dir() / "curate" / draft["draft_id"].get<std::string>();
  const std::uint64_t budget = std::uint64_t{4} << 30;
  // Session A's first look at its document waits for the chain's first step where the chain runs
  // beside it, so that the journal tells the two apart.
  const json waits = json::array({{{"method", "doc.inspect"}, {"doc", "source.psd"}, {"do", "wait"},
                                   {"until", (folder / "step-0.psd").string()}}});
  const struct {
    const char* what;
    json scenario;
    bool beside;
  } cases[] = {
      {"both fit", {{"memory", {{"bytes", budget / 2}, {"budget", budget}}}, {"serve", waits}}, true},
      {"told nothing, a small file", {{"serve", waits}}, true},
      {"two do not fit", {{"memory", {{"bytes", budget / 2 + 1}, {"budget", budget}}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.set_scenario(c.scenario);
    engine.clear_journal();
    const Answer checked =
        call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", draft["proposal"]}, {"acceptedFonts", false}});
    ASSERT_TRUE(checked.ok) << checked.value;
    // Where the chain's run starts against where session A closes its document.
    std::optional<std::size_t> run, closed;
    const std::vector<json> journal = engine.journal();
    for (std::size_t i = 0; i < journal.size(); ++i) {
      const json& e = journal[i];
      if (!run && e.contains("args") && !e["args"].empty() && e["args"][0] == "run") run = i;
      if (!closed && e.contains("request") && e["request"].value("method", "") == "doc.close") closed = i;
    }
    ASSERT_TRUE(run && closed);
    EXPECT_EQ(*run < *closed, c.beside);
  }
  engine.set_scenario(json::object());
}

// One file of a library run, as the studio's job and the console curator both run it: the verdict
// on the measured draft finishes it into the brand, deletes it or keeps it; a finish the brand
// refuses keeps the draft for review with its reason; a template the brand has is left out. A
// draft kept has its composite.png, made once it is known to stay; a kept draft whose picture
// cannot be made is no draft, the file failed as when the check fails there.
TEST_F(CurateTest, OneFileOfALibraryRunFollowsItsVerdict) {
  const auto located = locate_curation_engine(*ws);
  ASSERT_TRUE(located.has_value());
  const std::string rel = "posters/Summer-Sale_post.psd";
  using Verdict = DraftVerdict::Kind;
  using Result = LibraryFileResult::Kind;
  const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, "checked by hand", {}, {}};
  const tmpl::LicenseChoice elsewhere{tmpl::LicenseChoice::Kind::BrandPrivate, "for another brand", "t9", "b9"};
  const struct Case {
    const char* what;
    std::string rel;
    DraftVerdict verdict;
    Result result;
    std::string error;  // the reason's code, or the start of it
    std::size_t drafts;
  } cases[] = {
      {"a file the engine cannot read", "broken.psd", {Verdict::Finish, cleared}, Result::Failed, "engine.", 0},
      {"kept by the verdict", rel, {Verdict::Review, {}}, Result::Review, "", 1},
      {"rejected", rel, {Verdict::Reject, {}}, Result::Rejected, "", 0},
      {"a finish the brand refuses", rel, {Verdict::Finish, elsewhere}, Result::Review, "curate.not_ready", 1},
      {"finished", rel, {Verdict::Finish, cleared}, Result::Finished, "", 0},
      {"a template the brand has", rel, {Verdict::Finish, cleared}, Result::Skipped, "", 0},
  };
  dir.write("designs/broken.psd", "not a layered file");
  // Kept, yet the draft's copy of the file lost its composite's last rows after the check (before
  // the brand has the template, which the cases below install).
  const LibraryFileRules keep{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                              [&](const CurationDraft& draft) {
                                const fs::path copy = draft_folder(*ws, draft.draft_id).value() / "source.psd";
                                fs::resize_file(copy, fs::file_size(copy) - 64);
                                return DraftVerdict{Verdict::Review, {}};
                              }};
  const LibraryFileResult lost = curate_one_library_file(*ws, *located, designs / rel, rel, keep);
  EXPECT_EQ(lost.kind, Result::Failed);
  ASSERT_TRUE(lost.error.has_value());
  EXPECT_EQ(ipc::ipc_error_code(*lost.error), "curate.unsupported");
  EXPECT_EQ(draft_folders(), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ws->cache_dir() / "curate");
    const LibraryFileRules rules{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                                 [&](const CurationDraft&) { return c.verdict; }};
    const LibraryFileResult r = curate_one_library_file(*ws, *located, designs / c.rel, c.rel, rules);
    EXPECT_EQ(r.kind, c.result);
    const std::string error = r.error ? std::string(ipc::ipc_error_code(*r.error)) : "";
    EXPECT_TRUE(c.error.empty() ? error.empty() : error.starts_with(c.error)) << error;
    EXPECT_EQ(draft_folders(), c.drafts);
    if (c.drafts == 1) {
      const fs::path folder = fs::directory_iterator(ws->cache_dir() / "curate")->path();
      expect_composite_picture(folder);
      EXPECT_EQ(load_draft(folder).value().original, (folder / "composite.png").string());
    }
    ASSERT_EQ(r.finished.has_value(), c.result == Result::Finished);
    if (r.finished) {
      EXPECT_TRUE(is_template_installed(*ws, scope, r.finished->template_id));
    }
  }
}

// A person who opens or checks a run's draft while the run still has it in hand (after its first
// record, before the run's verdict is carried out) makes it theirs: the run neither deletes nor
// finishes it, and the next run over the file leaves it, and what the person changed, as it is.
TEST_F(CurateTest, ADraftAPersonTookDuringTheRunIsTheirs) {
  const auto located = locate_curation_engine(*ws);
  ASSERT_TRUE(located.has_value());
  const std::string rel = "posters/Summer-Sale_post.psd";
  const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, "checked by hand", {}, {}};
  using Verdict = DraftVerdict::Kind;
  const struct Case {
    const char* what;
    bool check;  // the person checks it with a title of their own; else they open it for review
    DraftVerdict verdict;
  } cases[] = {
      {"checked, kept for review", true, {Verdict::Review, {}}},
      {"opened, rejected", false, {Verdict::Reject, {}}},
      {"opened, to be finished", false, {Verdict::Finish, cleared}},
      {"checked, to be finished", true, {Verdict::Finish, cleared}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ws->cache_dir() / "curate");
    std::string taken;
    const LibraryFileRules rules{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                                 [&](const CurationDraft& draft) {
                                   taken = draft.draft_id;
                                   const fs::path folder = draft_folder(*ws, draft.draft_id).value();
                                   if (c.check) {
                                     tmpl::Proposal edited = draft.proposal;
                                     edited.title_fa = "عنوان خود او";
                                     EXPECT_TRUE(check_draft(*ws, *located, folder, draft.draft_id, draft.file_name,
                                                             edited, false));
                                   } else {
                                     EXPECT_TRUE(claim_draft(folder).has_value());
                                   }
                                   return c.verdict;
                                 }};
    const LibraryFileResult first = curate_one_library_file(*ws, *located, designs / rel, rel, rules);
    EXPECT_EQ(first.kind, c.verdict.kind == Verdict::Reject ? LibraryFileResult::Kind::Rejected
                                                            : LibraryFileResult::Kind::Review);
    EXPECT_FALSE(first.finished.has_value());
    // The next run keeps a draft of its own for review: the person's stands for the file instead.
    const LibraryFileRules again{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                                 [](const CurationDraft&) { return DraftVerdict{Verdict::Review, {}}; }};
    EXPECT_EQ(curate_one_library_file(*ws, *located, designs / rel, rel, again).kind, LibraryFileResult::Kind::Review);
    const auto drafts = list_curation_drafts(*ws);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].draft_id, taken);
    const auto stored = load_stored_draft(ws->cache_dir() / "curate" / taken);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->kept_by_run.has_value());
    if (c.check) {
      EXPECT_EQ(stored->draft.proposal.title_fa, "عنوان خود او");
    }
    const std::string template_id = stored->draft.template_id;
    EXPECT_FALSE(is_template_installed(*ws, scope, template_id));
  }
}

// Another program installs the same file while this run judges it (found not in the brand): the
// run takes that install as its own and makes no second revision of it.
TEST_F(CurateTest, AFileInstalledByAnotherWhileJudgedGetsNoSecondRevision) {
  const auto located = locate_curation_engine(*ws);
  ASSERT_TRUE(located.has_value());
  const std::string rel = "posters/Summer-Sale_post.psd";
  const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, "checked by hand", {}, {}};
  const auto finish = [&](const CurationDraft&) { return DraftVerdict{DraftVerdict::Kind::Finish, cleared}; };
  const LibraryFileRules other{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr, finish};
  LibraryFileResult theirs;
  const LibraryFileRules rules{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                               [&](const CurationDraft& draft) {
                                 theirs = curate_one_library_file(*ws, *located, designs / rel, rel, other);
                                 return finish(draft);
                               }};
  const LibraryFileResult ours = curate_one_library_file(*ws, *located, designs / rel, rel, rules);
  EXPECT_EQ(theirs.kind, LibraryFileResult::Kind::Finished);
  ASSERT_EQ(ours.kind, LibraryFileResult::Kind::Finished);
  EXPECT_TRUE(ours.taken_over);
  ASSERT_TRUE(ours.finished.has_value());
  EXPECT_EQ(ours.finished->revision, 1u);
  const auto cache = tmpl::open_template_cache(scope, *ws).value();
  EXPECT_EQ(tmpl::newest_cache_revision(cache, ours.finished->template_id).value(), 1u);
  std::set<std::string> versions;
  for (const auto& e : fs::directory_iterator(ws->root() / "cache" / "templates"))
    if (e.path().filename().string().starts_with("v-")) versions.insert(e.path().filename().string());
  std::set<std::string> named;
  const auto heads = tmpl::list_cache_heads(cache).value();
  for (const auto& head : heads) named.insert("v-" + head.version_key.value_or(""));
  EXPECT_EQ(versions, named);
  EXPECT_EQ(draft_folders(), 0u);
}

// A run that finishes each file beside the next one's draft keeps them in order however long the
// end of a file takes (the console curator's copies, record and line, which `settle` waits for):
// the file before has ended before the next one is judged; and each file's result carries its own
// verdict's label, whichever thread hands it over.
TEST_F(CurateTest, AFileFinishedBesideTheNextEndsBeforeTheNextIsJudged) {
  const auto located = locate_curation_engine(*ws);
  ASSERT_TRUE(located.has_value());
  dir.write("designs/run/a.psd", poster("Autumn"));
  dir.write("designs/run/b.psd", poster("Winter"));
  const std::vector<CurationFile> files = read_curation_files(designs / "run").value();
  ASSERT_EQ(files.size(), 2u);
  const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, "checked by hand", {}, {}};
  std::mutex mutex;
  std::vector<std::string> events;
  const auto note = [&](std::string event) {
    std::lock_guard hold(mutex);
    events.push_back(std::move(event));
  };
  const auto seen = [&](const std::string& event) {
    std::lock_guard hold(mutex);
    return std::find(events.begin(), events.end(), event) != events.end();
  };
  const LibraryRunRules rules{{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                               [&](const CurationDraft& draft) {
                                 note("judge " + draft.file_name);
                                 return DraftVerdict{DraftVerdict::Kind::Finish, cleared, "label " + draft.file_name};
                               }},
                              false,
                              false,
                              true};
  // The end of each file, on a thread of its own, is slow: it waits a while for the next file's
  // verdict, which must not come before it ends.
  std::thread ending;
  LibraryRunHooks hooks;
  hooks.settle = [&] {
    if (ending.joinable()) ending.join();
  };
  hooks.handled = [&](std::size_t, const CurationFile& file, const LibraryFileOutcome& outcome) {
    note("handled " + file.rel_path + " " + outcome.result.label);
    hooks.settle();
    ending = std::thread([&, name = file.rel_path] {
      (void)testing_support::wait_until([&] { return seen("judge b.psd"); }, std::chrono::milliseconds(400));
      note("ended " + name);
    });
  };
  EXPECT_FALSE(run_library_files(*ws, &*located, designs / "run", files, rules, hooks));
  hooks.settle();
  EXPECT_EQ(events, (std::vector<std::string>{"judge a.psd", "handled a.psd label a.psd", "ended a.psd", "judge b.psd",
                                              "handled b.psd label b.psd", "ended b.psd"}));
}

// The handled-files record takes one file at a time into what is stored; a record that does not
// read is replaced rather than left to refuse every later file.
TEST_F(CurateTest, TheHandledFilesRecordTakesOneFileAtATime) {
  const std::string key = "curated_files:" + scope.scope_key;
  const CuratedFile review{"review", "drawing 2", 1, "0a1b"};
  // An entry an earlier program wrote is its status alone: it names no engine and no rules.
  const CuratedFile earlier{"installed"};
  const CuratedFile today{"installed", "sha256:ab", 1};
  const struct {
    const char* what;
    std::optional<std::string> stored;
    CuratedFiles after;
    bool refused = false;  // a record that does not read: the entry is refused and it stays as it is
  } cases[] = {
      {"no record", std::nullopt, {{"a.psd|1", review}}},
      {"another file's", R"({"b.psd|2":"installed"})", {{"a.psd|1", review}, {"b.psd|2", earlier}}},
      {"another file's of today", R"({"b.psd|2":{"status":"installed","engine":"sha256:ab","rules":1}})",
       {{"a.psd|1", review}, {"b.psd|2", today}}},
      {"the same file's", R"({"a.psd|1":"installed"})", {{"a.psd|1", review}}},
      {"not a record", "[1,2", {}, true},
      {"of another shape", R"({"a.psd|1":3})", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)workspace::delete_settings_with_prefix(*ws, key);
    if (c.stored) {
      ASSERT_TRUE(workspace::set_setting_text(*ws, key, *c.stored).has_value());
    }
    const auto recorded = record_curated_file(*ws, scope, "a.psd|1", review);
    EXPECT_EQ(read_curated_files(*ws, scope), c.after);
    if (c.refused) {
      ASSERT_FALSE(recorded.has_value());
      EXPECT_EQ(ipc::ipc_error_code(recorded.error()), "workspace.data");
      EXPECT_EQ(workspace::get_setting_text(*ws, key).value(), c.stored);
      continue;
    }
    ASSERT_TRUE(recorded.has_value());
  }
  (void)workspace::delete_settings_with_prefix(*ws, key);
  ASSERT_TRUE(record_curated_file(*ws, scope, "a.psd|1", review).has_value());
  // What is written names what decided each file, and only what it holds.
  EXPECT_EQ(workspace::get_setting_text(*ws, key).value(),
            std::optional<std::string>(R"({"a.psd|1":{"status":"review","engine":"drawing 2","rules":1,"over":"0a1b"}})"));
}

// The record names the engine by the drawing version it tells, and one that tells none by its
// program's digest: a rebuilt program of that kind is another engine.
TEST_F(CurateTest, TheRecordNamesTheEngineByItsDrawingVersionOrItsProgram) {
  dir.write("engine/lumara-cli", "a program");
  const fs::path program = dir.path() / "engine/lumara-cli";
  EXPECT_EQ(curation_engine_mark(lumara::EngineLocation{program, "0.8.2", 3u}), "drawing 3");
  EXPECT_EQ(curation_engine_mark(lumara::EngineLocation{program, "0.8.2"}), "sha256:" + core::sha256_hex("a program"));
  dir.write("engine/lumara-cli", "a program built again");
  EXPECT_EQ(curation_engine_mark(lumara::EngineLocation{program, "0.8.2"}),
            "sha256:" + core::sha256_hex("a program built again"));
  EXPECT_EQ(curation_engine_mark(lumara::EngineLocation{dir.path() / "engine/none", "0.8.2"}), std::nullopt);
}

// Each place is measured on its own pair of previews, read back while the engine draws the next
// place's: the first place, under the frame, takes a cut-out; the second, in the open, does not. A
// turned frame leaves the corners of its box as they were: in the open it takes no cut-out, while
// under a band that hides most of what it draws it does.
TEST_F(CurateTest, APhotoPlaceHiddenUnderAnotherLayerTakesACutOut) {
  dir.write("designs/covered.psd", testing_support::fake_psd(1080, 1350, R"({"layers":[
    {"id":12,"name":"Frame","kind":"Pixel","bounds":[0,400,1080,600],"color":"#f8f8f8"},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#404040"},
    {"id":13,"name":"Open photo","kind":"Pixel","bounds":[0,1050,1080,300],"color":"#202020"},
    {"id":14,"name":"Turned photo","kind":"Smart Object","bounds":[40,20,400,360],"color":"#303030",
     "corners":[240,20,440,200,240,380,40,200]},
    {"id":16,"name":"Band","kind":"Pixel","bounds":[560,60,480,300],"color":"#f0f0f0"},
    {"id":15,"name":"Turned under the band","kind":"Smart Object","bounds":[600,20,400,360],"color":"#303030",
     "corners":[800,20,1000,200,800,380,600,200]}]})"));
  const json draft = open("covered.psd");
  json proposal = draft["proposal"];
  proposal["slots"] = json::array();
  for (const auto& [id, layer, kind] : {std::tuple{"photo", 11, "pixel"}, {"open", 13, "pixel"}, {"turned", 14, "smart_object"},
                                        {"turned_under", 15, "smart_object"}})
    proposal["slots"].push_back({{"id", id}, {"role", "photo"}, {"native_layer_id", layer}, {"kind", kind}, {"fit", "cover"},
                                 {"label_fa", "عکس"}});
  const Answer checked =
      call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", proposal}, {"acceptedFonts", false}});
  ASSERT_TRUE(checked.ok) << checked.value;
  std::map<std::string, std::pair<std::string, std::string>> places;  // by id: fit and label
  for (const json& slot : checked.value["proposal"]["slots"]) places[slot["id"]] = {slot["fit"], slot["label_fa"]};
  const std::pair<std::string, std::string> cut_out{"contain", "عکس بدون پس\u200cزمینه"}, whole{"cover", "عکس"};
  EXPECT_EQ(places, (std::map<std::string, std::pair<std::string, std::string>>{
                        {"photo", cut_out}, {"open", whole}, {"turned", whole}, {"turned_under", cut_out}}));
  EXPECT_EQ(checked.value["proposal"]["slots"][0]["focus"], "subject");
  const fs::path folder = fs::path(checked.value["reference"].get<std::string>()).parent_path();
  for (const char* name : {"cov-on.png", "cov-off.png", "cov-alone-on.png", "cov-alone-off.png"})
    EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST_F(CurateTest, APhotoPlaceMissingFromTheRenderedFileIsNotTested) {
  const json draft = open("posters/Summer-Sale_post.psd");
  json proposal = draft["proposal"];
  json photo_only = json::array();
  for (const json& slot : proposal["slots"])
    if (slot["role"] == "photo") photo_only.push_back(slot);
  ASSERT_EQ(photo_only.size(), 1u);
  proposal["slots"] = photo_only;
  const json args = {{"draftId", draft["draft_id"]}, {"proposal", proposal}, {"acceptedFonts", false}};
  const Answer whole = call("curate_check", args);
  ASSERT_TRUE(whole.ok) << whole.value;
  EXPECT_TRUE(whole.value["slots_tested"].get<bool>()) << whole.value["notes"];

  // The file the photo chain wrote opens without the photo layer: only the title is left.
  json title = poster_tree()["layers"][0];
  title["id"] = 1010;
  const json without_photo = {{"width", 1080}, {"height", 1350}, {"mode", "RGB"}, {"depth", 8},
                              {"resolution", 72.0}, {"layers", json::array({title})}};
  engine.set_scenario({{"serve", json::array({{{"method", "doc.inspect"}, {"doc", "step-0.psd"}, {"do", "result"},
                                               {"result", without_photo}}})}});
  const Answer missing = call("curate_check", args);
  ASSERT_TRUE(missing.ok) << missing.value;
  EXPECT_FALSE(missing.value["slots_tested"].get<bool>());
  EXPECT_EQ(missing.value["notes"], json::array({"layer.find:engine.rejected"}));
}

// What the engine says it leaves out of the file's pictures sends a draft to a person, however
// close its render came to the designer's picture; what it says of how it read the file does not.
TEST_F(CurateTest, WhatTheEngineLeavesOutIsNotApprovedAutomatically) {
  const std::string shadow = "layer \"Title\" (10): the drop shadow effect is not drawn";
  const std::string no_font = "layer \"Title\" (10): the font Tahoma is not installed; its text is not drawn";
  const struct {
    const char* name;
    const char* method;
    std::string warning;
    std::vector<std::string> notes;
  } cases[] = {
      {"an effect the file carries", "doc.open", shadow, {"doc.open:engine.not_drawn"}},
      {"a text of the test picture", "doc.render", no_font, {"doc.render:engine.not_drawn"}},
      // The reference renders come before the fonts are substituted; the test picture says it again.
      {"a text of the reference render", "doc.save", no_font, {}},
      {"a block kept as stored", "doc.open", "block 'shmd' kept as stored, not read (1 place)", {}},
  };
  for (const auto& c : cases) {
    engine.set_scenario({{"serve", json::array({{{"method", c.method}, {"warnings", json::array({c.warning})}}})}});
    const json draft = open("posters/Summer-Sale_post.psd");
    EXPECT_EQ(draft["notes"], json(c.notes)) << c.name;
    EXPECT_LE(draft["diff"].get<double>(), 0.02) << c.name;
    EXPECT_TRUE(draft["slots_tested"].get<bool>()) << c.name;
    const json drafts = call("curate_drafts").value;
    ASSERT_EQ(drafts.size(), 1u) << c.name;
    EXPECT_EQ(drafts[0]["reasons"], c.notes.empty() ? json::array() : json::array({"drawing"})) << c.name;
    EXPECT_TRUE(call("curate_discard", {{"draftId", draft["draft_id"]}}).ok);
  }

  // The library job leaves such a draft for review and installs nothing.
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"warnings", json::array({shadow})}}})}});
  ASSERT_TRUE(call("curate_library_start", {{"folder", designs.string()},
                                            {"relPaths", json::array({"posters/Summer-Sale_post.psd"})},
                                            {"acceptSubstitutes", true}})
                  .ok);
  const json final = wait_final();
  EXPECT_EQ(final["state"], "done");
  EXPECT_EQ(final["installed"], 0);
  EXPECT_EQ(final["review"], 1);
  EXPECT_TRUE(read_library_templates(*ws).empty());
  EXPECT_EQ(draft_folders(), 1u);
  // The draft it leaves keeps the engine's words for the person.
  const std::vector<DraftSummary> waiting = list_curation_drafts(*ws);
  ASSERT_EQ(waiting.size(), 1u);
  const auto kept = load_draft(curation_root(*ws) / waiting[0].draft_id);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->left_out, std::optional(std::vector<LeftOut>{{"Title", {shadow}, {{"effect_not_drawn"}}}}));
}

// The engine's words behind those notes stay with the draft: under the layer each names (the
// whole file for one that names no layer of it), in the order the engine said them, each once,
// and within the draft's bounds, each group with the kinds of its words in the order first said.
// A draft stored before the words (or their kinds) were kept still reads and still waits for a
// person.
TEST_F(CurateTest, TheEnginesWordsStayWithTheDraftLayerByLayer) {
  const std::string shadow = "layer \"Title\" (10): the drop shadow effect is not drawn";
  const std::string blend = "layer \"Photo\" (11): blend mode \"diss\" is drawn as normal";
  const std::string ghost = "layer \"Ghost\": the stroke effect is not drawn";
  const std::string no_font = "layer \"Title\" (10): the font Tahoma is not installed; its text is not drawn";
  const std::string stroke = "layer \"Title\" (10): the stroke effect is not drawn";
  const std::string knockout = "layer \"Photo\" (11): its knockout is not drawn";
  engine.set_scenario(
      {{"serve", json::array({{{"method", "doc.open"},
                               {"warnings", json::array({shadow, "block 'shmd' kept as stored, not read (1 place)", blend,
                                                         ghost, "layer \"Photo\" (11): the fill is drawn from its stored pixels",
                                                         knockout})}},
                              {{"method", "doc.render"}, {"warnings", json::array({no_font, shadow, stroke})}}})}});
  const json draft = open("posters/Summer-Sale_post.psd");
  EXPECT_EQ(draft["notes"], json::array({"doc.open:engine.not_drawn", "doc.render:engine.not_drawn"}));
  EXPECT_EQ(draft["left_out"],
            json::array({{{"layer", "Title"},
                          {"words", {shadow, no_font, stroke}},
                          {"kinds", {"effect_not_drawn", "text_not_drawn"}}},
                         {{"layer", "Photo"},
                          {"words", {blend, knockout}},
                          {"kinds", {"blend_mode_as_normal", "blending_option_not_drawn"}}},
                         {{"layer", nullptr}, {"words", {ghost}}, {"kinds", {"effect_not_drawn"}}}}));
  const std::string id = draft["draft_id"];
  EXPECT_EQ(call("curate_load", {{"draftId", id}}).value, draft);
  // Written after the record's fifteen members.
  const fs::path stored = ws->cache_dir() / "curate" / id / "draft.json";
  const std::string text = dir.read(stored);
  EXPECT_LT(text.find("\"package_fonts\""), text.find("\"left_out\""));

  // A draft stored with the words but not their kinds, and one stored without the words: each
  // read as it is, still kept for a person.
  json older = pjson::parse_value(text).value();
  for (json& group : older["draft"]["left_out"]) group.erase("kinds");
  dir.write(stored, pjson::value_to_text(older));
  const Answer unkinded = call("curate_load", {{"draftId", id}});
  ASSERT_TRUE(unkinded.ok) << unkinded.value;
  EXPECT_EQ(unkinded.value["left_out"], older["draft"]["left_out"]);
  older["draft"].erase("left_out");
  dir.write(stored, pjson::value_to_text(older));
  const Answer loaded = call("curate_load", {{"draftId", id}});
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_FALSE(loaded.value.contains("left_out"));
  EXPECT_EQ(loaded.value["notes"], draft["notes"]);
  EXPECT_EQ(call("curate_drafts").value[0]["reasons"], json::array({"drawing"}));
  EXPECT_TRUE(call("curate_discard", {{"draftId", id}}).ok);

  // A file that makes the engine say more than a draft keeps: the first words, each cut short.
  json many = json::array({std::string(3000, 'x') + " is not drawn"});
  for (int i = 0; i < 250; ++i) many.push_back("layer \"Title\" (10): effect " + std::to_string(i) + " is not drawn");
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"warnings", many}}})}});
  const json bounded = open("posters/Summer-Sale_post.psd");
  ASSERT_EQ(bounded["left_out"].size(), 2u);
  EXPECT_EQ(bounded["left_out"][0]["words"], json::array({std::string(kMaxLeftOutWordChars, 'x')}));
  EXPECT_EQ(bounded["left_out"][1]["words"].size(), kMaxLeftOutWords - 1);
  EXPECT_EQ(bounded["left_out"][1]["words"].back(),
            "layer \"Title\" (10): effect " + std::to_string(kMaxLeftOutWords - 2) + " is not drawn");
}

TEST_F(CurateTest, ACheckStaysWithinTheDraftsLimits) {
  const json draft = open("posters/Summer-Sale_post.psd");
  const std::string id = draft["draft_id"];
  const json proposal = draft["proposal"];
  const json photo = [&] {
    for (const json& slot : proposal["slots"])
      if (slot["role"] == "photo") return slot;
    return json();
  }();
  const auto repeated = [](const json& item, std::size_t n) { return json(std::vector<json>(n, item)); };
  const struct {
    const char* name;
    const char* member;
    json value;
  } cases[] = {
      {"41 slots", "slots", repeated(photo, 41)},
      {"513 removals", "remove_layers", repeated({{"native_layer_id", 11}, {"reason", "watermark"}}, 513)},
      {"129 recolours", "recolor", repeated({{"native_layer_id", 11}, {"method", "fill"}, {"palette_key", "primary"}}, 129)},
      {"a format twice", "formats", json::array({"post_4x5", "story_9x16", "post_4x5"})},
  };
  const std::size_t renders = engine.starts("serve");
  for (const auto& c : cases) {
    json bad = proposal;
    bad[c.member] = c.value;
    EXPECT_EQ(code(call("curate_check", {{"draftId", id}, {"proposal", bad}, {"acceptedFonts", false}})), "curate.invalid")
        << c.name;
  }
  EXPECT_EQ(engine.starts("serve"), renders) << "nothing was rendered for a refused proposal";

  // A proposal within the limits whose record would not be read back: refused before writing, and
  // the stored draft stays.
  json heavy = proposal;
  heavy["slots"] = json::array({photo});
  heavy["slots"][0]["sample"] = std::string(kDraftFileLimit, 'x');
  EXPECT_EQ(code(call("curate_check", {{"draftId", id}, {"proposal", heavy}, {"acceptedFonts", false}})), "curate.invalid");
  EXPECT_EQ(call("curate_load", {{"draftId", id}}).value, draft);
}

// A 1080 × 1350 poster's layers with a watermark the check removes, in a file of `width` ×
// `height` whose rows are empty: nothing reads its pixels.
std::string large_poster(std::uint32_t width, std::uint32_t height, bool watermark) {
  json tree = poster_tree();
  if (watermark)
    tree["layers"].push_back(json::parse(R"({"id":12,"name":"watermark","kind":"Pixel","bounds":[0,1200,300,100],"color":"#fcfcfc"})"));
  testing_support::PsdFile file;
  file.width = width;
  file.height = height;
  file.compression = 1;
  file.resources = testing_support::psd_resource_block(testing_support::kFakeTreeResource, tree.dump());
  return testing_support::psd_bytes(file);
}

std::string white_png(std::uint32_t width, std::uint32_t height) {
  media::Image white(width, height, 3);
  std::fill_n(white.data(), white.size_bytes(), std::uint8_t{255});
  return media::encode_png(white, media::kComparedPicturePng).value();
}

// A document whose render has alpha and so holds more samples than the check reads back (1 GiB):
// 17,000 × 17,000 RGBA, where an opaque one, of three channels, would be read. It removes a
// watermark and has the designer's preview beside it, so the check compares with that rather than
// with the stored composite, which is past what its reader takes. Whether the render has alpha only
// the drawing tells: its header is read as soon as it is written, and the document refused in words
// that name its size, before the render is read and before the engine draws anything more; on a
// single file's install and in the folder install, as the file's own verdict. Before, the check drew
// on, then failed as it read the render back ("workspace.io"). The fake engine writes the render's
// header alone.
TEST_F(CurateTest, ARenderWhoseAlphaTakesItPastWhatTheCheckReadsRefusesTheDocumentByItsSize) {
  dir.write("designs/large/poster.psd", large_poster(17000, 17000, true));
  dir.write("designs/large/poster.png", white_png(170, 170));
  engine.set_scenario({{"serve", json::array({{{"method", "doc.save"}, {"do", "header_only"}, {"channels", 4}}})}});
  const json refused = {{"code", "curate.area_too_large"}, {"params", {{"width", 17000}, {"height", 17000}, {"limit", 268}}}};
  const std::size_t drafts = draft_folders();
  const Answer opened = call("curate_open", {{"folder", designs.string()}, {"relPath", "large/poster.psd"}});
  ASSERT_FALSE(opened.ok);
  EXPECT_EQ(opened.value, refused);
  EXPECT_EQ(draft_folders(), drafts) << "a refused draft is left";
  EXPECT_EQ(engine.requests("doc.save").size(), 1u) << "the engine drew on past the render";
  EXPECT_TRUE(engine.requests("doc.render").empty());

  ASSERT_TRUE(call("curate_library_start",
                   {{"folder", designs.string()}, {"relPaths", {"large/poster.psd"}}, {"acceptSubstitutes", false}})
                  .ok);
  const json final = wait_final();
  EXPECT_EQ(final["failed"], 1) << final;
  EXPECT_EQ(final["undecided"], 0) << final;
  ASSERT_EQ(final["not_taken"].size(), 1u) << final;
  EXPECT_EQ(final["not_taken"][0]["rel_path"], "large/poster.psd");
  EXPECT_EQ(final["not_taken"][0]["error"], refused);
  engine.set_scenario(json::object());
}

// A document of more pixels than the stored composite's reader takes (120,000,000), which the check
// compares its render with unless it removes layers and has the designer's preview instead: refused
// before anything is drawn, in words that name its size and that limit, on a single file's install
// and in the folder install, where it is the file's own verdict. Before, the check drew the whole
// document, then failed as "curate.unsupported" (a file of a kind it does not take).
TEST_F(CurateTest, ADocumentPastWhatTheCompositesReaderTakesIsRefusedBeforeDrawing) {
  const struct {
    const char* name;
    bool watermark, preview;
  } cases[] = {
      {"large/plain.psd", false, false},
      {"large/shown.psd", false, true},
      {"large/marked.psd", true, false},
  };
  json names = json::array();
  for (const auto& c : cases) {
    dir.write(fs::path("designs") / c.name, large_poster(12000, 12000, c.watermark));
    if (c.preview) dir.write(fs::path("designs") / fs::path(c.name).replace_extension(".png"), white_png(120, 120));
    names.push_back(c.name);
  }
  const json refused = {{"code", "curate.area_too_large"}, {"params", {{"width", 12000}, {"height", 12000}, {"limit", 120}}}};
  const std::size_t drafts = draft_folders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer opened = call("curate_open", {{"folder", designs.string()}, {"relPath", c.name}});
    ASSERT_FALSE(opened.ok);
    EXPECT_EQ(opened.value, refused);
  }
  EXPECT_EQ(draft_folders(), drafts) << "a refused draft is left";
  EXPECT_TRUE(engine.requests("doc.save").empty()) << "the engine drew a refused document";

  ASSERT_TRUE(call("curate_library_start", {{"folder", designs.string()}, {"relPaths", names}, {"acceptSubstitutes", false}}).ok);
  const json final = wait_final();
  EXPECT_EQ(final["failed"], 3) << final;
  ASSERT_EQ(final["not_taken"].size(), 3u) << final;
  for (const json& n : final["not_taken"]) EXPECT_EQ(n["error"], refused) << n;
  EXPECT_TRUE(engine.requests("doc.save").empty());
}

TEST_F(CurateTest, FinishesUnderEitherLicenceAndPerBrand) {
  const json first = open("posters/Summer-Sale_post.psd");
  const std::string template_id = first["template_id"];
  const std::string id = first["draft_id"];

  EXPECT_EQ(code(call("curate_finish", {{"draftId", id}, {"licence", "Cleared"}, {"acceptedFonts", false}})),
            "curate.not_allowed");
  set_admin(false);
  EXPECT_EQ(code(call("curate_finish", {{"draftId", id}, {"licence", "cleared"}, {"acceptedFonts", false}})),
            "curate.not_allowed");
  set_admin(true, "   ");
  EXPECT_EQ(code(call("curate_finish", {{"draftId", id}, {"licence", "cleared"}, {"acceptedFonts", false}})),
            "auth.required");
  set_admin(true);

  const Answer own = call("curate_finish", {{"draftId", id}, {"licence", "brand_private"}, {"acceptedFonts", false}});
  ASSERT_TRUE(own.ok) << own.value;
  EXPECT_EQ(own.value, json({{"template_id", template_id}, {"title_fa", "Summer Sale post"}, {"revision", 1}}));
  EXPECT_FALSE(fs::exists(ws->cache_dir() / "curate" / id));
  EXPECT_EQ(code(call("curate_finish", {{"draftId", id}, {"licence", "brand_private"}, {"acceptedFonts", false}})),
            "curate.draft_missing");
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  auto manifest = tmpl::load_cached_template(cache, template_id).value();
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->license.status, tmpl::ManifestLicenseStatus::BrandPrivate);
  EXPECT_EQ(manifest->license.evidence, "The brand's own template, added by mina");
  EXPECT_EQ(manifest->license.brand_scope, "t1");
  EXPECT_EQ(manifest->license.business_scope, "b1");
  EXPECT_EQ(workspace::read_local_templates(*ws, scope.scope_key).value(), std::vector<std::string>{template_id});
  EXPECT_TRUE(read_library_templates(*ws).empty()) << "the brand's own template is no library template";

  // Finishing the same file again installs the next revision, as the library's.
  const json again = open("posters/Summer-Sale_post.psd");
  const Answer cleared = call("curate_finish", {{"draftId", again["draft_id"]}, {"licence", "cleared"}, {"acceptedFonts", false}});
  ASSERT_TRUE(cleared.ok) << cleared.value;
  EXPECT_EQ(cleared.value["revision"], 2);
  manifest = tmpl::load_cached_template(cache, template_id).value();
  EXPECT_EQ(manifest->license.status, tmpl::ManifestLicenseStatus::Cleared);
  EXPECT_EQ(manifest->license.evidence, "Library licence attested by the owner (2026-10-22); reviewed by mina");
  EXPECT_FALSE(manifest->license.brand_scope.has_value());
  const LibraryTemplates library = read_library_templates(*ws);
  ASSERT_TRUE(library.contains(template_id)) << "a cleared template is recorded for the other brands";
  EXPECT_EQ(library.at(template_id).business, "b1");

  // In another brand the template is new: revision 1 there, the first brand's head untouched.
  const auto b1_head = head_in(scope, template_id);
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  const auto b2_scope = brand_cache_scope(current_cloud_context(*ws).value()).value();
  EXPECT_FALSE(head_in(b2_scope, template_id).has_value());
  const json other = open("posters/Summer-Sale_post.psd");
  const Answer there = call("curate_finish", {{"draftId", other["draft_id"]}, {"licence", "brand_private"}, {"acceptedFonts", false}});
  ASSERT_TRUE(there.ok) << there.value;
  EXPECT_EQ(there.value["revision"], 1);
  EXPECT_TRUE(head_in(b2_scope, template_id)->version_key.has_value());
  EXPECT_EQ(head_in(scope, template_id), b1_head);
}

// A template taken out of the brand (its head cleared, its versions kept) goes in again when its file
// is finished anew, by a person or by a library run: at the revision after the newest the brand has
// recorded, which a withdrawn head no longer names.
TEST_F(CurateTest, AWithdrawnTemplateIsFinishedAgainAfterItsNewestRevision) {
  const std::string rel = "posters/Summer-Sale_post.psd";
  const auto finish = [&] {
    return call("curate_finish", {{"draftId", open(rel)["draft_id"]}, {"licence", "cleared"}, {"acceptedFonts", false}});
  };
  const auto withdraw = [&](const std::string& id) {
    ASSERT_TRUE(withdraw_cached_template(*ws, scope, id).has_value());
    ASSERT_FALSE(is_template_installed(*ws, scope, id));
  };
  const Answer first = finish();
  ASSERT_TRUE(first.ok) << first.value;
  const std::string template_id = first.value["template_id"];
  ASSERT_TRUE(finish().ok);
  withdraw(template_id);

  const Answer again = finish();
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(again.value["revision"], 3);
  EXPECT_TRUE(is_template_installed(*ws, scope, template_id));
  EXPECT_EQ(draft_folders(), 0u);

  withdraw(template_id);
  const auto located = locate_curation_engine(*ws);
  ASSERT_TRUE(located.has_value());
  const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, "checked by hand", {}, {}};
  const LibraryFileRules rules{scope, ctx.tenant_id, ctx.brand_id, "mina", false, nullptr,
                               [&](const CurationDraft&) { return DraftVerdict{DraftVerdict::Kind::Finish, cleared}; }};
  const LibraryFileResult run = curate_one_library_file(*ws, *located, designs / rel, rel, rules);
  ASSERT_EQ(run.kind, LibraryFileResult::Kind::Finished)
      << (run.error ? ipc::ipc_error_code(*run.error) : std::string_view("no error"));
  EXPECT_EQ(run.finished->revision, 4u);
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  EXPECT_EQ(tmpl::load_cached_template(cache, template_id).value().value().revision, 4u);
  EXPECT_EQ(draft_folders(), 0u);
}

// A finish whose manifest is refused keeps why in the draft's record: the member at fault and its
// layer, or the readiness test that failed. The list of drafts and the loaded draft tell it, and the
// next check of the draft, which judges it afresh, takes it away.
TEST_F(CurateTest, ARefusedFinishStaysWithTheDraftUntilItsNextCheck) {
  const json opened = open("posters/Summer-Sale_post.psd");
  const std::string id = opened["draft_id"];
  const fs::path record = ws->cache_dir() / "curate" / id / "draft.json";
  const auto edit_record = [&](const std::function<void(json&)>& change) {
    json stored = pjson::parse_value(dir.read(record)).value();
    change(stored);
    dir.write(record, stored.dump());
  };
  const auto finish = [&] {
    return call("curate_finish", {{"draftId", id}, {"licence", "brand_private"}, {"acceptedFonts", false}});
  };
  json proposal = opened["proposal"];
  std::size_t photo = 0;
  while (photo < proposal["slots"].size() && proposal["slots"][photo]["role"] != "photo") ++photo;
  ASSERT_LT(photo, proposal["slots"].size());
  std::string photo_layer;
  for (const json& layer : proposal["layers"])
    if (layer["id"] == proposal["slots"][photo]["native_layer_id"]) photo_layer = layer["name"];
  ASSERT_FALSE(photo_layer.empty());

  struct Row {
    const char* what;
    std::function<void(json&)> change;
    json refused;
  };
  const Row rows[] = {
      {"a slot id the manifest refuses", [&](json& s) { s["draft"]["proposal"]["slots"][photo]["id"] = "Photo"; },
       {{"code", "curate.invalid"}, {"field", "slots." + std::to_string(photo) + ".id"}, {"layer", photo_layer}}},
      {"a title too long", [](json& s) { s["draft"]["proposal"]["title_fa"] = std::string(121, 'a'); },
       {{"code", "curate.invalid"}, {"field", "title_fa"}}},
      {"a watermark the last check saw", [](json& s) { s["evidence"]["watermark_clear"] = false; },
       {{"code", "curate.not_ready"}, {"check", "watermark_removed"}}},
  };
  const json kept = pjson::parse_value(dir.read(record)).value();
  for (const auto& r : rows) {
    dir.write(record, kept.dump());
    edit_record(r.change);
    EXPECT_EQ(code(finish()), r.refused["code"]) << r.what;
    json want = {{"code", r.refused["code"]}, {"check", nullptr}, {"font", nullptr}, {"field", nullptr}, {"layer", nullptr}};
    want.update(r.refused);
    EXPECT_EQ(call("curate_load", {{"draftId", id}}).value["finish_refused"], want) << r.what;
    const json drafts = call("curate_drafts").value;
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]["finish_refused"], want) << r.what;
    EXPECT_EQ(drafts[0]["reasons"], json::array()) << "the reasons stay those of the check";
  }

  // The next check judges the draft afresh.
  const Answer checked = call("curate_check", {{"draftId", id}, {"proposal", proposal}, {"acceptedFonts", false}});
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_FALSE(checked.value.contains("finish_refused"));
  EXPECT_FALSE(call("curate_drafts").value[0].contains("finish_refused"));
  EXPECT_TRUE(finish().ok);
}

// Whether a process waits for a lock on the file of this inode (the kernel's list of locks).
bool someone_waits_on(ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string tail = ":" + std::to_string(inode) + " ";
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
  return false;
}

// A refused finish writes why into the draft's record as it stands: a check that wrote its record
// after the finish read the draft keeps what it measured. The check's write and the refusal take
// turns; here the check holds its turn until the finish waits for it.
TEST_F(CurateTest, ARefusalIsWrittenOverTheRecordAsItStands) {
  const json opened = open("posters/Summer-Sale_post.psd");
  const std::string id = opened["draft_id"];
  const fs::path folder = ws->cache_dir() / "curate" / id;
  const fs::path record = folder / "draft.json";
  json stored = pjson::parse_value(dir.read(record)).value();
  stored["draft"]["proposal"]["title_fa"] = std::string(121, 'a');  // a title the manifest refuses
  dir.write(record, stored.dump());
  json checked = stored;
  checked["draft"]["diff"] = 0.123;

  std::optional<core::UniqueFd> turn = lock_draft_record(folder);
  ASSERT_TRUE(turn.has_value());
  struct stat lock_file {};
  ASSERT_EQ(::stat((folder / "record.lock").c_str(), &lock_file), 0);
  Answer finished;
  std::atomic<bool> ended{false};
  std::thread finishing([&] {
    finished = call("curate_finish", {{"draftId", id}, {"licence", "brand_private"}, {"acceptedFonts", false}});
    ended = true;
  });
  const bool waited = testing_support::wait_until([&] { return ended.load() || someone_waits_on(lock_file.st_ino); }) &&
                      !ended.load();
  dir.write(record, checked.dump());  // the check's record, in its turn
  turn.reset();
  finishing.join();
  ASSERT_TRUE(waited) << "the refusal did not wait for the check's turn";
  EXPECT_EQ(code(finished), "curate.invalid");
  const json now = pjson::parse_value(dir.read(record)).value();
  EXPECT_EQ(now["draft"]["diff"], 0.123) << "the check's measure stays";
  EXPECT_EQ(now["draft"]["finish_refused"]["code"], "curate.invalid");
  EXPECT_EQ(now["draft"]["finish_refused"]["field"], "title_fa");
}

// A granted folder whose listing fails (one that cannot be read, or whose entries cannot be looked
// at: another person's folder of mode 444) is told as the listing's failure by the folder's list
// and by a library job's start, never as a folder without posters; no job is started.
TEST_F(CurateTest, AFolderWhoseListingFailsIsNoEmptyFolder) {
  dir.write("shut/a-poster.psd", poster("A"));
  const fs::path shut = dir / "shut";
  ASSERT_TRUE(call("add_allowed_folder", {{"path", shut.string()}, {"name", "Shut"}}).ok);
  const AbsolutePath folder = AbsolutePath::from_text(shut.string()).value();
  const std::vector<std::string> all;
  for (const fs::perms mode : {fs::perms::none, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(shut, mode);
    const testing_support::ByPermissions by_permissions;  // this thread's calls below, even as root
    const auto listed = curate_files(*ws, folder);
    ASSERT_FALSE(listed.has_value()) << listed->size() << " files";
    EXPECT_EQ(ipc::ipc_error_code(listed.error()), "workspace.io");
    const auto started = curate_library_start(app, *ws, *jobs, folder, all, false);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(ipc::ipc_error_code(started.error()), "workspace.io");
    EXPECT_FALSE(jobs->running().has_value());
  }
  fs::permissions(shut, fs::perms::owner_all);
  const auto listed = curate_files(*ws, folder);
  ASSERT_TRUE(listed.has_value()) << ipc::ipc_error_code(listed.error());
  EXPECT_EQ(*listed, (std::vector<CurationFile>{{"a-poster.psd", poster("A").size()}}));
}

// A job over files all handled before ends at once, its last event telling its end and counts,
// without opening a file: a file recorded for review whose draft still waits counts as waiting,
// one whose draft a person has since finished or put aside as handled.
TEST_F(CurateTest, AJobOverFilesAllHandledEndsAtOnceWithItsCounts) {
  const std::pair<const char*, const char*> recorded[] = {
      {"one", "installed"}, {"two", "installed"}, {"waits", "review"}, {"put-aside", "review"}};
  json paths = json::array();
  for (const auto& [name, status] : recorded) {
    const std::string rel = std::string("library/") + name + ".psd";
    dir.write("designs/" + rel, poster(name));
    ASSERT_TRUE(record_curated_file(*ws, scope, rel + "|" + std::to_string(poster(name).size()), entry_of(status)).has_value());
    paths.push_back(rel);
  }
  open("library/waits.psd");
  const std::size_t opened = engine.requests("doc.open").size();
  const json start = {{"folder", designs.string()}, {"relPaths", paths}, {"acceptSubstitutes", false}};
  const Answer started = call("curate_library_start", start);
  ASSERT_TRUE(started.ok) << started.value;
  const json final = wait_final();
  EXPECT_EQ(final["job_id"], started.value);
  EXPECT_EQ(final["state"], "done");
  EXPECT_EQ(final["done"], 4);
  EXPECT_EQ(final["skipped"], 3);
  EXPECT_EQ(final["review"], 1);
  EXPECT_EQ(engine.requests("doc.open").size(), opened) << "no file was opened";
  EXPECT_EQ(recorded_statuses().size(), 4u);
}

// A poster of another colour mode or depth than curation reads: the fake engine opens it as any
// other, and curation refuses it at its stored picture.
std::string poster_in(std::uint16_t mode, std::uint16_t depth, const std::string& title) {
  testing_support::PsdFile f;
  f.width = 1080;
  f.height = 1350;
  f.color_mode = mode;
  f.depth = depth;
  f.channels = mode == 4 ? 4 : 3;
  f.resources = testing_support::psd_resource_block(testing_support::kFakeTreeResource, poster_tree(title).dump());
  f.planes.assign(f.channels, testing_support::flat_plane(1080, 1350, 0xFF, depth / 8));
  return testing_support::psd_bytes(f);
}

// The files a library job could not take are counted failed and named, each with its reason, in
// the job's final event: those of a colour mode or depth curation does not read, by what their
// header says, and one the console curator recorded as failed (counted failed, not as handled
// before; one recorded installed still counts as handled). The running events name none.
TEST_F(CurateTest, TheFilesALibraryJobCouldNotTakeAreCountedFailedAndNamedWithTheirReasons) {
  struct File {
    std::string rel, bytes, recorded;
  };
  const std::vector<File> files = {
      {"library/a-cmyk.psd", poster_in(4, 8, "CMYK"), ""},
      {"library/b-failed-before.psd", poster("failed before"), "failed"},
      {"library/c-lab-failed-before.psd", poster_in(9, 8, "Lab"), "failed"},
      {"library/d-deep.psd", poster_in(3, 32, "Deep"), ""},
      {"library/e-installed.psd", poster("installed"), "installed"},
      {"library/f-good.psd", poster("good"), ""},
      {"library/g-cut-short.psd", poster("cut short").substr(0, 20), ""},
  };
  json paths = json::array();
  for (const File& f : files) {
    dir.write("designs/" + f.rel, f.bytes);
    if (!f.recorded.empty()) {
      ASSERT_TRUE(record_curated_file(*ws, scope, f.rel + "|" + std::to_string(f.bytes.size()), entry_of(f.recorded)).has_value());
    }
    paths.push_back(f.rel);
  }
  const Answer started = call("curate_library_start", {{"folder", designs.string()}, {"relPaths", paths}, {"acceptSubstitutes", false}});
  ASSERT_TRUE(started.ok) << started.value;
  const json final = wait_final();
  EXPECT_EQ(final["state"], "done");
  EXPECT_EQ(final["done"], 7);
  EXPECT_EQ(final["installed"], 1);
  EXPECT_EQ(final["skipped"], 1);
  EXPECT_EQ(final["failed"], 5);
  EXPECT_EQ(final["not_taken"], json::parse(R"([
    {"rel_path":"library/a-cmyk.psd","reason":"colour_mode","detail":"cmyk","error":null},
    {"rel_path":"library/b-failed-before.psd","reason":"recorded_failed","detail":null,"error":null},
    {"rel_path":"library/c-lab-failed-before.psd","reason":"colour_mode","detail":"lab","error":null},
    {"rel_path":"library/d-deep.psd","reason":"depth","detail":"32","error":null},
    {"rel_path":"library/g-cut-short.psd","reason":"failed","detail":null,"error":{"code":"engine.rejected","params":{}}}])"));
  for (const json& e : progress_events()) {
    if (e["state"] == "running") {
      EXPECT_EQ(e["not_taken"], json::array()) << e;
    }
  }
}

// A file recorded failed that the person then opened alone on the curation page and installed, as
// the list tells them to, is the brand's: a later folder install counts it with the files the brand
// has, names it nowhere among those it could not take, and records it installed.
TEST_F(CurateTest, AFileRecordedFailedThatThePersonInstalledSinceCountsAsInstalled) {
  const std::string rel = "library/once-failed.psd";
  dir.write("designs/" + rel, poster("once failed"));
  const std::string fingerprint = rel + "|" + std::to_string(poster("once failed").size());
  ASSERT_TRUE(record_curated_file(*ws, scope, fingerprint, entry_of("failed")).has_value());
  const json start = {{"folder", designs.string()}, {"relPaths", json::array({rel})}, {"acceptSubstitutes", false}};
  const auto run = [&] {
    const std::size_t before = progress_events().size();
    EXPECT_TRUE(call("curate_library_start", start).ok);
    return wait_final(before);
  };
  const json failed = run();
  EXPECT_EQ(failed["failed"], 1);
  EXPECT_EQ(failed["not_taken"], json::parse(R"([{"rel_path":"library/once-failed.psd","reason":"recorded_failed","detail":null,"error":null}])"));

  const json opened = open(rel);
  ASSERT_TRUE(call("curate_finish", {{"draftId", opened["draft_id"]}, {"licence", "cleared"}, {"acceptedFonts", false}}).ok);
  const std::size_t opens = engine.requests("doc.open").size();
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    const json done = run();
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["skipped"], 1);
    EXPECT_EQ(done["failed"], 0);
    EXPECT_EQ(done["installed"], 0);
    EXPECT_EQ(done["not_taken"], json::array());
    EXPECT_EQ(recorded_statuses(), (std::map<std::string, std::string>{{fingerprint, "installed"}}));
  }
  EXPECT_EQ(engine.requests("doc.open").size(), opens) << "the file was not curated again";
}

// A template an earlier program's run installed, which this version keeps for review: it stays in
// the brand as it is, and the draft of its next revision waits, saying why; the next folder install
// counts it as waiting without opening it.
TEST_F(CurateTest, AnInstalledTemplateThisVersionWouldReviewStaysInstalled) {
  const std::string rel = "library/earlier.psd";
  dir.write("designs/" + rel, poster("earlier"));
  const json start = {{"folder", designs.string()}, {"relPaths", json::array({rel})}, {"acceptSubstitutes", false}};
  const auto run = [&] {
    const std::size_t before = progress_events().size();
    EXPECT_TRUE(call("curate_library_start", start).ok);
    return wait_final(before);
  };
  ASSERT_EQ(run()["installed"], 1);
  const std::string id = read_library_templates(*ws).begin()->first;
  const std::string fingerprint = rel + "|" + std::to_string(poster("earlier").size());
  ASSERT_TRUE(workspace::set_setting_text(*ws, "curated_files:" + scope.scope_key, json{{fingerprint, "installed"}}.dump()));
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"},
                                                {"warnings", json::array({"layer \"Title\" (10): the drop shadow effect is not drawn"})}}})}});
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    const std::size_t opens = engine.requests("doc.open").size();
    const json done = run();
    EXPECT_EQ(done["review"], 1) << done;
    EXPECT_EQ(done["installed"], 0);
    EXPECT_EQ(engine.requests("doc.open").size() > opens, again == 0) << "curated again only once";
    auto cache = tmpl::open_template_cache(scope, *ws).value();
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->revision, 1u);
    const auto waiting = list_curation_drafts(*ws);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].reasons, std::vector<std::string>{"drawing"});
    EXPECT_EQ(read_curated_files(*ws, scope).at(fingerprint),
              (CuratedFile{"review", entry_of("review").engine, kCurationRulesVersion, tmpl::cache_head(cache, id).value()->version_key}));
  }
}

// The studio's road over a template an earlier program installed without the photo place this
// version finds: the folder install keeps the file for review over the installed revision, and the
// person is told what waits wherever the revision is used. The draft names what the revision lacks
// and the folder it was curated from (not another chosen since); the templates page marks the
// revision as waiting; no new project is made from it; a project made from it before is told. The
// review the person finishes is the template's next revision, which the other brand that holds it
// gets too, and which is used as any other.
TEST_F(CurateTest, ARevisionAReviewWaitsOverIsToldWhereverItIsUsed) {
  table.begin_module("desktop_templates");
  register_desktop_templates_commands(table);
  const fs::path earlier_folder = dir.path() / "earlier";
  dir.write("earlier/posters/earlier.psd", poster("earlier"));
  ASSERT_TRUE(call("add_allowed_folder", {{"path", earlier_folder.string()}, {"name", "Earlier"}}).ok);
  // The earlier program's install: no photo place, in b1 and b2.
  const Answer opened = call("curate_open", {{"folder", earlier_folder.string()}, {"relPath", "posters/earlier.psd"}});
  ASSERT_TRUE(opened.ok) << opened.value;
  const std::string id = opened.value["template_id"];
  json proposal = opened.value["proposal"];
  proposal["slots"] = json::array();
  for (const json& slot : opened.value["proposal"]["slots"])
    if (slot["role"] != "photo") proposal["slots"].push_back(slot);
  ASSERT_TRUE(call("curate_check", {{"draftId", opened.value["draft_id"]}, {"proposal", proposal}, {"acceptedFonts", false}}).ok);
  const FinishLicence run_licence = library_licence(*ws, "t1", "b1").value();
  ASSERT_TRUE(finish_draft(*ws, scope, "t1", "b1", std::string(opened.value["draft_id"]), run_licence.license,
                           run_licence.reviewer, false));
  const tmpl::CacheScope b2 = tmpl::build_cache_scope(scope.origin, "t1", "b2").value();
  ASSERT_TRUE(install_library_template(*ws, b2, id));
  const std::string fingerprint = "posters/earlier.psd|" + std::to_string(poster("earlier").size());
  ASSERT_TRUE(workspace::set_setting_text(*ws, "curated_files:" + scope.scope_key, json{{fingerprint, "installed"}}.dump()));
  const Answer project = call("template_project_create", {{"templateId", id}});
  ASSERT_TRUE(project.ok) << project.value;
  EXPECT_FALSE(project.value.contains("review_waits"));
  const auto row = [&]() -> json {
    const Answer listed = call("desktop_templates");
    EXPECT_TRUE(listed.ok) << listed.value;
    for (const json& e : listed.value["items"])
      if (e["template_id"] == id) return e;
    ADD_FAILURE() << "no row of the template";
    return json::object();
  };
  EXPECT_FALSE(row().contains("review_waits"));

  // This version's engine says more of the file: its verdict is review, over the installed revision.
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"},
                                                {"warnings", json::array({"layer \"Title\" (10): the drop shadow effect is not drawn"})}}})}});
  const std::size_t before = progress_events().size();
  ASSERT_TRUE(call("curate_library_start", {{"folder", earlier_folder.string()}, {"relPaths", json::array()}, {"acceptSubstitutes", false}}).ok);
  EXPECT_EQ(wait_final(before)["review"], 1);
  const Answer drafts = call("curate_drafts");
  ASSERT_EQ(drafts.value.size(), 1u);
  EXPECT_EQ(drafts.value[0]["reasons"], json::array({"drawing"}));
  EXPECT_EQ(drafts.value[0]["installed_lacks"], json::array({"photo"}));
  EXPECT_EQ(row()["review_waits"], json::array({"photo"}));
  EXPECT_EQ(code(call("template_project_create", {{"templateId", id}})), "template.review_waits");
  EXPECT_EQ(call("template_project", {{"projectId", project.value["project_id"]}}).value["review_waits"], json::array({"photo"}));
  // Opened from the page, whichever folder it shows now: the draft names the folder it came from.
  const Answer loaded = call("curate_load", {{"draftId", drafts.value[0]["draft_id"]}});
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value["source_file"], (earlier_folder / "posters" / "earlier.psd").string());
  EXPECT_EQ(loaded.value["installed_lacks"], json::array({"photo"}));

  // The person finishes the review: revision 2 with its photo place, in b2 too.
  const Answer finished = call("curate_finish", {{"draftId", drafts.value[0]["draft_id"]}, {"licence", "cleared"}, {"acceptedFonts", false}});
  ASSERT_TRUE(finished.ok) << finished.value;
  EXPECT_EQ(finished.value["revision"], 2);
  for (const tmpl::CacheScope& brand : {scope, b2}) {
    auto cache = tmpl::open_template_cache(brand, *ws).value();
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value()) << brand.brand_id;
    EXPECT_EQ(manifest->revision, 2u) << brand.brand_id;
    EXPECT_EQ(template_places(manifest->slots), (std::vector<std::string>{"photo", "title"})) << brand.brand_id;
  }
  EXPECT_FALSE(row().contains("review_waits"));
  EXPECT_FALSE(call("template_project", {{"projectId", project.value["project_id"]}}).value.contains("review_waits"));
  const Answer fresh = call("template_project_create", {{"templateId", id}});
  ASSERT_TRUE(fresh.ok) << fresh.value;
  EXPECT_EQ(fresh.value["revision"], 2);
}

// The reason a file was not taken is read from the bytes that were curated, not from the folder's
// file after: a CMYK file replaced by its RGB copy while it is curated is named by its colour mode,
// and an RGB file that failed for another cause and was then replaced by a CMYK copy by that cause.
TEST_F(CurateTest, AFileNotTakenIsNamedByTheBytesThatWereCurated) {
  const fs::path go = dir.path() / "go";
  const struct {
    const char* what;
    std::string curated, replacement;
    json rules;
    json not_taken;
  } cases[] = {
      {"a CMYK file replaced by its RGB copy", poster_in(4, 8, "Swapped"), poster("Swapped"),
       json::array({{{"method", "doc.inspect"}, {"holding", "Swapped"}, {"do", "wait"}, {"until", go.string()}}}),
       {{"rel_path", "library/swapped.psd"}, {"reason", "colour_mode"}, {"detail", "cmyk"}, {"error", nullptr}}},
      {"an RGB file that failed, replaced by a CMYK copy", poster("Swapped"), poster_in(4, 8, "Swapped"),
       json::array({{{"method", "doc.inspect"}, {"holding", "Swapped"}, {"do", "wait"}, {"until", go.string()}},
                    {{"method", "doc.render"}, {"do", "refuse_string"}}}),
       {{"rel_path", "library/swapped.psd"}, {"reason", "failed"}, {"detail", nullptr},
        {"error", {{"code", "engine.rejected"}, {"params", json::object()}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(go);
    dir.write("designs/library/swapped.psd", c.curated);
    engine.set_scenario({{"serve", c.rules}});
    const std::size_t before = progress_events().size();
    ASSERT_TRUE(call("curate_library_start", {{"folder", designs.string()},
                                              {"relPaths", json::array({"library/swapped.psd"})},
                                              {"acceptSubstitutes", false}})
                    .ok);
    // Replaced once the engine holds the curated copy.
    ASSERT_TRUE(testing_support::wait_until([&] { return !engine.requests("doc.inspect").empty(); }));
    dir.write("designs/library/swapped.psd", c.replacement);
    dir.write("go", "");
    const json final = wait_final(before);
    EXPECT_EQ(final["failed"], 1);
    EXPECT_EQ(final["not_taken"], json::array({c.not_taken}));
    engine.clear_journal();
  }
}

// Two files of one name in two folders, both recorded for review: the one whose draft the job kept
// still waits; the other, whose draft a person has since finished, is handled, though a draft of
// its name waits.
TEST_F(CurateTest, AFileThatWaitsIsToldByItsPathNotItsName) {
  const std::string kept = "library/b/same.psd", finished = "library/a/same.psd";
  for (const std::string& rel : {kept, finished}) dir.write("designs/" + rel, poster(rel));
  ASSERT_TRUE(
      record_curated_file(*ws, scope, finished + "|" + std::to_string(poster(finished).size()), entry_of("review")).has_value());
  const std::string shadow = "layer \"Title\" (10): the drop shadow effect is not drawn";
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"warnings", json::array({shadow})}}})}});
  const json start = {{"folder", designs.string()}, {"relPaths", json::array({finished, kept})}, {"acceptSubstitutes", false}};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the run that keeps the draft" : "the next run");
    const std::size_t before = progress_events().size();
    ASSERT_TRUE(call("curate_library_start", start).ok);
    const json final = wait_final(before);
    EXPECT_EQ(final["state"], "done");
    EXPECT_EQ(final["review"], 1);
    EXPECT_EQ(final["skipped"], 1);
  }
  EXPECT_EQ(draft_folders(), 1u);
}

TEST_F(CurateTest, ZipIntakeReadsCodePage437NamesAndRefusesUnsafeEntries) {
  EXPECT_EQ(archive_entry_name("\x81" "ber.psd"), std::optional<std::string>("über.psd"));
  EXPECT_EQ(archive_entry_name("plain.psd"), std::optional<std::string>("plain.psd"));

  const std::string big = poster("Bigger title here");
  dir.write("designs/pack.zip", zip_of({{"../evil.psd", big + std::string(4096, '\0')},
                                        {"\x81" "ber/poster.psd", big},
                                        {"small.psd", poster()},
                                        {"fonts/A.TTF", "font a"},
                                        {"link/", ""}}));
  const json draft = open("pack.zip");
  const fs::path folder = ws->cache_dir() / "curate" / std::string(draft["draft_id"]);
  std::string copied;
  {
    std::ifstream in(folder / "source.psd", std::ios::binary);
    copied.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(copied, big) << "the largest safe PSD is the source";
  EXPECT_TRUE(fs::is_regular_file(folder / "fonts" / "font-0.ttf"));
  EXPECT_EQ(draft["package_fonts"], 1);
  EXPECT_EQ(draft["file_name"], "pack.zip");

  dir.write("designs/escape.zip", zip_of({{"../../evil.psd", big}, {"/abs/evil.psd", big}}));
  EXPECT_EQ(code(call("curate_open", {{"folder", designs.string()}, {"relPath", "escape.zip"}})), "curate.unsupported");
  EXPECT_EQ(draft_folders(), 1u);
}

// A cancel that comes during the third of five files: that file is finished, counted and recorded,
// and the job ends before the fourth.
TEST_F(CurateTest, LibraryJobCancelFinishesTheFileInHandAndARerunSkipsByFingerprint) {
  for (const char* name : {"one", "two", "three", "four", "five"})
    dir.write(std::string("designs/library/") + name + ".psd", poster(name));
  const json start = {{"folder", designs.string()},
                      {"relPaths", json::array({"library/five.psd", "library/four.psd", "library/one.psd",
                                                "library/three.psd", "library/two.psd", "library/none.psd"})},
                      {"acceptSubstitutes", false}};
  // The engine holds the third file's document (one.psd, in path order) until the cancel has been
  // asked for, so that the cancel comes while that file's check runs.
  const fs::path go = dir.path() / "go";
  engine.set_scenario({{"serve", json::array({{{"method", "doc.inspect"}, {"holding", R"("text":"one")"},
                                               {"do", "wait"}, {"until", go.string()}}})}});
  const Answer started = call("curate_library_start", start);
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(code(call("curate_library_start", start)), "curate.busy");
  ASSERT_TRUE(testing_support::wait_until([&] {
    for (const json& e : progress_events())
      if (e["current"] == "library/one.psd") return true;
    return false;
  }));
  EXPECT_TRUE(call("curate_library_cancel").ok);
  dir.write("go", "");
  const json canceled = wait_final();
  EXPECT_EQ(canceled["job_id"], started.value);
  EXPECT_EQ(canceled["state"], "canceled");
  EXPECT_EQ(canceled["done"], 3);
  EXPECT_EQ(canceled["total"], 5);
  EXPECT_EQ(canceled["installed"], 3);
  EXPECT_EQ(canceled["failed"], 0);
  EXPECT_TRUE(canceled["current"].is_null());
  EXPECT_FALSE(jobs->running().has_value());
  EXPECT_EQ(draft_folders(), 0u) << "the finished files left no draft";
  // The three files curated to the end are recorded.
  const auto recorded = recorded_statuses();
  EXPECT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded.at("library/one.psd|" + std::to_string(poster("one").size())), "installed");
  engine.set_scenario(json::object());

  // A copy of an installed design elsewhere in the folder is the same template: skipped, and
  // recorded installed so that later runs pass it over.
  dir.write("designs/library/again/one.psd", poster("one"));
  json rerun_start = start;
  rerun_start["relPaths"].push_back("library/again/one.psd");
  const std::size_t before = progress_events().size();
  const Answer rerun = call("curate_library_start", rerun_start);
  ASSERT_TRUE(rerun.ok) << rerun.value;
  const json done = wait_final(before);
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["done"], 6);
  EXPECT_EQ(done["skipped"], 4);
  EXPECT_EQ(done["installed"], 2);
  EXPECT_EQ(done["failed"], 0);
  EXPECT_EQ(progress_events().size() - before, 7u) << "one event per file and the final one";
  const auto rerun_recorded = recorded_statuses();
  EXPECT_EQ(rerun_recorded.size(), 6u);
  EXPECT_EQ(rerun_recorded.at("library/again/one.psd|" + std::to_string(poster("one").size())), "installed");
  EXPECT_EQ(draft_folders(), 0u);

  EXPECT_EQ(code(call("curate_library_start", {{"folder", designs.string()}, {"relPaths", json::array({"none.psd"})},
                                              {"acceptSubstitutes", false}})),
            "curate.unsupported");
  set_admin(false);
  EXPECT_EQ(code(call("curate_library_start", start)), "curate.not_allowed");
}

#ifdef STUDIO_LUMARA_CLI
// Curation of real layered files with the photo engine this build makes and the program's tools
// catalogue: ag-psd's posters (one whose group carries an effect that is not drawn) and the
// store's design (whose stored composite is a plain placeholder).
class CurateOnTheRealEngine : public CurateTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(STUDIO_LUMARA_CLI).parent_path() / "resources/tools/fonts/vazirmatn"))
        << "the build ships no Vazirmatn: run scripts/deps (the front end's npm packages hold the shipped fonts)";
    set_tools_catalog(make_manifest_tools_catalog());
    use_built_engine(*ws, STUDIO_LUMARA_CLI);
    const std::string cmd = std::string("node '") + STUDIO_PSD_FIXTURES + "' write-posters '" + (designs / "real").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(testing_support::store_design::write(STUDIO_PSD_FIXTURES, designs / "real"));
  }
  void TearDown() override { set_tools_catalog(nullptr); }
  // The project's export for an Instagram post with `photo` (under the granted folder) in its place
  // `slot`, the recipe changed from `counter`; empty where a step failed.
  fs::path export_with_photo(const std::string& project, json recipe, const std::string& slot, const std::string& photo,
                             int counter) {
    const Answer image = call("template_project_image", {{"projectId", project}, {"folder", photos.string()}, {"relPath", photo}});
    EXPECT_TRUE(image.ok) << image.value;
    if (!image.ok) return {};
    recipe["images"][slot] = {{"file", image.value}, {"focus", nullptr}};
    const Answer changed = call("template_project_change", {{"projectId", project}, {"counter", counter},
                                                            {"change", {{"action", "edit"}, {"recipe", recipe}}}});
    EXPECT_TRUE(changed.ok) << changed.value;
    const Answer exported = call("template_project_export",
                                 {{"projectId", project}, {"counter", counter + 1}, {"network", "instagram"}, {"format", "post"}});
    EXPECT_TRUE(exported.ok) << exported.value;
    return exported.ok ? fs::path(exported.value["output"]["path"].get<std::string>()) : fs::path();
  }
  static std::vector<std::string> reasons_of(const json& drafts, const std::string& file) {
    for (const json& d : drafts)
      if (d["file_name"] == file) return d["reasons"].get<std::vector<std::string>>();
    return {"not listed"};
  }
};

TEST_F(CurateOnTheRealEngine, DraftsOfRealFilesAreRenderedComparedAndChecked) {
  // The poster: its render is its composite; its font is one the program ships; its places tested.
  const json poster = open("real/poster.psd");
  EXPECT_EQ(poster["basis"], "composite");
  EXPECT_LE(poster["diff"].get<double>(), 0.02);
  EXPECT_TRUE(poster["slots_tested"].get<bool>()) << poster["notes"];
  EXPECT_EQ(poster["notes"], json::array());
  EXPECT_EQ(poster["fonts"], json::array({{{"family", "Vazirmatn-Regular"}, {"state", "library"}, {"substitute", nullptr}}}));
  const json checked = call("curate_check", {{"draftId", poster["draft_id"]}, {"proposal", poster["proposal"]}, {"acceptedFonts", false}}).value;
  EXPECT_TRUE(checked.value("slots_tested", false)) << checked;
  EXPECT_EQ(checked["diff"], poster["diff"]);

  // The group's shadow is drawn as the composite shows it; its faint noise-gradient overlay is
  // what the engine leaves out.
  const json shadowed = open("real/shadowed.psd");
  EXPECT_LE(shadowed["diff"].get<double>(), 0.02);

  // The store's design: its places found by kind (the smart-object frame takes the photo), its
  // placeholder composite far from the render.
  const json store = open("real/store-design.psd");
  std::map<std::uint64_t, std::pair<std::string, std::string>> places;
  for (const json& slot : store["proposal"]["slots"])
    places[slot["native_layer_id"].get<std::uint64_t>()] = {slot["role"], slot["kind"]};
  EXPECT_EQ(places, (std::map<std::uint64_t, std::pair<std::string, std::string>>{
                        {10, {"title", "type"}}, {11, {"photo", "smart_object"}}, {14, {"text", "type"}}}));
  EXPECT_TRUE(store["slots_tested"].get<bool>()) << store["notes"];
  EXPECT_GT(store["diff"].get<double>(), 0.02);
  for (const auto& [draft, name] : {std::pair{&poster, "curate-poster"}, {&store, "curate-store-design"}}) {
    test::keep_artifact((*draft)["reference"].get<std::string>(), STUDIO_ARTIFACTS, name + std::string("-reference"));
    test::keep_artifact((*draft)["test"].get<std::string>(), STUDIO_ARTIFACTS, name + std::string("-test"));
  }

  // The engine says it leaves the overlay out, which alone keeps the draft for a person.
  EXPECT_EQ(shadowed["notes"], json::array({"doc.open:engine.not_drawn"}));

  const json drafts = call("curate_drafts").value;
  EXPECT_EQ(reasons_of(drafts, "poster.psd"), std::vector<std::string>{});
  EXPECT_EQ(reasons_of(drafts, "shadowed.psd"), std::vector<std::string>{"drawing"});
  EXPECT_EQ(reasons_of(drafts, "store-design.psd"), std::vector<std::string>{"diff"});
}

// The renders the check only compares are written by the engine in stored blocks: PNGs of the very
// pixels an ordinary save of the file draws, so that the difference it measures and the reference
// picture people see are what they were with compressed renders. The test picture, shown from the
// draft's folder only, is written in stored blocks too: a PNG all the same, at the preview's size.
TEST_F(CurateOnTheRealEngine, TheRendersTheCheckComparesAreStoredPngsOfWhatASaveDraws) {
  const json draft = open("real/poster.psd");
  const fs::path folder = fs::path(draft["reference"].get<std::string>()).parent_path();
  auto engine = locate_curation_engine(*ws);
  ASSERT_TRUE(engine.has_value());
  auto session = lumara::start_session(*engine, folder);
  ASSERT_TRUE(session.has_value());
  ASSERT_TRUE(lumara::session_open_document(*session, "source.psd"));
  ASSERT_TRUE(lumara::session_save_png(*session, "plain.png"));
  ASSERT_TRUE(lumara::session_close_document(*session));
  const media::Image plain = tmpl::flatten_over_white(media::decode_picture_file(folder / "plain.png").value().image);
  const auto first_block_type = [&](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t idat = bytes.find("IDAT");
    return idat == std::string::npos || idat + 6 >= bytes.size() ? -1 : (static_cast<unsigned char>(bytes[idat + 6]) >> 1) & 3;
  };
  for (const char* name : {"render-all.png", "render.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(first_block_type(folder / name), 0);
    const media::Image render = tmpl::flatten_over_white(media::decode_picture_file(folder / name).value().image);
    ASSERT_EQ(std::pair(render.width(), render.height()), std::pair(plain.width(), plain.height()));
    EXPECT_TRUE(std::equal(render.data(), render.data() + render.size_bytes(), plain.data()));
  }
  EXPECT_EQ(first_block_type(draft["test"].get<std::string>()), 0);
  const auto test = media::decode_picture_file(draft["test"].get<std::string>());
  ASSERT_TRUE(test.has_value());
  EXPECT_EQ(std::max(test->image.width(), test->image.height()), std::min(1024U, std::max(plain.width(), plain.height())));
  // The difference and the reference as an ordinary save gives them.
  const media::Image composite = tmpl::read_psd_composite(folder / "source.psd").value();
  EXPECT_EQ(draft["diff"].get<double>(), tmpl::composite_difference(composite, plain).value());
  const media::Image reference = media::decode_picture_file(draft["reference"].get<std::string>()).value().image;
  ASSERT_EQ(reference.size_bytes(), plain.size_bytes());
  EXPECT_TRUE(std::equal(reference.data(), reference.data() + reference.size_bytes(), plain.data()));
}

// A text that is no place of the template, in a family installed nowhere, is set in its
// substitute in the test picture: drawn, and nothing said left out.
TEST_F(CurateOnTheRealEngine, ASubstitutedTextThatIsNoPlaceIsDrawnInTheTestPicture) {
  const std::string cmd = std::string("node '") + STUDIO_PSD_FIXTURES + "' write-lettered '" + (designs / "real").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const json draft = open("real/lettered.psd");
  EXPECT_NE(std::find(draft["fonts"].begin(), draft["fonts"].end(),
                      json{{"family", "B Titr"}, {"state", "substitute"}, {"substitute", "Lalezar"}}),
            draft["fonts"].end())
      << draft["fonts"];
  json proposal = draft["proposal"];
  json places = json::array();
  for (const json& slot : proposal["slots"])
    if (slot["native_layer_id"] != 12) places.push_back(slot);
  ASSERT_LT(places.size(), proposal["slots"].size()) << "the tagline was proposed as a place";
  proposal["slots"] = places;
  const Answer checked = call("curate_check", {{"draftId", draft["draft_id"]}, {"proposal", proposal}, {"acceptedFonts", true}});
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_EQ(checked.value["notes"], json::array());
  EXPECT_TRUE(checked.value["slots_tested"].get<bool>());

  const std::string test_picture = checked.value["test"];
  test::keep_artifact(test_picture, STUDIO_ARTIFACTS, "curate-lettered-test");
  auto decoded = media::decode_picture_file(test_picture);
  ASSERT_TRUE(decoded.has_value());
  const media::Image img = tmpl::flatten_over_white(decoded->image);
  // The tagline's box (100, 1180)–(980, 1300) of the 1080 × 1350 design, at the picture's scale.
  const double g = static_cast<double>(img.width()) / 1080.0;
  std::size_t ink = 0;
  for (auto y = static_cast<std::uint32_t>(1180 * g); y < static_cast<std::uint32_t>(1300 * g) && y < img.height(); ++y)
    for (auto x = static_cast<std::uint32_t>(100 * g); x < static_cast<std::uint32_t>(980 * g) && x < img.width(); ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (p[0] + p[1] + p[2] < 300) ++ink;
    }
  EXPECT_GT(ink, 500u) << "the tagline is not drawn";
}

// The studio's library job judges a designer's heavy title in a font nobody has as the console
// curator does: its stand-in, Lalezar, has no Black face, so the file waits for review with that
// reason though stand-ins are accepted; a title in Lalezar's own face goes in.
TEST_F(CurateOnTheRealEngine, TheLibraryJobSendsATitleWhoseStandInLacksItsFaceToReview) {
  const std::string cmd = std::string("node '") + (fs::path(STUDIO_PSD_FIXTURES).parent_path() / "designer_folder.js").string() +
                          "' '" + (designs / "designer").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_TRUE(tools_catalog()->place_shipped_fonts(tool_dirs(*ws)).has_value());
  const json start = {{"folder", designs.string()},
                      {"relPaths", json::array({"designer/lalezar.psd", "designer/nowhere.psd"})},
                      {"acceptSubstitutes", true}};
  const Answer started = call("curate_library_start", start);
  ASSERT_TRUE(started.ok) << started.value;
  const json final = wait_final();
  EXPECT_EQ(final["state"], "done");
  EXPECT_EQ(final["installed"], 1);
  EXPECT_EQ(final["review"], 1);
  const json drafts = call("curate_drafts").value;
  EXPECT_EQ(reasons_of(drafts, "nowhere.psd"), (std::vector<std::string>{"fonts", "face"}));
  ASSERT_EQ(drafts.size(), 1u);
  const json draft = call("curate_load", {{"draftId", drafts[0]["draft_id"]}}).value;
  EXPECT_EQ(draft["fonts"], json::array({{{"family", "NowhereDisplay-Black"}, {"state", "substitute"},
                                          {"substitute", "Lalezar"}, {"lacks", "Black"}}}));
}

// A CMYK design written by another program (ag-psd), through the real engine: the library job
// counts it failed and names it for its colour mode, beside a poster it installs.
TEST_F(CurateOnTheRealEngine, TheLibraryJobNamesACmykDesignForItsColourMode) {
  const std::string cmd = std::string("node '") + (fs::path(STUDIO_PSD_FIXTURES).parent_path() / "colour_modes.js").string() +
                          "' cmyk '" + (designs / "real").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const json start = {{"folder", designs.string()}, {"relPaths", json::array({"real/cmyk.psd", "real/poster.psd"})},
                      {"acceptSubstitutes", false}};
  ASSERT_TRUE(call("curate_library_start", start).ok);
  const json final = wait_final();
  EXPECT_EQ(final["installed"], 1);
  EXPECT_EQ(final["failed"], 1);
  EXPECT_EQ(final["not_taken"],
            json::array({{{"rel_path", "real/cmyk.psd"}, {"reason", "colour_mode"}, {"detail", "cmyk"}, {"error", nullptr}}}));
}

// A document the engine opens and draws, of up to 30,000 pixels a side, that the check cannot read
// back: its render wider or taller than the decoder reads (20,000), or, with no preview beside it,
// its stored composite, which the render is compared with, past the 120,000,000 pixels that
// composite's reader takes (whatever the decoder's own 1 GiB of samples). Refused before anything is
// drawn, in words that name its size, on a single file's install and in the folder install alike,
// where it is the file's own verdict. Before, a document past the composite's reader was drawn, then
// failed as "curate.unsupported" (a file of a kind the check does not take), or, past the samples,
// as its render was read back ("workspace.io"). A document refused by its size keeps its rows empty:
// nothing reads its pixels.
TEST_F(CurateOnTheRealEngine, ADocumentWhoseRenderTheCheckCannotReadIsRefusedByItsSize) {
  struct Case {
    std::uint32_t width, height;
    json refused;  // null: checked
  };
  const auto side = [](std::uint32_t w, std::uint32_t h) {
    return json{{"code", "curate.side_too_large"}, {"params", {{"width", w}, {"height", h}, {"limit", 20000}}}};
  };
  const auto area = [](std::uint32_t w, std::uint32_t h) {
    return json{{"code", "curate.area_too_large"}, {"params", {{"width", w}, {"height", h}, {"limit", 120}}}};
  };
  const Case cases[] = {
      {20000, 40, nullptr},
      {20001, 40, side(20001, 40)},
      {40, 20001, side(40, 20001)},
      {30000, 40, side(30000, 40)},
      {12000, 12000, area(12000, 12000)},
      {19000, 19000, area(19000, 19000)},
  };
  json refused = json::array(), names = json::array();
  for (const Case& c : cases) {
    const std::string name = "wide-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".psd";
    SCOPED_TRACE(name);
    testing_support::PsdFile file;
    file.width = c.width;
    file.height = c.height;
    file.compression = 1;
    for (int ch = 0; ch < 3; ++ch)
      file.planes.push_back(c.refused.is_null() ? testing_support::flat_plane(c.width, c.height, 240) : std::string());
    testing_support::write_psd(designs / name, file);
    const std::size_t drafts = draft_folders();
    const Answer opened = call("curate_open", {{"folder", designs.string()}, {"relPath", name}});
    if (c.refused.is_null()) {
      EXPECT_TRUE(opened.ok) << opened.value;
      continue;
    }
    ASSERT_FALSE(opened.ok);
    EXPECT_EQ(opened.value, c.refused);
    EXPECT_EQ(draft_folders(), drafts) << "a refused draft is left";
    names.push_back(name);
    refused.push_back(opened.value);
  }
  ASSERT_TRUE(call("curate_library_start", {{"folder", designs.string()}, {"relPaths", names}, {"acceptSubstitutes", false}}).ok);
  const json final = wait_final();
  EXPECT_EQ(final["failed"], 5) << final;
  std::map<std::string, json> told, want;
  for (const json& n : final["not_taken"]) told[n["rel_path"].get<std::string>()] = n["error"];
  for (std::size_t k = 0; k < names.size(); ++k) want[names[k].get<std::string>()] = refused[k];
  EXPECT_EQ(told, want) << final;
}

// A single file's install on a machine whose zlib is damaged (a file of its name that is not a
// library, on the engine's library path): the poster's title cannot be set there, which is the
// machine's fault, not the file's, and the install says so; once mended, the same file opens.
// Before, the title was left out of the drawing and the draft judged by it.
TEST_F(CurateOnTheRealEngine, ASingleFilesInstallOnADamagedMachineSaysItIsTheMachines) {
  const fs::path damaged = designs / "not-a-library";
  fs::create_directories(damaged);
  std::ofstream(damaged / "libz.so.1") << "not a library\n";
  const char* before = std::getenv("LD_LIBRARY_PATH");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("LD_LIBRARY_PATH", damaged.c_str(), 1);
  const Answer opened = call("curate_open", {{"folder", designs.string()}, {"relPath", "real/poster.psd"}});
  if (kept) ::setenv("LD_LIBRARY_PATH", kept->c_str(), 1);
  else ::unsetenv("LD_LIBRARY_PATH");
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.value, (json{{"code", "engine.unavailable"}, {"params", json::object()}}));
  EXPECT_EQ(draft_folders(), 0u);
  EXPECT_TRUE(call("curate_open", {{"folder", designs.string()}, {"relPath", "real/poster.psd"}}).ok);
}

TEST_F(CurateOnTheRealEngine, TheLibraryJobInstallsThePosterAndSendsTheOthersToReview) {
  const json start = {{"folder", designs.string()},
                      {"relPaths", json::array({"real/poster.psd", "real/shadowed.psd", "real/store-design.psd"})},
                      {"acceptSubstitutes", false}};
  const Answer started = call("curate_library_start", start);
  ASSERT_TRUE(started.ok) << started.value;
  const json final = wait_final();
  EXPECT_EQ(final["state"], "done");
  EXPECT_EQ(final["done"], 3);
  EXPECT_EQ(final["installed"], 1);
  EXPECT_EQ(final["review"], 2);
  EXPECT_EQ(final["failed"], 0);
  const auto size_of = [&](const char* rel) { return std::to_string(fs::file_size(designs / rel)); };
  using Recorded = std::map<std::string, std::string>;
  EXPECT_EQ(recorded_statuses(),
            (Recorded{{std::string("real/poster.psd|") + size_of("real/poster.psd"), "installed"},
                      {std::string("real/shadowed.psd|") + size_of("real/shadowed.psd"), "review"},
                      {std::string("real/store-design.psd|") + size_of("real/store-design.psd"), "review"}}));
  // The poster is installed with its render's measure; the two in review wait as drafts.
  const LibraryTemplates library = read_library_templates(*ws);
  ASSERT_EQ(library.size(), 1u);
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  const auto manifest = tmpl::load_cached_template(cache, library.begin()->first).value();
  ASSERT_TRUE(manifest.has_value());
  EXPECT_LE(manifest->reference_render->diff_vs_composite, 0.02);
  EXPECT_EQ(manifest->fonts.at(0).status, tmpl::ManifestFontsItemStatus::Bundled);
  EXPECT_EQ(draft_folders(), 2u);
}

// A poster whose photo frame keeps no pixels of its own, only its embedded sample photo and the
// transform that lays it into the frame (straight, and turned by 10 degrees): the frame is the
// poster's photo place as it is drawn, in the draft the review page shows and in the template the
// folder install makes of it. A project of the template asks for the person's own photo and
// stops an export that would go out with the sample photo; once the person's photo is in, the
// export draws it over the frame's box and nowhere else.
TEST_F(CurateOnTheRealEngine, AFrameWithoutStoredPixelsIsThePhotoPlaceItIsDrawnAs) {
  const std::string cmd = std::string("node '") + STUDIO_PSD_FIXTURES + "' write-bare-frame '" + (designs / "bare").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  struct Case {
    const char* file;
    std::array<std::int64_t, 4> box;  // the frame's box as the engine draws it
  };
  const Case cases[] = {{"bare-frame.psd", {140, 378, 800, 540}}, {"bare-frame-turned.psd", {99, 312, 882, 672}}};

  // The draft a person reviews: the frame is the first photo place, beside the two texts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const json draft = open(std::string("bare/") + c.file);
    std::map<std::uint64_t, std::pair<std::string, std::string>> places;
    for (const json& slot : draft["proposal"]["slots"])
      places[slot["native_layer_id"].get<std::uint64_t>()] = {slot["role"], slot["kind"]};
    EXPECT_EQ(places, (std::map<std::uint64_t, std::pair<std::string, std::string>>{
                          {10, {"title", "type"}}, {11, {"photo", "smart_object"}}, {14, {"text", "type"}}}));
    json frame;
    for (const json& layer : draft["proposal"]["layers"])
      if (layer["id"] == 11) frame = layer;
    EXPECT_EQ(frame["bounds"], json(c.box)) << frame;
    EXPECT_LE(draft["diff"].get<double>(), 0.02);
    EXPECT_TRUE(draft["slots_tested"].get<bool>()) << draft["notes"];
    EXPECT_EQ(draft["notes"], json::array());
    ASSERT_TRUE(call("curate_discard", {{"draftId", draft["draft_id"]}}).ok);
  }

  // The folder install: both go in, each with its photo place.
  const Answer started = call("curate_library_start", {{"folder", designs.string()},
                                                       {"relPaths", json::array({"bare/bare-frame.psd", "bare/bare-frame-turned.psd"})},
                                                       {"acceptSubstitutes", false}});
  ASSERT_TRUE(started.ok) << started.value;
  const json final = wait_final();
  EXPECT_EQ(final["installed"], 2) << final;
  EXPECT_EQ(final["review"], 0) << final;
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  std::map<std::string, std::string> templates;  // by the file's title
  for (const auto& [id, record] : read_library_templates(*ws)) templates[record.title_fa] = id;
  ASSERT_EQ(templates.size(), 2u);
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  grant_photos();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string id = templates[draft_title(c.file)];
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value());
    const auto photo = std::find_if(manifest->slots.begin(), manifest->slots.end(),
                                    [](const tmpl::Slot& s) { return s.role == tmpl::SlotRole::Photo; });
    ASSERT_NE(photo, manifest->slots.end()) << "no photo place";
    EXPECT_EQ(photo->native_layer_id, 11u);
    EXPECT_EQ(photo->kind, tmpl::SlotKind::SmartObject);
    EXPECT_EQ(photo->required, true);
    // Seen whole, it takes the person's photo over the whole frame.
    EXPECT_EQ(photo->fit, tmpl::SlotFit::Cover);
    EXPECT_EQ(photo->label_fa, "عکس اصلی");

    // The person's project: its photo place still holds the designer's sample photo, which the
    // export will not send out.
    const Answer created = call("template_project_create", {{"templateId", id}});
    ASSERT_TRUE(created.ok) << created.value;
    const std::string project = created.value["project_id"];
    EXPECT_EQ(created.value["sample_photos"], json::array({photo->id}));
    json recipe = created.value["recipe"];
    recipe["texts"]["title"] = "حراج";
    ASSERT_TRUE(call("template_project_change", {{"projectId", project}, {"counter", 0},
                                                 {"change", {{"action", "edit"}, {"recipe", recipe}}}})
                    .ok);
    // The place is the template's one required photo: the export stops for it.
    EXPECT_EQ(created.value["missing_required"], json::array({photo->id}));
    const json post = {{"projectId", project}, {"counter", 1}, {"network", "instagram"}, {"format", "post"}};
    EXPECT_EQ(code(call("template_project_export", post)), "template.slot_required");

    // With the person's photo: exported, the photo over the frame's box.
    const fs::path picture = export_with_photo(project, recipe, photo->id, "shop/cup.png", 1);
    ASSERT_FALSE(picture.empty());
    test::keep_artifact(picture, STUDIO_ARTIFACTS, std::string("curate-") + fs::path(c.file).stem().string() + "-export");
    const auto at = [&](std::int64_t x, std::int64_t y) {
      return projfix::pixel(picture, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    const auto [left, top, width, height] = c.box;
    const media::Rgb cup{200, 40, 40}, paper{246, 246, 246};
    EXPECT_TRUE(projfix::near(at(left + width / 2, top + height / 2), cup, 12)) << "the frame's middle";
    for (const auto& [x, y] : {std::pair{left - 8, top + height / 2}, {left + width + 8, top + height / 2},
                               {left + width / 2, top - 8}, {left + width / 2, top + height + 8}})
      EXPECT_TRUE(projfix::near(at(x, y), paper, 12)) << "beside the frame at " << x << ", " << y;
  }
}

// The shape of the dark disc in a picture: the ratio of its longest axis to its shortest (from its
// pixels' second moments, whichever way it lies) and how many pixels it covers.
std::pair<double, std::uint64_t> disc_shape(const fs::path& picture) {
  const auto decoded = media::decode_picture_file(picture);
  if (!decoded) return {0, 0};
  const media::Image rgb = media::convert(decoded->image, 3);
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::uint32_t y = 0; y < rgb.height(); ++y)
    for (std::uint32_t x = 0; x < rgb.width(); ++x) {
      const std::uint8_t* p = rgb.at(x, y);
      if (!(p[2] > 140 && p[0] < 90 && p[1] < 120)) continue;  // the disc's blue, not the paper or the yellow
      n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
    }
  if (n < 100) return {0, static_cast<std::uint64_t>(n)};
  const double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n), cxy = sxy / n - (sx / n) * (sy / n);
  const double mid = (vx + vy) / 2, half = std::sqrt((vx - vy) * (vx - vy) / 4 + cxy * cxy);
  return {std::sqrt((mid + half) / (mid - half)), static_cast<std::uint64_t>(n)};
}

// The person's photo goes into a turned, a perspective or a moved frame in the shape of the frame
// itself, whether or not the frame keeps stored pixels: a disc in the photo comes out of the
// export round (the frame's box, larger and of another shape, would squash it), and a frame past
// the canvas's edge takes the photo at its whole size (the part on the canvas would stretch it).
TEST_F(CurateOnTheRealEngine, APhotoInATurnedOrPerspectiveFrameIsExportedRound) {
  const std::string cmd = std::string("node '") + STUDIO_PSD_FIXTURES + "' write-frame-shapes '" + (designs / "shapes").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const char* const shapes[] = {"turned-10", "turned-30", "perspective", "past-edge",
                                "stored-turned-10", "stored-turned-30", "stored-perspective", "stored-past-edge"};
  json files = json::array();
  for (const char* shape : shapes) files.push_back(std::string("shapes/frame-") + shape + ".psd");
  const Answer started = call("curate_library_start", {{"folder", designs.string()}, {"relPaths", files}, {"acceptSubstitutes", false}});
  ASSERT_TRUE(started.ok) << started.value;
  const json final = wait_final();
  EXPECT_EQ(final["installed"], files.size()) << final;
  std::map<std::string, std::string> templates;  // by the file's title
  for (const auto& [id, record] : read_library_templates(*ws)) templates[record.title_fa] = id;
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  grant_photos();
  // A 3:2 photo of a blue disc on yellow, left of its middle so that it lies on the canvas in the
  // frame moved past its edge too.
  media::Image disc(1200, 800, 3);
  for (std::uint32_t y = 0; y < disc.height(); ++y)
    for (std::uint32_t x = 0; x < disc.width(); ++x) {
      const bool in = std::hypot(x + 0.5 - 300.0, y + 0.5 - 400.0) < 150.0;
      std::uint8_t* p = disc.row(y) + 3 * std::size_t{x};
      p[0] = in ? 20 : 240, p[1] = in ? 60 : 220, p[2] = in ? 200 : 40;
    }
  dir.write("photos/shop/disc.png", media::encode_png(disc).value());

  for (const char* shape : shapes) {
    const std::string file = std::string("frame-") + shape + ".psd";
    SCOPED_TRACE(file);
    ASSERT_TRUE(templates.count(draft_title(file))) << "not installed";
    const std::string id = templates[draft_title(file)];
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value());
    const auto photo = std::find_if(manifest->slots.begin(), manifest->slots.end(),
                                    [](const tmpl::Slot& s) { return s.role == tmpl::SlotRole::Photo; });
    ASSERT_NE(photo, manifest->slots.end()) << "no photo place";
    const Answer created = call("template_project_create", {{"templateId", id}});
    ASSERT_TRUE(created.ok) << created.value;
    const std::string project = created.value["project_id"];
    json recipe = created.value["recipe"];
    recipe["texts"]["title"] = "حراج";
    const fs::path picture = export_with_photo(project, recipe, photo->id, "shop/disc.png", 0);
    ASSERT_FALSE(picture.empty());
    test::keep_artifact(picture, STUDIO_ARTIFACTS, std::string("curate-frame-") + shape + "-export");
    const auto [aspect, pixels] = disc_shape(picture);
    std::printf("frame %s: the disc's aspect %.3f over %llu pixels\n", shape, aspect, static_cast<unsigned long long>(pixels));
    // Cover-cropped to 800 x 540 (a perspective frame: its sides' means), the disc is about 200
    // pixels across in the frame, 32,000 pixels in all.
    EXPECT_GT(pixels, 25000u);
    EXPECT_LT(pixels, 38000u);
    EXPECT_NEAR(aspect, 1.0, 0.025);
  }
}
#endif

}  // namespace
}  // namespace studio::test
