#pragma once

#include <cstddef>
#include <string_view>

#include <sys/types.h>

namespace halvex {

// Writes all of `bytes` to `fd`, at its file position or, when `offset` is
// at least 0, from that offset on (pwrite). A short count is retried and so
// is a call a signal interrupted; a count of 0 is a full disk. Returns 0 or
// the errno; `written`, when given, is set to the bytes written, also on a
// failure.
int writeAll(int fd, std::string_view bytes, off_t offset = -1, std::size_t *written = nullptr);

} // namespace halvex
