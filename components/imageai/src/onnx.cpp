/*
 * Removes a photo's background on this PC with ONNX Runtime, which is opened with dlopen and
 * called through its function table. Opening the library happens once per OnnxRuntimeOnce and
 * yields a Runtime; a model file then becomes a Session inside a BackgroundRemover. For each photo
 * the code decodes, resizes to the model's square input, runs the session, reads the output as a
 * mask, and multiplies that mask into the alpha of a PNG. Sessions keep a plain pointer to their
 * Runtime, so the Runtime must outlive them. The engine class at the end offers this as its cutout
 * and refuses the other tasks.
 */
#include "imageai/onnx.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/log.hpp"
#include "core/try.hpp"
#include "media/codec.hpp"

namespace imageai {

namespace onnx_detail {

// The runtime's C interface, reached through the function table that `OrtGetApiBase` gives. Only
// the entries used here are named, each with its place in the table (the table is append-only, so
// the places hold for every runtime from API version 13 on). Objects are opaque pointers.
using Status = void;
using Env = void;
using SessionOptions = void;
using OrtSession = void;
using Value = void;
using MemoryInfo = void;
using TypeInfo = void;
using TensorInfo = void;
using Allocator = void;

// Used twice in open_runtime: as the table version asked for, and as the lowest minor version
// accepted, so 13 also means runtime 1.13.
constexpr std::uint32_t kApiVersion = 13;
constexpr int kLoggingWarning = 2;
constexpr int kElementFloat = 1;
constexpr int kElementFloat16 = 10;
constexpr int kTypeTensor = 1;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;

// The order of the members here is free, because fill_api places each one by its index. The number
// at the end of each entry is that index and must agree with fill_api. The signatures must match
// the runtime's own, since nothing checks them.
struct Api {
  const char* (*GetErrorMessage)(const Status*);                                               // 2
  Status* (*CreateEnv)(int level, const char* id, Env** out);                                    // 3
  Status* (*CreateSession)(const Env*, const char* path, const SessionOptions*, OrtSession**);   // 7
  Status* (*Run)(OrtSession*, const void* run_options, const char* const* input_names, const Value* const* inputs,
                 std::size_t input_count, const char* const* output_names, std::size_t output_count,
                 Value** outputs);                                                               // 9
  Status* (*CreateSessionOptions)(SessionOptions** out);                                       // 10
  Status* (*SetIntraOpNumThreads)(SessionOptions*, int);                                       // 24
  Status* (*SessionGetInputCount)(const OrtSession*, std::size_t*);                            // 30
  Status* (*SessionGetOutputCount)(const OrtSession*, std::size_t*);                           // 31
  Status* (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t, TypeInfo**);              // 33
  Status* (*SessionGetInputName)(const OrtSession*, std::size_t, Allocator*, char**);          // 36
  Status* (*SessionGetOutputName)(const OrtSession*, std::size_t, Allocator*, char**);         // 37
  Status* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo*, void* data, std::size_t bytes, const std::int64_t* shape,
                                            std::size_t dims, int element_type, Value** out);  // 49
  Status* (*GetTensorMutableData)(Value*, void**);                                             // 51
  Status* (*CastTypeInfoToTensorInfo)(const TypeInfo*, const TensorInfo**);                    // 55
  Status* (*GetOnnxTypeFromTypeInfo)(const TypeInfo*, int*);                                   // 56
  Status* (*GetTensorElementType)(const TensorInfo*, int*);                                    // 60
  Status* (*GetTensorShapeElementCount)(const TensorInfo*, std::size_t*);                      // 64
  Status* (*GetTensorTypeAndShape)(const Value*, TensorInfo**);                                // 65
  Status* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, MemoryInfo** out);          // 69
  Status* (*AllocatorFree)(Allocator*, void*);                                                 // 76
  Status* (*GetAllocatorWithDefaultOptions)(Allocator** out);                                  // 78
  void (*ReleaseEnv)(Env*);                                                                    // 92
  void (*ReleaseStatus)(Status*);                                                              // 93
  void (*ReleaseMemoryInfo)(MemoryInfo*);                                                      // 94
  void (*ReleaseSession)(OrtSession*);                                                         // 95
  void (*ReleaseValue)(Value*);                                                                // 96
  void (*ReleaseTypeInfo)(TypeInfo*);                                                          // 98
  void (*ReleaseTensorTypeAndShapeInfo)(TensorInfo*);                                          // 99
  void (*ReleaseSessionOptions)(SessionOptions*);                                              // 100
};

