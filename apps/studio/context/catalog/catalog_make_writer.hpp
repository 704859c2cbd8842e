#pragma once
// The per-product writer of catalogue making: one model call writes every caption a product's
// outputs need (its Instagram post and carousel), each checked against its format and the brand
// book before a step may use it, and the texts of the chosen templates' text places, kept with the
// brand's blocked words found in them. It never stops the job: with nothing to ask, a failed call
// or an unreadable answer, the product has no written texts and each step writes its own.

#include <string>
#include <string_view>
#include <vector>

#include "brand/formats.hpp"
#include "context/catalog/catalog_make_plan.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "lib/app_handle.hpp"
#include "records/copy_records.hpp"
#include "records/signin.hpp"

namespace studio {

inline constexpr std::size_t kWriterBriefChars = 2000;

// One caption the writer is asked for: the format's name and its table row.
struct WriterCaption {
  std::string format;
  const brand::PlatformFormat* row = nullptr;
};

// The caption's line of the prompt: the range of its length, its hook and its hashtags.
std::string writer_caption_line(const WriterCaption& caption);
// The text places of the template chosen for a picture kind ("post", "story").
struct WriterPicture {
  std::string kind;
  TextKind text_kind = TextKind::Post;
  std::vector<Place> places;
};

// The system text of the writer's call for this brand, these captions and these pictures, before
// the brand book's writing context.
std::string writer_system_text(const Brand& brand, const std::vector<WriterCaption>& captions,
                               const std::vector<WriterPicture>& pictures = {});

// `base_kinds` are the product's outputs cut before ":", in order, repeats kept; `templates` the
// template chosen for the product by picture kind.
ProductTexts write_product_texts(AppHandle& app, const MakeJob& job, const workspace::Product& product,
                                 const std::vector<std::string>& base_kinds, std::string_view brief,
                                 const std::map<std::string, std::string>& templates = {});

}  // namespace studio
