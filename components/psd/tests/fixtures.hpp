#pragma once
// The test files: written once per test program by ag-psd and ImageMagick into a temporary folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "psd/reader.hpp"
#include "testing/temp_dir.hpp"

namespace psd_test {

inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = ::pclose(p);
  if (rc != 0) out = "FAILED(" + std::to_string(rc) + "): " + out;
  return out;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Fixtures {
 public:
  static Fixtures& get() {
    static Fixtures f;
    return f;
  }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::string bytes(const std::string& name) const { return slurp(path(name)); }
  const std::string& error() const { return error_; }
  // What ag-psd reads of a file, as its JSON summary.
  std::string agpsd_read(const std::filesystem::path& file) const {
    return run(std::string("'") + PSD_NODE + "' '" + PSD_FIXTURES_SCRIPT + "' read '" + file.string() + "'");
  }

 private:
  Fixtures() {
    const std::string node = std::string("'") + PSD_NODE + "' '" + PSD_FIXTURES_SCRIPT + "' write '" + dir_.path().string() + "'";
    if (auto out = run(node); out.starts_with("FAILED")) error_ += out;
    const std::string convert = std::string("'") + PSD_CONVERT + "'";
    const std::string d = dir_.path().string() + "/";
    // Pixel layers at offsets (the first picture is not grey, or the file would be written as grey),
    // a grayscale file, a 16-bit file and a canvas of planes large enough to be coded in bands.
    const char* cmds[] = {
        " -size 40x30 xc:'rgb(255,255,254)' \\( -size 10x6 xc:red -repage +5+7 \\) \\( -size 8x4 xc:blue -repage +20+15 \\) -depth 8 -compress RLE ",
        " -size 24x12 gradient:black-white -colorspace Gray -depth 8 ",
        " -size 16x8 xc:'rgb(100%,50%,0%)' \\( -size 4x4 xc:'rgb(0%,0%,100%)' -repage +3+2 \\) -depth 16 ",
        " -size 701x523 xc:'rgb(255,255,254)' \\( -size 640x500 xc:red -repage +5+7 \\) -depth 8 -compress RLE ",
    };
    const char* names[] = {"offsets.psd", "gray.psd", "deep16.psd", "large.psd"};
    for (int i = 0; i < 4; ++i)
      if (auto out = run(convert + cmds[i] + "'" + d + names[i] + "'"); out.starts_with("FAILED")) error_ += out;
  }
  testing_support::TempDir dir_{"psd-fixtures"};
  std::string error_;
};

inline psd::Document read_fixture(const std::string& name) {
  auto doc = psd::read_document(Fixtures::get().bytes(name));
  EXPECT_TRUE(doc.has_value()) << name << ": " << (doc ? "" : doc.error().message);
  return doc ? std::move(doc).value() : psd::Document{};
}

inline const psd::Layer* by_name(const std::vector<psd::Layer>& layers, std::string_view name) {
  for (const auto& l : layers) {
    if (l.name == name) return &l;
    if (const auto* hit = by_name(l.children, name)) return hit;
  }
  return nullptr;
}

}  // namespace psd_test
