#pragma once

#include "core/transformrun.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An editor for the run that keeps a text with a selection, as the window's
// editor does (a piece is read up to its first code 0 and replaces the
// selection, the caret ends after it), and records what the run asked of it.
class RecordingEditor : public halvex::TransformEditor
{
public:
    explicit RecordingEditor(std::string initial = {}, bool logCalls = true)
        : text(std::move(initial)), logCalls_(logCalls)
    {
    }

    std::string text;
    std::size_t selStart = 0; // the selection is [selStart, selEnd); the caret is selEnd
    std::size_t selEnd = 0;

    std::vector<std::string> calls;     // "read", "clear", "insert 41@0", "bar 50", "pump"
    std::vector<int> barWrites;
    std::vector<std::size_t> insertsAtBarWrite; // insertions made when each bar write came
    std::size_t inserts = 0;
    int pumps = 0;

    // Runs inside processMessages, as a command the user chose during a run.
    std::function<void(RecordingEditor &, int pump)> onPump;

    void select(std::size_t from, std::size_t to)
    {
        selStart = from;
        selEnd = to;
    }

    // What the user's typing does: replaces the selection.
    void type(const std::string &s) { replaceSelection(s); }

    // The text given to the run, in slices of at most this many codes.
    std::size_t sliceLimit = std::size_t(-1);

    std::unique_ptr<halvex::TransformSource> takeText() override
    {
        log("read");
        log("clear");
        auto source = std::make_unique<SlicedSource>(std::move(text), sliceLimit);
        text.clear();
        selStart = selEnd = 0;
        return source;
    }

    void insertAtSelection(std::string_view piece) override
    {
        ++inserts;
        if (logCalls_)
            log("insert " + printable(piece) + "@" + std::to_string(selStart));
        replaceSelection(piece.substr(0, piece.find('\0')));
    }

    void setProgress(int position) override
    {
        barWrites.push_back(position);
        insertsAtBarWrite.push_back(inserts);
        log("bar " + std::to_string(position));
    }

    void processMessages() override
    {
        log("pump");
        ++pumps;
        if (onPump)
            onPump(*this, pumps);
    }

    static std::string printable(std::string_view s)
    {
        std::string out;
        for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x21 && u < 0x7F) {
                out += c;
            } else {
                static constexpr char hex[] = "0123456789ABCDEF";
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            }
        }
        return out;
    }

private:
    // The text in slices no longer than `limit`, however many codes the run
    // asks for.
    class SlicedSource final : public halvex::TransformSource
    {
    public:
        SlicedSource(std::string codes, std::size_t limit) : codes_(std::move(codes)), limit_(limit) {}
        std::size_t size() const override { return codes_.size(); }
        void read(std::size_t max, std::string &out) override
        {
            const std::size_t n = std::min({max, limit_, codes_.size() - at_});
            out.append(codes_, at_, n);
            at_ += n;
        }

    private:
        std::string codes_;
        std::size_t limit_;
        std::size_t at_ = 0;
    };

    void replaceSelection(std::string_view s)
    {
        text.replace(selStart, selEnd - selStart, s);
        selStart = selEnd = selStart + s.size();
    }

    void log(std::string entry)
    {
        if (logCalls_)
            calls.push_back(std::move(entry));
    }

    bool logCalls_;
};
