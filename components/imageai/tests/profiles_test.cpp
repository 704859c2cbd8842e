/*
 * Checks the table of image model profiles built into the program and the lookups that pick a
 * profile from a model name, a workflow identifier or a target. A lookup that matches nothing
 * gives the generic profile instead of an error, so the tests compare ids directly. The last test
 * feeds small altered documents to the parser to show how little it tolerates.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imageai/profiles.hpp"
#include "json/engine.hpp"

namespace imageai {
namespace {

TEST(ImageModels, TheCompiledDocumentReads) {
  const ImageModels& doc = image_models();
  EXPECT_EQ(doc.schema, kImageModelsSchema);
  // The count and the last place of "generic" are both pinned, so adding a profile means changing
  // this number and inserting it before the last one.
  ASSERT_EQ(doc.profiles.size(), 10u);
  EXPECT_EQ(doc.profiles.back().id, "generic");
  EXPECT_EQ(default_profile().title, "image model");
  EXPECT_EQ(default_profile().max_chars, 900u);
  EXPECT_EQ(default_profile().guide.size(), 2u);
  const ModelProfile& z = profile_by_id("z-image-turbo");
  EXPECT_EQ(z.edit, EditKind::Mask);
  EXPECT_EQ(z.guide.size(), 3u);
  // Every profile currently has language "en" and negative false; one that differs has to change
  // this loop.
  for (const ModelProfile& p : doc.profiles) {
    EXPECT_EQ(p.language, "en") << p.id;
    EXPECT_FALSE(p.negative) << p.id;
  }
}

TEST(ImageModels, LookupsFollowDocumentOrder) {
  // Model names match in either case and anywhere in the name: "FLUX.2-Klein-9B" finds the klein
  // profile, and "chatgpt-image" finds gpt-image though it does not begin with it. An unknown or
  // empty name gives "generic".
  const std::vector<std::pair<std::string, std::string>> by_model = {
      {"Qwen-Image-Edit-2511-Lightning-4steps-V1.0-bf16.safetensors", "qwen-image"},
      {"Z-Image-Turbo-Fun-Controlnet-Union-2.1-lite-2602-8steps.safetensors", "z-image-turbo"},
      {"flux-pro-1.0-fill", "flux-fill"},
      {"flux1-kontext-dev-fp8", "flux-kontext"},
      // The first match in document order wins: the klein profile stands before "flux", whose word
      // every klein model's name holds too.
      {"flux-2-klein-4b-fp8.safetensors", "flux2-klein"},
      {"flux3-klein-bf16", "flux2-klein"},
      {"FLUX.2-Klein-9B", "flux2-klein"},
      {"klein-4b", "flux2-klein"},
      {"FLUX.1-Fill", "flux-fill"},
      {"flux-kontext-pro", "flux-kontext"},
      {"flux2-dev-fp8", "flux"},
      {"chatgpt-image", "gpt-image"},
      {"birefnet", "generic"},
      {"", "generic"},
  };
  for (const auto& [name, id] : by_model) EXPECT_EQ(profile_for_model(name).id, id) << name;

  // Workflow identifiers are case-sensitive, unlike model names: "TXT2IMG.zimage.v1" falls to
  // "generic" where the lower-case form finds z-image-turbo.
  const std::vector<std::pair<std::string, std::string>> by_workflow = {
      {"edit-ref.klein4b.v1", "flux2-klein"},     {"txt2img.zimage.v1", "z-image-turbo"},
      {"outpaint.zimage-union.v1", "z-image-turbo"}, {"cutout.birefnet.v1", "generic"},
      {"upscale.realesrgan.v1", "generic"},       {"TXT2IMG.zimage.v1", "generic"},
  };
  for (const auto& [wf, id] : by_workflow) EXPECT_EQ(profile_for_workflow(wf).id, id) << wf;

  EXPECT_EQ(profile_by_id("flux").id, "flux");
  EXPECT_EQ(profile_by_id("nothing").id, "generic");
  EXPECT_EQ(profile_for_target(TargetPlace::ThisPc, "cutout.birefnet.v1").id, "generic");
  EXPECT_EQ(profile_for_target(TargetPlace::ThisPc, "txt2img.zimage.v1").id, "z-image-turbo");
  // On this PC an identifier no workflow lists is looked up as a model name.
  EXPECT_EQ(profile_for_target(TargetPlace::ThisPc, "Qwen-Image-Edit-2511-bf16.safetensors").id, "qwen-image");
  EXPECT_EQ(profile_for_target(TargetPlace::Cloud, "gemini-2.5-flash-image").id, "gemini-image");
}

TEST(ImageModels, ATargetCarriesItsProfile) {
  // The caller gives only place, provider and model; profile, title, edit and max_chars are filled
  // in from the profile that was found. Comparing the whole text also fixes the order of the keys.
  const ImageTarget t = make_image_target(TargetPlace::ThisPc, "ComfyUI", "txt2img.zimage.v1");
  EXPECT_EQ(pjson::to_text(t), R"({"place":"this_pc","provider":"ComfyUI","model":"txt2img.zimage.v1",)"
                               R"("profile":"z-image-turbo","title":"Z-Image Turbo","edit":"mask","max_chars":900})");
  const ImageTarget none = make_image_target(TargetPlace::None, "", "");
  EXPECT_EQ(none.profile, "generic");
  EXPECT_EQ(none.edit, EditKind::None);
  // A klein model edits by instruction, as its own profile says, not "none" as FLUX's does.
  const ImageTarget klein = make_image_target(TargetPlace::Cloud, "fal", "fal-ai/flux-2-klein-4b/edit");
  EXPECT_EQ(klein.profile, "flux2-klein");
  EXPECT_EQ(klein.edit, EditKind::Instruction);
}

// Any fault in one profile refuses the whole document.
TEST(ImageModels, TheReaderIsStrict) {
  // A small valid profile. The bad documents below differ from it in one thing each, so a refusal
  // can be put down to that change.
  const std::string good = R"({"id":"g","title":"t","match":[],"workflows":[],"language":"en","style":"sentences",)"
                           R"("max_chars":900,"negative":false,"edit":"none","guide":[]})";
  const auto doc = [](const std::string& profile, const std::string& tail = "\n") {
    return R"({"schema":"pelmora.image-models/1","version":1,"default":"g","profiles":[)" + profile + "]}" + tail;
  };
  // Shows first that the unchanged document is accepted; without this the refusals below would
  // prove nothing.
  ASSERT_TRUE(parse_image_models(doc(good))) << parse_image_models(doc(good)).error().text();
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    // from must occur in good: find would otherwise give npos, and replace throws
    // std::out_of_range for it.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // In order: an unknown key, a missing key, a repeated key, 900.0 although it equals 900, a
  // negative number, an enum value in the wrong case, null for a string, and text after the
  // document. The newline that doc adds by default is accepted.
  const std::vector<std::string> bad = {
      doc(with(R"("guide":[])", R"("guide":[],"extra":1)")),
      doc(with(R"("negative":false,)", "")),
      doc(with(R"("match":[],)", R"("match":[],"match":[],)")),
      doc(with("900", "900.0")),
      doc(with("900", "-1")),
      doc(with(R"("edit":"none")", R"("edit":"None")")),
      doc(with(R"("title":"t")", R"("title":null)")),
      doc(good, "\nx"),
  };
  for (const std::string& text : bad) EXPECT_FALSE(parse_image_models(text)) << text;
  const auto unknown = parse_image_models(doc(with(R"("edit":"none")", R"("edit":"paint")")));
  ASSERT_FALSE(unknown);
  // The word "mask" is nowhere in the input, so the message itself has to supply it as an accepted
  // value.
  EXPECT_NE(unknown.error().text().find("mask"), std::string::npos) << unknown.error().text();
}

}  // namespace
}  // namespace imageai
