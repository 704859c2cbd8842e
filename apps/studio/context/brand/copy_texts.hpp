#pragma once
// The texts on a designed picture (its headline, subtitle and other text places) and the website
// article, written by a language model from the person's facts and checked for the brand's blocked
// terms. The prompt pieces and the fitting of a text to its place are shared with the catalogue
// maker and the template fill.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "records/copy_records.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The reply of `write_texts`: a text per place key, and the blocked terms found in them.
struct PlaceTexts {
  std::map<std::string, std::string> texts;
  std::vector<TextIssue> issues;
};

// The reply of `write_site_article`.
struct SiteArticle {
  std::string title;
  std::string summary;
  std::string body;
  std::vector<TextIssue> issues;
};

// The guidance line for texts on a picture of that kind.
std::string_view picture_description(TextKind kind);
// A place's key: its id, or its role when the id is empty.
std::string place_key(const Place& place);
// One line per place: key, role when it differs, the character cap, the line cap, the required mark.
std::string slot_lines(const std::vector<Place>& places);
struct PicturePrompt {
  std::string system;
  std::string user;
};
// The writer's rules for texts on a picture of that kind, then the brand's voice; the user text
// lists the places and quotes the facts.
PicturePrompt picture_text_prompt(const Brand& brand, TextKind kind, std::string_view facts,
                                  const std::vector<Place>& places);
// The value of the longest span from the answer's first "{" to one of its "}" that reads as JSON
// (text before and after the object, and stray braces after it, are fine); none when none reads.
std::optional<nlohmann::json> first_json_value(std::string_view answer);
// The texts of the places from the longest span, starting at the answer's first "{", that reads as
// JSON; none when no span reads or the value is not an object.
std::optional<std::map<std::string, std::string>> read_slot_texts(std::string_view answer,
                                                                  const std::vector<Place>& places);
// The text trimmed, cut to its line and character caps (back to a word end when more than half of
// the cap stays) and stripped of trailing spaces and commas.
std::string fit_slot_text(std::string_view text, const Place& place);

core::Result<PlaceTexts, CommandError> write_place_texts(const workspace::Workspace& ws, const Secrets& secrets,
                                                         models::RoutingHost& host, const PlaceTextsRequest& request);
core::Result<SiteArticle, CommandError> write_article(const workspace::Workspace& ws, const Secrets& secrets,
                                                      models::RoutingHost& host, const ArticleRequest& request);

}  // namespace studio

template <>
struct pjson::Describe<studio::PlaceTexts> {
  using T = studio::PlaceTexts;
  static constexpr auto desc = pjson::record<T>("PlaceTexts", pjson::Unknown::Skip, pjson::fld<&T::texts>("texts"),
                                                pjson::fld<&T::issues>("issues"));
};

template <>
struct pjson::Describe<studio::SiteArticle> {
  using T = studio::SiteArticle;
  static constexpr auto desc =
      pjson::record<T>("SiteArticle", pjson::Unknown::Skip, pjson::fld<&T::title>("title"),
                       pjson::fld<&T::summary>("summary"), pjson::fld<&T::body>("body"), pjson::fld<&T::issues>("issues"));
};
