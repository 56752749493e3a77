#include "host/web/PhoneCommands.h"

#include <cwchar>

#include "common/WideText.h"
#include "host/web/PhoneRequest.h"

namespace telora {
namespace {

constexpr wchar_t kShareHeader[] = L"SHAREPATH:";
constexpr wchar_t kEntry[] = L"FILEPATH:";
constexpr size_t kEntryUnits = 9;
constexpr wchar_t kBinding[] = L"LIB:TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ";
constexpr wchar_t kOpenInPowerPoint[] = L"CALL:POWERPNT.EXE:";
// The plug-in reads a launch as program ":" file "<" the command to run
// next: "<" alone opens the file, "<<PPT>" opens it and follows the show.
// "<PPT>" right after the file opens it too (the rest, "PPT>", presses no
// key).
constexpr const wchar_t* kAfterOpenedFile[] = {L"<", L"<<PPT>", L"<PPT>"};
constexpr const wchar_t* kPowerPointClasses[] = {L"PP9FRAMECLASS",  L"PP10FRAMECLASS", L"PP11FRAMECLASS",
                                                 L"PP12FRAMECLASS", L"PPTFRAMECLASS",  L"SCREENCLASS"};
// Next, previous, start show, end show, black screen, white screen.
constexpr const wchar_t* kPresentationKeys[] = {L"0X27", L"0X25", L"0X74", L"0X1B", L"0X42", L"0X57"};
constexpr size_t kMostSlideDigits = 4;  // slides 1 to 9999
// The presentation types the page lists: a listing names nothing else, so a
// phone can neither see other files of the shared folder nor (through the
// listed paths) open them.
constexpr const wchar_t* kListedTypes[] = {L".PPT", L".PPTX", L".PPS", L".PPSX"};
constexpr wchar_t kWindowQuery[] = L"CURRENTWINDOW:";
constexpr wchar_t kListing[] = L"TYPE:";

// The entry's path with each doubled backslash single again; false when a
// backslash stands alone, which the listing never writes.
bool UndoubleBackslashes(const std::wstring& entry, std::wstring& path) {
    path.clear();
    for (size_t at = 0; at < entry.size(); ++at) {
        if (entry[at] == L'\\') {
            if (at + 1 >= entry.size() || entry[at + 1] != L'\\') return false;
            ++at;
        }
        path.push_back(entry[at]);
    }
    return true;
}

bool IsAllowedSlideJump(const std::wstring& keys) {
    if (!StartsWith(keys, L"GOTO")) return false;
    const std::wstring number = keys.substr(4);
    if (number.empty() || number.size() > kMostSlideDigits || number[0] == L'0') return false;
    for (wchar_t unit : number) {
        if (unit < L'0' || unit > L'9') return false;
    }
    return true;
}

bool IsPowerPointClass(const std::wstring& windowClass) {
    for (const wchar_t* allowed : kPowerPointClasses) {
        if (windowClass == allowed) return true;
    }
    return false;
}

// Each token ended by ";" as the listing reads them, each one of the
// presentation types, none twice (so at most four walks), and nothing after
// the last ";" (the listing would ignore it, the judge does not guess).
bool IsPresentationTypeList(const std::wstring& list) {
    if (list.empty() || list.back() != L';') return false;
    bool seen[sizeof kListedTypes / sizeof kListedTypes[0]] = {};
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find(L';', at);
        const std::wstring token = list.substr(at, end - at);
        at = end + 1;
        bool known = false;
        for (size_t type = 0; type < sizeof kListedTypes / sizeof kListedTypes[0]; ++type) {
            if (token != kListedTypes[type]) continue;
            if (seen[type]) return false;
            seen[type] = known = true;
        }
        if (!known) return false;
    }
    return true;
}

bool IsPresentationKeyCommand(const std::wstring& text) {
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos) return false;
    const std::wstring windowClass = text.substr(0, colon);
    const std::wstring keys = text.substr(colon + 1);
    if (!IsPowerPointClass(windowClass)) return false;
    for (const wchar_t* allowed : kPresentationKeys) {
        if (keys == allowed) return true;
    }
    return IsAllowedSlideJump(keys);
}

PhoneVerdict Verdict(PhoneRefusal refusal) {
    PhoneVerdict verdict;
    verdict.refusal = refusal;
    return verdict;
}

