/*
 * Takes a font file held in a string apart and lays it out again with new name and fvar data.
 * rewrite_font walks the table directory, passes the matching tables through name_table and
 * fvar_table and carries the others over byte for byte. Numbers are read with get and appended
 * with put, both big-endian, and a number read past the end throws. The tables are gathered before
 * anything is written, since a table that changes length moves those after it.
 */
#pragma once
// Rewrites a TrueType file's name and fvar tables, for fonts whose naming no packaged font shows:
// names added to the name table (Windows, Unicode, US English) and a PostScript name id given to
// each named instance of the fvar table.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

namespace typeset_test {

// An empty map leaves the name table as it is. An engaged but empty id list is not the same as
// none: it is still checked against the instance count, and passes only where that is zero.
struct FontRewrite {
  std::map<std::uint16_t, std::string> names;  // ASCII, by name id
  // A PostScript name id for each instance, in fvar order; none: the instances keep theirs.
  std::optional<std::vector<std::uint16_t>> instance_postscript_ids;
};

namespace rewrite_detail {

inline std::uint32_t get(const std::string& b, std::size_t at, int bytes) {
  if (at + static_cast<std::size_t>(bytes) > b.size()) throw std::runtime_error("font file too short");
  std::uint32_t v = 0;
  // The bytes 01 02 give 258. The cast to unsigned char keeps a byte from 0x80 up from being
  // sign-extended over the higher bits.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
inline void put(std::string& b, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string name_table(const std::string& old, const std::map<std::uint16_t, std::string>& added) {
  struct Record {
    std::uint16_t platform, encoding, language, id;
    std::string text;
  };
  std::vector<Record> records;
  const std::uint32_t count = get(old, 2, 2), storage = get(old, 4, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t r = 6 + 12 * i;
    Record rec{static_cast<std::uint16_t>(get(old, r, 2)), static_cast<std::uint16_t>(get(old, r + 2, 2)),
               static_cast<std::uint16_t>(get(old, r + 4, 2)), static_cast<std::uint16_t>(get(old, r + 6, 2)), {}};
    rec.text = old.substr(storage + get(old, r + 10, 2), get(old, r + 8, 2));
    // An added id displaces its old records on every platform and in every language, so no reader
    // can pick the former name from one of them.
    if (!added.contains(rec.id)) records.push_back(std::move(rec));
  }
  for (const auto& [id, ascii] : added) {
    std::string utf16;
    // UTF-16 with the high byte first: "Ab" becomes 00 41 00 62. The zero high byte is right only
    // for ASCII.
    for (char c : ascii) utf16 += std::string{'\0', c};
    records.push_back({3, 1, 0x409, id, utf16});
  }
  // The format wants records in this order, and the added ones were appended at the end.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return std::tie(a.platform, a.encoding, a.language, a.id) < std::tie(b.platform, b.encoding, b.language, b.id);
  });
  std::string out, strings;
  put(out, 0, 2);
  put(out, static_cast<std::uint32_t>(records.size()), 2);
  // Strings start right after the records, at 6 + 24 = 30 for two of them; each record's offset
  // counts from there.
  put(out, static_cast<std::uint32_t>(6 + 12 * records.size()), 2);
  for (const auto& r : records) {
    for (std::uint32_t v : {std::uint32_t{r.platform}, std::uint32_t{r.encoding}, std::uint32_t{r.language}, std::uint32_t{r.id}})
      put(out, v, 2);
    put(out, static_cast<std::uint32_t>(r.text.size()), 2);
    put(out, static_cast<std::uint32_t>(strings.size()), 2);
    strings += r.text;
  }
  return out + strings;
}

inline std::string fvar_table(const std::string& old, const std::vector<std::uint16_t>& ids) {
  const std::uint32_t axes = get(old, 4, 2), axis_count = get(old, 8, 2), axis_size = get(old, 10, 2);
  const std::uint32_t instance_count = get(old, 12, 2), instance_size = get(old, 14, 2);
  const std::uint32_t plain = 4 + 4 * axis_count;  // subfamily id, flags, coordinates
  if (ids.size() != instance_count) throw std::runtime_error("one PostScript name id an instance");
  std::string out = old.substr(0, 14);
  // The new instance size, 4 + 8 + 2 = 14 with two axes. The axes keep their place, so the offset
  // to them stays valid.
  put(out, plain + 2, 2);
  out += old.substr(16, axes - 16 + axis_count * axis_size);
  const std::size_t first = axes + axis_count * axis_size;
  for (std::uint32_t i = 0; i < instance_count; ++i) {
    // Steps by the old instance size but copies only the plain part, which drops an id the
    // instance already had.
    out += old.substr(first + i * instance_size, plain);
    put(out, ids[i], 2);
  }
  return out;
}

}  // namespace rewrite_detail

// The font file `bytes` with its tables rewritten (checksums are not kept: no reader here checks
// them).
inline std::string rewrite_font(const std::string& bytes, const FontRewrite& change) {
  using namespace rewrite_detail;
  const std::uint32_t count = get(bytes, 4, 2);
  std::vector<std::pair<std::uint32_t, std::string>> tables;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t r = 12 + 16 * i;
    const std::uint32_t tag = get(bytes, r, 4);
    std::string data = bytes.substr(get(bytes, r + 8, 4), get(bytes, r + 12, 4));
    if (tag == 0x6E616D65 && !change.names.empty()) data = name_table(data, change.names);  // 'name'
    if (tag == 0x66766172 && change.instance_postscript_ids) data = fvar_table(data, *change.instance_postscript_ids);  // 'fvar'
    tables.emplace_back(tag, std::move(data));
  }
  // The table count does not change, so the header can be kept whole.
  std::string out = bytes.substr(0, 12);
  std::uint32_t offset = 12 + 16 * count;
  std::string body;
  for (const auto& [tag, data] : tables) {
    put(out, tag, 4);
    put(out, 0, 4);
    put(out, offset + static_cast<std::uint32_t>(body.size()), 4);
    put(out, static_cast<std::uint32_t>(data.size()), 4);
    body += data;
    // Pads after the length is recorded, so that the next table starts on a multiple of four: 5
    // bytes of data take 8.
    body.resize((body.size() + 3) & ~std::size_t{3}, '\0');
  }
  return out + body;
}

}  // namespace typeset_test
