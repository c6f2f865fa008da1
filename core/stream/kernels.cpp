/*
 * Hex encoding and decoding, a byte mirror (159 minus the byte), a scan for special bytes, and two
 * plain-text passes (one copying with LF turned into CR LF, one mirroring lines), each built for
 * scalar, SSE2, AVX2 and AVX-512 code. The public functions call through a Kernels table of
 * function pointers, picked on first use as the widest instruction set the processor reports and
 * changeable with selectIsa. Each vector path takes whole blocks, hands a block it cannot take as
 * it is to the scalar loop, and passes the tail to the next narrower path, down to scalar. The
 * line passes report a PlainLines: input bytes consumed, LFs counted and the input index of the
 * last LF, which joinTail merges across a vector part and its tail.
 */
#include "core/stream/kernels.h"

#include "core/hex.h"
#include "core/transforms.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
// Set only on x86 builds, where the vector paths and the processor feature checks are compiled;
// elsewhere only the scalar kernels exist.
#define HALVEX_X86 1
#include <immintrin.h>
#endif

namespace halvex::stream {
namespace {

// The value hex::kValues gives for a character that is not a hex digit; a pair with it in either
// half is dropped by hexDecodeScalar.
constexpr std::uint8_t kNotHex = hex::kNotDigit;

// The tables come from the unit rules (core/hex.h, core/transforms.h), so
// there is one definition of a digit and of the mirror.
constexpr std::array<std::uint8_t, 256> kMirror = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = method2Mirror(static_cast<std::uint8_t>(c));
    return table;
}();

// Scalar paths; the vector paths use them for the blocks they do not take
// and for the tails.
void hexEncodeScalar(const std::uint8_t *in, std::size_t n, char *out)
{
    // Each byte value's entry holds its two characters, copied as one two-byte unit, so out needs
    // room for 2n characters.
    const auto &pair = hex::kPairs;
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + 2 * i, pair[in[i]].data(), 2);
}

// Returns how many bytes it kept from `pairs` two-character pairs: a pair with a non-digit is
// skipped rather than failing, and a zero byte is skipped unless keepZero. Example with keepZero
// false: pairs "7f", "zz", "00" give out {0x7F} and 1. Out needs room for `pairs` bytes, since
// every value is stored.
std::size_t hexDecodeScalar(const char *in, std::size_t pairs, std::uint8_t *out, bool keepZero)
{
    const auto &nibble = hex::kValues;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::uint8_t high = nibble[static_cast<std::uint8_t>(in[2 * i])];
        const std::uint8_t low = nibble[static_cast<std::uint8_t>(in[2 * i + 1])];
        const auto value = static_cast<std::uint8_t>((high << 4) | (low & 15));
        // Always stored; counted only when it is kept, so there is no branch
        // on the data.
        out[kept] = value;
        // A dropped value is overwritten by the next kept one, so bytes at and past the returned
        // count may hold dropped values.
        kept += static_cast<std::size_t>((high != kNotHex) & (low != kNotHex) & (keepZero | (value != 0)));
    }
    return kept;
}

// Maps each byte through kMirror and packs the results, dropping any zero result unless keepZero;
// the return value is the number of bytes written, at most n.
std::size_t mirrorScalar(const std::uint8_t *in, std::size_t n, std::uint8_t *out, bool keepZero)
{
    const auto &mirror = kMirror;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t m = mirror[in[i]];
        out[kept] = m;
        kept += static_cast<std::size_t>(keepZero | (m != 0));
    }
    return kept;
}

// Returns the index of the first NUL, LF, CR or byte of 0x80 and up, or n when there is none; the
// SSE2 and AVX2 paths test the same set and return the same index.
std::size_t findSpecialScalar(const std::uint8_t *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = p[i];
        if (c == 0 || c == '\n' || c == '\r' || c >= 0x80)
            return i;
    }
    return n;
}

