/*
 * Runs background removal end to end with the real ONNX Runtime library and generated models whose
 * masks can be worked out by hand. A typical test paints a grey picture, encodes it as PNG, passes
 * it through a remover and reads the alpha of chosen pixels in the decoded result. Other tests
 * check the steps in between on their own: half-precision conversion, turning model output into a
 * mask, and the triangle filter. The rest cover failed loads and the engine built on top of a
 * remover.
 */
#include "imageai/onnx.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "media/codec.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

using imageai::BackgroundRemover;
using Kind = imageai::ImageAiError::Kind;
using testing_support::OnnxMaskModel;
using testing_support::onnx_mask_model;

// The path comes from a macro that the build must define; tree_path turns it into the path used
// here.
const std::filesystem::path kLibrary = testing_support::tree_path(PELMORA_ONNXRUNTIME_LIB);

// Writes the generated model to a file named after the enum's number, so each kind has its own
// file, and loads it from there. The directory is static and stays until the program ends, shared
// by all tests. A failed load marks the test as failed and gives null, so callers follow up with
// ASSERT_TRUE before they use the pointer.
std::shared_ptr<BackgroundRemover> remover_for(OnnxMaskModel kind) {
  static testing_support::TempDir dir("pelmora-onnx");
  const auto path = dir.write("model-" + std::to_string(static_cast<int>(kind)) + ".onnx", onnx_mask_model(kind));
  auto remover = imageai::load_background_remover(kLibrary, path);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns one.
  EXPECT_TRUE(remover.has_value()) << (remover ? "" : imageai::debug_text(remover.error()));
  return remover ? *remover : nullptr;
}

// A grey picture (as RGB or RGBA) whose pixel (x, y) has the value `grey(x, y)`.
template <class F>
media::Image grey_picture(std::uint32_t w, std::uint32_t h, std::uint8_t channels, F grey) {
  media::Image img(w, h, channels);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      // Three bytes are written for each pixel whatever the channel count, so channels must be 3
      // or 4.
      for (std::uint8_t c = 0; c < 3; ++c) p[c] = grey(x, y);
      if (channels == 4) p[3] = 255;
    }
  return img;
}

std::string png(const media::Image& img) { return *media::encode_png(img); }

// Bytes that do not decode mark the test as failed and give an empty image, so the caller's size
// checks should come before it reads pixels.
media::Image decode(const std::string& bytes) {
  auto d = media::decode_picture_bytes(bytes);
  EXPECT_TRUE(d.has_value());
  return d ? d->image : media::Image();
}

// Columns repeat 0, 120, 240 and the row is ignored. For example, 1021 % 3 is 1, so column 1021
// has the value 120.
std::uint8_t stripes(std::uint32_t x, std::uint32_t) { return static_cast<std::uint8_t>((x % 3) * 120); }

TEST(BackgroundRemoval, AFullSizePhotoReachesTheModelUnresampled) {
  // Stripes one pixel wide would be smeared by any resampling; the mean model gives them back as
  // the alpha of each pixel.
  auto remover = remover_for(OnnxMaskModel::ChannelMean);
  ASSERT_TRUE(remover);
  EXPECT_FALSE(remover->half_input());
  auto out = imageai::remove_background_onnx(*remover, png(grey_picture(1024, 1024, 3, stripes)));
  ASSERT_TRUE(out.has_value()) << imageai::debug_text(out.error());
  const media::Image cut = decode(*out);
  ASSERT_EQ(cut.channels(), 4);
  ASSERT_EQ(cut.width(), 1024U);
  // Samples both edges of the row, because a resize that is slightly off shows there as well as in
  // the blur between stripes.
  for (std::uint32_t x : {0U, 1U, 2U, 3U, 1021U, 1022U, 1023U}) {
    EXPECT_EQ(cut.at(x, 500)[3], stripes(x, 0)) << x;
    EXPECT_EQ(cut.at(x, 500)[0], stripes(x, 0)) << x;  // colour unchanged
  }
}

