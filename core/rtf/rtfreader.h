#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace halvex::rtf {

// Limits that keep a hostile document's cost bounded.
inline constexpr int kMaxGroupDepth = 4096;  // open groups that carry state
inline constexpr int kMaxFonts = 4096;       // font table entries remembered

struct ReadError
{
    enum class Kind {
        NotRtf,        // does not start with "{\rtf" (after an optional UTF-8 BOM)
        EndsInHeader,  // the file ends inside the document before any of its text
        NestedTooDeep, // more than kMaxGroupDepth groups open at once
    };
    Kind kind;
    qsizetype offset; // byte offset in the document where reading stopped
    QString message() const;
};

struct ReadResult
{
    QString text; // '\n' between lines; empty when there is an error
    std::optional<ReadError> error;
    // Code page decoders the read opened: each is opened once, on first use.
    int decodersOpened = 0;
    bool ok() const { return !error.has_value(); }
};

// True when `bytes` start as an RTF document: "{\rtf", after an optional
// UTF-8 byte-order mark.
bool startsAsRtf(QByteArrayView bytes);

// The text of an RTF document. Paragraph marks and line breaks become '\n',
// except the document's final paragraph mark (see the reader for the rule).
// A document that ends early, or has extra closing braces, gives the text read
// up to that point; only the cases of ReadError::Kind are errors. Runs in time
// linear in the document's size and never allocates more than a small multiple
// of it.
//
// `released`, when set, is called now and then with a byte count n as the
// reading goes on: the reader no longer needs bytes [0, n) of `document`,
// so their memory may be given back before the read ends.
using ReleaseHandler = std::function<void(qsizetype)>;
ReadResult readRtf(QByteArrayView document, const ReleaseHandler &released = {});

} // namespace halvex::rtf