// Stops at the first byte below 0x20 other than LF, or of 0x80 and up. An LF is kept and counted;
// every other byte becomes 159 - c, so 0x20 and 0x7F swap and 'A' (65) becomes 94. Each output
// byte sits at its input's index, and length is the stop's index, or n.
PlainLines mirrorPlainLinesScalar(const std::uint8_t *in, std::size_t n, std::uint8_t *out)
{
    PlainLines r;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint8_t c = in[i];
        if (c == '\n') {
            out[i] = c;
            ++r.breaks;
            r.lastBreak = i;
            continue;
        }
        if (c < 0x20 || c >= 0x80)
            break;
        out[i] = static_cast<std::uint8_t>(159 - c);
    }
    r.length = i;
    return r;
}

// Copies in[from, to) (no byte of which stops the copy) as codes, from out[w].
inline std::size_t copyLines(const std::uint8_t *in, std::size_t from, std::size_t to, std::uint8_t *out, std::size_t w,
                             PlainLines &r)
{
    // Each LF is written as CR LF, so the returned w is the old w plus (to - from) plus the LFs
    // counted here; lastBreak is an input index, not an output one.
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t c = in[i];
        if (c == '\n') {
            out[w++] = '\r';
            ++r.breaks;
            r.lastBreak = i;
        }
        out[w++] = c;
    }
    return w;
}

// LF is not among these: the copy goes on through it and copyLines expands it.
inline bool stopsCopy(std::uint8_t c)
{
    return c == 0 || c == '\r' || c >= 0x80;
}

// Out needs room for up to 2n bytes; the bytes written are length plus breaks.
PlainLines copyPlainLinesScalar(const std::uint8_t *in, std::size_t n, std::uint8_t *out)
{
    PlainLines r;
    std::size_t i = 0;
    while (i < n && !stopsCopy(in[i]))
        ++i;
    copyLines(in, 0, i, out, 0, r);
    r.length = i;
    return r;
}

// A vector path's result with that of the narrower path on its tail, which
// began at byte `at`.
PlainLines joinTail(PlainLines r, std::size_t at, const PlainLines &rest)
{
    // The tail's offsets count from its own start, so they are shifted by `at`; when the tail has
    // no LF, lastBreak keeps the vector part's value.
    r.length = at + rest.length;
    if (rest.breaks > 0)
        r.lastBreak = at + rest.lastBreak;
    r.breaks += rest.breaks;
    return r;
}

// Counts one block's LFs (mask bit k for byte k of the block at `at`);
// the caller masks off those past the block's stop.
inline void countBreaks(PlainLines &r, std::size_t at, unsigned breaks)
{
    if (breaks == 0)
        return;
    r.breaks += static_cast<std::size_t>(__builtin_popcount(breaks));
    // 31 - clz is the highest set bit, the block's last LF: breaks 0b1001 with at 64 adds two
    // breaks and sets lastBreak to 67.
    r.lastBreak = at + 31 - static_cast<std::size_t>(__builtin_clz(breaks));
}

#ifdef HALVEX_X86

// ---- SSE2 (every x86-64 processor has it) ----

__attribute__((target("sse2"))) inline __m128i asciiDigits128(__m128i nibbles)
{
    // '0' + n, and 7 more for n above 9 ('A' is '9' + 8).
    const __m128i above9 = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    // Nibble 11 gives 48 + 11 + 7 = 66, 'B', so the digits are uppercase; the signed compare is
    // right because nibbles are 0 to 15.
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), _mm_and_si128(above9, _mm_set1_epi8(7)));
}

__attribute__((target("sse2"))) void hexEncodeSse2(const std::uint8_t *in, std::size_t n, char *out)
{
    const __m128i low4 = _mm_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // The 16-bit shift pulls the neighbouring byte's low bits into each byte's top half; the
        // 0x0F mask removes them, leaving each byte's high nibble.
        const __m128i high = asciiDigits128(_mm_and_si128(_mm_srli_epi16(b, 4), low4));
        const __m128i low = asciiDigits128(_mm_and_si128(b, low4));
        // unpacklo interleaves the high and low digits of bytes 0 to 7 into 16 characters,
        // unpackhi those of bytes 8 to 15, so the digits stay in input order.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 16), _mm_unpackhi_epi8(high, low));
    }
    hexEncodeScalar(in + i, n - i, out + 2 * i);
}