// Copies one table entry into a typed function pointer. The bytes are copied because C++ does not
// guarantee a cast from an object pointer to a function pointer; the assertion makes sure that
// both have the same size.
template <class F>
void take(F& into, const void* const* table, std::size_t index) {
  static_assert(sizeof(F) == sizeof(void*));
  std::memcpy(&into, &table[index], sizeof(F));
}

// take accepts a pointer of whatever type, so a wrong index compiles and would call another
// function with the wrong arguments. Change an index only together with its number in Api.
void fill_api(Api& api, const void* const* t) {
  take(api.GetErrorMessage, t, 2);
  take(api.CreateEnv, t, 3);
  take(api.CreateSession, t, 7);
  take(api.Run, t, 9);
  take(api.CreateSessionOptions, t, 10);
  take(api.SetIntraOpNumThreads, t, 24);
  take(api.SessionGetInputCount, t, 30);
  take(api.SessionGetOutputCount, t, 31);
  take(api.SessionGetInputTypeInfo, t, 33);
  take(api.SessionGetInputName, t, 36);
  take(api.SessionGetOutputName, t, 37);
  take(api.CreateTensorWithDataAsOrtValue, t, 49);
  take(api.GetTensorMutableData, t, 51);
  take(api.CastTypeInfoToTensorInfo, t, 55);
  take(api.GetOnnxTypeFromTypeInfo, t, 56);
  take(api.GetTensorElementType, t, 60);
  take(api.GetTensorShapeElementCount, t, 64);
  take(api.GetTensorTypeAndShape, t, 65);
  take(api.CreateCpuMemoryInfo, t, 69);
  take(api.AllocatorFree, t, 76);
  take(api.GetAllocatorWithDefaultOptions, t, 78);
  take(api.ReleaseEnv, t, 92);
  take(api.ReleaseStatus, t, 93);
  take(api.ReleaseMemoryInfo, t, 94);
  take(api.ReleaseSession, t, 95);
  take(api.ReleaseValue, t, 96);
  take(api.ReleaseTypeInfo, t, 98);
  take(api.ReleaseTensorTypeAndShapeInfo, t, 99);
  take(api.ReleaseSessionOptions, t, 100);
}

// This struct is laid over memory that belongs to the library, so unlike in Api the order of its
// members must stay as it is.
struct ApiBase {
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

// Has no destructor: the environment is released by OnnxRuntimeOnce. message() works only after
// fill_api has run, since it calls through api.
struct Runtime {
  void* library = nullptr;  // never closed: sessions may live until the process ends
  Api api{};
  Env* env = nullptr;
  std::string version;

  // The status's message, the status released; empty for success.
  std::string message(Status* status) const {
    if (status == nullptr) return {};
    // The text belongs to the status, so it must be copied before the status is released.
    std::string text = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return text.empty() ? "error without a message" : text;
  }
};

// Owns the session handle but not the runtime. It must not be copied, as both copies would release
// the same handle; it is therefore passed around in a unique_ptr. The names are kept because each
// run needs them.
struct Session {
  const Runtime* runtime = nullptr;
  OrtSession* session = nullptr;
  std::string input_name;
  std::string output_name;
  ~Session() {
    if (session != nullptr) runtime->api.ReleaseSession(session);
  }
};

namespace {

// "1.30.0" → (1, 30).
bool version_at_least(std::string_view text, int major, int minor) {
  // Compares numbers and not text, so 1.9 counts as older than 1.13. What follows the minor number
  // is ignored: "1.13.1" passes for (1, 13). Text without a number, a dot and a second number
  // gives false, and so does empty text.
  int a = 0, b = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  auto r = std::from_chars(p, end, a);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.') return false;
  r = std::from_chars(r.ptr + 1, end, b);
  if (r.ec != std::errc()) return false;
  return a > major || (a == major && b >= minor);
}

}  // namespace

// Opens the library, checks its version, fills the table and creates the environment, in that
// order. Each failure comes back as text for the log.
core::Result<std::unique_ptr<Runtime>, std::string> open_runtime(const std::filesystem::path& library) {
  auto rt = std::make_unique<Runtime>();
  // RTLD_NOW resolves the symbols here, so a missing dependency shows up as an error now and not
  // in the middle of a later call. RTLD_LOCAL keeps the library's symbols from serving libraries
  // loaded afterwards.
  rt->library = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (rt->library == nullptr) {
    const char* why = ::dlerror();
    return core::unexpected(std::string(why != nullptr ? why : "the library cannot be opened"));
  }
  void* entry = ::dlsym(rt->library, "OrtGetApiBase");
  if (entry == nullptr) return core::unexpected(std::string("the library has no OrtGetApiBase"));
  using GetApiBase = const ApiBase* (*)();
  GetApiBase get_base = nullptr;
  std::memcpy(&get_base, &entry, sizeof(entry));
  const ApiBase* base = get_base();
  if (base == nullptr || base->GetVersionString == nullptr || base->GetApi == nullptr)
    return core::unexpected(std::string("the library gives no API base"));
  const char* version = base->GetVersionString();
  rt->version = version != nullptr ? version : "";
  if (!version_at_least(rt->version, 1, static_cast<int>(kApiVersion)))
    return core::unexpected("ONNX Runtime " + rt->version + " is older than 1.13");
  const void* table = base->GetApi(kApiVersion);
  if (table == nullptr) return core::unexpected("ONNX Runtime " + rt->version + " does not serve API version 13");
  // Must come before the first use of message(), which needs GetErrorMessage and ReleaseStatus
  // from the table.
  fill_api(rt->api, static_cast<const void* const*>(table));
  if (auto e = rt->message(rt->api.CreateEnv(kLoggingWarning, "pelmora-studio", &rt->env)); !e.empty())
    return core::unexpected(std::move(e));
  return rt;
}

}  // namespace onnx_detail

