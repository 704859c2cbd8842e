/*
 * Opens the picture libraries at run time and checks that each exports the functions listed for
 * it, so that a missing one becomes an error to report. loaded() is given the libraries a task
 * needs, looks each up through calls_of and runs load_library on it once per process, keeping the
 * answer. library_not_loaded later recognises such a failure by the opening words of its message.
 */
#include "picture_libraries.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <string_view>

namespace media {

namespace {

// Both written by load_library and searched for by library_not_loaded, so it has to remain the
// very start of the message.
constexpr std::string_view kNotLoaded = "the picture libraries cannot be loaded: ";

}  // namespace

MediaResult<void> load_library(const LibraryCalls& library) {
  const auto refused = [&](const std::string& why) {
    return core::unexpected(MediaError::decode(std::string(kNotLoaded) + library.name + why));
  };
  // RTLD_NOW resolves the library's own references here, so a broken dependency fails now and not
  // at a later call. RTLD_GLOBAL offers its symbols to objects loaded or bound afterwards. The
  // handle is not closed on success, which keeps the library mapped.
  void* handle = ::dlopen(library.name, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    // dlerror may return null, which must not be added to a std::string.
    const char* why = ::dlerror();
    return refused(std::string(" cannot be loaded: ") + (why ? why : "no reason given"));
  }
  // A library may open and yet lack a function, for example when built without a feature; the
  // message then names the first one not found.
  for (const char* f : library.functions)
    if (!::dlsym(handle, f)) return refused(std::string(" has no function ") + f);
  return {};
}

bool library_not_loaded(const MediaError& error) noexcept {
  return (error.kind == MediaError::Kind::Decode || error.kind == MediaError::Kind::Encode) && error.detail.starts_with(kNotLoaded);
}

namespace detail {

namespace {

// These tables hold exported symbol names, which can differ from what calling code writes:
// deflateInit2 is a macro over deflateInit2_, and WebPGetFeatures an inline function over
// WebPGetFeaturesInternal. A call newly used elsewhere needs its exported name added here to be
// checked.
constexpr const char* kPng[] = {
    "png_create_info_struct", "png_create_read_struct", "png_destroy_read_struct", "png_error", "png_get_bit_depth",
    "png_get_channels", "png_get_color_type", "png_get_eXIf_1", "png_get_error_ptr", "png_get_iCCP",
    "png_get_image_height", "png_get_image_width", "png_get_interlace_type", "png_get_io_ptr", "png_get_rowbytes",
    "png_get_valid", "png_read_end", "png_read_image", "png_read_info", "png_read_row", "png_read_update_info",
    "png_set_chunk_malloc_max", "png_set_expand_gray_1_2_4_to_8", "png_set_interlace_handling", "png_set_palette_to_rgb",
    "png_set_read_fn", "png_set_swap", "png_set_tRNS_to_alpha"};
constexpr const char* kJpeg[] = {"jpeg_CreateDecompress", "jpeg_calc_output_dimensions", "jpeg_destroy_decompress",
                                 "jpeg_finish_decompress", "jpeg_mem_src", "jpeg_read_header", "jpeg_read_scanlines",
                                 "jpeg_save_markers", "jpeg_start_decompress", "jpeg_std_error"};
constexpr const char* kWebp[] = {"WebPDecode", "WebPFreeDecBuffer", "WebPGetFeaturesInternal", "WebPInitDecoderConfigInternal"};
constexpr const char* kWebpDemux[] = {"WebPDemuxDelete", "WebPDemuxGetChunk", "WebPDemuxGetFrame", "WebPDemuxGetI",
                                      "WebPDemuxInternal", "WebPDemuxReleaseChunkIterator", "WebPDemuxReleaseIterator"};
constexpr const char* kDeflate[] = {"libdeflate_adler32", "libdeflate_alloc_compressor", "libdeflate_crc32",
                                    "libdeflate_deflate_compress", "libdeflate_deflate_compress_bound",
                                    "libdeflate_free_compressor"};
constexpr const char* kZlib[] = {"adler32_z",    "crc32_z",      "deflate",              "deflateEnd", "deflateInit2_",
                                 "deflateParams", "deflateReset", "deflateSetDictionary", "deflateTune"};
constexpr const char* kColour[] = {"cmsBuildParametricToneCurve", "cmsCloseProfile", "cmsCreateGrayProfile",
                                   "cmsCreateTransform", "cmsCreate_sRGBProfile", "cmsD50_XYZ", "cmsD50_xyY",
                                   "cmsDeleteTransform", "cmsDoTransform", "cmsEvalToneCurveFloat", "cmsFreeToneCurve",
                                   "cmsGetColorSpace", "cmsGetPCS", "cmsGetToneCurveEstimatedTable",
                                   "cmsGetToneCurveEstimatedTableEntries", "cmsGetToneCurveParametricType",
                                   "cmsGetToneCurveParams", "cmsIsCLUT", "cmsIsMatrixShaper", "cmsOpenProfileFromFile",
                                   "cmsOpenProfileFromMem", "cmsReadTag", "cmsReverseToneCurve", "cmsSetLogErrorHandler"};
constexpr const char* kCodec[] = {
    "vips_block_untrusted_set", "vips_cache_set_max", "vips_cast", "vips_colourspace", "vips_concurrency_set", "vips_crop",
    "vips_error", "vips_error_buffer_copy", "vips_error_clear", "vips_format_sizeof_unsafe", "vips_image_get_blob",
    "vips_image_get_typeof", "vips_image_new_from_memory", "vips_image_write_to_memory", "vips_init",
    "vips_jpegload_buffer", "vips_jpegsave_buffer", "vips_operation_block_set", "vips_pngload_buffer",
    "vips_pngsave_buffer", "vips_region_new", "vips_region_prepare", "vips_svgload_buffer", "vips_version",
    "vips_webpload_buffer"};

// In the order of Library.
const LibraryCalls kCalls[] = {
    {"libpng16.so.16", kPng},  {"libjpeg.so.62", kJpeg}, {"libwebp.so.7", kWebp},      {"libwebpdemux.so.2", kWebpDemux},
    {"libdeflate.so.0", kDeflate}, {"libz.so.1", kZlib}, {"liblcms2.so.2", kColour}, {"libvips.so.42", kCodec},
};
// Catches a missing or surplus entry only. Two entries swapped would still compile, and calls_of
// would then return the wrong library's name and functions.
static_assert(std::size(kCalls) == std::size(kLibraries));

}  // namespace

const LibraryCalls& calls_of(Library library) noexcept { return kCalls[static_cast<std::size_t>(library)]; }

// Stops at the first library that fails and returns its error, leaving those after it untried; an
// empty list succeeds.
MediaResult<void> loaded(std::initializer_list<Library> libraries) {
  struct Kept {
    std::once_flag once;
    MediaResult<void> answer;
  };
  // Shared by all threads. A failure is kept like a success, so a library installed while the
  // process runs is not noticed until a restart.
  static Kept kept[std::size(kLibraries)];
  for (const Library l : libraries) {
    Kept& k = kept[static_cast<std::size_t>(l)];
    // Threads asking for the same library wait here until the first has stored the answer, so
    // reading it below needs no lock. Should load_library throw, the flag stays unset and the next
    // call tries again.
    std::call_once(k.once, [&] { k.answer = load_library(calls_of(l)); });
    if (!k.answer) return k.answer;
  }
  return {};
}

}  // namespace detail

}  // namespace media
