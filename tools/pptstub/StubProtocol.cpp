#include "tools/pptstub/StubProtocol.h"

#include <cwchar>

namespace telora::pptstub {
namespace {

const wchar_t* ScreenName(ShowScreen screen) {
    switch (screen) {
        case ShowScreen::Black: return L"black";
        case ShowScreen::White: return L"white";
        default: return L"normal";
    }
}

// The whole text must be a base-10 number: "12x" and "" fail. wcstoll still accepts leading
// whitespace and a sign.
bool ParseInt(const std::wstring& text, long long& value) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    value = std::wcstoll(text.c_str(), &end, 10);
    return end && *end == L'\0';
}

bool ParseInt(const std::wstring& text, int& value) {
    long long wide = 0;
    if (!ParseInt(text, wide)) return false;
    value = static_cast<int>(wide);
    return true;
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // A first call with no buffer returns the size needed, and a second call fills the buffer. If
    // the first call fails, the result is empty.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, out.data(), units);
    return out;
}

// Splits at the first space only, so the argument may itself contain spaces: "open C:\\My
// Decks\\a.pptx" gives the verb "open". A line with no space is all verb, with an empty argument.
StubRequest ParseRequest(const std::wstring& line) {
    StubRequest request;
    const size_t blank = line.find(L' ');
    request.verb = line.substr(0, blank);
    if (blank != std::wstring::npos) request.argument = line.substr(blank + 1);
    return request;
}

std::wstring FormatRequest(const StubRequest& request) {
    // The space is written only when there is an argument, so ParseRequest reads the line back to
    // the same verb and argument.
    return request.argument.empty() ? request.verb : request.verb + L" " + request.argument;
}

std::wstring FormatReply(const StubReply& reply) {
    // Keys may repeat, for example several presentation or export fields, and they keep their
    // order.
    std::wstring text = reply.ok ? L"ok" : L"error " + reply.error;
    for (const auto& [key, value] : reply.fields) text += L"\n" + key + L"=" + value;
    return text;
}

std::optional<StubReply> ParseReply(const std::wstring& text) {
    StubReply reply;
    size_t start = 0;
    bool first = true;
    // Using <= keeps the text after the last newline as a line. As a result, a trailing newline
    // leaves an empty line, which has no '=' and makes the whole reply fail to parse.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            if (line == L"ok") {
                reply.ok = true;
            } else if (line.rfind(L"error", 0) == 0) {
                // Skips "error" plus the one separating space: "error busy" gives "busy", and a
                // bare "error" gives an empty text.
                reply.error = line.size() > 6 ? line.substr(6) : std::wstring();
            } else {
                return std::nullopt;
            }
            continue;
        }
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) return std::nullopt;
        // The split is at the first '=', so values may contain '=': "lasterror=a=b" gives the key
        // lasterror and the value "a=b".
        reply.fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return reply;
}

StubReply StatusReply(const StubStatus& s) {
    StubReply reply;
    reply.ok = true;
    auto& f = reply.fields;
    f.emplace_back(L"pid", std::to_wstring(s.processId));
    f.emplace_back(L"frameclass", s.frameClass);
    // One presentation field is written for each open presentation, and one export field for each
    // exported slide. The reader collects both back into lists.
    for (const auto& name : s.presentations) f.emplace_back(L"presentation", name);
    f.emplace_back(L"active", s.active);
    f.emplace_back(L"slidecount", std::to_wstring(s.slideCount));
    f.emplace_back(L"editslide", std::to_wstring(s.editSlide));
    f.emplace_back(L"show", s.showRunning ? L"running" : L"none");
    f.emplace_back(L"showpresentation", s.showPresentation);
    f.emplace_back(L"position", std::to_wstring(s.showPosition));
    f.emplace_back(L"showslide", std::to_wstring(s.showSlide));
    f.emplace_back(L"screen", ScreenName(s.screen));
    f.emplace_back(L"lasterror", s.lastError);
    f.emplace_back(L"calls", std::to_wstring(s.automationCalls));
    f.emplace_back(L"presentationreads", std::to_wstring(s.activePresentationReads));
    for (const int slide : s.exportedSlides) f.emplace_back(L"export", std::to_wstring(slide));
    f.emplace_back(L"refused", std::to_wstring(s.refusedCalls));
    return reply;
}

