#include "core/rtf/rtfwriter.h"

#include "core/codepage.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace {

using halvex::rtf::write;

constexpr char kHeader[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}\r\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs20 \r\n";
constexpr char kTrailer[] = "\\par\r\n}\r\n";

// The body of a written document: what lies between the fixed header and the
// final paragraph mark, with the source line breaks removed.
QByteArray body(const QByteArray &document)
{
    EXPECT_TRUE(document.startsWith(kHeader)) << document.constData();
    EXPECT_TRUE(document.endsWith(kTrailer)) << document.constData();
    QByteArray b = document.mid(qsizetype(sizeof kHeader - 1));
    b.chop(qsizetype(sizeof kTrailer - 1));
    b.replace("\r\n", "");
    return b;
}

struct WriterCase
{
    const char *name;
    QString text;
    const char *body;
};

class RtfWriterTable : public testing::TestWithParam<WriterCase>
{
};

TEST_P(RtfWriterTable, WritesBody)
{
    EXPECT_EQ(body(write(GetParam().text)), QByteArray(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfWriterTable,
    testing::Values(
        WriterCase{"empty", QString(), ""},
        WriterCase{"ascii", QStringLiteral("Hello, world!"), "Hello, world!"},
        WriterCase{"escapes", QStringLiteral("a\\b{c}d"), "a\\\\b\\{c\\}d"},
        WriterCase{"tab", QStringLiteral("a\tb"), "a\\tab b"},
        WriterCase{"tab-before-space", QStringLiteral("\t x"), "\\tab  x"},
        WriterCase{"line-breaks", QStringLiteral("a\nb\n\nc"), "a\\parb\\par\\parc"},
        WriterCase{"trailing-break", QStringLiteral("a\n"), "a\\par"},
        WriterCase{"latin1-upper-half", QString::fromUtf8("\xC3\xA9\xC3\xBF\xC2\xA0"), "\\'e9\\'ff\\'a0"},
        WriterCase{"cp1252-specials", QString::fromUtf8("\xE2\x82\xAC\xE2\x80\x9C\xC5\xBE"), "\\'80\\'93\\'9e"},
        WriterCase{"unassigned-1252-codes", QString(QChar(0x81)) + QChar(0x9D), "\\'81\\'9d"},
        WriterCase{"control-codes", QString(QChar(1)) + QChar(0x1F) + QChar(u'\r') + QChar(0x7F),
                   "\\'01\\'1f\\'0d\\'7f"},
        WriterCase{"outside-1252", QString::fromUtf8("\xE2\x98\xBA\xC4\x8D"), "\\u9786?\\u269?"},
        WriterCase{"negative-16-bit", QString(QChar(0xFFFD)) + QChar(0x8000), "\\u-3?\\u-32768?"},
        WriterCase{"astral-as-surrogates", QString::fromUtf8("\xF0\x9D\x84\x9E"), "\\u-10188?\\u-8930?"}),
    [](const testing::TestParamInfo<WriterCase> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(RtfWriter, SourceIsAsciiWithShortLines)
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QChar(char16_t(0x41 + i % 1000)); // one long line, mostly \uN
    const QByteArray document = write(text);
    for (const QByteArray &line : document.split('\n')) {
        EXPECT_LE(line.size(), 121); // 120 and the CR
    }
    for (const char c : document)
        ASSERT_TRUE(std::uint8_t(c) < 0x80 && (c >= 0x20 || c == '\r' || c == '\n'));
}

TEST(RtfWriter, SourceLineBreaksFallBetweenTokens)
{
    // Long runs of escapes of every width: a break inside one would show up as
    // a broken token once the line breaks are removed again.
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("\\{\t") + QChar(0xE9) + QChar(0x263A) + QStringLiteral("x ");
    const QByteArray document = write(text);
    QByteArray expected;
    for (int i = 0; i < 400; ++i)
        expected += "\\\\\\{\\tab \\'e9\\u9786?x ";
    EXPECT_EQ(body(document), expected);
    EXPECT_GT(document.count('\n'), 30);
}

// Where the source lines break, counted independently of the writer: a
// token that would pass 120 bytes starts the next line.
struct SourceLines
{
    const char *name;
    QString text;
    QList<int> lineLengths; // the body's source lines, CR LF left out
};

class RtfWriterSourceLines : public testing::TestWithParam<SourceLines>
{
};

TEST_P(RtfWriterSourceLines, BreakBeforeTheTokenThatWouldPass120Bytes)
{
    QByteArray document = write(GetParam().text);
    document = document.mid(qsizetype(sizeof kHeader - 1));
    document.chop(qsizetype(sizeof kTrailer - 1));
    QList<int> lengths;
    for (const QByteArray &line : document.split('\n'))
        lengths.append(int(line.size()) - (line.endsWith('\r') ? 1 : 0));
    EXPECT_EQ(lengths, GetParam().lineLengths);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfWriterSourceLines,
    testing::Values(
        SourceLines{"121-plain", QString(121, u'a'), {120, 1}},
        SourceLines{"300-plain", QString(300, u'a'), {120, 120, 60}},
        SourceLines{"escape-that-would-pass", QString(118, u'a') + QChar(0xE9) + QStringLiteral("bc"), {118, 6}},
        SourceLines{"escape-that-just-fits", QString(116, u'a') + QChar(0xE9) + QStringLiteral("bc"), {120, 2}},
        SourceLines{"plain-after-a-break", QStringLiteral("ab\n") + QString(125, u'c'), {6, 120, 5}},
        SourceLines{"mixed-widths", QString(119, u'x') + QStringLiteral("{") + QString(3, u'y'), {119, 5}}),
    [](const testing::TestParamInfo<SourceLines> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// Plain characters are taken many at a time: a character that is not plain
// at any place of a long run, and every code around the plain range, is
// still written as it is written alone.
TEST(RtfWriter, ACharacterAnywhereInARunIsWrittenAsAlone)
{
    const QList<char16_t> units = {0x00,  0x09,  0x0A,  0x1F,  0x20,  0x5B,   0x5C,   0x5D,   0x7A,  0x7B,
                                   0x7C,  0x7D,  0x7E,  0x7F,  0x80,  0xA0,   0xE9,   0xFF,   0x100, 0x2020,
                                   0x7F20, 0x8020, 0xD83D, 0xFF7E, 0xFFFF};
    for (const char16_t unit : units) {
        const QByteArray alone = body(write(QString(QChar(unit))));
        for (int at = 0; at < 24; ++at) {
            const QString text = QString(at, u'a') + QChar(unit) + QString(23 - at, u'b');
            EXPECT_EQ(body(write(text)), QByteArray(at, 'a') + alone + QByteArray(23 - at, 'b'))
                << "unit " << int(unit) << " at " << at;
        }
    }
}

// The document written the plain way, one token per unit, each token on
// the source line only if it fits in 120 bytes: what the writer's tables and
// many-at-a-time paths must give.
QByteArray tokenByToken(const QString &text)
{
    QByteArray out(kHeader);
    int line = 0;
    const auto put = [&](const QByteArray &token) {
        if (line + token.size() > 120) {
            out += "\r\n";
            line = 0;
        }
        out += token;
        line += int(token.size());
    };
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\n') {
            put("\\par");
            out += "\r\n";
            line = 0;
            continue;
        }
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\' && unit != u'{' && unit != u'}') {
            put(QByteArray(1, char(unit)));
            continue;
        }
        const int code = halvex::cp1252::fromUnicode(unit);
        if (code == '\\' || code == '{' || code == '}')
            put(QByteArray("\\") + char(code));
        else if (code == '\t')
            put("\\tab ");
        else if (code > 0)
            put("\\'" + QByteArray::number(code, 16).rightJustified(2, '0'));
        else
            put("\\u" + QByteArray::number(unit > 0x7FFF ? int(unit) - 0x10000 : int(unit)) + "?");
    }
    put("\\par");
    out += "\r\n}\r\n";
    return out;
}

// Random texts of runs of plain characters of every length between units of
// every kind (each code below 0x100, the code page's own above it, others
// with \uN of every width), long enough to cross the writer's blocks.
TEST(RtfWriter, TextsOfEveryMixAreWrittenTokenByToken)
{
    const QList<char16_t> others = {0x152, 0x160, 0x178, 0x192, 0x2C6, 0x2013, 0x20AC, 0x2122, 0x100,
                                    0x263A, 0x4E2D, 0x7FFF, 0x8000, 0xD83D, 0xDE00, 0xFF7E, 0xFFFD, 0xFFFF};
    std::mt19937 random(20261218);
    for (int round = 0; round < 40; ++round) {
        QString text;
        const int length = round < 4 ? 140000 : int(random() % 3000);
        // Some texts are almost all plain, some almost all escapes.
        const unsigned plainShare = random() % 11;
        while (text.size() < length) {
            if (random() % 10 < plainShare) {
                const int run = int(random() % (random() % 4 == 0 ? 300 : 12));
                for (int i = 0; i < run; ++i)
                    text += QChar(char16_t(0x20 + random() % 0x5F));
            } else if (random() % 4 == 0) {
                text += QChar(others[qsizetype(random() % std::uint32_t(others.size()))]);
            } else {
                text += QChar(char16_t(random() % 0x100));
            }
        }
        EXPECT_EQ(write(text), tokenByToken(text)) << "round " << round << ", " << text.size() << " units";
    }
}

// Built from pieces of every small size, and cut inside an escape's
// character, a line break and a surrogate pair, the document is the one
// written whole.
TEST(RtfWriter, PiecesGiveTheDocumentWrittenWhole)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("plain words {braced} \\ \t\u00e9\u20ac\u263a") + QString::fromUtf8("\xF0\x9F\x98\x80") +
                QString(i, u'z') + QStringLiteral("\n");
    const QByteArray whole = write(text);
    for (const qsizetype size : {1, 2, 3, 7, 119, 120, 121, 4096}) {
        halvex::rtf::RtfWriter writer;
        for (qsizetype at = 0; at < text.size(); at += size)
            writer.feed(QStringView(text).mid(at, std::min(size, text.size() - at)));
        writer.finish();
        EXPECT_EQ(QByteArray(writer.bytes().data(), qsizetype(writer.bytes().size())), whole) << "pieces of " << size;
    }
}

} // namespace

