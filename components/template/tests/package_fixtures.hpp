#pragma once
// A small, complete template package (manifest, a 16 × 20 source.psd and its reference.png) for the
// brand "tenant-1"/"brand-1" on a loopback server, and a workspace to install it into.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text.hpp"
#include "fixtures.hpp"
#include "media/codec.hpp"
#include "template/cache.hpp"
#include "testing/psd_writer.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace pkgfix {

inline const std::string kServer = "https://127.0.0.1";
inline const std::string kTenant = "tenant-1";
inline const std::string kBrand = "brand-1";

// A 16 × 20 RGB PSD whose pixels depend on `seed`.
inline std::string source_psd(unsigned seed = 0) {
  testing_support::PsdFile f;
  f.width = 16;
  f.height = 20;
  for (unsigned c = 0; c < 3; ++c) {
    std::string plane;
    for (unsigned i = 0; i < 320; ++i) plane.push_back(static_cast<char>(seed * 31 + c * 80 + i));
    f.planes.push_back(plane);
  }
  return testing_support::psd_bytes(f);
}

// A PNG of `w` × `h` pixels with `channels` channels.
inline std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 3, std::uint8_t fill = 200) {
  media::Image img(w, h, channels);
  for (std::size_t i = 0; i < img.size_bytes(); ++i) img.data()[i] = static_cast<std::uint8_t>(fill + i % 7);
  return media::encode_png(img).value();
}

struct Package {
  nlohmann::json manifest;  // the manifest as a value, to be changed by a test before `text()`
  std::string source;
  std::string reference;
  std::string text() const { return manifest.dump(); }
  // Brings the digests, sizes and revision links of the manifest in line with the files.
  void seal() {
    const std::string s = core::sha256_hex(source), r = core::sha256_hex(reference);
    manifest["source"]["sha256"] = s;
    manifest["source"]["bytes"] = source.size();
    manifest["reference_render"]["sha256"] = r;
    manifest["reference_render"]["source_sha256"] = s;
    manifest["reference_render"]["manifest_revision"] = manifest["revision"];
  }
};

inline Package package(std::uint64_t revision = 3, unsigned seed = 0) {
  Package p;
  p.manifest = fixtures::manifest_json();
  p.manifest["revision"] = revision;
  p.manifest["source"]["width"] = 16;
  p.manifest["source"]["height"] = 20;
  p.source = source_psd(seed);
  p.reference = png(16, 20);
  p.seal();
  return p;
}

inline tmpl::CacheScope scope(const std::string& tenant = kTenant, const std::string& brand = kBrand) {
  return tmpl::build_cache_scope(kServer, tenant, brand).value();
}

inline void write(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pkgfix
