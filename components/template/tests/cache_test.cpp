#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "package_fixtures.hpp"
#include "template/cache.hpp"
#include "template/files.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tmpl::CacheError;
using tmpl::CacheHead;
using K = CacheError::Kind;

class Cache : public ::testing::Test {
 protected:
  testing_support::TempDir tmp{"pelmora-template-cache"};
  fs::path ws_root = tmp / "ws";
  std::optional<workspace::Workspace> ws;
  std::optional<tmpl::TemplateCache> cache;
  int placed = 0;

  void SetUp() override { open_at(ws_root); }

  void open_at(const fs::path& root) {
    cache.reset();
    ws.reset();
    ws.emplace(workspace::Workspace::open(root).value());
    auto c = tmpl::open_template_cache(pkgfix::scope(), *ws);
    ASSERT_TRUE(c) << c.error().code();
    cache.emplace(std::move(*c));
  }

  fs::path templates() const { return tmp / "ws" / "cache" / "templates"; }

  // The package's files written to a fresh folder of their own.
  std::pair<fs::path, fs::path> files_of(const pkgfix::Package& p) {
    const fs::path dir = tmp / "in" / std::to_string(placed++);
    pkgfix::write(dir / "source.psd", p.source);
    pkgfix::write(dir / "reference.png", p.reference);
    return {dir / "source.psd", dir / "reference.png"};
  }

  tmpl::CacheResult<tmpl::VerifiedPackage> install(const pkgfix::Package& p, const std::optional<CacheHead>& expected,
                                                   const std::string& text = {}) {
    const auto [source, reference] = files_of(p);
    return tmpl::install_template_files(*cache, text.empty() ? p.text() : text, source, reference, expected);
  }

  std::string key_of(const pkgfix::Package& p) { return tmpl::template_version(cache->scope, p.text())->version_key; }

  // Two installs from no head started at once on two threads, `p`'s and `q`'s, each from files of
  // its own; their results in that order.
  std::pair<tmpl::CacheResult<tmpl::VerifiedPackage>, tmpl::CacheResult<tmpl::VerifiedPackage>> at_once(
      const pkgfix::Package& p, const pkgfix::Package& q) {
    const auto a = files_of(p), b = files_of(q);
    std::latch start(2);
    tmpl::CacheResult<tmpl::VerifiedPackage> ra = core::unexpected(CacheError{}), rb = ra;
    std::thread ta([&] {
      start.arrive_and_wait();
      ra = tmpl::install_template_files(*cache, p.text(), a.first, a.second, std::nullopt);
    });
    std::thread tb([&] {
      start.arrive_and_wait();
      rb = tmpl::install_template_files(*cache, q.text(), b.first, b.second, std::nullopt);
    });
    ta.join();
    tb.join();
    return {std::move(ra), std::move(rb)};
  }
  std::optional<CacheHead> head(const std::string& id = "tpl.sale-01") { return tmpl::cache_head(*cache, id).value(); }

  // The names in the cache root.
  std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(templates())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The three loads of the head's version, as error codes ("none" when there is no version).
  std::vector<std::string> loads(const std::string& id = "tpl.sale-01") {
    const auto code = [](const auto& r) {
      return r ? std::string(*r ? "ok" : "none") : std::string(r.error().code());
    };
    return {code(tmpl::load_cached_template(*cache, id)), code(tmpl::verified_package_dir(*cache, id)),
            code(tmpl::load_template_preview(*cache, id))};
  }

  void sql(const std::string& statement) {
    ASSERT_TRUE(ws->with_conn([&](workspace::Conn& c) { return c.exec_batch(statement); }));
  }
};

const std::vector<std::string> kAllOk = {"ok", "ok", "ok"};
const std::vector<std::string> kNone = {"none", "none", "none"};

