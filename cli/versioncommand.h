#pragma once

#include <string>
#include <vector>

namespace hvx {

// `hvx version [--json] FILE...`: prints the version information of each
// file; returns the exit status (1 when a file had none or could not be read).
int runVersion(const std::vector<std::string> &files, bool json);

} // namespace hvx