PhoneVerdict JudgeOpenFile(const std::wstring& text, const ListedPaths& listed) {
    if (!StartsWith(text, kOpenInPowerPoint)) return Verdict(PhoneRefusal::NotAllowed);
    const std::wstring rest = text.substr(std::wcslen(kOpenInPowerPoint));
    // Split where the plug-in splits: no file name holds "<".
    const size_t angle = rest.find(L'<');
    if (angle == std::wstring::npos || angle == 0) return Verdict(PhoneRefusal::NotAllowed);
    const std::wstring after = rest.substr(angle);
    bool knownTail = false;
    for (const wchar_t* tail : kAfterOpenedFile) knownTail = knownTail || after == tail;
    if (!knownTail) return Verdict(PhoneRefusal::NotAllowed);
    return Verdict(listed.Contains(rest.substr(0, angle)) ? PhoneRefusal::None : PhoneRefusal::UnknownPath);
}

}  // namespace

const char* PhoneVerdict::reason() const {
    switch (refusal) {
        case PhoneRefusal::None: return "";
        case PhoneRefusal::UnknownPath: return "unknown-path";
        case PhoneRefusal::TooLong: return "too-long";
        case PhoneRefusal::NotAllowed: break;
    }
    return "not-allowed";
}

std::vector<std::wstring> ListedPathsFromListing(const std::wstring& message) {
    std::vector<std::wstring> paths;
    size_t at = 0;
    if (StartsWith(message, kShareHeader)) {
        at = message.find(kEntry);
    } else if (!StartsWith(message, kEntry)) {
        return paths;
    }
    std::wstring path;
    while (at != std::wstring::npos) {
        const size_t start = at + kEntryUnits;
        const size_t next = message.find(kEntry, start);
        const std::wstring entry = message.substr(start, next == std::wstring::npos ? std::wstring::npos : next - start);
        at = next;
        if (entry.empty() || entry == L"END" || entry == L"FIVEEND") continue;
        if (UndoubleBackslashes(entry, path)) paths.push_back(path);
    }
    return paths;
}

void ListedPaths::TakeHostText(const std::wstring& message) {
    const bool startsListing = StartsWith(message, kShareHeader);
    if (!startsListing && !StartsWith(message, kEntry)) return;
    const std::vector<std::wstring> paths = ListedPathsFromListing(message);
    std::lock_guard<std::mutex> hold(lock_);
    if (startsListing) folded_.clear();
    for (const std::wstring& path : paths) folded_.insert(UpperAsciiLetters(path));
}

void ListedPaths::Add(const std::vector<std::wstring>& paths) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::wstring& path : paths) folded_.insert(UpperAsciiLetters(path));
}

void ListedPaths::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    folded_.clear();
}

bool ListedPaths::Contains(const std::wstring& path) const {
    const std::wstring folded = UpperAsciiLetters(path);
    std::lock_guard<std::mutex> hold(lock_);
    return folded_.count(folded) != 0;
}

PhoneVerdict JudgePhoneCommand(const std::wstring& raw, const ListedPaths& listed) {
    if (raw.size() > kPhoneTextMaxUnits) return Verdict(PhoneRefusal::TooLong);
    const std::wstring text = UpperAsciiLetters(raw);
    // The command reader stops at a NUL and takes a text holding "KEMUTEST"
    // for a greeting, whatever else it says; "KEMUSTOP" ends a listing of a
    // handset that greeted with ESF, which the phone never does.
    if (text.find(L'\0') != std::wstring::npos || text.find(L"KEMUTEST") != std::wstring::npos ||
        text.find(L"KEMUSTOP") != std::wstring::npos) {
        return Verdict(PhoneRefusal::NotAllowed);
    }
    if (StartsWith(text, kWindowQuery)) {
        return Verdict(IsPowerPointClass(text.substr(std::wcslen(kWindowQuery))) ? PhoneRefusal::None
                                                                                 : PhoneRefusal::NotAllowed);
    }
    if (StartsWith(text, kListing)) {
        return Verdict(IsPresentationTypeList(text.substr(std::wcslen(kListing))) ? PhoneRefusal::None
                                                                                  : PhoneRefusal::NotAllowed);
    }
    if (StartsWith(text, L"LIB:")) return Verdict(text == kBinding ? PhoneRefusal::None : PhoneRefusal::NotAllowed);
    if (text == L"<PPT>" || text == L"<NOPPT>") return Verdict(PhoneRefusal::None);
    if (StartsWith(text, L"CALL:")) return JudgeOpenFile(text, listed);
    return Verdict(IsPresentationKeyCommand(text) ? PhoneRefusal::None : PhoneRefusal::NotAllowed);
}

PhoneVerdict PhoneCommandRules::Judge(const std::wstring& text) {
    const PhoneVerdict verdict = JudgePhoneCommand(text, listed_);
    if (!verdict.allowed()) refusals_.fetch_add(1);
    return verdict;
}

}  // namespace telora