TEST_F(Cache, InstallsAVersionFolderAndItsHead) {
  const auto p = pkgfix::package();
  const auto got = install(p, std::nullopt);
  ASSERT_TRUE(got) << got.error().code();
  const std::string key = key_of(p);
  EXPECT_EQ(got->version_key, key);
  const fs::path folder = templates() / ("v-" + key);
  EXPECT_EQ(got->source_path, folder / "source.psd");
  EXPECT_EQ(got->reference_path, folder / "reference.png");
  // The folder holds the canonical manifest, never the bytes given.
  EXPECT_EQ(pkgfix::read(folder / "manifest.json"), tmpl::write_manifest_json(got->manifest));
  EXPECT_EQ(pkgfix::read(folder / "source.psd"), p.source);
  EXPECT_EQ(entries(), std::vector<std::string>{"v-" + key});
  EXPECT_EQ(head(), (CacheHead{1, key}));
  EXPECT_EQ(loads(), kAllOk);
  const auto preview = tmpl::load_template_preview(*cache, "tpl.sale-01").value();
  EXPECT_EQ(preview->revision, 3u);
  EXPECT_EQ(preview->reference_path, folder / "reference.png");

  // Installing it again with the head as expected changes nothing.
  ASSERT_TRUE(install(p, CacheHead{1, key}));
  EXPECT_EQ(head(), (CacheHead{1, key}));
  const auto rows = tmpl::list_cache_heads(*cache).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].template_id, "tpl.sale-01");
  EXPECT_EQ(rows[0].revision, 3u);
  // Expecting no head while one exists is a conflict.
  EXPECT_EQ(install(p, std::nullopt).error().kind, K::CacheConflict);
  EXPECT_EQ(entries(), std::vector<std::string>{"v-" + key});
}

TEST_F(Cache, HeadMovesForwardByCompareAndSet) {
  const auto v3 = pkgfix::package(3), v5 = pkgfix::package(5);
  const std::string k3 = key_of(v3), k5 = key_of(v5);
  ASSERT_TRUE(install(v5, std::nullopt));
  // A lower revision does not move the head, and the folder it put in place goes again.
  EXPECT_EQ(install(v3, CacheHead{1, k5}).error().kind, K::CacheConflict);
  EXPECT_FALSE(fs::exists(templates() / ("v-" + k3)));
  EXPECT_EQ(head(), (CacheHead{1, k5}));
  // The same revision with other content has another key and may not replace it.
  auto other = pkgfix::package(5);
  other.manifest["title_fa"] = "دیگر";
  ASSERT_NE(key_of(other), k5);
  EXPECT_EQ(install(other, CacheHead{1, k5}).error().kind, K::CacheConflict);
  // An expected head of the right generation but another version is not the head.
  EXPECT_EQ(install(pkgfix::package(6), CacheHead{1, k3}).error().kind, K::CacheConflict);

  // Withdrawing needs the head as read; then nothing loads, and the same version comes back.
  EXPECT_FALSE(tmpl::clear_cache_head(*cache, "tpl.sale-01", CacheHead{1, k3}).value());
  EXPECT_TRUE(tmpl::clear_cache_head(*cache, "tpl.sale-01", CacheHead{1, k5}).value());
  EXPECT_EQ(head(), (CacheHead{2, std::nullopt}));
  EXPECT_EQ(loads(), kNone);
  EXPECT_EQ(install(v5, std::nullopt).error().kind, K::CacheConflict);
  ASSERT_TRUE(install(v5, CacheHead{2, std::nullopt}));
  EXPECT_EQ(head(), (CacheHead{3, k5}));
  const auto v6 = pkgfix::package(6);
  ASSERT_TRUE(install(v6, CacheHead{3, k5}));
  EXPECT_EQ(head(), (CacheHead{4, key_of(v6)}));

  // Withdrawing a template that never had a head writes a withdrawn head.
  EXPECT_TRUE(tmpl::clear_cache_head(*cache, "tpl.other", std::nullopt).value());
  EXPECT_EQ(head("tpl.other"), (CacheHead{1, std::nullopt}));
  EXPECT_FALSE(tmpl::clear_cache_head(*cache, "tpl.none", CacheHead{1, std::nullopt}).value());
  EXPECT_EQ(loads("tpl.none"), kNone);
}

