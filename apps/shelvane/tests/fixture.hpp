#pragma once
// A workspace as the studio leaves it after an administrator signed in (settings, selected brand,
// saved brands, account) and the fake photo engine as its own copy, for the curator's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/templates/curation.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "template/cache.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/template_cache.hpp"
#include "records/signin.hpp"
#include "shelvane.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/fake_psd.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace shelvane::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A 1080 × 1350 poster: a title and a photo place in near-white, so that the test render matches
// the file's own white picture; `ink` darkens the title so that it does not. The title's `font`: a
// family the studio does not have takes a stand-in.
inline std::string poster(const std::string& title, const std::string& ink = "#f6f6f6",
                          const std::string& font = "Tahoma") {
  return testing_support::fake_psd(1080, 1350, R"({"layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":")" + ink +
                                                   R"(","box":{"width":600,"height":200},
     "text":{"font":")" + font + R"(","sizePt":40,"text":")" + title + R"("}},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#fafafa"}]})");
}
// The same, about `bytes` long: the tree carries a member the engine passes over.
inline std::string poster_of_size(const std::string& title, std::size_t bytes, const std::string& ink = "#f6f6f6") {
  const std::string bare = poster(title, ink);
  const std::size_t pad = bytes > bare.size() + 16 ? bytes - bare.size() - 16 : 0;
  return testing_support::fake_psd(1080, 1350, R"({"pad":")" + std::string(pad, 'p') + R"(","layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":")" + ink +
                                                   R"(","box":{"width":600,"height":200},
     "text":{"font":"Tahoma","sizePt":40,"text":")" + title + R"("}},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#fafafa"}]})");
}
// A file without layers: nothing to fill in.
inline std::string blank() { return testing_support::fake_psd(1080, 1350, R"({"layers":[]})"); }

inline studio::Brand saved_brand(const std::string& tenant, const std::string& id) {
  studio::Brand b;
  b.id = id;
  b.tenant_id = tenant;
  b.name = "Brand " + id;
  b.tenant_name = "Tenant " + tenant;
  b.role = "owner";
  return b;
}

class CuratorWorkspace {
 public:
  // Without `select`, no brand is selected.
  CuratorWorkspace(const fs::path& root, const testing_support::FakeLumara* engine, bool select = true) : root_(root) {
    auto opened = workspace::Workspace::open(root);
    EXPECT_TRUE(opened.has_value());
    ws = std::make_unique<workspace::Workspace>(std::move(*opened));
    studio::Settings settings = studio::default_settings();
    settings.server_url = "https://cloud.pelmora.test";
    EXPECT_TRUE(workspace::set_setting(*ws, studio::kAppSettingsKey, settings).has_value());
    if (select) {
      EXPECT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand b1").has_value());
    }
    set_account("mina", true);
    // The selected brand, another, the selected one again and one whose id no scope takes.
    set_brands({saved_brand("t1", "b1"), saved_brand("t1", "b2"), saved_brand("t1", "b1"), saved_brand("t1", "bad id")});
    if (engine) {
      fs::create_directories(root / "tools");
      fs::create_directory_symlink(engine->dir(), root / "tools" / "lumara");
    }
  }

  // Lets go of the workspace, for a program that moves or replaces its files, and opens it again.
  void close() { ws.reset(); }
  void reopen() {
    auto opened = workspace::Workspace::open(root_);
    EXPECT_TRUE(opened.has_value());
    if (opened) ws = std::make_unique<workspace::Workspace>(std::move(*opened));
  }

  void set_account(const std::string& name, bool admin) {
    EXPECT_TRUE(workspace::set_setting(*ws, studio::kAccountKey, studio::SignedInAccount{name, admin}).has_value());
  }
  void set_brands(const std::vector<studio::Brand>& brands) {
    EXPECT_TRUE(workspace::set_setting(*ws, studio::kBrandsKey, brands).has_value());
  }

  tmpl::CacheScope scope(const std::string& brand) const {
    return tmpl::build_cache_scope("https://cloud.pelmora.test", "t1", brand).value();
  }

  // The status of each file the selected brand's handled-files record holds.
  std::map<std::string, std::string> curated() const {
    std::map<std::string, std::string> out;
    for (const auto& [fingerprint, entry] : studio::read_curated_files(*ws, scope("b1"))) out.emplace(fingerprint, entry.status);
    return out;
  }

  // A handled-files entry as a run with the workspace's engine and these rules writes it.
  studio::CuratedFile entry_of(const std::string& status) const {
    return studio::CuratedFile{status, studio::curation_engine_mark(studio::locate_curation_engine(*ws).value().location),
                               studio::kCurationRulesVersion};
  }

