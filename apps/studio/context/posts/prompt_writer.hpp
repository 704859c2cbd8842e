#pragma once
// The backdrop prompt writer: a person's backdrop wish, usually Persian, becomes the English prompt
// of the chosen image model (or up to three questions back) through a language model, checked
// against the model's prompt profile and the brand's banned terms. The photo job's own prompt
// step never asks questions and falls back to the wish as written.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/localai/image_engines.hpp"
#include "context/photo/photo_jobs.hpp"
#include "core/result.hpp"
#include "imageai/profiles.hpp"
#include "json/engine.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "records/copy_records.hpp"
#include "records/photo.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The language model's answer; absent members are empty.
struct PromptWriterAnswer {
  std::vector<RawQuestion> questions;
  std::string prompt;
  std::string summary_fa;
  std::vector<std::string> notes_fa;
};

// What is known of the product in the photo.
struct ProductFacts {
  std::string product;
  std::string category;
  std::vector<std::string> colours;
  std::string measured_colour;
};

// The outcome of checking an answer: questions, the prompt, or the problems to send back.
struct PromptCheck {
  enum class Kind : std::uint8_t { Questions, Prompt, Problems };
  Kind kind = Kind::Problems;
  std::vector<Question> questions;
  RefinedPrompt prompt;
  std::vector<std::string> problems;
};

// "portrait", "square" or "landscape".
std::string_view frame_orientation(std::uint32_t width, std::uint32_t height);
std::string prompt_writer_instructions(const imageai::ModelProfile& profile, std::uint32_t width, std::uint32_t height,
                                       const Brand* brand, const ProductFacts* facts, bool may_ask);
std::string backdrop_note_line(std::string_view note, const std::vector<PromptAnswerPair>& answers);
PromptCheck parse_prompt_answer(const PromptWriterAnswer& answer, const imageai::ModelProfile& profile,
                                const std::vector<std::string>& banned, bool may_ask);

// The exchange with the language model for the selected brand; questions only when `allow_questions`
// and the request has no answers.
core::Result<RefineAnswer, CommandError> refine_photo_prompt(const workspace::Workspace& ws, const Secrets& secrets,
                                                             models::RoutingHost& host, const ImageEngines& engines,
                                                             const RefineRequest& request, bool allow_questions);

// What the photo job's prompt step sees of its job: the generated backdrop's prompt (null for a
// colour backdrop), the platform format, the product photo and the start command's `refined`.
using BackdropJobView = PhotoPromptJob;

// The prompt the job draws its backdrop with (written into the job's request where refined), or
// none when its backdrop is not generated. Never fails: every failure gives the wish as written.
// `report_prompt_state` sends the job's "prompt" progress before the language model is asked.
std::optional<std::string> backdrop_prompt_for_job(const workspace::Workspace& ws, const Secrets& secrets,
                                                   models::RoutingHost& host, const ImageEngines& engines,
                                                   BackdropJobView& job,
                                                   const std::function<void()>& report_prompt_state);

// The photo job slot's prompt writer (the program gives it to PhotoJobs): backdrop_prompt_for_job
// over the program's language-model routing and image engines; without either of them a wish is
// drawn as written.
std::optional<std::string> backdrop_prompt_step(AppHandle& app, const workspace::Workspace& ws,
                                                const Secrets& secrets, PhotoPromptJob& job,
                                                const std::function<void()>& report_prompt_state);

core::Result<RefineAnswer, CommandError> photo_prompt_refine(workspace::Workspace& ws, Secrets& secrets,
                                                             models::RoutingHost& host, ImageEngines& engines,
                                                             RefineRequest request);
imageai::ImageTarget photo_prompt_target(workspace::Workspace& ws, ImageEngines& engines);

}  // namespace studio

template <>
struct pjson::Describe<studio::PromptWriterAnswer> {
  using R = studio::PromptWriterAnswer;
  static constexpr auto desc = pjson::record<R>(
      "PromptWriterAnswer", pjson::Unknown::Skip, pjson::fld<&R::questions>("questions", pjson::defaulted),
      pjson::fld<&R::prompt>("prompt", pjson::defaulted), pjson::fld<&R::summary_fa>("summary_fa", pjson::defaulted),
      pjson::fld<&R::notes_fa>("notes_fa", pjson::defaulted));
};
