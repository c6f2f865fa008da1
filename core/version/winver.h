#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The four version operations the program uses, in the shape of the Windows
// ones, reading ELF and PE program files (programfile.h).
//
// The block GetFileVersionInfoA fills is laid out as on Windows, with the
// VS_VERSIONINFO tree as stored in the file first, so a caller may also read
// it directly; after it come 8-bit copies of every text value for
// VerQueryValueA:
//
//   [0, L)           the tree, L = the root's wLength
//   [A, A + 8)       A = L rounded up to 4: "HVXA", then L as a DWORD
//   [A + 8, A + 8 + L)  the 8-bit copy of a text value stored at offset o
//                    lies at A + 8 + o, NUL-terminated
//
// 8-bit text is Windows-1252, as the ANSI functions give it on a Western
// system: a character the code page lacks becomes '?' (a surrogate pair is
// one character), and a value ends at its first NUL.
namespace halvex::winver {

using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

// VS_FIXEDFILEINFO, the root's value: 13 DWORDs, 52 bytes.
struct FixedFileInfo
{
    DWORD signature;        // 0xFEEF04BD
    DWORD structVersion;
    DWORD fileVersionMS;
    DWORD fileVersionLS;
    DWORD productVersionMS;
    DWORD productVersionLS;
    DWORD fileFlagsMask;
    DWORD fileFlags;
    DWORD fileOS;
    DWORD fileType;
    DWORD fileSubtype;
    DWORD fileDateMS;
    DWORD fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52, "VS_FIXEDFILEINFO is 52 bytes");
inline constexpr DWORD kFixedFileInfoSignature = 0xFEEF04BD;

// Bytes the block for `fileName` needs; 0 when the file does not exist,
// cannot be read, is not an ELF or PE file, has no version resource or has a
// damaged one. `handle` (may be null) is set to 0 and unused, as on Windows.
DWORD GetFileVersionInfoSizeA(const char *fileName, DWORD *handle);

// Fills `block` with the version information of `fileName`; non-zero on
// success. Fails (and leaves the block undefined) when `size` is smaller than
// GetFileVersionInfoSizeA gives, rather than truncating as Windows does.
BOOL GetFileVersionInfoA(const char *fileName, DWORD handle, DWORD size, void *block);

// Looks up `subBlock` in a block filled by GetFileVersionInfoA (anything
// else may be read past its end, as on Windows):
//  "\" gives the VS_FIXEDFILEINFO (length 52; fails when the root has none);
//  "\VarFileInfo\Translation" gives its WORD pairs (length in bytes);
//  "\StringFileInfo\040904E4\FileVersion" gives the 8-bit text (length in
//  bytes with the NUL; 0, with the text "", when wValueLength is 0).
// The leading backslash is optional; keys match whole, ignoring case.
// Non-zero when the path exists.
BOOL VerQueryValueA(const void *block, const char *subBlock, void **buffer, UINT *length);

// The same for UTF-16 paths, giving text values as stored, UTF-16LE in place,
// with the length in 16-bit units as stored (it may or may not count a NUL).
// Works on any block that starts with a sound tree, with or without the
// 8-bit copies.
BOOL VerQueryValueW(const void *block, const char16_t *subBlock, void **buffer, UINT *length);

// The name of a language identifier in the user's language (languagename.h),
// as 8-bit text. Writes at most size - 1 characters and a NUL; returns the
// characters written, or the whole name's length when `buffer` is null.
DWORD VerLanguageNameA(DWORD language, char *buffer, DWORD size);
DWORD VerLanguageNameW(DWORD language, char16_t *buffer, DWORD size);

// The key of the first child of the block at `path` (e.g. the first string
// table under "StringFileInfo"); Windows has no call for this.
std::optional<std::u16string> firstChildKey(const void *block, std::u16string_view path);

// The size GetFileVersionInfoA needs for a tree of `treeLength` bytes, and the
// filling itself, for trees read by other means (tests, the fuzzer). `tree`
// must hold `treeLength` bytes; false when the tree is not sound or `size` is
// too small.
DWORD versionInfoSize(std::size_t treeLength);
bool fillVersionInfo(const std::uint8_t *tree, std::size_t treeLength, void *block, DWORD size);

} // namespace halvex::winver
