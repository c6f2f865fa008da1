// Compiles the program's version resource, written in the VERSIONINFO
// statement of the resource-script language, into the VS_VERSIONINFO block a
// Windows resource compiler would produce, and wraps it for an ELF section
// (core/version/embedded.h).
//
//   halvex_version_compiler <script.rc> <out.bin> <out.S>
//
// out.bin is the section's content; out.S is an assembler file that places
// out.bin in the section. The script is UTF-8. Understood: LANGUAGE
// primary, sub; one "<name> VERSIONINFO" with FILEVERSION, PRODUCTVERSION,
// FILEFLAGSMASK, FILEFLAGS, FILEOS, FILETYPE, FILESUBTYPE; BEGIN/END or
// braces; BLOCK and VALUE with a string, or with numbers (WORDs, DWORDs with an
// L suffix); "..." and L"..." strings with "" and the escapes \\ \" \n \r \t
// \xHHHH (L"..." only, or below 0x80); // and /* */ comments. The layout
// follows the resource compilers: each block's length excludes its trailing
// padding, String lengths count UTF-16 units with the NUL, BLOCK and String
// have type 1 and binary values type 0.

#include "core/version/embedded.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace embedded = halvex::version::embedded;

// Carries the script line where the error was found, which main prints after the path; errors
// raised by emit() have no line and give 0.
struct Error : std::runtime_error
{
    Error(int line, const std::string &what) : std::runtime_error(what), line(line) {}
    int line;
};

enum class Kind { Word, Number, String, Comma, Begin, End, Eof };

// One lexical unit, of which only the fields for its kind are filled. Eof is the default kind, so
// a token made at the end of input needs nothing more set.
struct Token
{
    Kind kind = Kind::Eof;
    std::string word;     // Word (upper-cased)
    std::uint32_t number = 0;
    bool isLong = false;  // Number with an L suffix
    std::u16string text;  // String
    int line = 1;
};

// Encodes a code point above 0xFFFF as a surrogate pair. For 0x1F600: less 0x10000 it is 0xF600,
// whose top ten bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00. Lower values, wide
// \x escapes included, are pushed as one unit.
void appendUtf16(std::u16string &out, std::uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Splits the UTF-8 script into tokens on demand, keeping a byte position and the current line
// number for error messages.
class Lexer
{
public:
    explicit Lexer(std::string source) : m_src(std::move(source)) {}

    // Keeps returning an Eof token once the input is used up. Braces and the words BEGIN and END
    // give the same kinds, so the parser treats both spellings alike.
    Token next()
    {
        skipSpaceAndComments();
        Token t;
        t.line = m_line;
        if (m_pos >= m_src.size())
            return t;
        const char c = m_src[m_pos];
        if (c == ',') {
            ++m_pos;
            t.kind = Kind::Comma;
        } else if (c == '{') {
            ++m_pos;
            t.kind = Kind::Begin;
        } else if (c == '}') {
            ++m_pos;
            t.kind = Kind::End;
        } else if (c == '"' || ((c == 'L' || c == 'l') && peek(1) == '"')) {
            const bool wide = c != '"';
            m_pos += wide ? 2 : 1;
            t.kind = Kind::String;
            t.text = string(wide);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = Kind::Number;
            number(t);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::string word;
            while (m_pos < m_src.size()
                   && (std::isalnum(static_cast<unsigned char>(m_src[m_pos])) || m_src[m_pos] == '_'))
                word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(m_src[m_pos++]))));
            t.word = word;
            // Words are upper-cased before they are compared, so keywords are matched without
            // regard to case.
            t.kind = word == "BEGIN" ? Kind::Begin : word == "END" ? Kind::End : Kind::Word;
        } else if (c == '#') {
            // Nothing here expands #include or #define, so such a line stops the compilation
            // instead of being misread.
            throw Error(m_line, "preprocessor lines are not understood");
        } else {
            throw Error(m_line, std::string("unexpected character '") + c + "'");
        }
        return t;
    }

