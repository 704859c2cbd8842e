/*
 * Checks the workflow table and the operations built on it, partly as plain function calls and
 * partly through a simulated ComfyUI server. An `Offers` map goes through `object_info` to become
 * the description a server gives of its nodes, and that JSON is either handed straight to the
 * choosing, filling and checking functions or loaded into the fake behind `Comfy`. The operations
 * then talk to the fake, which records prompts and uploads for the assertions to read. Since
 * `graph()` shows the latest prompt only, each look at a sent graph must come before the next
 * operation.
 */
#include "imageai/workflows.hpp"

#include <gtest/gtest.h>

#include <set>

#include "testing/fake_comfy.hpp"

namespace {

using imageai::ChosenFile;
using imageai::ComfyClient;
using imageai::find_workflow;
using imageai::MissingModel;
using Kind = imageai::ImageAiError::Kind;
using nlohmann::json;
using testing_support::FakeComfyUI;

// The first two names compete for the same loader slot and differ in the memory they call for:
// 16384 MB against 10240 MB in the slot tests below.
constexpr const char* kBf16 = "z_image_turbo_bf16.safetensors";
constexpr const char* kInt8 = "z_image_turbo_int8_convrot.safetensors";
// Accepted by its file name alone: a slot filled with it reports no catalog id.
constexpr const char* kUnion20 = "Z-Image-Turbo-Fun-Controlnet-Union-2.0.safetensors";

// The files a ComfyUI offers for each loader input, by "Class.input".
using Offers = std::map<std::string, std::vector<std::string>>;

// The baseline in which the tested workflows find their models. Tests copy it and overwrite single
// keys, so removing an entry here changes the outcome of tests that never mention it.
Offers all_models() {
  return {{"UNETLoader.unet_name", {kBf16, kInt8, "flux-2-klein-4b-fp8.safetensors"}},
          {"CLIPLoader.clip_name", {"qwen_3_4b.safetensors", "qwen_3_4b_fp4_flux2.safetensors"}},
          {"VAELoader.vae_name", {"ae.safetensors", "flux2-vae.safetensors"}},
          {"ModelPatchLoader.name", {"Z-Image-Turbo-Fun-Controlnet-Union-2.1-lite-2602-8steps.safetensors"}},
          {"LoadBackgroundRemovalModel.bg_removal_name", {"birefnet.safetensors"}},
          {"UpscaleModelLoader.model_name", {"RealESRGAN_x4plus.pth"}}};
}

// An /object_info with every node class of the eight graphs, the offered files and the fixed
// choices the graphs use; `combo` writes the lists in the ["COMBO", {"options": [...]}] form.
json object_info(const Offers& offers, bool combo = false, const std::set<std::string>& without = {}) {
  json info = json::object();
  // Classes come from the manifests themselves, so a node added to a manifest appears here without
  // an edit. Its fixed choices, if it has any, still have to be added to the lists below.
  for (const auto& e : imageai::workflow_manifests())
    for (const auto& cls : e.manifest.nodes)
      if (!without.contains(cls)) info[cls] = {{"input", {{"required", json::object()}}}};
  // The fixed choices are laid over a copy of the offers, so they win when a caller passes the
  // same key.
  Offers lists = offers;
  lists["KSampler.sampler_name"] = {"euler", "dpmpp_2m"};
  lists["KSampler.scheduler"] = {"simple", "karras"};
  lists["KSamplerSelect.sampler_name"] = {"euler"};
  lists["CLIPLoader.type"] = {"lumina2", "flux2"};
  lists["CLIPLoader.device"] = {"default", "cpu"};
  lists["UNETLoader.weight_dtype"] = {"default"};
  lists["ImageScaleToTotalPixels.upscale_method"] = {"lanczos"};
  lists["ImageToMask.channel"] = {"red", "green"};
  lists["LoadImage.image"] = {"already-there.png"};
  for (const auto& [key, files] : lists) {
    // "KSampler.scheduler" splits at index 8 into the class "KSampler" and the input "scheduler".
    const auto dot = key.find('.');
    const std::string cls = key.substr(0, dot), input = key.substr(dot + 1);
    // Indexing a missing key of a mutable JSON object creates it, so without this skip a class
    // named in `without` would come back through its file list.
    if (!info.contains(cls)) continue;
    info[cls]["input"]["required"][input] =
        combo ? json::array({"COMBO", {{"options", files}}}) : json::array({files, {{"tooltip", "x"}}});
  }
  return info;
}

TEST(Workflows, TheEightPairsHoldTogether) {
  const auto& all = imageai::workflow_manifests();
  // Fatal on purpose: with more than eight entries the loop below would read past the end of
  // `order`.
  ASSERT_EQ(all.size(), 8U);
  const char* order[] = {"txt2img.zimage.v1",        "img2img.zimage.v1",   "inpaint.zimage.v1",
                         "inpaint.zimage-union.v1",  "outpaint.zimage-union.v1", "edit-ref.klein4b.v1",
                         "cutout.birefnet.v1",       "upscale.realesrgan.v1"};
  const auto& catalog = imageai::image_engines_catalog();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& m = all[i].manifest;
    const json& g = all[i].graph;
    SCOPED_TRACE(m.id);
    EXPECT_EQ(m.id, order[i]);
    EXPECT_EQ(m.schema, "pelmora.workflow-manifest/2");
    EXPECT_EQ(m.version, 1U);
    // The node is looked up with `contains` first, because `g` is const and indexing a const JSON
    // object with an absent key is undefined.
    const auto has_input = [&](const std::string& node, const std::string& input) {
      return g.contains(node) && g[node]["inputs"].contains(input);
    };
    // Shared by the bindings and the slots, so no graph input may be written twice, whether by two
    // bindings, two slots or one of each.
    std::set<std::string> written;
    for (const auto& [name, path] : m.bindings) {
      const auto cut = path.find(".inputs.");
      ASSERT_NE(cut, std::string::npos) << path;
      // The separator ".inputs." is 8 characters long: "5.inputs.text" is cut at 1, giving node
      // "5" and, from position 9, input "text".
      EXPECT_TRUE(has_input(path.substr(0, cut), path.substr(cut + 8))) << path;
      EXPECT_TRUE(written.insert(path).second) << path;
    }
    for (const auto& s : m.slots) {
      EXPECT_TRUE(has_input(s.node, s.input)) << s.node;
      EXPECT_TRUE(written.insert(s.node + ".inputs." + s.input).second) << s.node;
      for (const auto& id : s.any_of) {
        // An id in `any_of` must exist in the catalog and live in the slot's own folder, otherwise
        // the slot would propose a model that its loader cannot list.
        const auto* model = imageai::find_model(catalog, id);
        ASSERT_NE(model, nullptr) << id;
        EXPECT_EQ(model->folder, s.folder) << id;
      }
    }
    ASSERT_EQ(m.outputs.size(), 1U);
    EXPECT_EQ(m.outputs[0].kind, "image");
    EXPECT_EQ(g[m.outputs[0].node]["class_type"], "SaveImage");
    // The set sorts the class names and drops repeats, so a manifest must list its nodes in byte
    // order and once each, even when the graph uses a class several times.
    std::set<std::string> classes;
    for (const auto& [id, node] : g.items()) classes.insert(node["class_type"].get<std::string>());
    EXPECT_EQ(std::vector<std::string>(classes.begin(), classes.end()), m.nodes);
    // Equality of the three sets means that each declared input is required and bound to the
    // graph, and that no binding lacks a declaration.
    std::set<std::string> required, properties, bound;
    for (const auto& r : m.inputs["required"]) required.insert(r.get<std::string>());
    for (const auto& [name, schema] : m.inputs["properties"].items()) properties.insert(name);
    for (const auto& [name, path] : m.bindings) bound.insert(name);
    EXPECT_EQ(required, properties);
    EXPECT_EQ(required, bound);
  }
}

