#pragma once
// The numbers of a descriptor read as the fields they fill: a colour component, a percentage, an
// angle, a length in pixels. A value that is not a number (NaN, infinite) is dropped, as if the
// field were absent, so that its default is drawn; one beyond its field's range is brought within
// it (an angle folded into one turn either way, the others clamped). Both are said, so that what
// is drawn from a file is finite and bounded and the warnings can name the fields that are not
// drawn as the file stores them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "psd/descriptor.hpp"
#include "psd/settings.hpp"

namespace psd {

// The kind of a field: its name in warnings and its range.
struct NumberField {
  std::string_view name;
  double low = 0, high = 0;
  bool angle = false;  // degrees folded into low..high (one turn either way), the sign kept
};

inline constexpr NumberField kColourComponent{"colour component", 0, 255};  // 'Rd  ', 'Grn ', 'Bl  '
inline constexpr NumberField kColourFraction{"colour component", 0, 1};     // 'redFloat', 'greenFloat', 'blueFloat'
inline constexpr NumberField kGrey{"grey", 0, 100};                         // 'Gry ': percent of black
inline constexpr NumberField kPercentage{"percentage", 0, 100};             // opacities, spread, choke, range
inline constexpr NumberField kSignedPercentage{"percentage", -100, 100};    // vibrance, saturation
inline constexpr NumberField kAngle{"angle", -360, 360, true};              // degrees
inline constexpr NumberField kAltitude{"altitude", 0, 90};                  // degrees above the canvas
// An effect's distance, size or softening in pixels, as far as the engine draws one.
inline constexpr NumberField kLength{"length", 0, 1000};
inline constexpr NumberField kEffectsScale{"effects scale", 1, 1000};       // percent
inline constexpr NumberField kPatternScale{"pattern scale", 1, 1000};       // percent
inline constexpr NumberField kGradientScale{"gradient scale", 10, 150};     // percent
inline constexpr NumberField kDepth{"depth", 1, 1000};                      // a bevel's, percent
inline constexpr NumberField kStopLocation{"stop location", 0, 4096};
inline constexpr NumberField kMidpoint{"midpoint", 0, 100};                 // percent
inline constexpr NumberField kSmoothness{"smoothness", 0, 4096};
inline constexpr NumberField kContourLevel{"contour level", 0, 255};
// An offset or phase: pixels, or percent of a box, within the largest canvas's side.
inline constexpr NumberField kPosition{"position", -300000, 300000};
inline constexpr NumberField kLevel{"level", 0, 255};                       // a mean
inline constexpr NumberField kBrightness{"brightness", -150, 150};
inline constexpr NumberField kContrast{"contrast", -100, 100};
inline constexpr NumberField kHueWeight{"weight", -200, 300};               // black and white, percent
inline constexpr NumberField kExposure{"exposure", -20, 20};                // stops
inline constexpr NumberField kExposureOffset{"offset", -0.5, 0.5};
inline constexpr NumberField kGamma{"gamma", 0.01, 9.99};

// A number as read: within its field's range, or none where the file holds no number there (the
// reader's default stands); `out_of_range` when the stored value was not a number or lay outside
// the range.
struct CheckedNumber {
  std::optional<double> value;
  bool out_of_range = false;
};

// `v` brought within `field`.
CheckedNumber check_number(double v, const NumberField& field) noexcept;

// The number under `key` of `d` (a 'doub', 'UntF', 'long' or 'comp' value) brought within
// `field`; none, and not out of range, where `d` holds no number under `key`.
CheckedNumber read_number(const Descriptor& d, std::string_view key, const NumberField& field) noexcept;

// The fields a reader found out of range, for its warning: each number read through `read` is
// checked, and its key and kind are kept when it is not taken as stored.
class NumberChecks {
 public:
  std::optional<double> read(const Descriptor& d, std::string_view key, const NumberField& field);
  double read(const Descriptor& d, std::string_view key, const NumberField& field, double fallback) {
    return read(d, key, field).value_or(fallback);
  }
  // `v` of the field `key` (read otherwise than by key: a list's items, a resource).
  std::optional<double> check(double v, std::string_view key, const NumberField& field);

  bool empty() const noexcept { return fields_.empty(); }
  // "colour component 'Rd', angle 'lagl'": each field once, in the order first found.
  std::string list() const;
  // The warning naming them, after `subject` ("layer "A": the drop shadow effect"); none when all
  // numbers were in range.
  std::optional<std::string> warning(std::string_view subject) const;
  const std::vector<std::string>& fields() const noexcept { return fields_; }

 private:
  void note(std::string_view key, const NumberField& field);
  std::vector<std::string> fields_;
};

// The colour of a colour descriptor (class 'RGBC' or 'Grsc'): 'Rd  ', 'Grn ', 'Bl  ' (0..255),
// else 'redFloat', 'greenFloat', 'blueFloat' (0..1), else the grey 'Gry ' (percent of black, marked
// as a grey), as RGB 0..255; none when it holds none of them whole (a component that is not a
// number drops it).
std::optional<Color> read_colour(const Descriptor& colour, NumberChecks& checks);
// Whether a colour descriptor is given in a model read_colour reads (it holds one of its first
// keys): a colour of another model (CMYK's, Lab's, a colour book's) gives none for that reason.
bool colour_model_read(const Descriptor& colour);

}  // namespace psd