namespace {

using Kind = ImageAiError::Kind;
using onnx_detail::Runtime;
constexpr std::string_view kLog = "studio_imageai::onnx";

core::Unexpected<ImageAiError> fail(Kind k) { return core::unexpected(ImageAiError::of(k)); }

// Leaves one hardware thread for the rest of the program: 8 gives 7, and 2 gives 1.
// hardware_concurrency may return 0 when the number is unknown, which also gives 1.
int intra_op_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n <= 1 ? 1 : static_cast<int>(n - 1);
}

// The weights of one axis of the triangle resampling: for each target position the first source
// sample and the normalised weights of the samples from there.
struct AxisWeights {
  // Target t reads the source samples from first[t] to first[t] + count[t] - 1, with their weights
  // from weights[offset[t]] on.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;  // into `weights`
  std::vector<float> weights;
};

// Works out which source samples make up each target sample, and with what share. For 4 samples to
// 2, scale and support are 2; target 0 has its centre at 1.0 and takes samples 0, 1 and 2 with raw
// weights 0.75, 0.75 and 0.25, which become 3/7, 3/7 and 1/7. The source length must be at least
// 1.
AxisWeights axis_weights(std::uint32_t source, std::uint32_t target) {
  AxisWeights w;
  w.first.resize(target);
  w.count.resize(target);
  w.offset.resize(target);
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  // When shrinking, the triangle widens with the scale, so that source samples between the target
  // positions still count. When enlarging it stays 1 wide, which is linear interpolation: from 2
  // samples to 4, target 1 takes 0.75 of sample 0 and 0.25 of sample 1.
  const double support = std::max(1.0, scale);
  std::vector<double> row;
  for (std::uint32_t t = 0; t < target; ++t) {
    const double centre = (t + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // Near the edges the window is cut to the samples that exist, and the upper limit stays at
    // least one above the lower, so a row is never empty.
    lo = std::clamp<std::int64_t>(lo, 0, source - 1);
    hi = std::clamp<std::int64_t>(hi, lo + 1, source);
    row.clear();
    double sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      // Sample i has its middle at i + 0.5, hence the 0.5 taken from the centre.
      const double weight = std::max(0.0, 1.0 - std::abs(static_cast<double>(i) - (centre - 0.5)) / support);
      row.push_back(weight);
      sum += weight;
    }
    w.first[t] = static_cast<std::uint32_t>(lo);
    w.count[t] = static_cast<std::uint32_t>(row.size());
    w.offset[t] = static_cast<std::uint32_t>(w.weights.size());
    // Dividing by the sum keeps the brightness where the window was cut at an edge. If all weights
    // are 0, the samples share equally, which avoids a division by zero.
    for (double v : row) w.weights.push_back(static_cast<float>(sum > 0 ? v / sum : 1.0 / static_cast<double>(row.size())));
  }
  return w;
}

std::uint8_t to_byte(float v) {
  // In the default rounding mode ties go to the even number, so 2.5 becomes 2. The limits below
  // come before the cast because converting a float outside the byte range is undefined.
  const float r = std::nearbyint(v);
  return static_cast<std::uint8_t>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

}  // namespace

