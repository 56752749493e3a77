// The deck format itself: text in, slides out. No file, no system call, so
// it can be fuzzed natively.
#include "tools/pptstub/DeckFile.h"

#include "common/Utf8Text.h"

namespace telora::pptstub {
namespace {

// Only spaces and tabs count as blanks here; other whitespace stays part of the text.
std::wstring_view TrimLeft(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
    return s;
}

std::wstring_view Trim(std::wstring_view s) {
    s = TrimLeft(s);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
    return s;
}

// "title:" -> the text after "title:" minus one blank; false when line is another directive.
bool TakeValue(std::wstring_view line, std::wstring_view keyword, std::wstring& value) {
    // The line reaches here already trimmed on the left, so the keyword must start it. Trailing
    // blanks are kept: "title:  Hi " yields " Hi ", because only one blank is dropped.
    if (line.substr(0, keyword.size()) != keyword) return false;
    std::wstring_view rest = line.substr(keyword.size());
    if (!rest.empty() && rest.front() == L' ') rest.remove_prefix(1);
    value.assign(rest);
    return true;
}

// first says the text has no paragraph yet, so "A" then "B" gives "A\rB".
void AppendParagraph(std::wstring& text, bool& first, const std::wstring& paragraph) {
    if (!first) text += L'\r';
    text += paragraph;
    first = false;
}

// ok stays false, so callers only need to test ok.
DeckParseResult Fail(int line, std::wstring message) {
    DeckParseResult result;
    result.errorLine = line;
    result.error = std::move(message);
    return result;
}

}  // namespace

DeckParseResult ParseDeck(std::string_view utf8) {
    // A UTF-8 byte order mark is dropped so that it cannot spoil the first line's "slide" match.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);

    DeckParseResult result;
    // DeckSlide has no flags for body or notes, so these track them for the current slide and are
    // reset at each "slide".
    bool slideHasNotes = false;
    bool slideHasBody = false;
    int lineNumber = 0;
    size_t start = 0;
    // Using <= handles a last line that has no newline. Text ending in "\n" yields one more empty
    // line, which is skipped: "slide\n" gives the lines "slide" and "".
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view raw = utf8.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // CRLF line endings lose their "\r" here.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        std::wstring decoded;
        if (!DecodeUtf8(raw, decoded)) return Fail(lineNumber, L"not UTF-8 text");
        const std::wstring_view line = TrimLeft(decoded);
        // A line is a comment only when "#" is its first non-blank character.
        if (Trim(line).empty() || line.front() == L'#') continue;

        // "slide" is matched after trimming both ends, so "slide  " starts a slide but "slide 2"
        // is an unknown directive.
        if (Trim(line) == L"slide") {
            result.deck.slides.emplace_back();
            slideHasNotes = false;
            slideHasBody = false;
            continue;
        }
        if (result.deck.slides.empty()) return Fail(lineNumber, L"a directive before the first \"slide\"");
        DeckSlide& slide = result.deck.slides.back();

        std::wstring value;
        if (TakeValue(line, L"title:", value)) {
            // hasTitle doubles as the first-paragraph flag. An empty "title:" followed by "title:
            // B" therefore gives "\rB".
            bool first = !slide.hasTitle;
            AppendParagraph(slide.title, first, value);
            slide.hasTitle = true;
        } else if (TakeValue(line, L"body:", value)) {
            bool first = !slideHasBody;
            AppendParagraph(slide.body, first, value);
            slideHasBody = true;
        } else if (TakeValue(line, L"notes:", value)) {
            // Together with the check below, this refuses notes and no-notes-shape on one slide in
            // either order.
            if (!slide.hasNotesBody) return Fail(lineNumber, L"notes on a slide marked no-notes-shape");
            bool first = !slideHasNotes;
            AppendParagraph(slide.notes, first, value);
            slideHasNotes = true;
        } else if (Trim(line) == L"no-notes-shape") {
            if (slideHasNotes) return Fail(lineNumber, L"no-notes-shape on a slide with notes");
            slide.hasNotesBody = false;
        } else {
            return Fail(lineNumber, L"unknown directive: " + std::wstring(Trim(line)));
        }
    }
    // ok is set only after every line passed; a deck with no slides is accepted.
    result.ok = true;
    return result;
}

}  // namespace telora::pptstub
