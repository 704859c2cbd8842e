// libFuzzer harness: the strict parser and the text reader of a nested record, checked against
// each other and against their writers. Any finding traps.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/engine.hpp"
#include "json/value.hpp"

namespace fz {

enum class Tone { Calm, Loud };

struct Leaf {
  std::string name;
  std::optional<std::int64_t> n;
  double f = 0;
  Tone tone = Tone::Calm;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};

struct Box {
  float w = 0;
  std::uint8_t k = 0;
  friend bool operator==(const Box&, const Box&) = default;
};
struct Dot {
  std::vector<std::uint32_t> at;
  friend bool operator==(const Dot&, const Dot&) = default;
};
using Shape = std::variant<Box, Dot>;

struct Node {
  std::string id;
  std::vector<Leaf> leaves;
  std::map<std::string, Node> kids;
  std::vector<Shape> shapes;
  nlohmann::json extra;
  bool on = false;
};

}  // namespace fz

template <>
struct pjson::DescribeEnum<fz::Tone> {
  static constexpr auto desc = pjson::enumeration<fz::Tone>("Tone", "calm", "loud");
};
template <>
struct pjson::Describe<fz::Leaf> {
  using L = fz::Leaf;
  static constexpr auto desc =
      pjson::record<L>("Leaf", pjson::Unknown::Deny, pjson::fld<&L::name>("name"), pjson::fld<&L::n>("n"),
                       pjson::fld<&L::f>("f", pjson::defaulted), pjson::fld<&L::tone>("tone", pjson::defaulted));
};
template <>
struct pjson::Describe<fz::Box> {
  static constexpr auto desc = pjson::record<fz::Box>("Box", pjson::Unknown::Skip, pjson::fld<&fz::Box::w>("w"),
                                                      pjson::fld<&fz::Box::k>("k", pjson::defaulted));
};
template <>
struct pjson::Describe<fz::Dot> {
  static constexpr auto desc = pjson::record<fz::Dot>("Dot", pjson::Unknown::Deny, pjson::fld<&fz::Dot::at>("at"));
};
template <>
struct pjson::DescribeVariant<fz::Shape> {
  static constexpr auto desc = pjson::variants<fz::Shape>("Shape", pjson::internally("type"), pjson::alt<fz::Box>("box"),
                                                          pjson::alt<fz::Dot>("dot"));
};
template <>
struct pjson::Describe<fz::Node> {
  using N = fz::Node;
  static constexpr auto desc = pjson::record<N>(
      "Node", pjson::Unknown::Skip, pjson::fld<&N::id>("id"), pjson::fld<&N::leaves>("leaves", pjson::defaulted),
      pjson::fld<&N::kids>("kids", pjson::defaulted), pjson::fld<&N::shapes>("shapes", pjson::defaulted),
      pjson::fld<&N::extra>("extra", pjson::defaulted), pjson::fld<&N::on>("on", pjson::defaulted));
};

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Equal as text, since nlohmann compares -0.0 == 0.0 and NaN never occurs.
bool same(const fz::Node& a, const fz::Node& b) { return pjson::to_text(a) == pjson::to_text(b); }

// A number beyond the f32 range narrows to infinity, which the writers put down as `null`; such a
// record has no text that reads back, so the round trip is checked only for finite ones.
bool finite(const fz::Node& n) {
  for (const auto& s : n.shapes) {
    if (const auto* b = std::get_if<fz::Box>(&s); b && !std::isfinite(b->w)) return false;
  }
  for (const auto& [k, kid] : n.kids) {
    if (!finite(kid)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto tree = pjson::parse_value(text);
  if (tree) {
    // The tree's own text parses back to the same tree.
    const std::string again = pjson::value_to_text(*tree);
    auto back = pjson::parse_value(again);
    check(back.has_value());
    check(pjson::value_to_text(*back) == again);
    (void)pjson::from_value<fz::Node>(*tree);
  } else {
    check(!tree.error().message().empty() && tree.error().has_position());
  }

  // Picking members reads exactly what the whole parse reads: the same texts, errors and values.
  {
    std::array<pjson::PickedMember, 2> picks{pjson::PickedMember("id"), pjson::PickedMember("a")};
    auto picked = pjson::parse_members(text, picks);
    check(picked.has_value() == tree.has_value());
    if (tree) {
      check(*picked == tree->is_object());
      for (const auto& pick : picks) {
        const bool present = tree->is_object() && tree->contains(pick.name);
        check(pick.present == present);
        if (present) check(pjson::value_to_text(pick.value) == pjson::value_to_text((*tree)[std::string(pick.name)]));
      }
    } else {
      check(picked.error().message() == tree.error().message() && picked.error().text() == tree.error().text());
    }
  }

  for (auto mode : {pjson::Mode::Text, pjson::Mode::Bytes}) {
    auto node = pjson::from_text<fz::Node>(text, mode);
    if (!node) {
      check(node.error().has_position());
      continue;
    }
    if (!finite(*node)) continue;
    // What reads is written, and what is written reads back the same.
    const std::string out = pjson::to_text(*node);
    auto again = pjson::from_text<fz::Node>(out);
    check(again.has_value());
    check(same(*node, *again));
    auto via_value = pjson::from_value<fz::Node>(pjson::to_value(*node));
    check(via_value.has_value());
  }
  (void)pjson::optional_from_text<fz::Leaf>(text);
  return 0;
}