// Resizes in two passes, rows first and then columns, so a pixel costs the sum of the two window
// lengths and not their product. The weights of each axis are worked out once and used for the
// whole picture. Each channel is treated alone, alpha included.
media::Image triangle_resize(const media::Image& img, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t sw = img.width(), sh = img.height(), ch = img.channels();
  const std::size_t row_values = static_cast<std::size_t>(sw) * ch;
  const AxisWeights vert = axis_weights(sh, height);
  const AxisWeights horiz = axis_weights(sw, width);
  // Vertical pass: each target row from source rows, kept as floats.
  std::vector<float> mid(static_cast<std::size_t>(height) * row_values);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* out = mid.data() + static_cast<std::size_t>(y) * row_values;
    for (std::uint32_t k = 0; k < vert.count[y]; ++k) {
      const float wgt = vert.weights[vert.offset[y] + k];
      const std::uint8_t* src = img.row(vert.first[y] + k);
      // The buffer starts at zero, so the weighted rows can be added up in place.
      for (std::size_t i = 0; i < row_values; ++i) out[i] += wgt * static_cast<float>(src[i]);
    }
  }
  // Horizontal pass: each target column from intermediate columns; only here values are rounded.
  media::Image out(width, height, static_cast<std::uint8_t>(ch));
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = mid.data() + static_cast<std::size_t>(y) * row_values;
    std::uint8_t* dst = out.row(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* wts = horiz.weights.data() + horiz.offset[x];
      const float* base = src + static_cast<std::size_t>(horiz.first[x]) * ch;
      for (std::uint32_t c = 0; c < ch; ++c) {
        float acc = 0;
        // Steps by the channel count, so the sum stays within one channel of neighbouring pixels.
        for (std::uint32_t k = 0; k < horiz.count[x]; ++k) acc += wts[k] * base[static_cast<std::size_t>(k) * ch + c];
        dst[static_cast<std::size_t>(x) * ch + c] = to_byte(acc);
      }
    }
  }
  return out;
}

// Converts to a 16-bit float with rounding to nearest, ties to even. The sign moves from bit 31 to
// bit 15, the exponent is shifted from bias 127 to bias 15, and the mantissa shrinks from 23 bits
// to 10. For 1.0 the exponent 127 becomes 15, which gives 0x3C00.
std::uint16_t to_half(float v) noexcept {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t sign = (bits >> 16) & 0x8000U;
  const std::uint32_t exp = (bits >> 23) & 0xFFU;
  std::uint32_t mant = bits & 0x7FFFFFU;
  // The extra bit keeps a NaN a NaN; with an empty mantissa it would turn into infinity.
  if (exp == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00U | (mant != 0 ? 0x200U : 0U));  // inf, NaN
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00U);  // too large: infinity
  if (e <= 0) {
    // Subnormal half (or zero): shift the mantissa with its hidden bit into place, rounding to even.
    if (e < -10) return static_cast<std::uint16_t>(sign);
    mant |= 0x800000U;
    // The shift runs from 14 at e = 0 to 24 at e = -10. For 2^-24, e is -9 and the shift 23, so
    // the hidden bit lands in the lowest place and the result is 0x0001.
    const unsigned shift = static_cast<unsigned>(14 - e);
    std::uint32_t half = mant >> shift;
    const std::uint32_t rest = mant & ((1U << shift) - 1U);
    const std::uint32_t halfway = 1U << (shift - 1U);
    if (rest > halfway || (rest == halfway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  const std::uint32_t rest = mant & 0x1FFFU;
  // The 13 dropped bits are compared with their half, 0x1000. For 65520 the kept bits are 0x7BFF
  // and the rest is exactly half; as the kept value is odd it goes up to 0x7C00, which is
  // infinity, the right result for that value.
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;  // may carry into the exponent
  return static_cast<std::uint16_t>(sign | half);
}

// Widens a 16-bit float to 32 bits. Each half value fits exactly, so no rounding is needed.
float from_half(std::uint16_t h) noexcept {
  const std::uint32_t sign = (static_cast<std::uint32_t>(h) & 0x8000U) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1FU;
  std::uint32_t mant = h & 0x3FFU;
  if (exp == 0) {
    if (mant == 0) return std::bit_cast<float>(sign);
    // A subnormal half is a normal 32-bit float, so the mantissa is shifted until its leading bit
    // reaches the hidden place. For 0x0001 that takes 10 shifts, e ends at 9 and the exponent is
    // 127 - 15 - 9 = 103, which is 2^-24.
    int e = -1;
    do {
      ++e;
      mant <<= 1;
    } while ((mant & 0x400U) == 0);
    return std::bit_cast<float>(sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mant & 0x3FFU) << 13));
  }
  if (exp == 0x1F) return std::bit_cast<float>(sign | 0x7F800000U | (mant << 13));
  return std::bit_cast<float>(sign | ((exp + 127 - 15) << 23) | (mant << 13));
}

