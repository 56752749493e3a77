#include "tools/pptstub/StandInSession.h"

namespace telora::pptstub {
namespace {

// The first launch includes Wine starting a program from cold, and the
// stand-in may have to wait for a busy desktop.
constexpr DWORD kLaunchWaitMs = 15000;

std::wstring TempFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW's result ends in a backslash, so the name is appended directly; if the call
    // fails, length is 0 and the bare name is used.
    return std::wstring(temp, length) + name;
}

}  // namespace

StandInSession::StandInSession(std::wstring deckFolderName, std::wstring program)
    : program_(std::move(program)), folder_(TempFolder(deckFolderName)) {
    ::CreateDirectoryW(folder_.c_str(), nullptr);
}

StandInSession::~StandInSession() {
    client_.Shutdown();
    if (registered_) UnregisterStub(program_);
    for (const auto& deck : decks_) ::DeleteFileW(deck.c_str());
    ::RemoveDirectoryW(folder_.c_str());
}

bool StandInSession::Register(const std::wstring& frameClass) {
    if (!client_.Shutdown()) return false;
    registered_ = RegisterStub(frameClass, program_);
    return registered_;
}

std::wstring StandInSession::WriteDeck(const std::wstring& fileName, const std::string& utf8Text) {
    const std::wstring path = folder_ + L"\\" + fileName;
    if (!WriteDeckFile(path, utf8Text)) return std::wstring();
    decks_.push_back(path);
    return path;
}

bool StandInSession::Launch(const std::wstring& arguments) const {
    return LaunchStub(arguments, kLaunchWaitMs, program_);
}

bool StandInSession::LaunchWith(const std::wstring& deckPath, const std::wstring& options) const {
    // Options come first, then the deck path in quotes, for example /saveprompt "C:\...\Talk.ppt".
    if (!Launch((options.empty() ? L"" : options + L" ") + L"\"" + deckPath + L"\"")) return false;
    const size_t slash = deckPath.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? deckPath : deckPath.substr(slash + 1);
    // The stand-in names a presentation as its file is named on disk.
    return client_
        .WaitForStatus([&](const StubStatus& s) { return ::_wcsicmp(s.active.c_str(), name.c_str()) == 0; },
                       kLaunchWaitMs)
        .has_value();
}

}  // namespace telora::pptstub
