// The strict decoder in byte mode on any input: when it accepts, the input
// held only digits and white space, an even number of digits, and the result
// is the plain decoder's on the digits alone; when it refuses, the place it
// names lies inside the input. Split into chunks, it gives the same answer.
#include "core/stream/streamtransform.h"

#include <cctype>
#include <cstdlib>

using namespace halvex::stream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Options strict;
    strict.verb = Verb::Decode;
    strict.bytes = true;
    strict.strict = true;
    const StreamResult r = transformAll(strict, input, size + 1);
    const StreamResult split = transformAll(strict, input, 1 + size % 5);
    if (r.error.has_value() != split.error.has_value() || (!r.error && r.output != split.output))
        std::abort();

    std::string digits;
    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = input[i];
        if (c == '\n' || c == '\r')
            lines += !(c == '\n' && i > 0 && input[i - 1] == '\r');
        else if (c != ' ' && c != '\t')
            digits.push_back(c);
    }
    if (!r.error) {
        Options plain = strict;
        plain.strict = false;
        if (digits.size() % 2 != 0 || transformAll(plain, digits, digits.size() + 1).output != r.output)
            std::abort();
        for (const char c : digits)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                std::abort();
        return 0;
    }
    if (r.error->position.line != split.error->position.line
        || r.error->position.column != split.error->position.column || r.error->position.line < 1 || std::size_t(r.error->position.line) > lines || r.error->position.column < 1
        || std::size_t(r.error->position.column) > size)
        std::abort();
    return 0;
}