// The values of 16 characters read as digits, and whether all of them are.
__attribute__((target("sse2"))) inline bool nibbles128(__m128i c, __m128i &values)
{
    // Signed compares: bytes of 0x80 and up are negative and fail both ranges, and stay negative
    // after the OR with 0x20, which folds 'A' to 'F' onto 'a' to 'f'. For 'F', 102 - 87 gives 15.
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                           _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    values = _mm_or_si128(_mm_and_si128(isDigit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                          _mm_and_si128(isLetter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
    return true;
}

// Eight pairs of nibbles (high first) as eight bytes in the low halves of
// the 16-bit lanes.
__attribute__((target("sse2"))) inline __m128i pairValues128(__m128i nibbles)
{
    // A lane's low byte is the pair's first character: its nibble shifted left by four stays in
    // the low byte after the 0x00F0 mask, and the second nibble comes down from the high byte.
    // Nibbles 7 and 15 give 0x7F, which fits a byte, so the later pack never saturates.
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0x00F0)),
                        _mm_srli_epi16(nibbles, 8));
}

__attribute__((target("sse2"))) std::size_t hexDecodeSse2(const char *in, std::size_t pairs, std::uint8_t *out,
                                                          bool keepZero)
{
    std::size_t kept = 0;
    std::size_t i = 0;
    // Each block is 16 pairs, 32 characters read by two loads. A block with a non-digit, or with a
    // zero byte when zeros are dropped, is redone by hexDecodeScalar, so the drop rules live in
    // one place.
    for (; i + 16 <= pairs; i += 16) {
        const char *p = in + 2 * i;
        __m128i a, b;
        if (nibbles128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), a)
            && nibbles128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), b)) {
            const __m128i bytes = _mm_packus_epi16(pairValues128(a), pairValues128(b));
            if (keepZero || _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kept), bytes);
                kept += 16;
                continue;
            }
        }
        kept += hexDecodeScalar(p, 16, out + kept, keepZero);
    }
    return kept + hexDecodeScalar(in + 2 * i, pairs - i, out + kept, keepZero);
}

__attribute__((target("sse2"))) inline __m128i mirror128(__m128i b)
{
    // LF and CR pass through unchanged; every other byte becomes 159 - b, wrapping modulo 256.
    const __m128i same = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
    const __m128i mirrored = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(159)), b);
    return _mm_or_si128(_mm_and_si128(same, b), _mm_andnot_si128(same, mirrored));
}

__attribute__((target("sse2"))) std::size_t mirrorSse2(const std::uint8_t *in, std::size_t n, std::uint8_t *out,
                                                       bool keepZero)
{
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // Only an input of 159 mirrors to zero here, so with keepZero false such a block goes to
        // mirrorScalar to drop it. Other blocks are stored at out + kept, packed after any bytes
        // dropped before.
        if (!keepZero && _mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(159)))) != 0) {
            kept += mirrorScalar(in + i, 16, out + kept, keepZero);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kept), mirror128(b));
        kept += 16;
    }
    return kept + mirrorScalar(in + i, n - i, out + kept, keepZero);
}

__attribute__((target("sse2"))) std::size_t findSpecialSse2(const std::uint8_t *p, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        // The movemask of v itself adds the bytes of 0x80 and up, whose top bit is set; ctz gives
        // the first hit.
        const int mask = _mm_movemask_epi8(hit) | _mm_movemask_epi8(v);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    return i + findSpecialScalar(p + i, n - i);
}

// Whole blocks without a break or a stop are stored as they are; a block
// with either is copied byte by byte up to its stop.
__attribute__((target("sse2"))) PlainLines copyPlainLinesSse2(const std::uint8_t *in, std::size_t n, std::uint8_t *out)
{
    PlainLines r;
    std::size_t i = 0, w = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_setzero_si128()), _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
        // The movemask of b marks bytes of 0x80 and up; with no stop and no LF, the block is
        // stored unchanged.
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop) | _mm_movemask_epi8(b));
        const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))));
        if ((stops | breaks) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + w), b);
            w += 16;
            continue;
        }
        // With a stop, only the bytes before it are copied; otherwise the whole block is, its LFs
        // expanded by copyLines.
        const std::size_t end = stops ? i + static_cast<std::size_t>(__builtin_ctz(stops)) : i + 16;
        w = copyLines(in, i, end, out, w, r);
        if (stops) {
            // length is the stop's input index, and the tail is never read.
            r.length = end;
            return r;
        }
    }
    return joinTail(r, i, copyPlainLinesScalar(in + i, n - i, out + w));
}

