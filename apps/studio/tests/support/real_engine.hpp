#pragma once
// The photo engine this build makes as the workspace's own copy (in place of the fake), and the
// store's layered design that ag-psd writes installed in a template cache with a manifest that
// fits it. The tests that use it are given the engine's and the fixture script's paths by the build.

#include <filesystem>
#include <string>

#include "media/codec.hpp"
#include "media/image.hpp"
#include "testing/store_design.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio::test {

// The workspace's copy of the engine is a link to `program`, which finds its fonts beside it.
inline void use_built_engine(const workspace::Workspace& ws, const std::filesystem::path& program) {
  const std::filesystem::path tools = ws.root() / "tools" / "lumara";
  std::filesystem::remove_all(tools);  // the fake engine's folder link, not what it points to
  std::filesystem::create_directories(tools);
  std::filesystem::create_symlink(program, tools / "lumara-cli");
}

// The store's design with its places (the band keeps its own colour; no recolouring), as
// template `id` at `revision` into the cache of `where`. Fails the test when ag-psd cannot write it.
inline void install_store_design(const workspace::Workspace& ws, const tmpl::CacheScope& where, const std::string& id,
                                 int revision, const std::filesystem::path& files, const std::filesystem::path& script) {
  namespace design = testing_support::store_design;
  const std::filesystem::path made = files / "store-design";
  ASSERT_TRUE(design::write(script, made)) << "ag-psd wrote no design (scripts/deps installs it)";
  nlohmann::json manifest = projfix::design_manifest();
  manifest["fonts"] = design::fonts();
  manifest["slots"] = design::slots();
  manifest["remove_layers"] = nlohmann::json::array();
  manifest["recolor"] = nlohmann::json::array();
  install_design(ws, where, id, std::move(manifest), revision, files, pkgfix::read(made / design::kFile));
}

// The faults of a full-size picture of the store design (testing_support::store_design::faults),
// or the reason it could not be read.
inline std::vector<std::string> store_design_faults(const std::filesystem::path& picture,
                                                    testing_support::store_design::Rgb band, bool subtitle) {
  auto decoded = media::decode_picture_file(picture);
  if (!decoded) return {"unreadable picture " + picture.string()};
  return testing_support::store_design::faults(media::convert(decoded->image, 3), band, subtitle);
}

// A copy of `picture` kept among the build's test artefacts as `name`, to be looked at.
inline void keep_artifact(const std::filesystem::path& picture, const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::copy_file(picture, folder / (name + picture.extension().string()),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

// The band's own colour in the design.
inline constexpr testing_support::store_design::Rgb kStoreBand{200, 30, 30};

}  // namespace studio::test