private:
    char peek(std::size_t ahead) const
    {
        return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : '\0';
    }

    // Newlines are counted wherever they are skipped, inside block comments too, so error lines
    // stay correct. A line comment stops before its newline, which the next round of the loop
    // counts.
    void skipSpaceAndComments()
    {
        while (m_pos < m_src.size()) {
            const char c = m_src[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if (c == '/' && peek(1) == '/') {
                while (m_pos < m_src.size() && m_src[m_pos] != '\n')
                    ++m_pos;
            } else if (c == '/' && peek(1) == '*') {
                const std::size_t close = m_src.find("*/", m_pos + 2);
                if (close == std::string::npos)
                    throw Error(m_line, "unterminated comment");
                for (std::size_t i = m_pos; i < close; ++i)
                    m_line += m_src[i] == '\n';
                m_pos = close + 2;
            } else {
                return;
            }
        }
    }

    // Reads decimal digits, or hexadecimal ones after 0x, into 64 bits and stops as soon as the
    // value passes 32 bits, so the sum never wraps. Any run of L, l, U and u suffixes may follow,
    // and the number counts as long when one of them is an L. A digit count of zero can only
    // follow a bare "0x".
    void number(Token &t)
    {
        std::uint64_t value = 0;
        int base = 10;
        if (m_src[m_pos] == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            base = 16;
            m_pos += 2;
        }
        std::size_t digits = 0;
        while (m_pos < m_src.size()) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(m_src[m_pos])));
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                break;
            value = value * base + d;
            if (value > 0xFFFFFFFFu)
                throw Error(m_line, "number too large");
            ++digits;
            ++m_pos;
        }
        if (digits == 0)
            throw Error(m_line, "hexadecimal number without digits");
        while (m_pos < m_src.size() && (m_src[m_pos] == 'L' || m_src[m_pos] == 'l' || m_src[m_pos] == 'U'
                                        || m_src[m_pos] == 'u')) {
            t.isLong |= m_src[m_pos] == 'L' || m_src[m_pos] == 'l';
            ++m_pos;
        }
        t.number = static_cast<std::uint32_t>(value);
    }

    // Decodes one UTF-8 sequence at the position. A continuation byte as lead, 0xC0, 0xC1 and
    // leads above 0xF4 are refused at once. The least table then rejects the other overlong forms,
    // and surrogates and values above 0x10FFFF are refused too. For C3 A9 the lead gives 0x03, and
    // (0x03 << 6) | 0x29 is 0xE9.
    std::uint32_t utf8()
    {
        const auto lead = static_cast<unsigned char>(m_src[m_pos++]);
        int extra;
        std::uint32_t cp;
        if (lead < 0x80)
            return lead;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            throw Error(m_line, "text is not UTF-8");
        }
        for (int i = 0; i < extra; ++i) {
            if (m_pos >= m_src.size() || (static_cast<unsigned char>(m_src[m_pos]) & 0xC0) != 0x80)
                throw Error(m_line, "text is not UTF-8");
            cp = (cp << 6) | (static_cast<unsigned char>(m_src[m_pos++]) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw Error(m_line, "text is not UTF-8");
        return cp;
    }

    // Reads a string body after its opening quote, into UTF-16. A doubled quote stands for one
    // quote, and a newline or the end of input before the closing quote is an error. Other bytes
    // that are not escapes are decoded as UTF-8.
    std::u16string string(bool wide)
    {
        std::u16string out;
        for (;;) {
            if (m_pos >= m_src.size() || m_src[m_pos] == '\n')
                throw Error(m_line, "unterminated string");
            const char c = m_src[m_pos];
            if (c == '"') {
                if (peek(1) == '"') {
                    out.push_back(u'"');
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                return out;
            }
            if (c != '\\') {
                appendUtf16(out, utf8());
                continue;
            }
            const char e = peek(1);
            m_pos += 2;
            switch (e) {
            case '\\': out.push_back(u'\\'); break;
            case '"': out.push_back(u'"'); break;
            case 'n': out.push_back(u'\n'); break;
            case 'r': out.push_back(u'\r'); break;
            case 't': out.push_back(u'\t'); break;
            case 'x':
            case 'X': {
                std::uint32_t value = 0;
                int digits = 0;
                // \x takes at most four hex digits in a wide string and two in a narrow one, and
                // fewer are accepted. So "\x41B" in a narrow string is 'A' followed by 'B'.
                while (digits < (wide ? 4 : 2) && m_pos < m_src.size()
                       && std::isxdigit(static_cast<unsigned char>(m_src[m_pos]))) {
                    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(m_src[m_pos++])));
                    value = value * 16 + static_cast<std::uint32_t>(d <= '9' ? d - '0' : d - 'a' + 10);
                    ++digits;
                }
                if (digits == 0)
                    throw Error(m_line, "\\x without digits");
                if (!wide && value >= 0x80)
                    throw Error(m_line, "\\x above 0x7F needs an L\"...\" string");
                out.push_back(static_cast<char16_t>(value));
                break;
            }
            default:
                throw Error(m_line, std::string("unsupported escape \\") + e);
            }
        }
    }

    std::string m_src;
    std::size_t m_pos = 0;
    int m_line = 1;
};

