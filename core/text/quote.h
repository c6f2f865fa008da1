#pragma once

#include <string>
#include <string_view>

// File names in messages, quoted as GNU programs quote them after their
// name and before a colon ("hvx: NAME: reason"): a name of ordinary
// characters as it is; any other between single quotes, as a shell reads it
// back, with each byte that would not show (a control, a byte that is not
// UTF-8, a character that does not print) written as $'\ooo' (or $'\n' and
// the like). A name holding a single quote and nothing else a shell treats
// specially goes between double quotes.
namespace halvex::text {

std::string quoteName(std::string_view name);

} // namespace halvex::text