std::optional<StubStatus> StatusFromReply(const StubReply& reply) {
    if (!reply.ok) return std::nullopt;
    StubStatus s;
    // Unknown keys are ignored. For a repeated single-valued key the last value wins, and one
    // malformed number rejects the whole status.
    for (const auto& [key, value] : reply.fields) {
        bool good = true;
        if (key == L"pid") {
            long long pid = 0;
            good = ParseInt(value, pid);
            s.processId = static_cast<DWORD>(pid);
        } else if (key == L"frameclass") {
            s.frameClass = value;
        } else if (key == L"presentation") {
            s.presentations.push_back(value);
        } else if (key == L"active") {
            s.active = value;
        } else if (key == L"slidecount") {
            good = ParseInt(value, s.slideCount);
        } else if (key == L"editslide") {
            good = ParseInt(value, s.editSlide);
        } else if (key == L"show") {
            s.showRunning = value == L"running";
        } else if (key == L"showpresentation") {
            s.showPresentation = value;
        } else if (key == L"position") {
            good = ParseInt(value, s.showPosition);
        } else if (key == L"showslide") {
            good = ParseInt(value, s.showSlide);
        } else if (key == L"screen") {
            // Anything other than black or white reads as the normal screen.
            s.screen = value == L"black" ? ShowScreen::Black : value == L"white" ? ShowScreen::White : ShowScreen::Normal;
        } else if (key == L"calls") {
            long long calls = 0;
            good = ParseInt(value, calls);
            s.automationCalls = static_cast<long>(calls);
        } else if (key == L"presentationreads") {
            long long reads = 0;
            good = ParseInt(value, reads);
            s.activePresentationReads = static_cast<long>(reads);
        } else if (key == L"refused") {
            long long refused = 0;
            good = ParseInt(value, refused);
            s.refusedCalls = static_cast<long>(refused);
        } else if (key == L"export") {
            int slide = 0;
            good = ParseInt(value, slide);
            s.exportedSlides.push_back(slide);
        } else if (key == L"lasterror") {
            s.lastError = value;
        }
        if (!good) return std::nullopt;
    }
    return s;
}

StubReply KeysReply(const std::vector<KeyRecord>& keys) {
    StubReply reply;
    reply.ok = true;
    for (const auto& key : keys) {
        // Each record becomes a line such as "key=65 down show".
        reply.fields.emplace_back(L"key", std::to_wstring(key.vk) + (key.down ? L" down " : L" up ") +
                                              (key.target == KeyTarget::Show ? L"show" : L"frame"));
    }
    return reply;
}

std::optional<std::vector<KeyRecord>> KeysFromReply(const StubReply& reply) {
    if (!reply.ok) return std::nullopt;
    std::vector<KeyRecord> keys;
    for (const auto& [key, value] : reply.fields) {
        // Fields other than key are skipped.
        if (key != L"key") continue;
        unsigned vk = 0;
        wchar_t direction[8] = {};
        wchar_t target[8] = {};
        // The width of 7 keeps each word within its 8-wide buffer. Any direction other than "down"
        // reads as a key-up, and any target other than "show" reads as the frame.
        if (std::swscanf(value.c_str(), L"%u %7ls %7ls", &vk, direction, target) != 3) return std::nullopt;
        keys.push_back({vk, std::wcscmp(direction, L"down") == 0,
                        std::wcscmp(target, L"show") == 0 ? KeyTarget::Show : KeyTarget::Frame});
    }
    return keys;
}

}  // namespace telora::pptstub