// One entry of the version tree, written as a header of length, valueLength and type, then the
// key, the value's bytes and the children. valueLength is in UTF-16 units for string values and in
// bytes for binary ones.
struct Node
{
    std::u16string key;
    std::uint16_t type = 1;
    std::uint16_t valueLength = 0;
    std::vector<std::uint8_t> value;
    std::vector<Node> children;
};

// The thirteen 32-bit words of fixed form the root's 52-byte value. The first two are preset,
// fixedPart() fills indices 2 to 10, and 11 and 12 stay zero.
struct Resource
{
    // language packs "LANGUAGE primary, sub" as (sub << 10) | primary; LANGUAGE 9, 1 gives this
    // default, 0x0409.
    std::uint16_t language = 0x0409;
    std::uint32_t fixed[13] = {0xFEEF04BD, 0x00010000};
    Node root;
};

// Writes little-endian, low byte first; put16 keeps only the low 16 bits of v.
void put16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

class Parser
{
public:
    // Reads the first token at once, so m_tok always holds the token under consideration.
    explicit Parser(std::string source) : m_lex(std::move(source)) { advance(); }

    // Accepts any number of LANGUAGE statements, the last one winning, and exactly one named
    // VERSIONINFO, whose fixed statements and item tree become the root node.
    Resource parse()
    {
        Resource res;
        bool seen = false;
        while (m_tok.kind != Kind::Eof) {
            if (isWord("LANGUAGE")) {
                advance();
                const std::uint32_t primary = number();
                expect(Kind::Comma, "','");
                const std::uint32_t sub = number();
                // The primary part has 10 bits and the sub part 6, so together they fill the
                // 16-bit language word.
                if (primary > 0x3FF || sub > 0x3F)
                    throw Error(m_tok.line, "LANGUAGE out of range");
                res.language = static_cast<std::uint16_t>((sub << 10) | primary);
                continue;
            }
            if (m_tok.kind != Kind::Number && m_tok.kind != Kind::Word)
                throw Error(m_tok.line, "expected a resource name");
            advance();
            if (!isWord("VERSIONINFO"))
                throw Error(m_tok.line, "only VERSIONINFO resources are understood");
            if (seen)
                throw Error(m_tok.line, "more than one VERSIONINFO");
            seen = true;
            advance();
            fixedPart(res);
            res.root.key = u"VS_VERSION_INFO";
            res.root.type = 0;
            // 52 bytes: the thirteen words of fixed, which are appended below.
            res.root.valueLength = 52;
            for (std::uint32_t v : res.fixed)
                put32(res.root.value, v);
            items(res.root);
        }
        if (!seen)
            throw Error(m_tok.line, "no VERSIONINFO resource");
        return res;
    }

private:
    void advance() { m_tok = m_lex.next(); }
    bool isWord(const char *w) const { return m_tok.kind == Kind::Word && m_tok.word == w; }

    void expect(Kind kind, const char *what)
    {
        if (m_tok.kind != kind)
            throw Error(m_tok.line, std::string("expected ") + what);
        advance();
    }

    std::uint32_t number()
    {
        if (m_tok.kind != Kind::Number)
            throw Error(m_tok.line, "expected a number");
        const std::uint32_t v = m_tok.number;
        advance();
        return v;
    }

