#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The inner loops of the streaming transforms, on plain byte buffers, in
// four builds: portable scalar code, SSE2, AVX2 and AVX-512 (which has an
// encoder of its own and takes the AVX2 loops for the rest). The widest one
// the processor has is chosen once at run time; the others stay selectable
// so that every path is tested against the same rules (core/transforms.h).
namespace halvex::stream {

enum class Isa { Scalar, Sse2, Avx2, Avx512 };

// The paths this processor can run, Scalar first.
std::vector<Isa> availableIsas();
const char *isaName(Isa isa);

// The path in use; selecting one the processor lacks is ignored.
Isa activeIsa();
void selectIsa(Isa isa);

// Method 1 encoding: each of the n codes as two uppercase digits; writes
// exactly 2n characters. The output may overlap the input if it starts at
// least n bytes before it (each block is read before its digits reach it):
// a chunk read into the second half of a buffer is encoded in place.
void hexEncode(const std::uint8_t *in, std::size_t n, char *out);

// Method 1 decoding of `pairs` complete pairs (2 x pairs characters): each
// pair of hexadecimal digits gives its byte, a pair that is not one gives
// nothing, and a byte of 0 is written only with keepZero. Returns the bytes
// written (at most `pairs`). `out` may be `in`: no byte is written before
// the characters it stands on are read.
std::size_t hexDecode(const char *in, std::size_t pairs, std::uint8_t *out, bool keepZero);

// Method 2 on n codes: CR and LF stay, every other code c becomes 159 - c
// modulo 256; the 0 that code 159 gives is written only with keepZero.
// Returns the bytes written (at most n); `out` may be `in`.
std::size_t mirror(const std::uint8_t *in, std::size_t n, std::uint8_t *out, bool keepZero);

// The index of the first byte that is NUL, LF, CR or 0x80 and above, or n:
// the bytes before it are plain ASCII text that needs no conversion.
std::size_t findSpecial(const std::uint8_t *p, std::size_t n);

// A prefix of lines of plain text, as the two functions below find it.
struct PlainLines
{
    std::size_t length = 0;    // bytes in the prefix
    std::size_t breaks = 0;    // LFs among them
    std::size_t lastBreak = 0; // index of the last one, when there is one
};

// Text to codes on the longest prefix of in[0, n) of bytes 0x01..0x7F other
// than CR: each LF becomes CR LF, every other byte is its own code. Writes
// length + breaks bytes to `out`, which has room for 2n.
PlainLines copyPlainLines(const std::uint8_t *in, std::size_t n, std::uint8_t *out);

// Method 2 on the plain-text prefix of in[0, n): each byte but LF becomes 159 - c.
// Writes the prefix's bytes to `out`, which has room for n; bytes of `out`
// past the prefix may be overwritten.
// The prefix is that of printable ASCII (0x20..0x7F) and LF, text that
// Method 2 maps to plain text again.
PlainLines mirrorPlainLines(const std::uint8_t *in, std::size_t n, std::uint8_t *out);

} // namespace halvex::stream
