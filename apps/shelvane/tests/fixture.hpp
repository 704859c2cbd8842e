#pragma once
// A workspace as the studio leaves it after an administrator signed in (settings, selected brand,
// saved brands, account) and the fake photo engine as its own copy, for the curator's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "context/templates/curation.hpp"
#include "context/templates/template_context.hpp"
#include "template/cache.hpp"
#include "records/signin.hpp"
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
// the file's own white picture; `ink` darkens the title so that it does not.
inline std::string poster(const std::string& title, const std::string& ink = "#f6f6f6") {
  return testing_support::fake_psd(1080, 1350, R"({"layers":[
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

  void set_account(const std::string& name, bool admin) {
    EXPECT_TRUE(workspace::set_setting(*ws, studio::kAccountKey, studio::SignedInAccount{name, admin}).has_value());
  }
  void set_brands(const std::vector<studio::Brand>& brands) {
    EXPECT_TRUE(workspace::set_setting(*ws, studio::kBrandsKey, brands).has_value());
  }

  tmpl::CacheScope scope(const std::string& brand) const {
    return tmpl::build_cache_scope("https://cloud.pelmora.test", "t1", brand).value();
  }

  std::map<std::string, std::string> curated() const {
    using Recorded = std::map<std::string, std::string>;
    auto stored = workspace::get_setting<Recorded>(*ws, "curated_files:" + scope("b1").scope_key);
    return stored && *stored ? **stored : Recorded{};
  }

  std::unique_ptr<workspace::Workspace> ws;

 private:
  fs::path root_;
};

}  // namespace shelvane::test
