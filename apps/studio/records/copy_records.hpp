/*
 * Holds the requests and replies of several writing commands, each as a plain struct with a JSON
 * description further down. Captions go from a request to one reply that carries the variants and,
 * in separate lists, their figures and issues. The prompt refinement can take several rounds: a
 * reply may hold questions, and the next request can carry them back with their answers. Since
 * that request has room for all the answers, the exchange can be continued from the request
 * itself. Two record types come from elsewhere and are only given studio names here, so a change
 * to them reaches other users too.
 */
#pragma once
// Records of copywriting: the caption requests and the generated caption with its variants and
// figures, the picture-text and article requests, the custom model key's status, and the backdrop
// prompt refinement's request and reply.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/args/plan_records.hpp"
#include "brand/text.hpp"
#include "imageai/profiles.hpp"
#include "json/engine.hpp"

namespace studio {

using brand::TextIssue;

// The reply of the three model key commands.
struct ModelKeyStatus {
  // The reply says whether a key is saved but has no member for the key itself, so its text does
  // not travel back with the status.
  bool saved = false;
  std::string endpoint;
};

// The `request` of `check_post_caption`.
struct CaptionRequest {
  std::string brand_id;
  std::string network;
  std::string format;
  std::string text;
};

// The `request` of `generate_caption`.
struct GenerateCaptionRequest {
  std::string brand_id;
  std::string network;
  std::string format;
  std::string brief;
  // None and an empty string are different values here: a missing key gives none, while {"goal":
  // ""} gives a goal that is present but empty.
  std::optional<std::string> goal;
  std::vector<std::string> keywords;
};

struct CaptionVariant {
  std::string angle;  // "benefit", "story" or "question"
  std::string text;   // hook, body, call to action and hashtags
  // The hook and the hashtags are also part of the text above. They are separate copies, so
  // changing one of them leaves the text as it was.
  std::string hook;
  std::vector<std::string> hashtags;
  friend bool operator==(const CaptionVariant&, const CaptionVariant&) = default;
};

// A variant's figures for search and layout.
struct CaptionSeo {
  std::string keyword;
  // Has three outcomes: none, false and true. Testing the optional itself only asks whether there
  // was a keyword, so a stored false would pass; read the value after that check.
  std::optional<bool> keyword_in_first_line;  // null without a keyword
  std::uint32_t hook_chars = 0;
  // Compare this with hook_chars instead of subtracting. Both are unsigned 32-bit numbers, so a
  // limit of 100 minus a hook of 103 gives 4294967293, not -3.
  std::uint32_t hook_limit = 0;
  std::uint32_t hashtags = 0;
  std::uint32_t hashtag_room = 0;
  // None means there is no target range. Otherwise index 0 is the lower bound and index 1 the
  // upper: with [50, 200], a body_chars of 230 is 30 over.
  std::optional<std::array<std::uint32_t, 2>> target;  // the body's [least, most] characters
  std::uint32_t body_chars = 0;
  friend bool operator==(const CaptionSeo&, const CaptionSeo&) = default;
};

// The reply of `generate_caption`.
struct GeneratedCaption {
  std::string text;
  std::vector<TextIssue> issues;
  std::vector<CaptionVariant> variants;
  // Neither these figures nor the variant issues name the variant they belong to, so position is
  // the only link between the lists. Sorting or dropping a variant means doing the same in all
  // three.
  std::vector<CaptionSeo> seo;
  std::string alt_text;
  std::vector<std::vector<TextIssue>> variant_issues;
};

// What picture texts are for.
enum class TextKind : std::uint8_t { Post, Story, CarouselSlide };

// One text place of a design.
struct Place {
  std::string id;
  std::string role;
  std::uint32_t max_chars = 0;
  // None means that no line count is given, which is different from a count of 0.
  std::optional<std::uint32_t> lines;
};

// The `request` of `write_texts`.
struct PlaceTextsRequest {
  std::string brand_id;
  TextKind kind = TextKind::Post;
  std::string brief;
  std::vector<Place> places;
};

// The `request` of `write_site_article`.
struct ArticleRequest {
  std::string brand_id;
  std::string brief;
};

// Holds the question's own text and not an index, so an answer can be understood without the reply
// that asked it.
struct PromptAnswerPair {
  std::string question;
  std::string answer;
};

// The `request` of `photo_prompt_refine`.
struct RefineRequest {
  std::string text;
  std::string network;
  std::string format;
  std::optional<std::string> folder;
  // Separate from the folder: the record allows either one without the other, so code that needs
  // both has to check both.
  std::optional<std::string> rel_path;
  std::vector<PromptAnswerPair> answers;
};

// A question for the person: the assistant's plans and the photo tools share one record.
using Question = agent::Question;

struct RefinedPrompt {
  std::string text;
  std::string summary_fa;
  std::vector<std::string> notes_fa;
  friend bool operator==(const RefinedPrompt&, const RefinedPrompt&) = default;
};

// The reply of `photo_prompt_refine`: questions, or the prompt.
struct RefineAnswer {
  imageai::ImageTarget target;
  std::vector<Question> questions;
  // None while there are questions to answer. The type does not enforce the choice between the
  // two, so the code that builds the reply has to fill just one of them.
  std::optional<RefinedPrompt> prompt;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::ModelKeyStatus> {
  using T = studio::ModelKeyStatus;
  static constexpr auto desc = pjson::record<T>("ModelKeyStatus", pjson::Unknown::Skip,
                                                pjson::fld<&T::saved>("saved"), pjson::fld<&T::endpoint>("endpoint"));
};

template <>
struct pjson::Describe<studio::CaptionRequest> {
  using T = studio::CaptionRequest;
  static constexpr auto desc = pjson::record<T>(
      "CaptionRequest", pjson::Unknown::Skip, pjson::fld<&T::brand_id>("brand_id"), pjson::fld<&T::network>("network"),
      pjson::fld<&T::format>("format"), pjson::fld<&T::text>("text"));
};

template <>
struct pjson::Describe<studio::GenerateCaptionRequest> {
  using T = studio::GenerateCaptionRequest;
  // Only the goal and the keywords may be left out; without them the request has no goal and an
  // empty keyword list.
  static constexpr auto desc = pjson::record<T>(
      "GenerateCaptionRequest", pjson::Unknown::Skip, pjson::fld<&T::brand_id>("brand_id"),
      pjson::fld<&T::network>("network"), pjson::fld<&T::format>("format"), pjson::fld<&T::brief>("brief"),
      pjson::fld<&T::goal>("goal", pjson::optional_default), pjson::fld<&T::keywords>("keywords", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::CaptionVariant> {
  using T = studio::CaptionVariant;
  static constexpr auto desc =
      pjson::record<T>("CaptionVariant", pjson::Unknown::Skip, pjson::fld<&T::angle>("angle"),
                       pjson::fld<&T::text>("text"), pjson::fld<&T::hook>("hook"), pjson::fld<&T::hashtags>("hashtags"));
};

template <>
struct pjson::Describe<studio::CaptionSeo> {
  using T = studio::CaptionSeo;
  // The target is written as a two-element array or null, so its bounds have no key names and
  // their order carries the meaning.
  static constexpr auto desc = pjson::record<T>(
      "CaptionSeo", pjson::Unknown::Skip, pjson::fld<&T::keyword>("keyword"),
      pjson::fld<&T::keyword_in_first_line>("keyword_in_first_line"), pjson::fld<&T::hook_chars>("hook_chars"),
      pjson::fld<&T::hook_limit>("hook_limit"), pjson::fld<&T::hashtags>("hashtags"),
      pjson::fld<&T::hashtag_room>("hashtag_room"), pjson::fld<&T::target>("target"),
      pjson::fld<&T::body_chars>("body_chars"));
};

template <>
struct pjson::Describe<studio::GeneratedCaption> {
  using T = studio::GeneratedCaption;
  static constexpr auto desc = pjson::record<T>(
      "GeneratedCaption", pjson::Unknown::Skip, pjson::fld<&T::text>("text"), pjson::fld<&T::issues>("issues"),
      pjson::fld<&T::variants>("variants"), pjson::fld<&T::seo>("seo"), pjson::fld<&T::alt_text>("alt_text"),
      pjson::fld<&T::variant_issues>("variant_issues"));
};

template <>
struct pjson::DescribeEnum<studio::TextKind> {
  // The texts are matched to the enumerators by position: Post is "post", Story is "story",
  // CarouselSlide is "carousel_slide". A new enumerator needs its text in the same place, or the
  // later ones would shift.
  static constexpr auto desc = pjson::enumeration<studio::TextKind>("Kind", "post", "story", "carousel_slide");
};

template <>
struct pjson::Describe<studio::Place> {
  using T = studio::Place;
  // The id alone has a default, so a place sent without one gets an empty id. Several such places
  // cannot be told apart by id, only by their order.
  static constexpr auto desc =
      pjson::record<T>("Place", pjson::Unknown::Skip, pjson::fld<&T::id>("id", pjson::defaulted),
                       pjson::fld<&T::role>("role"), pjson::fld<&T::max_chars>("max_chars"),
                       pjson::fld<&T::lines>("lines"));
};

template <>
struct pjson::Describe<studio::PlaceTextsRequest> {
  using T = studio::PlaceTextsRequest;
  // The kind has no default in the description, although the struct starts it as Post: that
  // initialiser serves C++ code and does not make the key optional.
  static constexpr auto desc = pjson::record<T>(
      "PlaceTextsRequest", pjson::Unknown::Skip, pjson::fld<&T::brand_id>("brand_id"), pjson::fld<&T::kind>("kind"),
      pjson::fld<&T::brief>("brief"), pjson::fld<&T::places>("places"));
};

template <>
struct pjson::Describe<studio::ArticleRequest> {
  using T = studio::ArticleRequest;
  static constexpr auto desc = pjson::record<T>("ArticleRequest", pjson::Unknown::Skip,
                                                pjson::fld<&T::brand_id>("brand_id"), pjson::fld<&T::brief>("brief"));
};

template <>
struct pjson::Describe<studio::PromptAnswerPair> {
  using R = studio::PromptAnswerPair;
  // The described name differs from the C++ type's name, so a search for one does not find the
  // other.
  static constexpr auto desc = pjson::record<R>("QuestionAnswer", pjson::Unknown::Skip,
                                                pjson::fld<&R::question>("question"), pjson::fld<&R::answer>("answer"));
};

template <>
struct pjson::Describe<studio::RefineRequest> {
  using R = studio::RefineRequest;
  // A first request can leave out the folder, the path and the answers; the empty answer list then
  // simply means that nothing has been answered yet.
  static constexpr auto desc = pjson::record<R>(
      "RefineRequest", pjson::Unknown::Skip, pjson::fld<&R::text>("text"), pjson::fld<&R::network>("network"),
      pjson::fld<&R::format>("format"), pjson::fld<&R::folder>("folder", pjson::optional_default),
      pjson::fld<&R::rel_path>("rel_path", pjson::optional_default),
      pjson::fld<&R::answers>("answers", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::RefinedPrompt> {
  using R = studio::RefinedPrompt;
  static constexpr auto desc =
      pjson::record<R>("RefinedPrompt", pjson::Unknown::Skip, pjson::fld<&R::text>("text"),
                       pjson::fld<&R::summary_fa>("summary_fa"), pjson::fld<&R::notes_fa>("notes_fa"));
};

template <>
struct pjson::Describe<studio::RefineAnswer> {
  using R = studio::RefineAnswer;
  // The prompt's key has no skip option, so a reply with questions still carries it, as null.
  static constexpr auto desc =
      pjson::record<R>("RefineAnswer", pjson::Unknown::Skip, pjson::fld<&R::target>("target"),
                       pjson::fld<&R::questions>("questions"), pjson::fld<&R::prompt>("prompt"));
};