__attribute__((target("sse2"))) PlainLines mirrorPlainLinesSse2(const std::uint8_t *in, std::size_t n,
                                                                std::uint8_t *out)
{
    PlainLines r;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i lf = _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'));
        // Signed, bytes of 0x80 and above are below 0x20 too.
        const __m128i other = _mm_andnot_si128(lf, _mm_cmplt_epi8(b, _mm_set1_epi8(0x20)));
        const __m128i mirrored = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(159)), b);
        // All 16 bytes are stored, even those at and past a stop, so out needs room for the block;
        // bytes from length on are not part of the result.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_or_si128(_mm_and_si128(lf, b), _mm_andnot_si128(lf, mirrored)));
        auto breaks = static_cast<unsigned>(_mm_movemask_epi8(lf));
        const auto stop = static_cast<unsigned>(_mm_movemask_epi8(other));
        if (stop != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
            // Only LFs before the stop are counted: a stop at 0 gives mask 0, one at 5 the mask
            // 0x1F.
            countBreaks(r, i, breaks & ((1u << at) - 1));
            r.length = i + at;
            return r;
        }
        countBreaks(r, i, breaks);
    }
    return joinTail(r, i, mirrorPlainLinesScalar(in + i, n - i, out + i));
}

// ---- AVX2 ----

__attribute__((target("avx2"))) void hexEncodeAvx2(const std::uint8_t *in, std::size_t n, char *out)
{
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    // The digit of each nibble by a table look-up within each 128-bit lane.
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                            'E', 'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                            'C', 'D', 'E', 'F');
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        // The shuffle uses each nibble (0 to 15) as an index into the 16 digits held in each
        // 128-bit lane.
        const __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(b, 4), low4));
        const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(b, low4));
        // The unpacks work within each 128-bit lane; the permutes put the
        // four 16-byte runs back in order.
        const __m256i lo = _mm256_unpacklo_epi8(high, low);
        const __m256i hi = _mm256_unpackhi_epi8(high, low);
        // lo holds the digits of bytes 0 to 7 and 16 to 23, hi those of 8 to 15 and 24 to 31; 0x20
        // joins their low halves (bytes 0 to 15), 0x31 their high halves (bytes 16 to 31).
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    // The tail under 32 bytes goes to SSE2, whose own tail goes to scalar.
    hexEncodeSse2(in + i, n - i, out + 2 * i);
}

// The values of 32 characters read as digits; `ok` has 0xFF where the
// character is one. Unsigned minimums test the ranges: c - '0' <= 9 for a
// digit, (c | 0x20) - 'a' <= 5 for a letter of either case.
__attribute__((target("avx2"))) inline __m256i nibbles256(__m256i c, __m256i &ok)
{
    const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    // Non-digits wrap to large values: '/' gives digit 255, its minimum with 9 is 9, not 255, so
    // it is no digit. 'b' gives letter 1 and, after the blend, value 11.
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    ok = _mm256_or_si256(isDigit, isLetter);
    return _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), digit, isDigit);
}