TEST(BackgroundRemoval, ModelVariantsAndTheirMasks) {
  // Left third black, middle grey 128, right third white, at a size that needs resampling.
  const auto thirds = [](std::uint32_t x, std::uint32_t) -> std::uint8_t { return x < 200 ? 0 : x < 400 ? 128 : 255; };
  const std::string photo = png(grey_picture(600, 300, 3, thirds));
  struct Case {
    OnnxMaskModel model;
    bool half_input;
    std::uint8_t black, grey, white;  // alpha in the middle of each third
  };
  const Case cases[] = {
      {OnnxMaskModel::ChannelMean, false, 0, 128, 255},
      // Any value outside 0..1 makes every value a logit: the grey third becomes 1/(1+e^-0.039).
      {OnnxMaskModel::Logits, false, 0, 130, 255},
      {OnnxMaskModel::HalfInput, true, 0, 128, 255},
      {OnnxMaskModel::HalfOutput, false, 0, 128, 255},
      {OnnxMaskModel::HalfOutputSmall, false, 0, 128, 255},
  };
  for (const Case& c : cases) {
    auto remover = remover_for(c.model);
    ASSERT_TRUE(remover);
    EXPECT_EQ(remover->half_input(), c.half_input) << static_cast<int>(c.model);
    auto out = imageai::remove_background_onnx(*remover, photo);
    ASSERT_TRUE(out.has_value()) << static_cast<int>(c.model);
    const media::Image cut = decode(*out);
    ASSERT_EQ(cut.width(), 600U);
    ASSERT_EQ(cut.height(), 300U);
    // Columns 100, 300 and 500 lie 100 pixels from the nearest change of grey, so the smoothing
    // that resampling causes at the borders does not reach them.
    EXPECT_EQ(cut.at(100, 150)[3], c.black) << static_cast<int>(c.model);
    EXPECT_EQ(cut.at(300, 150)[3], c.grey) << static_cast<int>(c.model);
    EXPECT_EQ(cut.at(500, 150)[3], c.white) << static_cast<int>(c.model);
  }
  auto thousand = remover_for(OnnxMaskModel::Thousand);
  ASSERT_TRUE(thousand);
  // This model loads without an error, so its unusable output is noticed only when it runs, and
  // the answer is Failed rather than WorkflowUnavailable.
  EXPECT_EQ(imageai::remove_background_onnx(*thousand, photo).error().kind, Kind::Failed);
}

TEST(BackgroundRemoval, ExistingTransparencyIsKept) {
  auto remover = remover_for(OnnxMaskModel::ChannelMean);
  ASSERT_TRUE(remover);
  // White pixels make the mean model's mask 255 everywhere, so any lower alpha in the result comes
  // from the photo itself.
  media::Image photo = grey_picture(64, 64, 4, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 255; });
  photo.at(10, 10)[3] = 0;    // transparent, though the mask says keep
  photo.at(20, 20)[3] = 100;  // half: 100 × 255 / 255
  auto out = imageai::remove_background_onnx(*remover, png(photo));
  ASSERT_TRUE(out.has_value());
  const media::Image cut = decode(*out);
  EXPECT_EQ(cut.at(10, 10)[3], 0);
  EXPECT_EQ(cut.at(20, 20)[3], 100);
  EXPECT_EQ(cut.at(40, 40)[3], 255);
}

TEST(BackgroundRemoval, RefusesPhotosItCannotTake) {
  auto remover = remover_for(OnnxMaskModel::ChannelMean);
  ASSERT_TRUE(remover);
  EXPECT_EQ(imageai::remove_background_onnx(*remover, "not a picture").error().kind, Kind::InvalidImage);
  // 754,717 × 53 = 40,000,001 pixels: one more than the largest photo.
  const media::Image tall(754717, 53, 1);
  EXPECT_EQ(imageai::remove_background_onnx(*remover, png(tall)).error().kind, Kind::InvalidImage);
}

TEST(BackgroundRemoval, APhotoOfTheLargestSizeIsTaken) {
  auto remover = remover_for(OnnxMaskModel::ChannelMean);
  ASSERT_TRUE(remover);
  // With one channel the picture takes 40,000,000 bytes in memory; as RGB it would take three
  // times that.
  const media::Image largest(8000, 5000, 1);  // exactly 40,000,000 pixels
  auto out = imageai::remove_background_onnx(*remover, png(largest));
  ASSERT_TRUE(out.has_value()) << imageai::debug_text(out.error());
  EXPECT_EQ(media::picture_size(*out)->width, 8000U);
}

TEST(BackgroundRemoval, AFailedRuntimeLoadIsRemembered) {
  // The outcome of the load is kept in this object, which belongs to the test, so the failure
  // provoked here does not reach the loads made by remover_for.
  imageai::OnnxRuntimeOnce once;
  testing_support::TempDir dir("pelmora-onnx-once");
  const auto model = dir.write("m.onnx", onnx_mask_model(OnnxMaskModel::ChannelMean));
  auto first = imageai::load_background_remover(once, dir / "missing-libonnxruntime.so", model);
  // A runtime library that cannot be opened is Unreachable, while a model file that is missing or
  // broken is WorkflowUnavailable, as the next test shows.
  EXPECT_EQ(first.error().kind, Kind::Unreachable);
  // The real library now: the first outcome stands, and no second load is tried.
  auto second = imageai::load_background_remover(once, kLibrary, model);
  EXPECT_EQ(second.error().kind, Kind::Unreachable);
  // The second call answered from the stored failure even though its path was a different one, so
  // a corrected path has no effect on an object that has already failed.
  EXPECT_EQ(once.attempts(), 1);
}

