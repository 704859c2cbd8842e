#pragma once
// The records of the graphics card's sharing between picture work and the local text model: the
// stored switch ("gpu_sharing"), the status the page shows, and the local text-model server's
// answers as the studio reads them.

#include <optional>
#include <string>
#include <vector>

#include "json/describe.hpp"

namespace studio {

// The setting "gpu_sharing": whether picture work may take an idle local text model off the card.
struct GpuSharing {
  bool auto_switch = false;
  friend bool operator==(const GpuSharing&, const GpuSharing&) = default;
};

// What the page shows of the card's sharing.
struct GpuSharingStatus {
  bool router = false;                  // the server answered "/models" with a readable list
  std::optional<std::string> loaded;    // the first model listed as "loaded"
  std::optional<bool> busy;             // its slots are processing; none without a loaded model or a clear answer
  std::optional<std::string> switched;  // the model taken off the card for picture work
  bool auto_switch = false;
  friend bool operator==(const GpuSharingStatus&, const GpuSharingStatus&) = default;
};

// One model of the server's "/models" answer.
struct LocalModelEntry {
  std::string id;
  std::string status;
  friend bool operator==(const LocalModelEntry&, const LocalModelEntry&) = default;
};

// The server's answers, as read off the wire.
struct TextServerModelStatus {
  std::string value;
};
struct TextServerModel {
  std::string id;
  TextServerModelStatus status;
};
struct TextServerModels {
  std::vector<TextServerModel> data;
};
struct TextServerActionAnswer {
  std::optional<bool> success;
};
struct TextServerModelRequest {
  std::string model;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::GpuSharing> {
  using R = studio::GpuSharing;
  static constexpr auto desc =
      pjson::record<R>("GpuSharing", pjson::Unknown::Skip, pjson::fld<&R::auto_switch>("auto_switch", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::GpuSharingStatus> {
  using R = studio::GpuSharingStatus;
  static constexpr auto desc = pjson::record<R>(
      "GpuSharingStatus", pjson::Unknown::Skip, pjson::fld<&R::router>("router"), pjson::fld<&R::loaded>("loaded"),
      pjson::fld<&R::busy>("busy"), pjson::fld<&R::switched>("switched"), pjson::fld<&R::auto_switch>("auto_switch"));
};
template <>
struct pjson::Describe<studio::TextServerModelStatus> {
  using R = studio::TextServerModelStatus;
  static constexpr auto desc =
      pjson::record<R>("TextServerModelStatus", pjson::Unknown::Skip, pjson::fld<&R::value>("value"));
};
template <>
struct pjson::Describe<studio::TextServerModel> {
  using R = studio::TextServerModel;
  static constexpr auto desc = pjson::record<R>("TextServerModel", pjson::Unknown::Skip, pjson::fld<&R::id>("id"),
                                                pjson::fld<&R::status>("status"));
};
template <>
struct pjson::Describe<studio::TextServerModels> {
  using R = studio::TextServerModels;
  static constexpr auto desc =
      pjson::record<R>("TextServerModels", pjson::Unknown::Skip, pjson::fld<&R::data>("data"));
};
template <>
struct pjson::Describe<studio::TextServerActionAnswer> {
  using R = studio::TextServerActionAnswer;
  static constexpr auto desc = pjson::record<R>("TextServerActionAnswer", pjson::Unknown::Skip,
                                                pjson::fld<&R::success>("success", pjson::optional));
};
template <>
struct pjson::Describe<studio::TextServerModelRequest> {
  using R = studio::TextServerModelRequest;
  static constexpr auto desc =
      pjson::record<R>("TextServerModelRequest", pjson::Unknown::Skip, pjson::fld<&R::model>("model"));
};