TEST(Workflows, ManifestReadingIsStrict) {
  // The smallest manifest that parses. Each case below changes one thing in it, so a refusal can
  // be put down to that change.
  const std::string text = R"({"schema":"pelmora.workflow-manifest/2","id":"x","version":1,"purpose":"cutout",
    "title_fa":"t","tags":[],"family":"f","comfyui_min":"0.3.60","inputs":{},"bindings":{},"outputs":[],
    "slots":[{"node":"2","input":"i","folder":"f","any_of":[],"also_files":[]}],"nodes":[],"vram_gb":4,
    "est_seconds":6,"notes":"n"})";
  auto good = imageai::parse_manifest(text);
  ASSERT_TRUE(good.has_value()) << good.error().text();
  EXPECT_FLOAT_EQ(good->vram_gb, 4.0f);
  // Replaces the first occurrence of `from`, which must be present in the text: `replace` throws
  // when `find` comes back with npos.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return imageai::parse_manifest(t);
  };
  struct Case {
    const char* from;
    const char* to;
    const char* error;
  };
  // An unknown key, a repeated key and an absent key are refused, the last also inside a slot.
  // 4294967296 is 2^32, one more than a u32 can hold.
  const Case cases[] = {
      {R"("notes":"n")", R"("notes":"n","extra":1)", "extra"},
      {R"("version":1,)", R"("version":1,"version":1,)", "version"},
      {R"("id":"x",)", "", "id"},
      {R"("version":1,)", R"("version":-1,)", "u32"},
      {R"("version":1,)", R"("version":1.5,)", "u32"},
      {R"("version":1,)", R"("version":4294967296,)", "u32"},
      {R"(,"also_files":[])", "", "also_files"},
  };
  for (const Case& c : cases) {
    auto r = with(c.from, c.to);
    ASSERT_FALSE(r.has_value()) << c.to;
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
  }
  // Without both id and notes, the first absent key in declared order is named.
  std::string both = text;
  // 9 and 12 are the lengths of the removed texts, so they must change along with them.
  both.replace(both.find(R"("id":"x",)"), 9, "");
  both.replace(both.find(R"(,"notes":"n")"), 12, "");
  auto r = imageai::parse_manifest(both);
  ASSERT_FALSE(r.has_value());
  // The backticks matter: a bare "id" could also match inside some other word of the message.
  EXPECT_NE(r.error().text().find("`id`"), std::string::npos) << r.error().text();
}