    std::uint16_t word()
    {
        const int line = m_tok.line;
        const std::uint32_t v = number();
        if (v > 0xFFFF)
            throw Error(line, "version part above 65535");
        return static_cast<std::uint16_t>(v);
    }

    // Reads one to four comma-separated parts, each at most 65535, and packs them two to a 32-bit
    // word; missing parts are 0. FILEVERSION 1,2,3 gives ms 0x00010002 and ls 0x00030000.
    void version(std::uint32_t &ms, std::uint32_t &ls)
    {
        std::uint16_t parts[4] = {};
        parts[0] = word();
        for (int i = 1; i < 4 && m_tok.kind == Kind::Comma; ++i) {
            advance();
            parts[i] = word();
        }
        ms = (std::uint32_t{parts[0]} << 16) | parts[1];
        ls = (std::uint32_t{parts[2]} << 16) | parts[3];
    }

    // Takes the fixed statements in any order until some other token, normally BEGIN, appears; a
    // repeated statement overwrites the earlier value. Indices 2 to 10 are where these fields sit
    // in fixed.
    void fixedPart(Resource &res)
    {
        for (;;) {
            if (isWord("FILEVERSION")) {
                advance();
                version(res.fixed[2], res.fixed[3]);
            } else if (isWord("PRODUCTVERSION")) {
                advance();
                version(res.fixed[4], res.fixed[5]);
            } else if (isWord("FILEFLAGSMASK") || isWord("FILEFLAGS") || isWord("FILEOS") || isWord("FILETYPE")
                       || isWord("FILESUBTYPE")) {
                const std::string which = m_tok.word;
                advance();
                const std::uint32_t v = number();
                const int index = which == "FILEFLAGSMASK" ? 6 : which == "FILEFLAGS" ? 7 : which == "FILEOS" ? 8
                                  : which == "FILETYPE" ? 9 : 10;
                res.fixed[index] = v;
            } else {
                return;
            }
        }
    }

    // Parses a BEGIN ... END body into parent's children, recursing for each BLOCK, and consumes
    // the closing END.
    void items(Node &parent)
    {
        expect(Kind::Begin, "BEGIN");
        while (m_tok.kind != Kind::End) {
            if (m_tok.kind == Kind::Eof)
                throw Error(m_tok.line, "missing END");
            if (isWord("BLOCK")) {
                advance();
                Node block;
                block.key = keyString();
                items(block);
                parent.children.push_back(std::move(block));
            } else if (isWord("VALUE")) {
                advance();
                Node value;
                value.key = keyString();
                expect(Kind::Comma, "',' after the value's name");
                if (m_tok.kind == Kind::String) {
                    std::u16string text = m_tok.text;
                    advance();
                    // The stored string ends in a NUL, which valueLength counts: "1.0" becomes
                    // four units and eight bytes.
                    text.push_back(u'\0');
                    if (text.size() > 0x7FFF)
                        throw Error(m_tok.line, "string too long");
                    value.type = 1;
                    value.valueLength = static_cast<std::uint16_t>(text.size());
                    for (char16_t ch : text)
                        put16(value.value, ch);
                } else {
                    // A binary value is a comma list of numbers, each stored in 16 bits, or in 32
                    // with an L suffix. valueLength is then the byte count, so "1, 2L" gives 6.
                    value.type = 0;
                    for (;;) {
                        const bool isLong = m_tok.isLong;
                        const int line = m_tok.line;
                        const std::uint32_t v = number();
                        if (isLong) {
                            put32(value.value, v);
                        } else {
                            if (v > 0xFFFF)
                                throw Error(line, "number above 65535 without an L suffix");
                            put16(value.value, v);
                        }
                        if (m_tok.kind != Kind::Comma)
                            break;
                        advance();
                    }
                    value.valueLength = static_cast<std::uint16_t>(value.value.size());
                }
                parent.children.push_back(std::move(value));
            } else {
                throw Error(m_tok.line, "expected BLOCK, VALUE or END");
            }
        }
        advance();
    }

