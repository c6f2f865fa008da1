#pragma once

#include <cstdint>
#include <string>

namespace halvex::version {

// The name of a Windows language identifier as Windows words it ("English
// (United States)" for 0x0409), as ICU names it, in the language of
// `displayLocale` (an ICU or POSIX locale name such as "de_DE"; English when
// ICU has no names in that language). An identifier that names no language
// (0, the neutral and default ids, an unknown id) gives "Language Neutral",
// always in English.
//
// English names come from a table taken from ICU when the program is built
// (icutables.h); for any other language ICU's common library is opened on
// the first call, and when it cannot be, the English name is given.
std::u16string languageName(std::uint32_t language, const char *displayLocale);

// The user's language for messages, from LC_ALL, LC_MESSAGES or LANG (the
// first that is set), without its code set and modifier; "en" for none, "C"
// and "POSIX".
std::string userDisplayLocale();

} // namespace halvex::version