TEST(Workflows, ComboOptionsForms) {
  // Class "A" has one list under "required" and one under "optional", so both sections must be
  // searched. The number 3 in the first list is there to be dropped, as only strings count as
  // options.
  const json info = {
      {"A", {{"input", {{"required", {{"list", json::array({json::array({"a", "b", 3})})}}},
                        {"optional", {{"combo", json::array({"COMBO", {{"options", {"a", "b"}}}})}}}}}}},
      {"B", {{"input", {{"required", {{"n", json::array({"INT", {{"min", 0}}})}}}}}}},
  };
  EXPECT_EQ(imageai::combo_options(info, "A", "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(imageai::combo_options(info, "A", "combo"), (std::vector<std::string>{"a", "b"}));
  // An input that is no list, an unknown class and an unknown input all give an empty result, not
  // an error.
  EXPECT_TRUE(imageai::combo_options(info, "B", "n").empty());
  EXPECT_TRUE(imageai::combo_options(info, "C", "n").empty());
  EXPECT_TRUE(imageai::combo_options(info, "A", "other").empty());
}

TEST(Workflows, SlotChoiceAndMemoryNeed) {
  // One server offer and the choice expected from it. `unets` and `patches` replace the baseline
  // lists in every row, so an empty `patches` means that no patch is offered.
  struct Case {
    const char* name;
    const char* workflow;
    std::vector<std::string> unets;
    std::vector<std::string> patches;
    bool combo;
    std::vector<ChosenFile> chosen;
    std::vector<MissingModel> missing;
    std::uint64_t need_mb;
  };
  const ChosenFile qwen{"qwen_3_4b.safetensors", "qwen3-4b"}, ae{"ae.safetensors", "ae"};
  // In the first row the int8 file is offered first and bf16 is still chosen, so the server's
  // order does not decide. With neither file present the need is 10240, the same as for int8.
  const Case cases[] = {
      {"bf16 offered", "txt2img.zimage.v1", {kInt8, kBf16}, {}, false,
       {{kBf16, "z-image-turbo-bf16"}, qwen, ae}, {}, 16384},
      {"only int8", "txt2img.zimage.v1", {kInt8}, {}, true, {{kInt8, "z-image-turbo-int8"}, qwen, ae}, {}, 10240},
      {"neither", "txt2img.zimage.v1", {"other.safetensors"}, {}, false, {qwen, ae},
       {{"diffusion_models", {"z-image-turbo-bf16", "z-image-turbo-int8"}}}, 10240},
      {"patch by plain file", "inpaint.zimage-union.v1", {kInt8}, {kUnion20}, false,
       {{kInt8, "z-image-turbo-int8"}, qwen, ae, {kUnion20, std::nullopt}}, {}, 10240},
      {"no patch", "inpaint.zimage-union.v1", {kInt8}, {}, false, {{kInt8, "z-image-turbo-int8"}, qwen, ae},
       {{"model_patches", {"zimage-union-lite"}}}, 10240},
  };
  for (const Case& c : cases) {
    Offers offers = all_models();
    offers["UNETLoader.unet_name"] = c.unets;
    offers["ModelPatchLoader.name"] = c.patches;
    const auto needs = imageai::workflow_needs(*find_workflow(c.workflow), object_info(offers, c.combo));
    EXPECT_EQ(needs.chosen, c.chosen) << c.name;
    EXPECT_EQ(needs.missing_models, c.missing) << c.name;
    EXPECT_EQ(needs.need_mb, c.need_mb) << c.name;
    // No node class is left out in these rows, so readiness depends on the models alone.
    EXPECT_EQ(needs.ready, c.missing.empty()) << c.name;
  }
  Offers offers = all_models();
  offers["UNETLoader.unet_name"] = {"other.safetensors"};
  // The inputs are empty as well, yet the error names the model: missing models are reported ahead
  // of missing inputs.
  auto r = imageai::fill_graph(*find_workflow("txt2img.zimage.v1"), object_info(offers), {});
  EXPECT_EQ(r.error(), imageai::ImageAiError::workflow_unavailable(
                           "diffusion_models (z-image-turbo-bf16 | z-image-turbo-int8)"));
  auto missing_class = imageai::workflow_needs(*find_workflow("cutout.birefnet.v1"),
                                               object_info(all_models(), false, {"InvertMask", "RemoveBackground"}));
  EXPECT_EQ(missing_class.missing_nodes, (std::vector<std::string>{"InvertMask", "RemoveBackground"}));
}

TEST(Workflows, FillAndCheckTheGraph) {
  const json info = object_info(all_models());
  const auto& txt2img = *find_workflow("txt2img.zimage.v1");
  const imageai::NamedInputs full{{"prompt", "a beach"}, {"width", 768}, {"height", 1024}, {"seed", 42}};
  auto filled = imageai::fill_graph(txt2img, info, full);
  ASSERT_TRUE(filled.has_value()) << imageai::debug_text(filled.error());
  EXPECT_EQ(filled->graph["7"]["inputs"]["width"], 768);
  // A bound number must stay a JSON number and not turn into text.
  EXPECT_TRUE(filled->graph["7"]["inputs"]["width"].is_number());
  EXPECT_EQ(filled->graph["8"]["inputs"]["seed"], 42);
  EXPECT_EQ(filled->graph["5"]["inputs"]["text"], "a beach");
  EXPECT_EQ(filled->graph["1"]["inputs"]["unet_name"], kBf16);
  EXPECT_EQ(txt2img.graph["5"]["inputs"]["text"], "PROMPT");  // the table's graph stays as it was

  // The inputs must match the bindings exactly: one too few and one too many fail alike.
  auto without_seed = full;
  without_seed.erase("seed");
  EXPECT_EQ(imageai::fill_graph(txt2img, info, without_seed).error().kind, Kind::Failed);
  auto unbound = full;
  unbound["steps"] = 4;
  EXPECT_EQ(imageai::fill_graph(txt2img, info, unbound).error().kind, Kind::Failed);

  json graph = filled->graph;
  EXPECT_EQ(imageai::check_graph(graph, info), std::nullopt);
  json upload = imageai::fill_graph(*find_workflow("cutout.birefnet.v1"), info, {{"image", "studio-new.png"}})->graph;
  upload["1"]["inputs"]["image"] = "never-listed.png";  // LoadImage names uploads: not checked
  EXPECT_EQ(imageai::check_graph(upload, info), std::nullopt);
  // `graph` is a copy of the filled graph, and its wrong values pile up: the sampler is still
  // wrong when the clip name is spoiled too.
  graph["8"]["inputs"]["sampler_name"] = "other";
  EXPECT_EQ(imageai::check_graph(graph, info), "KSampler.sampler_name=other");
  graph["2"]["inputs"]["clip_name"] = "other.safetensors";
  EXPECT_EQ(imageai::check_graph(graph, info), "CLIPLoader.clip_name=other.safetensors");  // "2" before "8"
  // An empty result means the graph passed. A value that is not an object is reported as
  // "workflow", and an unknown class by its bare name.
  EXPECT_EQ(imageai::check_graph(json::array(), info), "workflow");
  EXPECT_EQ(imageai::check_graph(json{{"1", {{"class_type", "Nowhere"}}}}, info), "Nowhere");
}

// A fake server with a client connected to it. `fake` must stay declared before `client`, because
// members are initialised in declaration order and the client needs the server's origin.
struct Comfy {
  FakeComfyUI fake;
  ComfyClient client;
  explicit Comfy(const Offers& offers = all_models(), std::uint64_t free_mb = 24576)
      : client(*ComfyClient::create(fake.origin())) {
    fake.set_object_info(object_info(offers));
    // The server reports bytes: 24576 MB becomes 25769803776, which needs 64 bits.
    fake.set_devices(json::array({{{"vram_free", free_mb * 1048576ULL}, {"torch_vram_total", 0}}}));
    fake.set_picture("PNG");
  }
  // The graph of the latest prompt; at least one must have been sent.
  json graph() const { return fake.prompts().back()["prompt"]; }
};

TEST(Workflows, RunChecksBeforeItSends) {
  {
    Comfy c;
    EXPECT_EQ(imageai::run_workflow(c.client, "nowhere.v1", {}, {}).error(),
              imageai::ImageAiError::workflow_unavailable("nowhere.v1"));
    // An unknown workflow id is refused before any request goes out.
    EXPECT_TRUE(c.fake.requests().empty());
  }
  {
    Offers offers = all_models();
    offers["UNETLoader.unet_name"] = {kInt8};
    // With only int8 offered, generation needs 10240 MB, so 10239 is the largest amount that must
    // be refused.
    Comfy c(offers, 10239);
    auto r = imageai::comfy_upscale(c.client, "x");
    EXPECT_TRUE(r.has_value());  // 2 GB is enough
    auto busy = imageai::comfy_generate(c.client, {"a beach", 1, 1024, 1024});
    EXPECT_EQ(busy.error(), imageai::ImageAiError::gpu_busy(10239, 10240));
    EXPECT_EQ(c.fake.uploads().size(), 1U);  // the upscale's only
  }
}

TEST(Workflows, PictureOperationsFillTheirWorkflows) {
  Comfy c;
  auto gen = imageai::comfy_generate(c.client, {"  a quiet beach \n", 7, 1024, 768});
  ASSERT_TRUE(gen.has_value()) << imageai::debug_text(gen.error());
  // The prompt arrives trimmed, with the ban on lettering appended.
  EXPECT_EQ(c.graph()["5"]["inputs"]["text"], "a quiet beach, no text, no letters, no logo, no watermark");
  EXPECT_EQ(c.graph()["7"]["inputs"]["height"], 768);
  EXPECT_EQ(c.graph()["8"]["inputs"]["seed"], 7);

  imageai::EditRequest edit;
  edit.image = "PHOTO";
  edit.prompt = "warmer light";
  // As a double this float is not exactly 0.657, and the graph must receive it rounded to two
  // decimals, 0.66.
  edit.strength = 0.657f;
  edit.width = 1024;
  edit.height = 1024;
  ASSERT_TRUE(imageai::comfy_edit(c.client, edit).has_value());
  EXPECT_EQ(c.graph()["10"]["inputs"]["filename_prefix"], "studio-img2img");
  EXPECT_DOUBLE_EQ(c.graph()["8"]["inputs"]["denoise"].get<double>(), 0.66);

  // The same request with a mask added takes the union workflow, since the baseline offers the
  // patch for it.
  edit.mask = "MASK";
  ASSERT_TRUE(imageai::comfy_edit(c.client, edit).has_value());
  EXPECT_EQ(c.graph()["10"]["inputs"]["filename_prefix"], "studio-inpaint-union");
  EXPECT_EQ(c.graph()["7"]["inputs"]["width"], 1024);
  // The fake keeps the uploads of earlier calls too, so this call's two are counted from the end:
  // picture first, then mask.
  const auto uploads = c.fake.uploads();
  ASSERT_GE(uploads.size(), 2U);
  EXPECT_EQ(uploads[uploads.size() - 2].bytes, "PHOTO");
  EXPECT_EQ(uploads.back().bytes, "MASK");
  // The graph must use the names under which the files were uploaded, with the picture in node 11
  // and the mask in node 13.
  EXPECT_EQ(c.graph()["11"]["inputs"]["image"], uploads[uploads.size() - 2].filename);
  EXPECT_EQ(c.graph()["13"]["inputs"]["image"], uploads.back().filename);

  // The mask of the previous step is cleared, so that `by_reference` alone selects the workflow.
  edit.mask.reset();
  edit.by_reference = true;
  ASSERT_TRUE(imageai::comfy_edit(c.client, edit).has_value());
  EXPECT_EQ(c.graph()["10"]["inputs"]["filename_prefix"], "studio-edit-ref");
  EXPECT_EQ(c.graph()["19"]["inputs"]["width"], 1024);

  ASSERT_TRUE(imageai::comfy_cutout(c.client, "PHOTO").has_value());
  EXPECT_EQ(c.graph()["6"]["inputs"]["filename_prefix"], "studio-cutout");
}

TEST(Workflows, MaskEditWithoutTheUnionPatch) {
  Offers offers = all_models();
  // Without a patch, a masked edit falls back to the plain inpaint workflow instead of failing.
  offers["ModelPatchLoader.name"] = {};
  Comfy c(offers);
  imageai::EditRequest edit{"PHOTO", "MASK", "warmer light", 1, 1024, 1024, 0.5f, false};
  ASSERT_TRUE(imageai::comfy_edit(c.client, edit).has_value());
  EXPECT_EQ(c.graph()["10"]["inputs"]["filename_prefix"], "studio-inpaint");
  EXPECT_FALSE(c.graph().contains("7"));
}

TEST(Workflows, OutpaintSizesMustAddUp) {
  struct Case {
    std::uint32_t width, height, left, top, right, bottom;
    bool ok;
  };
  // The picture is 1080 by 1080, so the first row adds up: 420 + 1080 + 420 = 1920. The second
  // adds up too (969 + 1080 = 2049) and is refused for its size. The third gives 1900 instead of
  // 1920, the fourth 1090 instead of 1080.
  const Case cases[] = {
      {1080, 1920, 0, 420, 0, 420, true},
      {2049, 1920, 969, 420, 0, 420, false},
      {1080, 1920, 0, 400, 0, 420, false},
      {1080, 1920, 10, 420, 0, 420, false},
  };
  Comfy c;
  for (const Case& k : cases) {
    // The request takes the margins before the final size, whereas a `Case` starts with the size.
    imageai::OutpaintRequest r{"PHOTO", 1080, 1080, "the same room", 3, k.left, k.top, k.right, k.bottom, k.width, k.height};
    auto out = imageai::comfy_outpaint(c.client, r);
    if (k.ok) {
      ASSERT_TRUE(out.has_value()) << imageai::debug_text(out.error());
      EXPECT_EQ(c.graph()["30"]["inputs"]["top"], 420);
      EXPECT_EQ(c.graph()["21"]["inputs"]["strength"], 1.0);
    } else {
      EXPECT_EQ(out.error().kind, Kind::InvalidImage) << k.width << " " << k.top;
    }
  }
  // The sizes are those of the accepted row, so only the wording of the prompt can cause the
  // refusal.
  imageai::OutpaintRequest lettering{"PHOTO", 1080, 1080, "a sign with the text sale", 3, 0, 420, 0, 420, 1080, 1920};
  EXPECT_EQ(imageai::comfy_outpaint(c.client, lettering).error().kind, Kind::InvalidPrompt);
  // A side of 255 is refused, and so is an empty picture at 512 by 512, both with the same kind.
  EXPECT_EQ(imageai::comfy_edit_reference(c.client, "PHOTO", "calm", 1, 255, 512).error().kind, Kind::InvalidImage);
  EXPECT_EQ(imageai::comfy_edit_reference(c.client, "", "calm", 1, 512, 512).error().kind, Kind::InvalidImage);
}

TEST(Workflows, EngineStatus) {
  {
    Comfy c;
    auto s = imageai::comfy_engine_status(c.client);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, (imageai::EngineStatus{"comfy-local", "this_pc", true, true, imageai::EditKind::Mask, 24576}));
  }
  {
    Offers offers = all_models();
    offers["UNETLoader.unet_name"] = {};
    offers["LoadBackgroundRemovalModel.bg_removal_name"] = {};
    Comfy c(offers);
    // A failing memory query must not fail the whole status: the free memory is simply left empty.
    c.fake.set_status("/system_stats", 500);
    auto s = imageai::comfy_engine_status(c.client);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, (imageai::EngineStatus{"comfy-local", "this_pc", false, false, imageai::EditKind::None, std::nullopt}));
  }
}

}  // namespace