__attribute__((target("avx2"))) std::size_t hexDecodeAvx2(const char *in, std::size_t pairs, std::uint8_t *out,
                                                          bool keepZero)
{
    // Each 16-bit lane holds a pair, its first digit in the low byte:
    // 16 x first + 1 x second in one multiply-add.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    // maddubs reads the nibbles as unsigned and the weight bytes 16 and 1 as signed, both
    // positive: for "7F" it gives 7 x 16 + 15 = 127.
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const char *p = in + 2 * i;
        __m256i okA, okB;
        const __m256i a = nibbles256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), okA);
        const __m256i b = nibbles256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)), okB);
        // The mask is -1 only when all 32 bits are set, each of the 64 characters being a digit.
        if (_mm256_movemask_epi8(_mm256_and_si256(okA, okB)) == -1) {
            // The pack works within lanes: a0 b0 a1 b1 in 64-bit quarters,
            // put back in order by the permute.
            const __m256i bytes = _mm256_permute4x64_epi64(
                _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights)), 0xD8);
            if (keepZero || _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + kept), bytes);
                kept += 32;
                continue;
            }
        }
        // As in the SSE2 path, a block with a non-digit or a dropped zero is redone by the scalar
        // loop.
        kept += hexDecodeScalar(p, 32, out + kept, keepZero);
    }
    return kept + hexDecodeSse2(in + 2 * i, pairs - i, out + kept, keepZero);
}

__attribute__((target("avx2"))) std::size_t mirrorAvx2(const std::uint8_t *in, std::size_t n, std::uint8_t *out,
                                                       bool keepZero)
{
    std::size_t kept = 0;
    std::size_t i = 0;
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    const __m256i c159 = _mm256_set1_epi8(static_cast<char>(159));
    for (; i + 32 <= n; i += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        // As in mirrorSse2, only 159 mirrors to zero, so such a block goes to mirrorScalar when
        // zeros are dropped.
        if (!keepZero && _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, c159)) != 0) {
            kept += mirrorScalar(in + i, 32, out + kept, keepZero);
            continue;
        }
        const __m256i same = _mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + kept),
                            _mm256_blendv_epi8(_mm256_sub_epi8(c159, b), b, same));
        kept += 32;
    }
    return kept + mirrorSse2(in + i, n - i, out + kept, keepZero);
}

__attribute__((target("avx2"))) std::size_t findSpecialAvx2(const std::uint8_t *p, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                                                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
        // The OR with v sets the top bit of any byte of 0x80 and up, so one movemask covers all
        // four kinds of hit.
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(hit, v)));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i + findSpecialSse2(p + i, n - i);
}

// Copies in[from, to) to out[w] with one load and store where 32 bytes can
// be read; returns the new w.
__attribute__((target("avx2"))) inline std::size_t copyPiece(const std::uint8_t *in, std::size_t n, std::size_t from,
                                                             std::size_t to, std::uint8_t *out, std::size_t w)
{
    // When 32 bytes can be read from `from`, 32 are copied whatever to - from is; the excess lies
    // past the returned w and is overwritten by the CR LF and the next piece, so out needs room
    // for it.
    if (from + 32 <= n)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + w),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + from)));
    else
        std::memcpy(out + w, in + from, to - from);
    return w + (to - from);
}

// A block with breaks but no stop is copied a line at a time: each piece
// between two breaks by one 32-byte store whose excess the next overwrites.
__attribute__((target("avx2"))) PlainLines copyPlainLinesAvx2(const std::uint8_t *in, std::size_t n, std::uint8_t *out)
{
    PlainLines r;
    std::size_t i = 0, w = 0;
    const __m256i zero = _mm256_setzero_si256(), cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
    for (; i + 32 <= n; i += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        // The OR with b sets the top bit of bytes of 0x80 and up, which the movemask then counts
        // as stops.
        const __m256i stop = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, zero), _mm256_cmpeq_epi8(b, cr)), b);
        const auto stops = static_cast<unsigned>(_mm256_movemask_epi8(stop));
        auto breaks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)));
        if ((stops | breaks) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + w), b);
            w += 32;
            continue;
        }
        if (stops != 0) {
            const std::size_t end = i + static_cast<std::size_t>(__builtin_ctz(stops));
            w = copyLines(in, i, end, out, w, r);
            r.length = end;
            return r;
        }
        // LFs at offsets 3 and 10 of a block give bytes 0 to 2, CR LF, bytes 4 to 9, CR LF, then
        // bytes 11 to 31: the output grows by two bytes.
        std::size_t from = i;
        while (breaks != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(breaks));
            breaks &= breaks - 1;
            w = copyPiece(in, n, from, at, out, w);
            out[w++] = '\r';
            out[w++] = '\n';
            ++r.breaks;
            r.lastBreak = at;
            from = at + 1;
        }
        w = copyPiece(in, n, from, i + 32, out, w);
    }
    // The tail goes on where this output stopped, at out + w, which is ahead of i by the LFs
    // expanded.
    return joinTail(r, i, copyPlainLinesSse2(in + i, n - i, out + w));
}

