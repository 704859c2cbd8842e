#pragma once
// Phone numbers and e-mail addresses in web text: digits of three scripts folded to ASCII, phones
// brought into one form (Iranian numbering: "0" and 10 digits, or "+" and 9 to 15 digits abroad).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webread {

// Persian and Arabic-Indic digits to ASCII digits; everything else unchanged.
std::string to_ascii_digits(std::string_view text);
// Only the ASCII digits of the text, in order.
std::string ascii_digits_only(std::string_view text);
// A phone in its one form, or none.
std::optional<std::string> normalize_phone(std::string_view text);
// The phones of running text, in order of first appearance, without repeats.
std::vector<std::string> find_phones(std::string_view text);
// The e-mail addresses of running text, lower-cased, without repeats; file names with "@" are not addresses.
std::vector<std::string> find_emails(std::string_view text);

}  // namespace webread