// Takes the model's output as a square mask, going by the number of values alone: 1048576 values
// give a side of 1024. An empty output or a count that is not a square gives nullopt.
std::optional<RemoverMask> mask_from_output(const std::vector<float>& values) {
  const std::size_t n = values.size();
  // The root is computed in floating point, so the two loops below correct it by whole steps
  // before the exact test.
  auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
  while (side * side > n) --side;
  while ((side + 1) * (side + 1) <= n) ++side;
  if (side * side != n || n == 0) return std::nullopt;
  // One value outside 0 to 1, or one NaN, makes the whole output count as logits, and each value
  // then goes through the sigmoid. A logit of 0 becomes 0.5 and is stored as 128. Without such a
  // value the numbers are taken as they are.
  const bool logits = std::any_of(values.begin(), values.end(), [](float v) { return !(v >= 0.0f && v <= 1.0f); });
  RemoverMask mask;
  mask.side = static_cast<std::uint32_t>(side);
  mask.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = values[i];
    if (logits) v = 1.0 / (1.0 + std::exp(-v));
    if (!(v >= 0.0)) v = 0.0;  // NaN too
    v = std::min(v, 1.0);
    mask.values[i] = static_cast<std::uint8_t>(std::lround(v * 255.0));
  }
  return mask;
}

OnnxRuntimeOnce::OnnxRuntimeOnce() = default;
// Releases the environment, so removers built on this object must be gone by then. The library
// itself stays open.
OnnxRuntimeOnce::~OnnxRuntimeOnce() {
  if (runtime_ && runtime_->env != nullptr) runtime_->api.ReleaseEnv(runtime_->env);
}

// Only the first call opens a library; later ones get the same runtime or the same error text,
// even with another path. Threads that arrive during the first call wait for it. attempts_ counts
// real tries, and goes past 1 only if a try ended in an exception, since call_once then lets the
// next caller run it.
core::Result<const Runtime*, std::string> OnnxRuntimeOnce::load(const std::filesystem::path& library) {
  std::call_once(once_, [&] {
    ++attempts_;
    auto rt = onnx_detail::open_runtime(library);
    if (rt) {
      runtime_ = std::move(*rt);
    } else {
      error_ = std::move(rt.error());
    }
  });
  if (!runtime_) return core::unexpected(error_);
  return static_cast<const Runtime*>(runtime_.get());
}

core::Result<const Runtime*, std::string> init_onnx_runtime(const std::filesystem::path& library) {
  static auto* const once = new OnnxRuntimeOnce();  // never freed: sessions live until exit
  return once->load(library);
}

BackgroundRemover::BackgroundRemover(std::unique_ptr<onnx_detail::Session> session, bool half_input)
    : session_(std::move(session)), half_input_(half_input) {}
BackgroundRemover::~BackgroundRemover() = default;