__attribute__((target("avx2"))) PlainLines mirrorPlainLinesAvx2(const std::uint8_t *in, std::size_t n,
                                                                std::uint8_t *out)
{
    PlainLines r;
    std::size_t i = 0;
    const __m256i newline = _mm256_set1_epi8('\n'), space = _mm256_set1_epi8(0x20);
    const __m256i c159 = _mm256_set1_epi8(static_cast<char>(159));
    for (; i + 32 <= n; i += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i lf = _mm256_cmpeq_epi8(b, newline);
        // Signed greater-than: a byte is below 0x20 or of 0x80 and up; LFs are then taken out.
        const __m256i other = _mm256_andnot_si256(lf, _mm256_cmpgt_epi8(space, b));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_blendv_epi8(_mm256_sub_epi8(c159, b), b, lf));
        const auto breaks = static_cast<unsigned>(_mm256_movemask_epi8(lf));
        const auto stop = static_cast<unsigned>(_mm256_movemask_epi8(other));
        if (stop != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
            // A stop at 0 is taken apart because shifting a 32-bit value by 32 is undefined; a
            // stop at 5 keeps the mask 0x1F.
            countBreaks(r, i, at == 0 ? 0 : breaks & (0xFFFFFFFFu >> (32 - at)));
            r.length = i + at;
            return r;
        }
        countBreaks(r, i, breaks);
    }
    return joinTail(r, i, mirrorPlainLinesSse2(in + i, n - i, out + i));
}

// ---- AVX-512 ----

// Each input byte widened to a 16-bit lane holds both of its digits: the
// high nibble goes to the lane's first byte, the low one to its second, and
// one look-up turns 32 bytes into 64 digits in order, with no unpacking.
__attribute__((target("avx512bw"))) void hexEncodeAvx512(const std::uint8_t *in, std::size_t n, char *out)
{
    // The look-up works within each 128-bit lane: the digits in all four.
    static constexpr char kDigits[65] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    const __m512i digits = _mm512_loadu_si512(kDigits);
    const __m512i low4 = _mm512_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)));
        // Byte 0x3C widens to lane 0x003C; the shifts and OR give 0x3C03 and the mask 0x0C03, so
        // the shuffle writes '3' then 'C' in memory order.
        const __m512i nibbles = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi16(b, 4), _mm512_slli_epi16(b, 8)), low4);
        _mm512_storeu_si512(out + 2 * i, _mm512_shuffle_epi8(digits, nibbles));
    }
    // The tail under 32 bytes goes to AVX2, then to SSE2 and scalar.
    hexEncodeAvx2(in + i, n - i, out + 2 * i);
}

bool hasAvx2()
{
    // __builtin_cpu_init is called first so that the check is valid even before static
    // constructors have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// libgcc reports AVX-512 only when the system saves its registers too.
bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw");
}

#endif // HALVEX_X86

// One function per operation for one Isa; kAvx512 differs from kAvx2 only in hexEncode.
struct Kernels
{
    Isa isa;
    void (*hexEncode)(const std::uint8_t *, std::size_t, char *);
    std::size_t (*hexDecode)(const char *, std::size_t, std::uint8_t *, bool);
    std::size_t (*mirror)(const std::uint8_t *, std::size_t, std::uint8_t *, bool);
    std::size_t (*findSpecial)(const std::uint8_t *, std::size_t);
    PlainLines (*copyPlainLines)(const std::uint8_t *, std::size_t, std::uint8_t *);
    PlainLines (*mirrorPlainLines)(const std::uint8_t *, std::size_t, std::uint8_t *);
};

