#pragma once
// Layer records and tagged blocks written byte by byte, for files that lie about themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/psd_writer.hpp"

namespace psd_test {

inline void be(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string block(std::string_view key, std::string_view data) {
  std::string out = "8BIM";
  out += key;
  be(out, data.size(), 4);
  out += data;
  return out;
}

struct Record {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::pair<std::int16_t, std::string>> channels;  // id, stored data (compression code first)
  std::string name = "layer";
  std::string blocks;
  bool psb = false;

  std::string record() const {
    std::string out;
    for (auto v : {top, left, bottom, right}) be(out, static_cast<std::uint32_t>(v), 4);
    be(out, channels.size(), 2);
    for (const auto& [id, data] : channels) {
      be(out, static_cast<std::uint16_t>(id), 2);
      be(out, data.size(), psb ? 8 : 4);
    }
    out += "8BIMnorm";
    out += std::string("\xFF\0\0\0", 4);
    std::string extra;
    be(extra, 0, 4);  // no mask
    be(extra, 0, 4);  // no blending ranges
    extra.push_back(static_cast<char>(name.size()));
    extra += name;
    while ((extra.size() - 8) % 4) extra.push_back('\0');
    extra += blocks;
    be(out, extra.size(), 4);
    return out + extra;
  }
};

// The layer and mask section holding `records` and their channel data.
inline std::string layer_section(const std::vector<Record>& records, bool psb = false, std::int16_t count = -32768) {
  std::string info;
  be(info, static_cast<std::uint16_t>(count == -32768 ? static_cast<std::int16_t>(records.size()) : count), 2);
  for (const auto& r : records) info += r.record();
  for (const auto& r : records)
    for (const auto& [id, data] : r.channels) info += data;
  std::string out;
  be(out, info.size(), psb ? 8 : 4);
  out += info;
  be(out, 0, 4);  // global mask
  return out;
}

inline testing_support::PsdFile canvas(std::uint32_t w, std::uint32_t h, bool psb = false) {
  testing_support::PsdFile f;
  f.psb = psb;
  f.width = w;
  f.height = h;
  f.channels = 3;
  for (int c = 0; c < 3; ++c) f.planes.push_back(testing_support::flat_plane(w, h, 200));
  return f;
}

inline std::string lsct(std::uint32_t type) {
  std::string d;
  be(d, type, 4);
  return block("lsct", d);
}

}  // namespace psd_test
