#pragma once

#include <string>
#include <string_view>

namespace halvex {

// What `--version` prints for each of the programs, in the GNU layout: the
// program's name, the package and the version on the first line, then the
// copyright line, the licence line and the credit line the build was
// configured with.
std::string versionInformation(std::string_view program);

} // namespace halvex