namespace {

// A session on the model file, or the runtime's error text.
core::Result<std::shared_ptr<BackgroundRemover>, std::string> build_remover(const Runtime& rt,
                                                                           const std::filesystem::path& model) {
  const auto& api = rt.api;
  onnx_detail::SessionOptions* options = nullptr;
  if (auto e = rt.message(api.CreateSessionOptions(&options)); !e.empty()) return core::unexpected(std::move(e));
  // The options are needed only until the session exists; the guard releases them on each way out
  // of the function.
  std::unique_ptr<void, void (*)(void*)> options_guard(options, api.ReleaseSessionOptions);
  if (auto e = rt.message(api.SetIntraOpNumThreads(options, intra_op_threads())); !e.empty())
    return core::unexpected(std::move(e));
  auto session = std::make_unique<onnx_detail::Session>();
  // Set before the session is created, because the destructor reaches ReleaseSession through this
  // pointer.
  session->runtime = &rt;
  if (auto e = rt.message(api.CreateSession(rt.env, model.c_str(), options, &session->session)); !e.empty())
    return core::unexpected(std::move(e));

  std::size_t inputs = 0, outputs = 0;
  if (auto e = rt.message(api.SessionGetInputCount(session->session, &inputs)); !e.empty())
    return core::unexpected(std::move(e));
  if (auto e = rt.message(api.SessionGetOutputCount(session->session, &outputs)); !e.empty())
    return core::unexpected(std::move(e));
  // The code works with input 0 and output 0, so both must exist before their names are read.
  if (inputs == 0 || outputs == 0) return core::unexpected(std::string("the model has no input or no output"));

  onnx_detail::Allocator* allocator = nullptr;
  if (auto e = rt.message(api.GetAllocatorWithDefaultOptions(&allocator)); !e.empty())
    return core::unexpected(std::move(e));
  // Returns the error text, empty for success, and writes the name through into. The runtime
  // allocates the name, so it is copied and then given back to the same allocator.
  const auto name_of = [&](bool input, std::string& into) -> std::string {
    char* name = nullptr;
    auto* status = input ? api.SessionGetInputName(session->session, 0, allocator, &name)
                         : api.SessionGetOutputName(session->session, 0, allocator, &name);
    if (auto e = rt.message(status); !e.empty()) return e;
    into = name != nullptr ? name : "";
    if (name != nullptr) rt.message(api.AllocatorFree(allocator, name));
    return {};
  };
  if (auto e = name_of(true, session->input_name); !e.empty()) return core::unexpected(std::move(e));
  if (auto e = name_of(false, session->output_name); !e.empty()) return core::unexpected(std::move(e));

  // Stays false if one of the queries below fails, so the model is then fed 32-bit floats. A
  // failed query does not stop the model from loading.
  bool half = false;
  onnx_detail::TypeInfo* type = nullptr;
  if (rt.message(api.SessionGetInputTypeInfo(session->session, 0, &type)).empty() && type != nullptr) {
    int onnx_type = 0;
    // A view into type and not an object of its own: it is not released, and it must be read
    // before type is.
    const onnx_detail::TensorInfo* tensor = nullptr;
    int element = 0;
    if (rt.message(api.GetOnnxTypeFromTypeInfo(type, &onnx_type)).empty() && onnx_type == onnx_detail::kTypeTensor &&
        rt.message(api.CastTypeInfoToTensorInfo(type, &tensor)).empty() && tensor != nullptr &&
        rt.message(api.GetTensorElementType(tensor, &element)).empty())
      half = element == onnx_detail::kElementFloat16;
    api.ReleaseTypeInfo(type);
  }
  return std::make_shared<BackgroundRemover>(std::move(session), half);
}

// Turns the two error texts into kinds: Unreachable when the runtime did not load, a
// workflow_unavailable error when the model did not. The text itself goes only to the log.
ImageAiResult<std::shared_ptr<BackgroundRemover>> load_on(core::Result<const Runtime*, std::string> rt,
                                                          const std::filesystem::path& model) {
  if (!rt) {
    core::log::warn(kLog, "ONNX Runtime did not load: {}", rt.error());
    return fail(Kind::Unreachable);
  }
  auto remover = build_remover(**rt, model);
  if (!remover) {
    core::log::warn(kLog, "the background removal model did not load: {}", remover.error());
    return core::unexpected(ImageAiError::workflow_unavailable("background removal model"));
  }
  return std::move(*remover);
}

}  // namespace

ImageAiResult<std::shared_ptr<BackgroundRemover>> load_background_remover(const std::filesystem::path& library,
                                                                         const std::filesystem::path& model) {
  return load_on(init_onnx_runtime(library), model);
}

// Uses the caller's OnnxRuntimeOnce in place of the process-wide one. That object must outlive the
// remover, whose session points into its Runtime.
ImageAiResult<std::shared_ptr<BackgroundRemover>> load_background_remover(OnnxRuntimeOnce& once,
                                                                         const std::filesystem::path& library,
                                                                         const std::filesystem::path& model) {
  return load_on(once.load(library), model);
}

