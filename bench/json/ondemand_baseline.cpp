/*
 * Fills the benchmark's records from JSON text with simdjson On-Demand, in one forward pass. Each
 * read() starts the parser, takes the root object or array, passes its contents down to the small
 * typed readers, and then requires the text to be over. Objects go through members(), which
 * matches keys and tracks which were met, while a lambda for each record picks the reader by key
 * index. The first failure returns false straight up the chain, and the output keeps whatever was
 * filled by then.
 */
#include "ondemand_baseline.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace bb {

namespace {

namespace od = simdjson::ondemand;

// Nothing follows the value (the document's iterator has run out of tokens).
bool ended(od::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

// Copies the characters, because the view points into the parser's string buffer, which the next
// iterate() reuses.
bool text(od::value v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}

// Appends without clearing, so entries already in out stay in front. An empty array succeeds and
// adds nothing.
bool texts(od::value v, std::vector<std::string>& out) {
  od::array a;
  if (v.get_array().get(a)) return false;
  for (auto e : a) {
    std::string_view s;
    if (e.get_string().get(s)) return false;
    out.emplace_back(s);
  }
  return true;
}

bool u32(od::value v, std::uint32_t& out) {
  std::uint64_t u;
  // get_uint64 itself fails on -1, 1.5 or a string; the comparison then catches what the cast
  // would wrap, as 4294967296 would become 0.
  if (v.get_uint64().get(u) || u > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(u);
  return true;
}

bool i8(od::value v, std::int8_t& out) {
  std::int64_t i;
  // Read at 64 bits and then bounded, so -128 and 127 pass while 128 is refused instead of
  // wrapping to -128.
  if (v.get_int64().get(i) || i < INT8_MIN || i > INT8_MAX) return false;
  out = static_cast<std::int8_t>(i);
  return true;
}

// A whole number such as 12 is accepted as well as 12.5.
bool f64(od::value v, double& out) { return v.get_double().get(out) == simdjson::SUCCESS; }
bool flag(od::value v, bool& out) { return v.get_bool().get(out) == simdjson::SUCCESS; }

bool u64s(od::value v, std::vector<std::uint64_t>& out) {
  od::array a;
  if (v.get_array().get(a)) return false;
  for (auto e : a) {
    std::uint64_t u;
    if (e.get_uint64().get(u)) return false;
    out.push_back(u);
  }
  return true;
}

bool emoji(od::value v, std::optional<Emoji>& out) {
  bool null;
  // Null is tested first because get_string would fail on it; a value that is not null can still
  // be read as a string afterwards.
  if (v.is_null().get(null)) return false;
  if (null) {
    out.reset();
    return true;
  }
  std::string_view s;
  if (v.get_string().get(s)) return false;
  // The match is exact and case-sensitive: "few" is accepted, while "Few" or an empty string fails
  // the read.
  if (s == "none") out = Emoji::None;
  else if (s == "few") out = Emoji::Few;
  else if (s == "many") out = Emoji::Many;
  else return false;
  return true;
}

bool text_map(od::value v, std::map<std::string, std::string>& out) {
  od::object o;
  if (v.get_object().get(o)) return false;
  for (auto f : o) {
    od::field field;
    std::string_view key, s;
    if (std::move(f).get(field) || field.unescaped_key().get(key)) return false;
    std::string k(key);
    if (field.value().get_string().get(s)) return false;
    // Keys here are data, so a repeat is not refused as in members(): {"a":"1","a":"2"} leaves a
    // holding "2".
    out.insert_or_assign(std::move(k), std::string(s));
  }
  return true;
}

// The members of an object: `fill(i, value)` reads the member whose key is keys[i]. A key outside
// `keys` is skipped, or refused when `deny`; a key met twice is refused, and so is an object
// lacking one of the `required` members (bit i for keys[i]).
template <std::size_t N, class Fill>
bool members(od::object o, const std::array<std::string_view, N>& keys, unsigned required, bool deny, Fill fill) {
  // One bit for each index of keys, so N must not exceed the bits of an unsigned.
  unsigned seen = 0;
  for (auto f : o) {
    od::field field;
    std::string_view key;
    if (std::move(f).get(field) || field.unescaped_key().get(key)) return false;
    std::size_t i = 0;
    while (i < N && keys[i] != key) ++i;
    if (i == N) {
      if (deny) return false;
      continue;  // On-Demand skips a value that is not read
    }
    // Tested before fill, so a repeated key neither overwrites the first value nor appends to a
    // list already read.
    if (seen & (1u << i)) return false;
    if (!fill(i, field.value())) return false;
    seen |= 1u << i;
  }
  // With item_members' mask 0b101111 (47), an object lacking only tags gives 47 and passes; one
  // lacking qty as well gives 39 and fails.
  return (seen & required) == required;
}

template <std::size_t N, class Fill>
bool record(od::value v, const std::array<std::string_view, N>& keys, unsigned required, bool deny, Fill fill) {
  od::object o;
  if (v.get_object().get(o)) return false;
  return members(o, keys, required, deny, fill);
}

// Each element is default-constructed at the end of out and filled in place, so members absent
// from the JSON keep their initial values. When read fails, that last element stays behind partly
// filled.
template <class T, class Read>
bool list(od::value v, std::vector<T>& out, Read read) {
  od::array a;
  if (v.get_array().get(a)) return false;
  for (auto e : a) {
    od::value x;
    if (e.get(x) || !read(x, out.emplace_back())) return false;
  }
  return true;
}

bool palette_color(od::value v, PaletteColor& c) {
  static constexpr std::array<std::string_view, 2> keys{"hex", "role"};
  // Both keys are required, and since there are just two, the index chooses between the strings
  // directly.
  return record(v, keys, 0b11, true, [&](std::size_t i, od::value x) { return text(x, i == 0 ? c.hex : c.role); });
}

bool style(od::value v, Style& s) {
  static constexpr std::array<std::string_view, 6> keys{"id", "title_fa", "prompt_en", "negative", "seeds", "liked"};
  // The case numbers are positions in keys, and so are the bits of the mask: 0b111 requires id,
  // title_fa and prompt_en. Reordering keys means changing both.
  return record(v, keys, 0b111, true, [&](std::size_t i, od::value x) {
    switch (i) {
      case 0: return text(x, s.id);
      case 1: return text(x, s.title_fa);
      case 2: return text(x, s.prompt_en);
      case 3: return text(x, s.negative);
      case 4: return u64s(x, s.seeds);
      default: return flag(x, s.liked);
    }
  });
}

bool voice(od::value v, Voice& o) {
  static constexpr std::array<std::string_view, 5> keys{"persona", "do", "dont", "sample_captions", "emoji"};
  // No bit is required, so {} is a valid voice and leaves the record as it was.
  return record(v, keys, 0, true, [&](std::size_t i, od::value x) {
    switch (i) {
      case 0: return text(x, o.persona);
      case 1: return texts(x, o.dos);
      case 2: return texts(x, o.donts);
      case 3: return texts(x, o.captions);
      default: return emoji(x, o.emoji);
    }
  });
}

bool campaign(od::value v, Campaign& c) {
  static constexpr std::array<std::string_view, 7> keys{"id", "title", "from", "to", "goal", "product_ids", "budget"};
  // 0b1111 requires id, title, from and to; goal, product_ids and budget may be absent.
  return record(v, keys, 0b1111, true, [&](std::size_t i, od::value x) {
    switch (i) {
      case 0: return text(x, c.id);
      case 1: return text(x, c.title);
      case 2: return text(x, c.from);
      case 3: return text(x, c.to);
      case 4: return text(x, c.goal);
      case 5: return texts(x, c.product_ids);
      default: return f64(x, c.budget);
    }
  });
}

// Takes an object rather than a value so that it serves both a book at the root, where the object
// comes from the document, and one inside a library, through book().
bool book_members(od::object o, Book& b) {
  static constexpr std::array<std::string_view, 7> keys{"version", "voice", "palette", "backdrop_styles",
                                                        "campaigns", "notes", "warmth"};
  return members(o, keys, 0b1, true, [&](std::size_t i, od::value x) {
    switch (i) {
      case 0: return u32(x, b.version);
      case 1: return voice(x, b.voice);
      case 2: return list(x, b.palette, palette_color);
      case 3: return list(x, b.styles, style);
      case 4: return list(x, b.campaigns, campaign);
      case 5: return text_map(x, b.notes);
      default: return i8(x, b.warmth);
    }
  });
}

bool book(od::value v, Book& b) {
  od::object o;
  if (v.get_object().get(o)) return false;
  return book_members(o, b);
}

bool item_members(od::object o, Item& it) {
  static constexpr std::array<std::string_view, 6> keys{"id", "name", "price", "qty", "tags", "active"};
  // Bit 4, tags, is the one left out of the mask. Unknown keys are passed over here, unlike in the
  // book's records.
  return members(o, keys, 0b101111, false, [&](std::size_t i, od::value x) {
    switch (i) {
      case 0: return text(x, it.id);
      case 1: return text(x, it.name);
      case 2: return f64(x, it.price);
      case 3: return u32(x, it.qty);
      case 4: return texts(x, it.tags);
      default: return flag(x, it.active);
    }
  });
}

bool item(od::value v, Item& it) {
  od::object o;
  if (v.get_object().get(o)) return false;
  return item_members(o, it);
}

}  // namespace

// The string copies made by the readers let out outlive doc and text. The parser is reused between
// calls, so one OnDemand must not serve two reads at once.
bool OnDemand::read(const simdjson::padded_string& text, Book& out) {
  od::document doc;
  od::object o;
  if (parser_.iterate(text).get(doc) || doc.get_object().get(o)) return false;
  // The order matters: the iterator reaches the end of the tokens only after the members have been
  // consumed, so ended() has to come second.
  return book_members(o, out) && ended(doc);
}

bool OnDemand::read(const simdjson::padded_string& text, Item& out) {
  od::document doc;
  od::object o;
  if (parser_.iterate(text).get(doc) || doc.get_object().get(o)) return false;
  return item_members(o, out) && ended(doc);
}

// Items are appended to what out already holds, and an empty array reads as success.
bool OnDemand::read(const simdjson::padded_string& text, std::vector<Item>& out) {
  od::document doc;
  od::array a;
  if (parser_.iterate(text).get(doc) || doc.get_array().get(a)) return false;
  for (auto e : a) {
    od::value x;
    if (e.get(x) || !item(x, out.emplace_back())) return false;
  }
  return ended(doc);
}

bool OnDemand::read(const simdjson::padded_string& text, Library& out) {
  od::document doc;
  od::object o;
  if (parser_.iterate(text).get(doc) || doc.get_object().get(o)) return false;
  static constexpr std::array<std::string_view, 1> keys{"books"};
  // There is a single key, so the lambda ignores the index. The books list must be present but may
  // be empty, and each book in it still refuses unknown keys.
  return members(o, keys, 0b1, false, [&](std::size_t, od::value x) { return list(x, out.books, book); }) &&
         ended(doc);
}

}  // namespace bb
