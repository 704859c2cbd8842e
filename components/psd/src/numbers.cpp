#include "psd/numbers.hpp"

#include <algorithm>
#include <cmath>

#include "psd/phrases.hpp"

namespace psd {

CheckedNumber check_number(double v, const NumberField& field) noexcept {
  if (!std::isfinite(v)) return {std::nullopt, true};
  if (v >= field.low && v <= field.high) return {v, false};
  if (field.angle) return {std::fmod(v, 360.0), true};
  return {std::clamp(v, field.low, field.high), true};
}

CheckedNumber read_number(const Descriptor& d, std::string_view key, const NumberField& field) noexcept {
  const DescValue* v = d.find(key);
  const auto n = v ? v->as_number() : std::nullopt;
  if (!n) return {};
  return check_number(*n, field);
}

std::optional<double> NumberChecks::read(const Descriptor& d, std::string_view key, const NumberField& field) {
  const CheckedNumber n = read_number(d, key, field);
  if (n.out_of_range) note(key, field);
  return n.value;
}

std::optional<double> NumberChecks::check(double v, std::string_view key, const NumberField& field) {
  const CheckedNumber n = check_number(v, field);
  if (n.out_of_range) note(key, field);
  return n.value;
}

void NumberChecks::note(std::string_view key, const NumberField& field) {
  // Keys are four characters padded with spaces ('Rd  '): named without the padding.
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  std::string named = std::string(field.name) + " '" + std::string(key) + "'";
  if (std::find(fields_.begin(), fields_.end(), named) == fields_.end()) fields_.push_back(std::move(named));
}

std::string NumberChecks::list() const {
  std::string out;
  for (const auto& f : fields_) out += (out.empty() ? "" : ", ") + f;
  return out;
}

std::optional<std::string> NumberChecks::warning(std::string_view subject) const {
  if (fields_.empty()) return std::nullopt;
  return std::string(subject) + std::string(phrase::kNumbersWithinRange) + list();
}

bool colour_model_read(const Descriptor& o) { return o.find("Rd  ") || o.find("redFloat") || o.find("Gry "); }

std::optional<Color> read_colour(const Descriptor& o, NumberChecks& n) {
  if (o.find("Rd  ")) {
    const auto r = n.read(o, "Rd  ", kColourComponent), g = n.read(o, "Grn ", kColourComponent),
               b = n.read(o, "Bl  ", kColourComponent);
    if (r && g && b) return Color{*r, *g, *b};
    return std::nullopt;
  }
  if (o.find("redFloat")) {
    const auto r = n.read(o, "redFloat", kColourFraction), g = n.read(o, "greenFloat", kColourFraction),
               b = n.read(o, "blueFloat", kColourFraction);
    if (r && g && b) return Color{*r * 255, *g * 255, *b * 255};
    return std::nullopt;
  }
  if (const auto g = n.read(o, "Gry ", kGrey)) {
    const double v = (100 - *g) * 255 / 100;
    return Color{v, v, v, true};
  }
  return std::nullopt;
}

}  // namespace psd
