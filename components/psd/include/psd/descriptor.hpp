#pragma once
// The action-descriptor structure found inside tagged blocks (text, smart objects, fills, effects),
// read into a small value tree.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "psd/error.hpp"

namespace psd {

struct DescValue;
struct DescItem;

// Keys and class ids are four-character codes or longer names, as stored.
struct Descriptor {
  std::string name;      // the Unicode name, UTF-8
  std::string class_id;  // e.g. "TxLr", "RGBC", "null"
  std::vector<DescItem> items;  // in file order

  const DescValue* find(std::string_view key) const noexcept;
};

// One reference item of an 'obj ' value, kept in brief.
struct DescReference {
  std::string form;      // "prop", "Clss", "Enmr", "rele", "Idnt", "indx", "name"
  std::string class_id;
  std::string value;     // key, enum value or name (numbers as decimal text)
  friend bool operator==(const DescReference&, const DescReference&) = default;
};

struct DescValue {
  enum class Type {
    Descriptor,  // 'Objc', 'GlbO'
    List,        // 'VlLs'
    Double,      // 'doub'
    UnitFloat,   // 'UntF'  (unit in `text`, e.g. "#Pxl", "#Prc", "#Ang")
    UnitFloats,  // 'UnFl'  (unit in `text`)
    Text,        // 'TEXT'  (UTF-8 in `text`)
    Enum,        // 'enum'  (type in `text`, value in `enum_value`)
    Integer,     // 'long'
    LargeInteger,  // 'comp'
    Boolean,     // 'bool'
    Class,       // 'type', 'GlbC'  (class id in `text`)
    Alias,       // 'alis', 'Pth '  (bytes in `text`)
    RawData,     // 'tdta'  (bytes in `text`)
    Reference,   // 'obj '
    ObjectArray,  // 'ObAr'  (its items as a descriptor)
  };
  Type type = Type::Integer;
  std::string tag;  // the type code as stored ("Objc", "long", ...)
  double number = 0;
  std::int64_t integer = 0;
  bool boolean = false;
  std::string text;
  std::string enum_value;
  std::vector<double> numbers;
  std::vector<DescValue> list;
  std::vector<DescReference> refs;
  std::shared_ptr<Descriptor> object;  // Descriptor and ObjectArray

  // Convenience readers: nullopt when the value is of another type.
  std::optional<double> as_number() const noexcept;  // Double, UnitFloat, Integer, LargeInteger
  const Descriptor* as_object() const noexcept;
};

struct DescItem {
  std::string key;
  DescValue value;
};

// The Boolean at `key` of `d`; `fallback` where there is none or the value is of another type.
bool flag(const Descriptor& d, std::string_view key, bool fallback) noexcept;

struct DescriptorLimits {
  unsigned max_depth = 32;               // nested descriptors and lists
  std::uint64_t max_items = 1U << 16;    // values over the whole tree (each holds ~200 bytes)
};

// Reads one descriptor (class name, class id, items) from the start of `bytes`; `used` gets the
// bytes read. Every count and length is checked against the bytes left before anything is held.
core::Result<Descriptor, Error> read_descriptor(std::string_view bytes, std::size_t* used = nullptr,
                                                const DescriptorLimits& limits = {});

// Writes a descriptor in the stored form (the inverse of read_descriptor for the types above).
std::string write_descriptor(const Descriptor& d);

}  // namespace psd