TEST_F(Cache, DamagedVersionFolders) {
  const auto p = pkgfix::package();
  ASSERT_TRUE(install(p, std::nullopt));
  const std::string key = key_of(p);
  const fs::path folder = templates() / ("v-" + key);

  // A replaced reference.png: the manifest loads, nothing else does, and a reinstall does not repair.
  fs::remove(folder / "reference.png");
  pkgfix::write(folder / "reference.png", pkgfix::png(16, 20, 3, 10));
  EXPECT_EQ(loads(), (std::vector<std::string>{"ok", "template.invalid_cache_package", "template.invalid_cache_package"}));
  EXPECT_EQ(install(p, CacheHead{1, key}).error().kind, K::InvalidCachePackage);

  // A folder deleted by hand: every load fails on storage, and a reinstall puts it back.
  fs::remove_all(folder);
  const std::vector<std::string> storage(3, "template.cache_storage");
  EXPECT_EQ(loads(), storage);
  ASSERT_TRUE(install(p, CacheHead{1, key}));
  EXPECT_EQ(loads(), kAllOk);
  EXPECT_EQ(head(), (CacheHead{1, key}));

  // A manifest that is a link is not read.
  fs::rename(folder / "manifest.json", tmp / "manifest.json");
  fs::create_symlink(tmp / "manifest.json", folder / "manifest.json");
  EXPECT_EQ(loads(), storage);
  fs::remove(folder / "manifest.json");
  fs::rename(tmp / "manifest.json", folder / "manifest.json");

  // A head whose key has upper-case letters never loads.
  sql("INSERT INTO template_cache_versions (scope_key, template_id, revision, version_key, created_at) "
      "SELECT scope_key, template_id, 4, UPPER(version_key), 0 FROM template_cache_versions; "
      "UPDATE template_cache_heads SET version_key = UPPER(version_key);");
  EXPECT_EQ(loads(), std::vector<std::string>(3, "template.invalid_cache_package"));
}

TEST_F(Cache, ManifestSizeAndBrand) {
  const auto p = pkgfix::package();
  std::string text = p.text();
  text.resize(tmpl::kMaxManifestBytes, ' ');
  const std::string key = key_of(p);
  EXPECT_TRUE(tmpl::check_manifest_bytes(*cache, text, key));
  EXPECT_EQ(tmpl::check_manifest_bytes(*cache, text + " ", key).error().kind, K::InvalidCachePackage);
  EXPECT_EQ(tmpl::check_manifest_bytes(*cache, text, std::string(64, 'a')).error().kind, K::InvalidCachePackage);
  EXPECT_EQ(install(p, std::nullopt, text + " ").error().kind, K::InvalidCachePackage);
  ASSERT_TRUE(install(p, std::nullopt, text));

  // Private to another brand: refused on install, and on load through another scope's head.
  auto mine = pkgfix::package(1);
  mine.manifest["template_id"] = "tpl.private";
  mine.manifest["license"] = {{"status", "brand_private"}, {"evidence", "contract"},
                              {"brand_scope", pkgfix::kTenant}, {"business_scope", pkgfix::kBrand}};
  auto theirs = mine;
  theirs.manifest["license"]["business_scope"] = "brand-2";
  EXPECT_EQ(install(theirs, std::nullopt).error().kind, K::InvalidCachePackage);
  ASSERT_TRUE(install(mine, std::nullopt));
  const auto other_scope = pkgfix::scope(pkgfix::kTenant, "brand-2");
  ASSERT_TRUE(workspace::move_template_cache_head(*ws, other_scope.scope_key, "tpl.private", 1, key_of(mine),
                                                  std::nullopt)
                  .value());
  const auto other = tmpl::open_template_cache(other_scope, *ws).value();
  EXPECT_EQ(tmpl::load_cached_template(other, "tpl.private").error().kind, K::InvalidCachePackage);
}