    // Block and value names must be strings without a NUL or a backslash.
    std::u16string keyString()
    {
        if (m_tok.kind != Kind::String)
            throw Error(m_tok.line, "expected a quoted name");
        std::u16string key = m_tok.text;
        advance();
        if (key.find(u'\0') != std::u16string::npos || key.find(u'\\') != std::u16string::npos)
            throw Error(m_tok.line, "a name may not hold NUL or a backslash");
        return key;
    }

    Lexer m_lex;
    Token m_tok;
};

// Pads with zero bytes until the length counted from base is a multiple of 4.
void pad4(std::vector<std::uint8_t> &out, std::size_t base)
{
    while ((out.size() - base) % 4 != 0)
        out.push_back(0);
}

// Alignment counts from the root's first byte, at `base`.
void emit(const Node &node, std::vector<std::uint8_t> &out, std::size_t base)
{
    // start is where this node's length word goes; the word is written as 0 first and patched once
    // the node and all its children are out.
    const std::size_t start = out.size();
    put16(out, 0);
    put16(out, node.valueLength);
    put16(out, node.type);
    for (char16_t ch : node.key)
        put16(out, ch);
    put16(out, 0);
    pad4(out, base);
    out.insert(out.end(), node.value.begin(), node.value.end());
    // Padding comes before each child, not after the value, so a node's length ends at its last
    // byte of data. A string with key "A" and value "xy" has 6 header bytes plus 4 for key and
    // NUL, making 10. Padding makes that 12, and the 6 value bytes bring the length to 18. The 2
    // bytes that align the next sibling fall outside that length.
    for (const Node &child : node.children) {
        pad4(out, base);
        emit(child, out, base);
    }
    const std::size_t length = out.size() - start;
    // The length word has only 16 bits.
    if (length > 0xFFFF)
        throw Error(0, "version resource larger than 64 KiB");
    out[start] = static_cast<std::uint8_t>(length);
    out[start + 1] = static_cast<std::uint8_t>(length >> 8);
}

// Escapes quotes and backslashes so the path can sit inside the assembler's quoted .incbin string.
std::string asmString(const std::string &path)
{
    std::string quoted;
    for (char c : path) {
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <script.rc> <out.bin> <out.S>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    // The whole script is read as bytes; the lexer decodes the UTF-8 itself.
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<std::uint8_t> section;
    try {
        const Resource res = Parser(source).parse();
        // The header holds the magic, the header size, the language and a 32-bit block size
        // written as 0 for now. The root follows at kHeaderSize, and alignment inside it counts
        // from there.
        section.insert(section.end(), std::begin(embedded::kMagic), std::end(embedded::kMagic));
        put16(section, embedded::kHeaderSize);
        put16(section, res.language);
        put32(section, 0);
        emit(res.root, section, embedded::kHeaderSize);
        // Once the tree's length is known, the block size is patched into bytes 8 to 11, low byte
        // first.
        const std::size_t blockSize = section.size() - embedded::kHeaderSize;
        for (int i = 0; i < 4; ++i)
            section[8 + i] = static_cast<std::uint8_t>(blockSize >> (8 * i));
    } catch (const Error &e) {
        std::cerr << argv[1] << ':' << e.line << ": " << e.what() << '\n';
        return 1;
    }

    std::ofstream bin(argv[2], std::ios::binary | std::ios::trunc);
    bin.write(reinterpret_cast<const char *>(section.data()), static_cast<std::streamsize>(section.size()));
    // The empty .note.GNU-stack section written last is the usual marker that the object needs no
    // executable stack.
    std::ofstream s(argv[3], std::ios::trunc);
    // "a": allocated, so strip keeps it; "R": retained, so --gc-sections keeps
    // it although nothing refers to it.
    s << "/* Generated from " << argv[1] << " by halvex_version_compiler. */\n"
      << "\t.section " << embedded::kSectionName << ",\"aR\",@progbits\n"
      << "\t.balign 4\n"
      << "\t.incbin \"" << asmString(argv[2]) << "\"\n"
      << "\t.section .note.GNU-stack,\"\",@progbits\n";
    bin.close();
    s.close();
    // Open and write failures of the two streams are checked only here, after both are closed, so
    // a failure on either reports both paths.
    if (!bin || !s) {
        std::cerr << "cannot write " << argv[2] << " or " << argv[3] << '\n';
        return 1;
    }
    return 0;
}
