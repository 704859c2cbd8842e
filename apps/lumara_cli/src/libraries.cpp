/*
 * Scans a parsed document for compressed channels, colours that need converting and embedded
 * layered documents, and from that picks which shared libraries to load. Each pick goes through
 * one loader that keeps a result per library for the whole process, so repeated requests cost only
 * the scan.
 */
#include "libraries.hpp"

#include <iterator>
#include <mutex>

#include "core/try.hpp"
#include "media/libraries.hpp"
#include "psd/facts.hpp"

namespace lumara_cli {

namespace {

// What the layered file's reader calls of zlib.
constexpr const char* kZlib[] = {"inflateInit_", "inflate", "inflateEnd"};
// What the drawing's colours call of the colour library.
constexpr const char* kColour[] = {
    "cmsBuildParametricToneCurve", "cmsCloseProfile", "cmsCreateGrayProfile", "cmsCreateLab4Profile", "cmsCreateTransform",
    "cmsCreate_sRGBProfile", "cmsD50_xyY", "cmsDeleteTransform", "cmsDoTransform", "cmsEvalToneCurveFloat",
    "cmsFreeToneCurve", "cmsGetColorSpace", "cmsIsCLUT", "cmsIsMatrixShaper", "cmsOpenProfileFromFile",
    "cmsOpenProfileFromMem", "cmsReadTag", "cmsReverseToneCurve", "cmsSetLogErrorHandler"};

// The values index both kCalls and the kept answers, so their order must match the rows of kCalls.
enum Library { Zlib, Colour };
const media::LibraryCalls kCalls[] = {{"libz.so.1", kZlib}, {"liblcms2.so.2", kColour}};

core::Result<void, std::string> loaded(Library l) {
  struct Kept {
    std::once_flag once;
    // Starts as success; only a failed load overwrites it, and that failure is then returned to
    // later callers without another try.
    core::Result<void, std::string> answer;
  };
  static Kept kept[std::size(kCalls)];
  // Threads asking for the same library wait here until the first has stored its answer, so the
  // read below needs no lock.
  std::call_once(kept[l].once, [l] {
    if (auto r = media::load_library(kCalls[l]); !r) kept[l].answer = core::unexpected(r.error().detail);
  });
  return kept[l].answer;
}

bool zip(psd::Compression c) { return c == psd::Compression::Zip || c == psd::Compression::ZipPrediction; }

bool layers_inflate(const std::vector<psd::Layer>& layers) {
  for (const psd::Layer& l : layers) {
    for (const psd::ChannelInfo& ch : l.channels)
      if (zip(ch.compression)) return true;
    // Groups nest, so one ZIP channel at any depth is enough.
    if (layers_inflate(l.children)) return true;
  }
  return false;
}

// Whether drawing `doc` may inflate what it reads: a channel or the composite stored compressed
// (ZIP), or an embedded layered document, whose own composite may be.
bool inflates(const psd::Document& doc) {
  if (zip(doc.composite.compression) || layers_inflate(doc.layers)) return true;
  for (const psd::LinkedFile& f : doc.linked_files) {
    const std::string_view bytes = f.replaced ? std::string_view(f.new_data) : doc.bytes(f.data);
    // Contents shorter than four bytes give a shorter view, which simply compares unequal.
    if (bytes.substr(0, 4) == "8BPS") return true;
  }
  return false;
}

// Whether drawing `doc` may convert its colours.
bool converts_colours(const psd::Document& doc) {
  if (doc.mode != psd::ColorMode::RGB || !psd::icc_profile(doc).empty()) return true;
  for (const psd::LinkedFile& f : doc.linked_files) {
    const std::string_view bytes = f.replaced ? std::string_view(f.new_data) : doc.bytes(f.data);
    if (bytes.substr(0, 4) == "8BPS") return true;
  }
  return false;
}

}  // namespace

core::Result<void, std::string> load_reading_libraries(const psd::Document& doc, bool drawn) {
  // A failure here returns at once, leaving the colour library untried. With `drawn` false, zlib
  // is skipped even for ZIP channels, while the colour check still runs.
  if (drawn && inflates(doc)) PELMORA_TRY(loaded(Zlib));
  if (converts_colours(doc)) PELMORA_TRY(loaded(Colour));
  return {};
}

std::span<const media::LibraryCalls> reading_library_calls() { return kCalls; }

std::string not_decoded(const std::string& path, const media::MediaError& error) {
  // A library that did not load says nothing about the picture, so its sentence goes out without
  // the path.
  if (media::library_not_loaded(error)) return error.detail;
  return "\"" + path + "\" is not a picture: " + error.message();
}

}  // namespace lumara_cli