constexpr Kernels kScalar{Isa::Scalar,       hexEncodeScalar,       hexDecodeScalar,       mirrorScalar,
                          findSpecialScalar, copyPlainLinesScalar, mirrorPlainLinesScalar};
#ifdef HALVEX_X86
constexpr Kernels kSse2{Isa::Sse2,       hexEncodeSse2,       hexDecodeSse2,       mirrorSse2,
                        findSpecialSse2, copyPlainLinesSse2, mirrorPlainLinesSse2};
constexpr Kernels kAvx2{Isa::Avx2,       hexEncodeAvx2,       hexDecodeAvx2,       mirrorAvx2,
                        findSpecialAvx2, copyPlainLinesAvx2, mirrorPlainLinesAvx2};
constexpr Kernels kAvx512{Isa::Avx512,     hexEncodeAvx512,    hexDecodeAvx2,       mirrorAvx2,
                          findSpecialAvx2, copyPlainLinesAvx2, mirrorPlainLinesAvx2};
#endif

// Returns null for an Isa the processor lacks, and on builds other than x86 for anything but
// Scalar.
const Kernels *kernelsFor(Isa isa)
{
    switch (isa) {
    case Isa::Scalar: return &kScalar;
#ifdef HALVEX_X86
    case Isa::Sse2: return &kSse2;
    case Isa::Avx2: return hasAvx2() ? &kAvx2 : nullptr;
    case Isa::Avx512: return hasAvx512() ? &kAvx512 : nullptr;
#else
    default: break;
#endif
    }
    return nullptr;
}

// availableIsas lists from narrowest to widest and always holds Scalar, so back() is the widest
// supported.
const Kernels *bestKernels()
{
    const std::vector<Isa> isas = availableIsas();
    return kernelsFor(isas.back());
}

// The static is set once, by bestKernels on first use; returning a reference lets selectIsa
// replace the pointer that every dispatcher reads.
const Kernels *&active()
{
    static const Kernels *current = bestKernels();
    return current;
}

} // namespace

// Scalar first, then SSE2 on every x86 build, then AVX2 and AVX-512 as the processor reports them;
// hasAvx512 requires AVX2 as well, so Avx512 is never listed without Avx2.
std::vector<Isa> availableIsas()
{
    std::vector<Isa> isas{Isa::Scalar};
#ifdef HALVEX_X86
    isas.push_back(Isa::Sse2);
    if (hasAvx2())
        isas.push_back(Isa::Avx2);
    if (hasAvx512())
        isas.push_back(Isa::Avx512);
#endif
    return isas;
}

const char *isaName(Isa isa)
{
    switch (isa) {
    case Isa::Scalar: return "scalar";
    case Isa::Sse2: return "sse2";
    case Isa::Avx2: return "avx2";
    case Isa::Avx512: return "avx512";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

Isa activeIsa()
{
    return active()->isa;
}

// An Isa the processor lacks leaves the active kernels as they were, with nothing reported.
void selectIsa(Isa isa)
{
    if (const Kernels *k = kernelsFor(isa))
        active() = k;
}

// Each public entry point reads active() on every call, so a selectIsa takes effect on the next
// call.
void hexEncode(const std::uint8_t *in, std::size_t n, char *out)
{
    active()->hexEncode(in, n, out);
}

std::size_t hexDecode(const char *in, std::size_t pairs, std::uint8_t *out, bool keepZero)
{
    return active()->hexDecode(in, pairs, out, keepZero);
}

std::size_t mirror(const std::uint8_t *in, std::size_t n, std::uint8_t *out, bool keepZero)
{
    return active()->mirror(in, n, out, keepZero);
}

std::size_t findSpecial(const std::uint8_t *p, std::size_t n)
{
    return active()->findSpecial(p, n);
}

PlainLines copyPlainLines(const std::uint8_t *in, std::size_t n, std::uint8_t *out)
{
    return active()->copyPlainLines(in, n, out);
}

PlainLines mirrorPlainLines(const std::uint8_t *in, std::size_t n, std::uint8_t *out)
{
    return active()->mirrorPlainLines(in, n, out);
}

} // namespace halvex::stream