TEST_F(Cache, OversizedSourceIsRefusedWhateverThePlacement) {
  auto p = pkgfix::package();
  const std::string text = p.text();
  p.source.push_back('x');  // one byte past the manifest's size
  // Linked: placing succeeds and the verification refuses it.
  EXPECT_EQ(install(p, std::nullopt, text).error().kind, K::InvalidCachePackage);
  // Copied from open files: the bounded copy stops it.
  const auto [source, reference] = files_of(p);
  core::UniqueFd s(::open(source.c_str(), O_RDONLY | O_CLOEXEC)), r(::open(reference.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(tmpl::install_template_package(*cache, text, std::move(s), std::move(r), std::nullopt).error().kind,
            K::InvalidCachePackage);
  // Nothing is left: no version folder, no staging folder, no head.
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(head());
}

TEST_F(Cache, OnlyRegularSourceFilesArePlaced) {
  // Each source handed to the installer by path, swapped for something that is not a regular file.
  // A link is refused even when its target is the right file: nothing of it is placed, no version
  // folder is made and no staging folder is left.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> swap;
  };
  const Case cases[] = {
      {"a link to the same bytes",
       [&](const fs::path& at) {
         fs::rename(at, at.string() + ".real");
         fs::create_symlink(at.string() + ".real", at);
       }},
      {"a FIFO",
       [](const fs::path& at) {
         fs::remove(at);
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
       }},
      {"a folder",
       [](const fs::path& at) {
         fs::remove(at);
         fs::create_directory(at);
       }},
  };
  const auto p = pkgfix::package();
  for (const auto& c : cases) {
    for (const bool swap_source : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (swap_source ? " for source.psd" : " for reference.png"));
      const auto [source, reference] = files_of(p);
      c.swap(swap_source ? source : reference);
      const auto got = tmpl::install_template_files(*cache, p.text(), source, reference, std::nullopt);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, K::CacheStorage);
      EXPECT_TRUE(entries().empty());
      EXPECT_FALSE(head());
    }
  }
  // The same files, left as they are, install.
  ASSERT_TRUE(install(p, std::nullopt));
}

TEST_F(Cache, PreviewNeedsARegularSourceFile) {
  const auto p = pkgfix::package();
  ASSERT_TRUE(install(p, std::nullopt));
  const fs::path source = templates() / ("v-" + key_of(p)) / "source.psd";
  const fs::path kept = tmp / "kept.psd";
  fs::copy_file(source, kept);
  const std::vector<std::string> refused = {"ok", "template.cache_storage", "template.cache_storage"};

  fs::remove(source);
  fs::create_symlink(kept, source);  // the same bytes, through a link
  EXPECT_EQ(loads(), refused);
  fs::remove(source);
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);  // checked without waiting for a writer
  EXPECT_EQ(loads(), refused);
  fs::remove(source);
  EXPECT_EQ(loads(), refused);
  fs::copy_file(kept, source);
  EXPECT_EQ(loads(), kAllOk);
}

TEST_F(Cache, InstallsFromOpenFiles) {
  const auto p = pkgfix::package();
  const auto [source, reference] = files_of(p);
  core::UniqueFd s(::open(source.c_str(), O_RDONLY | O_CLOEXEC)), r(::open(reference.c_str(), O_RDONLY | O_CLOEXEC));
  const auto got = tmpl::install_template_package(*cache, p.text(), std::move(s), std::move(r), std::nullopt);
  ASSERT_TRUE(got) << got.error().code();
  EXPECT_EQ(fs::hard_link_count(got->source_path), 1u);
  EXPECT_EQ(loads(), kAllOk);
}

TEST_F(Cache, RootMustNotBeALink) {
  // A workspace reached through a linked parent folder is the person's setup and works.
  fs::create_directories(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "linked");
  open_at(tmp / "linked" / "ws2");
  ASSERT_TRUE(install(pkgfix::package(), std::nullopt));

  // `cache/templates` or `cache` as a link fails, when opening and on every later call.
  for (const char* rel : {"cache/templates", "cache"}) {
    open_at(ws_root);
    const fs::path at = ws_root / rel;
    fs::rename(at, tmp / "moved");
    fs::create_directory_symlink(tmp / "moved", at);
    EXPECT_EQ(tmpl::open_template_cache(pkgfix::scope(), *ws).error().kind, K::CacheStorage) << rel;
    EXPECT_EQ(tmpl::checked_cache_root(*cache).error().kind, K::CacheStorage) << rel;
    EXPECT_EQ(install(pkgfix::package(), std::nullopt).error().kind, K::CacheStorage) << rel;
    fs::remove(at);
    fs::rename(tmp / "moved", at);
  }
  // A version key must be lower-case hexadecimal.
  EXPECT_EQ(tmpl::package_dir(*cache, std::string(64, 'A')).error().kind, K::InvalidCachePackage);
  EXPECT_EQ(tmpl::package_dir(*cache, std::string(63, 'a')).error().kind, K::InvalidCachePackage);
  EXPECT_EQ(tmpl::package_dir(*cache, std::string(64, 'a')).value(), templates() / ("v-" + std::string(64, 'a')));
}

