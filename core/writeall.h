#pragma once

#include <string_view>

#include <sys/types.h>

namespace halvex {

// Writes all of `bytes` to `fd`, at its file position or, when `offset` is
// at least 0, from that offset on (pwrite). A short count is retried and so
// is a call a signal interrupted; a count of 0 is a full disk. Returns 0 or
// the errno.
int writeAll(int fd, std::string_view bytes, off_t offset = -1);

} // namespace halvex