  // What a run over `library` lost or left wrong, in words, when the files of `installs` should be
  // installed templates of both brands (listed in each, named by the library, recorded installed)
  // and those of `reviews` each wait in one draft of the run's (recorded for review); nothing else
  // may be left: no other draft, no version folder of the cache that no head names. (A draft
  // folder a run was still making when it ended has no record: no draft, it goes at a later open.)
  // With `revised`, the installs are revision 2 of templates a run installed before (as an earlier
  // program left them): the version folders of revision 1 stay, and each template must be at
  // revision 2 in every brand, none beyond it anywhere (one next revision, however many runs).
  std::vector<std::string> losses(const fs::path& library, const std::vector<std::string>& installs,
                                  const std::vector<std::string>& reviews,
                                  const std::vector<std::string>& brands = {"b1", "b2"}, bool revised = false) const {
    std::vector<std::string> lost;
    const auto recorded = curated();
    const auto status_of = [&](const std::string& rel) {
      const auto found = recorded.find(rel + "|" + std::to_string(fs::file_size(library / rel)));
      return found == recorded.end() ? std::string("nothing") : found->second;
    };
    for (const std::string& rel : installs)
      if (status_of(rel) != "installed") lost.push_back(rel + " recorded " + status_of(rel));
    for (const std::string& rel : reviews)
      if (status_of(rel) != "review") lost.push_back(rel + " recorded " + status_of(rel));
    const auto library_templates = studio::read_library_templates(*ws);
    if (library_templates.size() != installs.size())
      lost.push_back(std::to_string(library_templates.size()) + " library templates");
    std::set<std::string> named;
    for (const std::string& brand : brands) {
      const auto listed = workspace::read_local_templates(*ws, scope(brand).scope_key).value_or(std::vector<std::string>{});
      for (const auto& [id, record] : library_templates) {
        if (!studio::is_template_installed(*ws, scope(brand), id)) lost.push_back(id + " not in " + brand);
        else if (std::find(listed.begin(), listed.end(), id) == listed.end())
          lost.push_back(id + " not listed in " + brand);
      }
      auto cache = tmpl::open_template_cache(scope(brand), *ws);
      if (!cache) continue;
      for (const auto& head : tmpl::list_cache_heads(*cache).value_or(std::vector<tmpl::CacheHeadRow>{}))
        if (head.version_key) named.insert("v-" + *head.version_key);
      if (revised)
        for (const auto& [id, record] : library_templates) {
          const auto manifest = tmpl::load_cached_template(*cache, id).value_or(std::nullopt);
          const auto newest = tmpl::newest_cache_revision(*cache, id).value_or(std::nullopt);
          if (!manifest || manifest->revision != 2 || newest != std::optional<std::uint64_t>(2))
            lost.push_back(id + " in " + brand + " at revision " + std::to_string(manifest ? manifest->revision : 0) +
                           ", newest " + std::to_string(newest.value_or(0)));
        }
    }
    std::map<std::string, int> drafts;
    std::error_code ec;
    for (fs::directory_iterator it(studio::curation_root(*ws), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const auto stored = studio::load_stored_draft(it->path());
      if (!stored) continue;
      if (!stored->kept_by_run.value_or(false)) lost.push_back("a draft of " + stored->draft.file_name + " not the run's");
      else ++drafts[stored->draft.file_name];
    }
    std::map<std::string, int> waiting;
    for (const std::string& rel : reviews) ++waiting[fs::path(rel).filename().string()];
    if (drafts != waiting) lost.push_back(std::to_string(drafts.size()) + " files with drafts of the run's");
    const auto versions = workspace::known_template_cache_versions(*ws).value_or(std::vector<std::string>{});
    const std::set<std::string> known(versions.begin(), versions.end());
    for (fs::directory_iterator it(root_ / "cache" / "templates", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("v-") && !named.contains(name) && !(revised && known.contains(name.substr(2))))
        lost.push_back(known.contains(name.substr(2)) ? "a version folder no head names (an older revision)"
                                                      : "a version folder no head names (never recorded)");
    }
    return lost;
  }

  std::unique_ptr<workspace::Workspace> ws;

 private:
  fs::path root_;
};

// A workspace as an earlier program leaves it: the folder's posters curated once (those that go in
// installed at revision 1 in b1 and b2, the others kept for review) and recorded by their status
// alone, which this engine and these rules decide again.
inline void as_an_earlier_program_left_it(CuratorWorkspace& w, const fs::path& library) {
  const auto done = curate_folder(*w.ws, CurateOptions{library.string(), 0.02, 0}, [](std::string_view) {});
  ASSERT_TRUE(done.has_value()) << done.error();
  nlohmann::json record = nlohmann::json::object();
  for (const auto& [fingerprint, status] : w.curated()) record[fingerprint] = status;
  ASSERT_TRUE(workspace::set_setting_text(*w.ws, "curated_files:" + w.scope("b1").scope_key, record.dump()));
  ASSERT_TRUE(workspace::delete_settings_with_prefix(*w.ws, "curated_revisions").has_value());
}

}  // namespace shelvane::test