TEST_F(Cache, TwoThreadsInstallOneVersion) {
  const auto p = pkgfix::package();
  const auto [ra, rb] = at_once(p, p);
  ASSERT_NE(ra.has_value(), rb.has_value());
  EXPECT_EQ((ra ? rb : ra).error().kind, K::CacheConflict);
  EXPECT_EQ(entries(), std::vector<std::string>{"v-" + key_of(p)});
  EXPECT_EQ(head(), (CacheHead{1, key_of(p)}));
}

// Two installs of two versions from one head: the one that moves the head first keeps its folder;
// the other's, which no head names, goes again.
TEST_F(Cache, AnInstallThatLostTheRaceLeavesNoFolder) {
  const auto p = pkgfix::package(1), q = pkgfix::package(2);
  const auto [ra, rb] = at_once(p, q);
  ASSERT_NE(ra.has_value(), rb.has_value());
  EXPECT_EQ((ra ? rb : ra).error().kind, K::CacheConflict);
  const std::string winner = key_of(ra ? p : q);
  EXPECT_EQ(entries(), std::vector<std::string>{"v-" + winner});
  EXPECT_EQ(head(), (CacheHead{1, winner}));
}

// Version folders left by installs stopped between placing them and moving the head (made here in
// another workspace of the same brand, so that this one never recorded them) go with the next
// install, whichever template it is of; a version the head ever named, a folder that is no version
// and a staging folder stay. A stopped install's folder of the version being installed is taken up.
TEST_F(Cache, TheNextInstallRemovesTheFoldersOfStoppedInstalls) {
  const auto v5 = pkgfix::package(5), v6 = pkgfix::package(6), v7 = pkgfix::package(7), v8 = pkgfix::package(8);
  ASSERT_TRUE(install(v5, std::nullopt));
  ASSERT_TRUE(install(v6, CacheHead{1, key_of(v5)}));
  open_at(tmp / "elsewhere");
  ASSERT_TRUE(install(v7, std::nullopt));
  ASSERT_TRUE(install(v8, CacheHead{1, key_of(v7)}));
  const fs::path elsewhere = tmp / "elsewhere" / "cache" / "templates";
  for (const auto* p : {&v7, &v8})
    fs::copy(elsewhere / ("v-" + key_of(*p)), templates() / ("v-" + key_of(*p)), fs::copy_options::recursive);
  open_at(ws_root);
  for (const char* kept : {"v-notes", ".install-AbCd12"}) fs::create_directory(templates() / kept);

  ASSERT_TRUE(install(v8, CacheHead{2, key_of(v6)}));
  std::vector<std::string> left = {".install-AbCd12", "v-" + key_of(v5), "v-" + key_of(v6), "v-" + key_of(v8),
                                   "v-notes"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(), left);
  EXPECT_EQ(head(), (CacheHead{3, key_of(v8)}));
  EXPECT_EQ(loads(), kAllOk);

  // Another template's install sweeps as well.
  fs::copy(elsewhere / ("v-" + key_of(v7)), templates() / ("v-" + key_of(v7)), fs::copy_options::recursive);
  auto other = pkgfix::package(1);
  other.manifest["template_id"] = "tpl.other";
  ASSERT_TRUE(install(other, std::nullopt));
  EXPECT_FALSE(fs::exists(templates() / ("v-" + key_of(v7))));
  EXPECT_TRUE(fs::exists(templates() / ("v-" + key_of(v6))));
}

TEST_F(Cache, TwoProcessesInstallOneVersion) {
  const auto p = pkgfix::package();
  pkgfix::write(tmp / "manifest.json", p.text());
  std::vector<pid_t> pids;
  for (int i = 0; i < 2; ++i) {
    const auto [source, reference] = files_of(p);
    const std::string out = (tmp / ("out-" + std::to_string(i))).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string child = testing_support::tree_path(TEMPLATE_INSTALL_CHILD).string();
    std::vector<std::string> args = {child, ws_root.string(), pkgfix::kServer, pkgfix::kTenant,
                                     pkgfix::kBrand, (tmp / "manifest.json").string(), source.string(),
                                     reference.string()};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> outcomes = {pkgfix::read(tmp / "out-0"), pkgfix::read(tmp / "out-1")};
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok\n", "template.cache_conflict\n"}));
  EXPECT_EQ(entries(), std::vector<std::string>{"v-" + key_of(p)});
  EXPECT_EQ(head(), (CacheHead{1, key_of(p)}));
}

}  // namespace