namespace {

// Texts whose pieces meet at every kind of place: inside a CR LF and a
// surrogate pair, next to an escape, a brace or a backslash, on a \uN whose
// length varies, and far into a source line that no line break of the text
// ends, with every token length landing on the 120-byte limit.
QList<QString> awkwardTexts()
{
    QList<QString> texts = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("\n"),
        QStringLiteral("\n\n\na\n"),
        QStringLiteral("x\r\ny\r\n\rz\n"),
        QStringLiteral("{\\}\\\\{{}}\t\\par\t{"),
        QString::fromUtf8("\xF0\x9F\x98\x80|\xF0\x9F\x98\x80\xF0\x9F\x98\x80"),
        QString(QChar(0xD800)) + QChar(u'a') + QChar(0xDFFF) + QChar(0xFFFF) + QChar(0x8000) + QChar(0x7FFF),
        QString(1, QChar(0)) + QStringLiteral("\u0001\u001f\u007f\u0081\u0090\u00a0\u00ff\u0100\u20ac\u2122\u263a"),
        QString(300, u'p'),
        QString(300, QChar(0xE9)),
        QString(100, u'\\'),
        QString(70, u'\t'),
        // A line break further back than a piece's end is searched.
        QStringLiteral("ab\n") + QString(4200, QChar(0xE9)) + QStringLiteral("{x"),
    };
    // One long line of tokens of lengths 1 to 8 in a changing order, so that
    // the source line breaks at every phase.
    QString mixed;
    const QList<QChar> units = {QChar(u'a'), QChar(u'{'), QChar(0xE9), QChar(u'\t'), QChar(0x263A),
                                QChar(0x8000), QChar(0x100), QChar(0x20AC), QChar(0xFF7E)};
    for (int i = 0; i < 700; ++i)
        mixed += units[(i * 7 + i / 9) % units.size()];
    texts << mixed << mixed + QStringLiteral("\n") + mixed.left(333) + QStringLiteral("\r\n") + mixed.mid(40, 250);
    return texts;
}

} // namespace

