/*
 * Writes a whole buffer with write, or with pwrite from an offset, repeating short or interrupted
 * calls until every byte is out or an error ends it.
 */
#include "core/writeall.h"

#include <cerrno>

#include <unistd.h>

namespace halvex {

int writeAll(int fd, std::string_view bytes, off_t offset, std::size_t *written)
{
    std::size_t done = 0;
    // Every exit goes through result, so `written` is set on success and failure alike.
    const auto result = [&](int code) {
        if (written)
            *written = done;
        return code;
    };
    while (done < bytes.size()) {
        const ssize_t n = offset < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                                     : ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return result(errno);
        }
        // Retrying a count of 0 could loop forever, so it is reported as ENOSPC.
        if (n == 0)
            return result(ENOSPC);
        done += std::size_t(n);
    }
    return result(0);
}

} // namespace halvex
