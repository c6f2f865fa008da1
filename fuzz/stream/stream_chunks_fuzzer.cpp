// The first two bytes choose the transform and the chunk size; the rest is
// the input. The streamed result at that chunk size, on the scalar and on
// the widest path, must equal the result of the input in one piece, or
// stop with the same error; in byte mode that is also the whole-buffer function's result.
#include "core/stream/kernels.h"
#include "tests/core/referencetransforms.h"
#include "core/stream/streamtransform.h"
#include "core/transforms.h"

#include <cstdlib>
#include <cstring>

using namespace halvex::stream;

namespace {

bool sameError(const std::optional<StreamError> &a, const std::optional<StreamError> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->kind == b->kind && a->offset == b->offset && a->position.line == b->position.line
           && a->position.column == b->position.column && a->character == b->character
           && a->losses.quotes == b->losses.quotes && a->losses.bullets == b->losses.bullets
           && a->losses.ys == b->losses.ys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    const std::size_t chunk = 1 + data[1] % 64;
    const std::string_view input(reinterpret_cast<const char *>(data + 2), size - 2);

    Options o;
    o.verb = static_cast<Verb>(mode % 3);
    o.bytes = (mode >> 2) & 1;
    o.encoding = ((mode >> 3) & 1) ? TextEncoding::Windows1252 : TextEncoding::Utf8;
    o.crlf = (mode >> 4) & 1;
    o.strict = o.verb == Verb::Decode && ((mode >> 5) & 1);
    o.lossy = (mode >> 6) & 1;

    const StreamResult whole = transformAll(o, input, input.size() + 1);
    for (const Isa isa : availableIsas()) {
        selectIsa(isa);
        const StreamResult split = transformAll(o, input, chunk);
        // Up to an error the output stops at some chunk boundary before it.
        if ((!whole.error && split.output != whole.output) || !sameError(split.error, whole.error))
            std::abort();
    }
    if (o.bytes && !o.strict) {
        std::string expected;
        if (o.verb == Verb::Encode)
            reference::encodeMethod1(input, expected);
        else if (o.verb == Verb::Mirror)
            for (const char c : input)
                expected.push_back(static_cast<char>(halvex::method2Mirror(static_cast<std::uint8_t>(c))));
        if (o.verb != Verb::Decode && (whole.error || whole.output != expected))
            std::abort();
    }
    if (!o.bytes && o.verb == Verb::Decode && !o.strict && !whole.error) {
        // Text decoding never writes a NUL.
        if (whole.output.find('\0') != std::string::npos)
            std::abort();
    }
    return 0;
}