// Where a piece of the body starts is found without writing: for every
// text, from every length the source line may have, the length the writer
// ends on.
TEST(RtfWriter, LineLengthAfterATextIsTheWritersOwn)
{
    for (const QString &text : awkwardTexts()) {
        for (const int start : {0, 1, 2, 60, 112, 115, 116, 117, 118, 119, 120}) {
            for (qsizetype length = 0; length <= text.size(); length += 1 + length / 16) {
                const QStringView prefix = QStringView(text).left(length);
                halvex::rtf::RtfWriter writer(halvex::rtf::RtfWriter::Continue, start);
                writer.feed(prefix);
                EXPECT_EQ(halvex::rtf::RtfWriter::lineLengthAfter(prefix, start), writer.lineLength())
                    << "from " << start << " over " << length << " units of " << text.left(20).toStdString();
            }
        }
    }
}

// Built on several threads, or on the calling one alone, in pieces of every
// small size and many larger ones, the document handed out in order is the
// one written whole, byte for byte.
TEST(RtfWriter, PiecesBuiltInParallelGiveTheDocumentWrittenWhole)
{
    constexpr qsizetype kAlone = std::numeric_limits<qsizetype>::max();
    const struct
    {
        int threads;
        qsizetype parallelFrom;
    } ways[] = {{1, kAlone}, {1, 0}, {2, 0}, {3, 0}};
    for (const QString &text : awkwardTexts()) {
        const QByteArray whole = write(text);
        for (const auto &way : ways) {
            for (qsizetype piece = 1; piece <= 130; piece += piece < 10 ? 1 : 7) {
                QByteArray built;
                const bool ok = halvex::rtf::writeInPieces(
                    text,
                    [&](std::string_view bytes) {
                        built.append(bytes.data(), qsizetype(bytes.size()));
                        return true;
                    },
                    way.threads, piece, way.parallelFrom);
                EXPECT_TRUE(ok);
                EXPECT_EQ(built, whole) << way.threads << " threads from " << way.parallelFrom << ", pieces of "
                                        << piece << ", text " << text.left(20).toStdString();
            }
        }
    }
}

// A sink that fails stops the build: nothing is handed out after it, and
// the failure is reported.
TEST(RtfWriter, PiecesStopAtTheFirstFailedSink)
{
    const QString text = QString(5000, QChar(0xE9));
    for (const qsizetype parallelFrom : {qsizetype(0), std::numeric_limits<qsizetype>::max()}) {
        for (const int failAt : {1, 2, 7}) {
            int calls = 0;
            const bool ok = halvex::rtf::writeInPieces(
                text, [&](std::string_view) { return ++calls < failAt; }, 3, 100, parallelFrom);
            EXPECT_FALSE(ok);
            EXPECT_EQ(calls, failAt) << "from " << parallelFrom;
        }
    }
}
