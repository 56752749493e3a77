// The deck format itself: text in, slides out. No file, no system call, so
// it can be fuzzed natively.
#include "tools/pptstub/DeckFile.h"

#include <cstdint>

namespace telora::pptstub {

bool DecodeUtf8(std::string_view bytes, std::wstring& text) {
    text.clear();
    size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        uint32_t code = 0;
        size_t length = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        if (at + length > bytes.size()) return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, encoded surrogates and code points past Unicode's
        // end are not UTF-8.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<wchar_t>(code));
        }
        at += length;
    }
    return true;
}

namespace {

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
    if (line.substr(0, keyword.size()) != keyword) return false;
    std::wstring_view rest = line.substr(keyword.size());
    if (!rest.empty() && rest.front() == L' ') rest.remove_prefix(1);
    value.assign(rest);
    return true;
}

void AppendParagraph(std::wstring& text, bool& first, const std::wstring& paragraph) {
    if (!first) text += L'\r';
    text += paragraph;
    first = false;
}

DeckParseResult Fail(int line, std::wstring message) {
    DeckParseResult result;
    result.errorLine = line;
    result.error = std::move(message);
    return result;
}

}  // namespace

DeckParseResult ParseDeck(std::string_view utf8) {
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);

    DeckParseResult result;
    bool slideHasNotes = false;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view raw = utf8.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        std::wstring decoded;
        if (!DecodeUtf8(raw, decoded)) return Fail(lineNumber, L"not UTF-8 text");
        const std::wstring_view line = TrimLeft(decoded);
        if (Trim(line).empty() || line.front() == L'#') continue;

        if (Trim(line) == L"slide") {
            result.deck.slides.emplace_back();
            slideHasNotes = false;
            continue;
        }
        if (result.deck.slides.empty()) return Fail(lineNumber, L"a directive before the first \"slide\"");
        DeckSlide& slide = result.deck.slides.back();

        std::wstring value;
        if (TakeValue(line, L"title:", value)) {
            bool first = !slide.hasTitle;
            AppendParagraph(slide.title, first, value);
            slide.hasTitle = true;
        } else if (TakeValue(line, L"notes:", value)) {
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
    result.ok = true;
    return result;
}

}  // namespace telora::pptstub