// Runs the model on one picture of 3 × kRemoverSide × kRemoverSide floats and returns the first
// output as 32-bit floats. The lock lets one run at a time use this session and also guards
// broken_. Once an exception has left broken_ set, later calls fail at once.
ImageAiResult<std::vector<float>> BackgroundRemover::run(std::vector<float>& planar) {
  std::lock_guard lock(mutex_);
  if (broken_) return fail(Kind::Failed);
  // Marked broken until the run comes back: an exception out of the runtime leaves it so.
  broken_ = true;
  const Runtime& rt = *session_->runtime;
  const auto& api = rt.api;
  const auto warn = [](const std::string& e) {
    core::log::warn(kLog, "background removal on this PC failed: {}", e);
    return fail(Kind::Failed);
  };
  // Declared outside the branch because the tensor made below uses this buffer without copying it,
  // so it must live until the run is over.
  std::vector<std::uint16_t> halves;
  void* data = planar.data();
  std::size_t bytes = planar.size() * sizeof(float);
  if (half_input_) {
    halves.resize(planar.size());
    std::transform(planar.begin(), planar.end(), halves.begin(), [](float v) { return to_half(v); });
    data = halves.data();
    bytes = halves.size() * sizeof(std::uint16_t);
  }
  onnx_detail::MemoryInfo* memory = nullptr;
  if (auto e = rt.message(api.CreateCpuMemoryInfo(onnx_detail::kArenaAllocator, onnx_detail::kMemTypeDefault, &memory));
      !e.empty()) {
    // An error reported through a status leaves the session usable, so the mark is taken back and
    // the next photo can be tried.
    broken_ = false;
    return warn(e);
  }
  std::unique_ptr<void, void (*)(void*)> memory_guard(memory, api.ReleaseMemoryInfo);
  // One picture, three channels, then height and width. The product of these times the element
  // size must equal bytes.
  const std::int64_t shape[4] = {1, 3, kRemoverSide, kRemoverSide};
  onnx_detail::Value* input = nullptr;
  if (auto e = rt.message(api.CreateTensorWithDataAsOrtValue(
          memory, data, bytes, shape, 4, half_input_ ? onnx_detail::kElementFloat16 : onnx_detail::kElementFloat, &input));
      !e.empty()) {
    broken_ = false;
    return warn(e);
  }
  std::unique_ptr<void, void (*)(void*)> input_guard(input, api.ReleaseValue);
  const char* input_names[1] = {session_->input_name.c_str()};
  const char* output_names[1] = {session_->output_name.c_str()};
  const onnx_detail::Value* inputs[1] = {input};
  onnx_detail::Value* output = nullptr;
  const std::string run_error =
      rt.message(api.Run(session_->session, nullptr, input_names, inputs, 1, output_names, 1, &output));
  // Cleared as soon as Run returns, with or without an error. What follows only reads the result.
  broken_ = false;
  // Takes ownership before the error check, so an output is released on each path below; a null
  // one is ignored.
  std::unique_ptr<void, void (*)(void*)> output_guard(output, api.ReleaseValue);
  if (!run_error.empty()) return warn(run_error);
  if (output == nullptr) return warn("the model gave no output");

  onnx_detail::TensorInfo* info = nullptr;
  if (auto e = rt.message(api.GetTensorTypeAndShape(output, &info)); !e.empty()) return warn(e);
  std::unique_ptr<void, void (*)(void*)> info_guard(info, api.ReleaseTensorTypeAndShapeInfo);
  int element = 0;
  std::size_t count = 0;
  if (auto e = rt.message(api.GetTensorElementType(info, &element)); !e.empty()) return warn(e);
  if (auto e = rt.message(api.GetTensorShapeElementCount(info, &count)); !e.empty()) return warn(e);
  void* values = nullptr;
  if (auto e = rt.message(api.GetTensorMutableData(output, &values)); !e.empty()) return warn(e);
  // The values belong to the output tensor, which is released on return, so they are copied out.
  std::vector<float> out(count);
  // The type is read from the output itself and does not depend on half_input_, as a model may
  // take one float size and give the other.
  if (element == onnx_detail::kElementFloat) {
    if (count != 0) std::memcpy(out.data(), values, count * sizeof(float));
  } else if (element == onnx_detail::kElementFloat16) {
    const auto* h = static_cast<const std::uint16_t*>(values);
    for (std::size_t i = 0; i < count; ++i) out[i] = from_half(h[i]);
  } else {
    return warn("the model's output is neither 32-bit nor 16-bit floats");
  }
  return out;
}