TEST(BackgroundRemoval, LibrariesAndModelsThatDoNotLoad) {
  {
    // A library that is no ONNX Runtime.
    imageai::OnnxRuntimeOnce once;
    // zlib opens as a shared library but does not export OrtGetApiBase, the entry point of ONNX
    // Runtime. The load therefore fails at the symbol lookup, and the message must name the
    // symbol.
    auto rt = once.load("libz.so.1");
    ASSERT_FALSE(rt.has_value());
    EXPECT_NE(rt.error().find("OrtGetApiBase"), std::string::npos) << rt.error();
  }
  testing_support::TempDir dir("pelmora-onnx-bad");
  // Junk and an empty file must give the same error, one that names the missing model and not the
  // runtime's own message.
  for (const std::string& bytes : {std::string("not a model"), std::string()}) {
    auto r = imageai::load_background_remover(kLibrary, dir.write("bad.onnx", bytes));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), imageai::ImageAiError::workflow_unavailable("background removal model"));
  }
  auto missing = imageai::load_background_remover(kLibrary, dir / "absent.onnx");
  EXPECT_EQ(missing.error().kind, Kind::WorkflowUnavailable);
}

TEST(BackgroundRemoval, HalfPrecisionRoundsToNearestEven) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  // A half has one sign bit, five exponent bits and ten mantissa bits. 128/255 is 0.50196, or 0.5
  // × 1.00392; 0.00392 × 1024 is 4.02, so the mantissa is 4 and the result 0x3804. The value 1 + 3
  // × 2^-11 lies halfway between 0x3C01 and 0x3C02 and goes to the even one, 0x3C02.
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},                      // largest finite
      {65520.0f, 0x7C00},                      // halfway to the next: to even, which is infinity
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // halfway between 1 and the next: to even (1)
      {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
      {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},  // half of it: to even (0)
      {3 * std::ldexp(1.0f, -25), 0x0002},
      {std::ldexp(1.0f, -14), 0x0400},  // smallest normal
      {128.0f / 255.0f, 0x3804},
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageai::to_half(c.value), c.half) << c.value;
    // All exponent bits set means infinity or NaN, which the round trip leaves out. The other
    // halves must come back bit for bit, including the sign of -0.0.
    if ((c.half & 0x7C00) != 0x7C00) {
      EXPECT_EQ(imageai::to_half(imageai::from_half(c.half)), c.half) << c.value;
    }
  }
  // NaN is not equal to itself, so it is tested with isnan instead of being a row in the table.
  EXPECT_TRUE(std::isnan(imageai::from_half(imageai::to_half(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(BackgroundRemoval, MaskFromOutput) {
  // The mask must be square, and 1000 is not a square number: 31 × 31 is 961 and 32 × 32 is 1024.
  // An empty output is refused as well.
  EXPECT_FALSE(imageai::mask_from_output(std::vector<float>(1000, 0.5f)).has_value());
  EXPECT_FALSE(imageai::mask_from_output({}).has_value());
  auto plain = imageai::mask_from_output({0.0f, 0.5f, 1.0f, 0.25f});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->side, 2U);
  // Four values make a mask of side 2. Each is multiplied by 255 and rounded: 0.5 gives 127.5 and
  // so 128, 0.25 gives 63.75 and so 64.
  EXPECT_EQ(plain->values, (std::vector<std::uint8_t>{0, 128, 255, 64}));
  // One value outside 0..1 (or not a number) turns all into logits.
  auto logits = imageai::mask_from_output({0.0f, 1.0f, -1.0f, std::nanf("")});
  ASSERT_TRUE(logits.has_value());
  // The logistic function gives 0.5 for 0, 0.731 for 1 and 0.269 for -1, which become 128, 186 and
  // 69; NaN becomes 0. Read as a plain mask, the 1.0 would have been 255.
  EXPECT_EQ(logits->values, (std::vector<std::uint8_t>{128, 186, 69, 0}));
}

TEST(BackgroundRemoval, TriangleResizeWeights) {
  media::Image row(4, 1, 1);
  const std::uint8_t values[] = {0, 100, 200, 255};
  std::copy(std::begin(values), std::end(values), row.data());
  // The sum is divided by the weights actually used, so the ends of the row do not darken. The
  // first result is (0 × 0.75 + 100 × 0.75 + 200 × 0.25) / 1.75 = 71.4, rounded to 71.
  const media::Image half = imageai::triangle_resize(row, 2, 1);
  // Centre 1.0, support 2: samples 0..2 weighted 0.75, 0.75, 0.25; centre 3.0: samples 1..3.
  EXPECT_EQ(half.data()[0], 71);
  // Here the weights are 0.25, 0.75 and 0.75: (25 + 150 + 191.25) / 1.75 = 209.3.
  EXPECT_EQ(half.data()[1], 209);
  // Resizing to the same size must return the samples unchanged, without any blur from the filter.
  const media::Image same = imageai::triangle_resize(row, 4, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(same.data(), same.data() + 4), std::vector<std::uint8_t>(values, values + 4));
}

TEST(BackgroundRemoval, ThisPcCutoutEngineOnlyCutsOut) {
  auto remover = remover_for(OnnxMaskModel::ChannelMean);
  ASSERT_TRUE(remover);
  imageai::ThisPcCutoutEngine engine(remover);
  EXPECT_EQ(engine.name(), "this-pc-cutout");
  EXPECT_FALSE(engine.is_remote());
  EXPECT_EQ(*engine.capabilities(),
            (imageai::EngineCapabilities{"this-pc-cutout", "this_pc", true, false, imageai::EditKind::None, std::nullopt}));
  EXPECT_TRUE(engine.cut_out(png(grey_picture(32, 32, 3, stripes)), std::nullopt).has_value());
  EXPECT_EQ(engine.cut_out("", std::nullopt).error().kind, Kind::InvalidImage);
  using E = imageai::ImageAiError;
  // Operations this engine lacks name what is missing and do not judge their input: the edit
  // request is empty and "x" is no picture, yet neither is reported as InvalidImage.
  EXPECT_EQ(engine.generate("a beach", 1, 512, 512).error(), E::workflow_unavailable("image generation model"));
  EXPECT_EQ(engine.edit({}, std::nullopt).error(), E::workflow_unavailable("image edit model"));
  EXPECT_EQ(engine.upscale("x").error(), E::workflow_unavailable("upscale model"));
  EXPECT_EQ(engine.outpaint({}).error(), E::workflow_unavailable("outpaint workflow"));
}

TEST(BackgroundRemoval, ThisPcCutoutEngineChecksRequestsFirst) {
  auto remover = remover_for(OnnxMaskModel::ChannelMean);
  ASSERT_TRUE(remover);
  imageai::ThisPcCutoutEngine engine(remover);
  using E = imageai::ImageAiError;
  const std::string photo = png(grey_picture(32, 32, 3, stripes));
  EXPECT_EQ(engine.checked_cutout("", std::nullopt).error().kind, Kind::InvalidImage);
  // 25 × 1024 × 1024 is 26,214,400, so this is one byte more than 25 MiB.
  EXPECT_EQ(engine.checked_cutout(std::string(26214401, 'x'), std::nullopt).error().kind, Kind::InvalidImage);
  EXPECT_TRUE(engine.checked_cutout(photo, std::nullopt).has_value());
  EXPECT_EQ(engine.checked_upscale(photo, std::nullopt).error(), E::workflow_unavailable("upscale model"));
  // A refused prompt is the answer even when the size is wrong too.
  EXPECT_EQ(engine.checked_generate({"", 1, 100, 100}).error().kind, Kind::InvalidPrompt);
  EXPECT_EQ(engine.checked_generate({"a beach", 1, 255, 512}).error().kind, Kind::InvalidImage);
  // A request that passes the checks still ends in WorkflowUnavailable, because there is no model
  // behind it. That error is therefore the sign that prompt and size were accepted.
  EXPECT_EQ(engine.checked_generate({"a beach", 1, 512, 512}).error(), E::workflow_unavailable("image generation model"));
  struct Case {
    std::uint32_t width;
    float strength;
    std::optional<std::string> mask;
    Kind kind;
  };
  // The first five rows each break one rule: width too small, width too large, strength too low,
  // strength too high, and a mask that is present but empty. The last row breaks none and so
  // reaches the missing model, which also shows that leaving the mask out is allowed.
  const Case edits[] = {{255, 0.5F, std::nullopt, Kind::InvalidImage}, {2049, 0.5F, std::nullopt, Kind::InvalidImage},
                        {512, 0.04F, std::nullopt, Kind::InvalidImage}, {512, 1.01F, std::nullopt, Kind::InvalidImage},
                        {512, 0.5F, std::string(), Kind::InvalidImage},   {512, 0.5F, std::nullopt, Kind::WorkflowUnavailable}};
  for (const Case& c : edits) {
    imageai::EditRequest request;
    request.image = photo;
    request.mask = c.mask;
    request.prompt = "a softer light";
    request.width = c.width;
    request.height = 512;
    request.strength = c.strength;
    EXPECT_EQ(engine.checked_edit(request, std::nullopt).error().kind, c.kind) << c.width << " " << c.strength;
  }
}

}  // namespace
