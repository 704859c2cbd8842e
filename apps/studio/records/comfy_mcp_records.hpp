/*
 * Describes in JSON both a fixed list of packages to install and the changing state of installing
 * them. The lock nests the main package and its wheels; the status nests the progress, so one
 * status value holds the lasting facts and the running step together. Each struct has a memberwise
 * equality, so two values can be compared whole to see whether anything changed. The state and
 * step texts are plain strings whose permitted values stand only in the comments beside them.
 */
#pragma once
// The community ComfyUI MCP server beside the studio's own ComfyUI: the pinned-Python lock compiled
// into the program, the install's progress (the "comfy-mcp" event) and the status the page shows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace studio {

struct LockPackage {
  std::string name;
  std::string source;
  std::string version;
  std::string licence;
  friend bool operator==(const LockPackage&, const LockPackage&) = default;
};

struct Wheel {
  std::string name;
  std::string version;
  std::string file;
  std::string url;
  std::uint64_t bytes = 0;
  // Equality compares the text exactly, so the same digest in upper-case digits would count as
  // different.
  std::string sha256;  // 64 lower-case hexadecimal digits
  friend bool operator==(const Wheel&, const Wheel&) = default;
};

struct Lock {
  std::string schema;
  LockPackage package;
  std::string comfy_cli;
  // Text and not a number, because a number would turn "3.10" into 3.1.
  std::string python;  // the Python version the wheels are built for ("3.11")
  // A map holds one target per launcher name and iterates in name order, not in the order of the
  // JSON text.
  std::map<std::string, std::string> entry_points;  // launcher name -> "module:function"
  // The order of the list is part of its value: two locks with the same wheels in another order
  // compare unequal.
  std::vector<Wheel> wheels;
  friend bool operator==(const Lock&, const Lock&) = default;
};

struct ComfyMcpProgress {
  // A different set of texts from the state of the status below: "on" and "off" exist only there,
  // and the empty text only here.
  std::string state;  // "", "installing", "failed"
  std::string step;   // "", "wheels", "pip", "files", "test"
  std::string item;   // the wheel being downloaded
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> error;  // the code text after a failure
  friend bool operator==(const ComfyMcpProgress&, const ComfyMcpProgress&) = default;
};

struct ComfyMcpStatus {
  std::string state;  // "on", "off", "installing", "unavailable", "failed"
  std::string licence;
  std::string source;
  std::string version;
  std::string comfy_cli;
  std::uint64_t bytes = 0;
  std::optional<std::string> mcp_exe;
  // None means no port is known. The type holds 0 to 65535, so a number such as 70000 does not
  // fit.
  std::optional<std::uint16_t> port;
  // Included in the equality, so a status changes whenever the progress does, even if its own
  // state text stays "installing".
  ComfyMcpProgress progress;
  friend bool operator==(const ComfyMcpStatus&, const ComfyMcpStatus&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::LockPackage> {
  using R = studio::LockPackage;
  static constexpr auto desc =
      pjson::record<R>("LockPackage", pjson::Unknown::Skip, pjson::fld<&R::name>("name"),
                       pjson::fld<&R::source>("source"), pjson::fld<&R::version>("version"),
                       pjson::fld<&R::licence>("licence"));
};

template <>
struct pjson::Describe<studio::Wheel> {
  using R = studio::Wheel;
  static constexpr auto desc = pjson::record<R>(
      "Wheel", pjson::Unknown::Skip, pjson::fld<&R::name>("name"), pjson::fld<&R::version>("version"),
      pjson::fld<&R::file>("file"), pjson::fld<&R::url>("url"), pjson::fld<&R::bytes>("bytes"),
      pjson::fld<&R::sha256>("sha256"));
};

template <>
struct pjson::Describe<studio::Lock> {
  using R = studio::Lock;
  // No key has a default, so a field added to the lock must be added to its JSON text as well, or
  // be given a default here.
  static constexpr auto desc = pjson::record<R>(
      "Lock", pjson::Unknown::Skip, pjson::fld<&R::schema>("schema"), pjson::fld<&R::package>("package"),
      pjson::fld<&R::comfy_cli>("comfy_cli"), pjson::fld<&R::python>("python"),
      pjson::fld<&R::entry_points>("entry_points"), pjson::fld<&R::wheels>("wheels"));
};

template <>
struct pjson::Describe<studio::ComfyMcpProgress> {
  using R = studio::ComfyMcpProgress;
  static constexpr auto desc = pjson::record<R>(
      "ComfyMcpProgress", pjson::Unknown::Skip, pjson::fld<&R::state>("state"), pjson::fld<&R::step>("step"),
      pjson::fld<&R::item>("item"), pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"),
      pjson::fld<&R::error>("error"));
};

template <>
struct pjson::Describe<studio::ComfyMcpStatus> {
  using R = studio::ComfyMcpStatus;
  static constexpr auto desc = pjson::record<R>(
      "ComfyMcpStatus", pjson::Unknown::Skip, pjson::fld<&R::state>("state"), pjson::fld<&R::licence>("licence"),
      pjson::fld<&R::source>("source"), pjson::fld<&R::version>("version"), pjson::fld<&R::comfy_cli>("comfy_cli"),
      pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::mcp_exe>("mcp_exe"), pjson::fld<&R::port>("port"),
      pjson::fld<&R::progress>("progress"));
};