// Returns the photo as a PNG at its own size, with the background made transparent. A photo that
// cannot be decoded or has too many pixels gives InvalidImage; failures after that give Failed.
ImageAiResult<std::string> remove_background_onnx(BackgroundRemover& remover, std::string_view photo) {
  constexpr media::DecodeLimits kLimits{0, 0, 536870912};
  auto decoded = media::decode_picture_bytes(photo, kLimits);
  if (!decoded) return fail(Kind::InvalidImage);
  const media::Image& picture = decoded->image;
  // Widened to 64 bits before multiplying: 70000 × 70000 is 4.9 billion, which does not fit in 32
  // bits.
  if (static_cast<std::uint64_t>(picture.width()) * picture.height() > kRemoverMaxPixels) return fail(Kind::InvalidImage);

  // The model's input: RGB at 1024 × 1024 (unless already so), planar, each sample / 255.
  media::Image rgb = media::convert(picture, 3);
  if (rgb.width() != kRemoverSide || rgb.height() != kRemoverSide) rgb = triangle_resize(rgb, kRemoverSide, kRemoverSide);
  constexpr std::size_t kPlane = std::size_t{kRemoverSide} * kRemoverSide;
  std::vector<float> planar(3 * kPlane);
  {
    const std::uint8_t* src = rgb.data();
    // The pixels come as RGBRGB, while the model takes all reds, then all greens, then all blues.
    // The green of pixel i therefore goes to kPlane + i.
    float* r = planar.data();
    float* g = r + kPlane;
    float* b = g + kPlane;
    for (std::size_t i = 0; i < kPlane; ++i) {
      r[i] = static_cast<float>(src[3 * i]) / 255.0f;
      g[i] = static_cast<float>(src[3 * i + 1]) / 255.0f;
      b[i] = static_cast<float>(src[3 * i + 2]) / 255.0f;
    }
  }
  auto output = PELMORA_TRY(remover.run(planar));
  auto mask = mask_from_output(output);
  // The output's count was not a square, so it cannot be laid over the photo.
  if (!mask) return fail(Kind::Failed);

  // The mask at the photo's size becomes part of its alpha.
  media::Image rgba = media::convert(std::move(decoded->image), 4);
  // The photo has been moved into rgba, so from here on sizes are taken from rgba and no longer
  // from picture.
  media::Image grey(mask->side, mask->side, 1);
  // Copies side × side bytes as one block, which relies on the rows of a one-channel image lying
  // without gaps.
  std::memcpy(grey.data(), mask->values.data(), mask->values.size());
  if (grey.width() != rgba.width() || grey.height() != rgba.height())
    grey = triangle_resize(grey, rgba.width(), rgba.height());
  for (std::uint32_t y = 0; y < rgba.height(); ++y) {
    std::uint8_t* px = rgba.row(y);
    const std::uint8_t* m = grey.row(y);
    // Alpha is multiplied by the mask, so parts that were transparent stay so; adding 127 rounds
    // to the nearest value. Alpha 200 with mask 128 gives (25600 + 127) / 255 = 100, and an opaque
    // pixel takes the mask value exactly. The colours are left alone.
    for (std::uint32_t x = 0; x < rgba.width(); ++x)
      px[4 * x + 3] = static_cast<std::uint8_t>((std::uint32_t{px[4 * x + 3]} * m[x] + 127U) / 255U);
  }
  auto png = media::encode_png(rgba);
  if (!png) return fail(Kind::Failed);
  return std::move(*png);
}

ImageAiResult<EngineCapabilities> ThisPcCutoutEngine::capabilities() {
  // A fixed answer: only cutout is on, and the model is not asked.
  return EngineCapabilities{"this-pc-cutout", "this_pc", true, false, EditKind::None, std::nullopt};
}

ImageAiResult<std::string> ThisPcCutoutEngine::cut_out(std::string_view picture,
                                                       const std::optional<PhotoConsent>& consent) {
  // The check comes before the picture is decoded, and its error is returned as it is.
  PELMORA_TRY(check_engine_picture(*this, picture, consent));
  return remove_background_onnx(*remover_, picture);
}

ImageAiResult<std::string> ThisPcCutoutEngine::generate(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t) {
  // The same text as NoImageEngine gives, so callers see one error for a missing generator
  // whichever engine answers.
  return core::unexpected(ImageAiError::workflow_unavailable("image generation model"));
}

ImageAiResult<std::string> ThisPcCutoutEngine::edit(const EditRequest&, const std::optional<PhotoConsent>&) {
  return core::unexpected(ImageAiError::workflow_unavailable("image edit model"));
}

ImageAiResult<std::string> ThisPcCutoutEngine::outpaint(const OutpaintRequest&) {
  return core::unexpected(ImageAiError::workflow_unavailable("outpaint workflow"));
}

ImageAiResult<std::string> ThisPcCutoutEngine::upscale(std::string_view) {
  // ImageEngineSet::upscale goes on to its next engine after this error.
  return core::unexpected(ImageAiError::workflow_unavailable("upscale model"));
}

}  // namespace imageai
