// The phone page's tests against the real Telora.exe: node cannot call
// Win32, so it starts this program once under Wine and asks it, one JSON
// line on standard input for one JSON line on standard output, to play
// everything around the phone. It keeps a copy of Telora.exe in a program
// folder of its own (its host.xml is the one pairings go into), the
// PowerPoint stand-in with decks in a shared folder, and a serial handset on
// the test's cable.
//
//   {"do":"start","phonePort":P,"decks":[{"path":"Training\\a.ppt","text":"slide\n..."}]}
//        -> {"ok":true,"share":"C:\\...\\Talks","decks":["C:\\...\\Talks\\Training\\a.ppt",...]}
//   {"do":"reset"}          Telora.exe afresh (nothing paired, no lock), the
//                           stand-in with the first deck alone at slide 1
//   {"do":"powerPoint"}     -> {"ok":true,"running":..,"presentation":..,"slide":..,"show":..,"screen":..}
//   {"do":"serial"}         a serial handset greets on the cable and holds the link
//   {"do":"viewKey"}        -> {"ok":true,"url":"http://127.0.0.1:P/pair#k=...","key":"..."}:
//                           the Phone button pressed as a user presses it, and
//                           the key read from the address Telora.exe opened
//                           in the browser (this program, registered as the
//                           browser for http, writes it down)
//   {"do":"setPowerPoint","running":false} or {"presentation":null} or
//                           {"show":true,"slide":n} or {"show":false} or
//                           {"show":true,"custom":[n,...]} (a custom show of
//                           those slides, set up at the PC and started)
//   {"do":"pointer"}        -> {"ok":true,"shown":..,"spot":[x,y],"show":[left,top,right,bottom]}:
//                           whether Telora's pointer window shows, the centre
//                           of its rectangle, and the slide show window's
//                           client area (null without one), on the screen
//   {"do":"quit"}           (or the end of standard input) ends everything
//
// Whatever fails answers {"ok":false,"error":"..."}.
//
//   PhoneBed.exe --opened FILE URL   (as the browser) writes URL into FILE
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Handles.h"
#include "common/ProgramFolder.h"
#include "common/Utf8Text.h"
#include "res/DialogIds.h"
#include "tools/handset/HandsetPort.h"
#include "tools/pptstub/PptStubClient.h"
#include "tools/process/ChildProcess.h"

namespace telora {
namespace {

using nlohmann::json;
using pptstub::PptStubClient;
using pptstub::StubStatus;

constexpr DWORD kStartWaitMs = 20000;
constexpr DWORD kCloseWaitMs = 5000;
constexpr DWORD kGreetingWaitMs = 15000;
constexpr DWORD kFirstInputMs = 300;
constexpr DWORD kPresenterGoesOnMs = 500;
constexpr DWORD kBrowserWaitMs = 15000;
// Where ShellExecuteW finds the user's browser for http URLs.
constexpr wchar_t kHttpClass[] = L"Software\\Classes\\http";

std::string Narrow(const std::wstring& text) { return EncodeUtf8(text); }

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    if (!DecodeUtf8(text, wide)) throw std::runtime_error("not UTF-8: " + text);
    return wide;
}

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp, length);
}

// Every folder on the way to the file.
void CreateFoldersFor(const std::wstring& filePath) {
    for (size_t at = filePath.find(L'\\', 3); at != std::wstring::npos; at = filePath.find(L'\\', at + 1)) {
        ::CreateDirectoryW(filePath.substr(0, at).c_str(), nullptr);
    }
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    UniqueFind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(search.get(), &found));
    }
    search.reset();
    ::RemoveDirectoryW(folder.c_str());
}

// The bed's cable for this test: TELORA_CABLE indexes TELORA_COM_PAIRS
// ("11:12 13:14 ..."); Telora.exe waits on the first port, the handset
// greets from the second.
std::pair<int, int> TestCable() {
    const char* pairs = std::getenv("TELORA_COM_PAIRS");
    const char* index = std::getenv("TELORA_CABLE");
    std::istringstream list(pairs ? pairs : "11:12");
    std::vector<std::pair<int, int>> cables;
    std::string pair;
    while (list >> pair) {
        const size_t colon = pair.find(':');
        if (colon != std::string::npos) cables.emplace_back(std::atoi(pair.c_str()), std::atoi(pair.c_str() + colon + 1));
    }
    const size_t chosen = index ? static_cast<size_t>(std::atoi(index)) : 0;
    if (chosen >= cables.size()) throw std::runtime_error("the bed has no cable " + std::to_string(chosen));
    return cables[chosen];
}

std::wstring ThisProgram() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return std::wstring(path, length);
}

// This program as the browser for http URLs: what Telora.exe opens for its
// Phone button comes to it. Windows takes the user's choice from
// HKCU\Software\Classes; Wine 8 reads HKLM\Software\Classes alone (the
// prefix is this test's own, and the old value goes back at the end).
bool SetBrowser(HKEY root, const std::wstring& command) {
    HKEY raw = nullptr;
    const std::wstring key = std::wstring(kHttpClass) + L"\\shell\\open\\command";
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    UniqueRegKey commandKey(raw);
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(commandKey.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes) ==
           ERROR_SUCCESS;
}

std::wstring BrowserOf(HKEY root) {
    wchar_t command[1024] = {};
    DWORD bytes = sizeof(command) - sizeof(wchar_t);
    const std::wstring key = std::wstring(kHttpClass) + L"\\shell\\open\\command";
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &bytes) != ERROR_SUCCESS) return {};
    return command;
}

std::string ReadFileText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class PhoneBed {
public:
    PhoneBed() : scratch_(TempFolder() + L"telora-phonebed-" + std::to_wstring(::GetCurrentProcessId())) {}
    ~PhoneBed() { EndEverything(); }

    json Handle(const json& request) {
        const std::string what = request.value("do", "");
        if (what == "start") return Start(request);
        if (what == "reset") return Reset();
        if (what == "powerPoint") return PowerPoint();
        if (what == "serial") return SerialHandset();
        if (what == "setPowerPoint") return SetPowerPoint(request);
        if (what == "viewKey") return ViewKey();
        if (what == "pointer") return Pointer();
        if (what == "quit") {
            EndEverything();
            return {{"ok", true}};
        }
        throw std::runtime_error("unknown request \"" + what + "\"");
    }

private:
    json Start(const json& request) {
        phonePort_ = request.at("phonePort").get<int>();
        cable_ = TestCable();
        RemoveTree(scratch_);
        ::CreateDirectoryW(scratch_.c_str(), nullptr);
        share_ = scratch_ + L"\\Talks";
        ::CreateDirectoryW(share_.c_str(), nullptr);
        json listed = json::array();
        for (const auto& deck : request.at("decks")) {
            const std::wstring path = share_ + L"\\" + Wide(deck.at("path").get<std::string>());
            CreateFoldersFor(path);
            if (!pptstub::WriteDeckFile(path, deck.at("text").get<std::string>())) {
                throw std::runtime_error("cannot write " + Narrow(path));
            }
            decks_.push_back(path);
            listed.push_back(Narrow(path));
        }
        if (decks_.empty()) throw std::runtime_error("no decks");

        // Telora.exe keeps its settings beside itself: a copy of its own
        // leaves the build's host.xml to the other tests.
        program_ = scratch_ + L"\\program";
        ::CreateDirectoryW(program_.c_str(), nullptr);
        const std::wstring build = ProgramFolder();
        std::vector<std::wstring> files = {L"Telora.exe", L"TeloraDll.dll", L"host.xml"};
        WIN32_FIND_DATAW found{};
        UniqueFind languages(::FindFirstFileW((build + L"\\Telora_????.dll").c_str(), &found));
        if (languages) {
            do files.push_back(found.cFileName);
            while (::FindNextFileW(languages.get(), &found));
        }
        for (const auto& file : files) {
            if (!::CopyFileW((build + L"\\" + file).c_str(), (program_ + L"\\" + file).c_str(), FALSE)) {
                throw std::runtime_error("cannot copy " + Narrow(file));
            }
        }

        opened_ = scratch_ + L"\\opened.txt";
        const std::wstring browser = L"\"" + ThisProgram() + L"\" --opened \"" + opened_ + L"\" \"%1\"";
        if (!browserSet_) machineBrowser_ = BrowserOf(HKEY_LOCAL_MACHINE);
        browserSet_ = true;
        if (!SetBrowser(HKEY_CURRENT_USER, browser) || !SetBrowser(HKEY_LOCAL_MACHINE, browser)) {
            throw std::runtime_error("cannot register as the browser");
        }

        // Ends a stand-in left running, then registers this build's.
        if (!stub_.Shutdown() || !pptstub::RegisterStub()) throw std::runtime_error("cannot register the stand-in");
        registered_ = true;
        Reset();
        return {{"ok", true}, {"share", Narrow(share_)}, {"decks", listed}};
    }

    json Reset() {
        StopTelora();
        serial_.Close();
        ResetPowerPoint();
        // A fresh settings file: no phone paired.
        // The settings file as the installer leaves it: the build's copy is
        // rewritten by every run of the program beside it.
        if (!::CopyFileW(TELORA_DEFAULT_SETTINGS, (program_ + L"\\host.xml").c_str(), FALSE)) {
            throw std::runtime_error("cannot write host.xml");
        }
        StartTelora();
        return {{"ok", true}};
    }

    void ResetPowerPoint() {
        if (!stub_.Status()) {
            if (!pptstub::LaunchStub(L"\"" + decks_[0] + L"\"", kStartWaitMs)) {
                throw std::runtime_error("the stand-in does not start");
            }
        }
        auto status = stub_.Status();
        if (status && status->showRunning) stub_.EndShow();
        for (int open = 0; status && !status->active.empty() && open < 16; ++open) {
            stub_.CloseActive();
            status = stub_.Status();
        }
        std::wstring error;
        if (!stub_.OpenDeck(decks_[0], &error)) throw std::runtime_error("cannot open the first deck: " + Narrow(error));
        if (!stub_.WaitForStatus([](const StubStatus& s) { return !s.active.empty() && s.editSlide == 1; },
                                 kStartWaitMs)) {
            throw std::runtime_error("the first deck does not open");
        }
    }

    void StartTelora() {
        ChildProcess::Options options;
        options.outputFile = scratch_ + L"\\telora-output.txt";
        const std::wstring line = L"\"" + program_ + L"\\Telora.exe\" --port " + std::to_wstring(cable_.first) +
                                  L" --share \"" + share_ + L"\" --phone-port " + std::to_wstring(phonePort_);
        if (!telora_.Start(line, options)) throw std::runtime_error("cannot start Telora.exe");
        // Its window comes once its dialog runs, and the phone remote listens
        // before the dialog shows.
        const ULONGLONG deadline = ::GetTickCount64() + kStartWaitMs;
        while (!FindProcessWindow(telora_.id(), L"Telora")) {
            if (!telora_.running()) throw std::runtime_error("Telora.exe ended at its start");
            if (::GetTickCount64() >= deadline) throw std::runtime_error("Telora.exe shows no window");
            ::Sleep(50);
        }
    }

    void StopTelora() {
        if (!telora_.running()) {
            telora_.Kill();
            return;
        }
        const HWND window = FindProcessWindow(telora_.id(), L"Telora");
        if (!window || !::PostMessageW(window, WM_CLOSE, 0, 0) || !telora_.WaitForExit(kCloseWaitMs)) telora_.Kill();
        telora_.Kill();
    }

    json PowerPoint() {
        const auto status = stub_.Status();
        if (!status) {
            return {{"ok", true}, {"running", false}, {"presentation", nullptr}, {"slide", 0}, {"show", false}, {"screen", "normal"}};
        }
        json presentation = nullptr;
        for (const auto& deck : decks_) {
            const std::wstring name = deck.substr(deck.find_last_of(L'\\') + 1);
            if (!status->active.empty() && ::_wcsicmp(name.c_str(), status->active.c_str()) == 0) presentation = Narrow(deck);
        }
        const bool show = status->showRunning;
        const char* screen = status->screen == pptstub::ShowScreen::Black   ? "black"
                             : status->screen == pptstub::ShowScreen::White ? "white"
                                                                            : "normal";
        return {{"ok", true},
                {"running", true},
                {"presentation", presentation},
                {"slide", show ? status->showPosition : status->editSlide},
                {"show", show},
                {"screen", screen}};
    }

    // As a Bluetooth handset comes: it greets on the cable until Telora.exe
    // answers, and the link is then its.
    json SerialHandset() {
        serial_.Close();
        if (!serial_.Open(cable_.second)) throw std::runtime_error("cannot open COM" + std::to_string(cable_.second));
        if (serial_.Handshake(kGreetingWaitMs) == 0) throw std::runtime_error("Telora.exe never answered the greeting");
        return {{"ok", true}};
    }

    // As a user gets the pairing view: the Phone button of Telora's window
    // opens it in the browser, with this run's key in the fragment.
    json ViewKey() {
        const HWND dialog = FindProcessWindow(telora_.id(), L"Telora");
        if (!dialog) throw std::runtime_error("Telora.exe shows no window");
        const HWND button = ::GetDlgItem(dialog, IDC_PHONE);
        if (!button || !::IsWindowEnabled(button)) throw std::runtime_error("the Phone button is not there to press");
        ::DeleteFileW(opened_.c_str());
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PHONE, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        const ULONGLONG deadline = ::GetTickCount64() + kBrowserWaitMs;
        std::string url;
        while ((url = ReadFileText(opened_)).empty()) {
            if (::GetTickCount64() >= deadline) throw std::runtime_error("Telora.exe opened no page in the browser");
            ::Sleep(50);
        }
        std::smatch key;
        if (!std::regex_search(url, key, std::regex("^http://127\\.0\\.0\\.1:[0-9]+/pair#k=([0-9a-f]{32})$"))) {
            throw std::runtime_error("Telora.exe opened " + url + ", which carries no view key");
        }
        return {{"ok", true}, {"url", url}, {"key", key[1].str()}};
    }

    json SetPowerPoint(const json& request) {
        if (request.contains("custom")) {
            if (request.value("show", false) != true) throw std::runtime_error("a custom show runs only as a show");
            auto status = stub_.Status();
            if (status && status->showRunning) stub_.EndShow();
            std::wstring error;
            // A name of its own each time: a deck keeps its custom shows.
            const std::wstring name = L"Custom" + std::to_wstring(++customShows_);
            if (!stub_.StartCustomShow(name, request.at("custom").get<std::vector<int>>(), &error)) {
                throw std::runtime_error(Narrow(error));
            }
            return {{"ok", true}};
        }
        // A slide of the running show: the presenter at the PC starts the
        // show a slide before and goes on with the arrow key, as a presenter
        // does, so that what follows the show hears of it as it would in a
        // room (the stand-in's control moves a show without any input).
        if (request.contains("slide")) {
            if (request.value("show", false) != true) throw std::runtime_error("the bed moves a slide only with a show");
            const int slide = request.at("slide").get<int>();
            auto status = stub_.Status();
            if (status && status->showRunning) stub_.EndShow();
            std::wstring error;
            if (!stub_.StartShow(slide > 1 ? slide - 1 : slide, &error)) throw std::runtime_error(Narrow(error));
            if (slide > 1) {
                const auto showOn = [](int at) {
                    return [at](const StubStatus& s) { return s.showRunning && s.showPosition == at; };
                };
                if (!stub_.WaitForStatus(showOn(slide - 1), kStartWaitMs)) throw std::runtime_error("the show did not start");
                const HWND show = ::FindWindowW(L"screenClass", nullptr);
                if (!show) throw std::runtime_error("no show window");
                ::SetForegroundWindow(show);
                // A presenter has touched the keyboard before: the first input
                // into the stand-in is what loads the plug-in's hooks there.
                ::keybd_event(VK_SHIFT, 0, 0, 0);
                ::keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
                ::Sleep(kFirstInputMs);
                ::keybd_event(VK_RIGHT, 0, 0, 0);
                ::keybd_event(VK_RIGHT, 0, KEYEVENTF_KEYUP, 0);
                if (!stub_.WaitForStatus(showOn(slide), kStartWaitMs)) throw std::runtime_error("the show did not move on");
                // The presenter went on a moment before the phone comes back.
                ::Sleep(kPresenterGoesOnMs);
            }
            return {{"ok", true}};
        }
        for (const auto& [key, value] : request.items()) {
            if (key == "do") continue;
            if (key == "running" && value == false) {
                if (!stub_.Shutdown()) throw std::runtime_error("the stand-in does not end");
            } else if (key == "show" && value == false) {
                auto status = stub_.Status();
                if (status && status->showRunning && !stub_.EndShow()) throw std::runtime_error("the show does not end");
            } else if (key == "presentation" && value.is_null()) {
                auto status = stub_.Status();
                if (status && status->showRunning) stub_.EndShow();
                for (int open = 0; status && !status->active.empty() && open < 16; ++open) {
                    stub_.CloseActive();
                    status = stub_.Status();
                }
            } else {
                throw std::runtime_error("the bed cannot set " + key);
            }
        }
        return {{"ok", true}};
    }

    // Where Telora draws its pointer, as the audience sees it: the centre of
    // its window over the show's.
    json Pointer() {
        json reply = {{"ok", true}, {"shown", false}, {"spot", nullptr}, {"show", nullptr}};
        const HWND pointer = ::FindWindowW(L"TeloraPointer", nullptr);
        RECT box{};
        if (pointer && ::IsWindowVisible(pointer) && ::GetWindowRect(pointer, &box)) {
            reply["shown"] = true;
            reply["spot"] = {(box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0};
        }
        const HWND show = ::FindWindowW(L"screenClass", nullptr);
        RECT client{};
        POINT origin{};
        if (show && ::GetClientRect(show, &client) && ::ClientToScreen(show, &origin)) {
            reply["show"] = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        }
        return reply;
    }

    void EndEverything() {
        StopTelora();
        serial_.Close();
        stub_.Shutdown();
        if (registered_) pptstub::UnregisterStub();
        registered_ = false;
        if (browserSet_) {
            ::RegDeleteTreeW(HKEY_CURRENT_USER, kHttpClass);
            if (!machineBrowser_.empty()) SetBrowser(HKEY_LOCAL_MACHINE, machineBrowser_);
        }
        browserSet_ = false;
        RemoveTree(scratch_);
    }

    const std::wstring scratch_;
    std::wstring share_;
    std::wstring program_;
    std::wstring opened_;
    std::vector<std::wstring> decks_;
    std::pair<int, int> cable_{};
    int phonePort_ = 0;
    bool registered_ = false;
    bool browserSet_ = false;
    std::wstring machineBrowser_;
    PptStubClient stub_;
    int customShows_ = 0;  // started so far: each gets a name of its own
    ChildProcess telora_;
    handset::HandsetPort serial_;
};

}  // namespace
}  // namespace telora

int wmain(int argc, wchar_t** argv) {
    // Started as the browser: the address goes into the file, whole, in one
    // write, so the bed never reads half of it.
    if (argc == 4 && std::wstring(argv[1]) == L"--opened") {
        const std::wstring part = std::wstring(argv[2]) + L".part";
        {
            std::ofstream file(part.c_str(), std::ios::binary);
            file << telora::EncodeUtf8(argv[3]);
        }
        return ::MoveFileExW(part.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
    }
    telora::PhoneBed bed;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        nlohmann::json reply;
        bool quit = false;
        try {
            const auto request = nlohmann::json::parse(line);
            quit = request.value("do", "") == "quit";
            reply = bed.Handle(request);
        } catch (const std::exception& error) {
            reply = {{"ok", false}, {"error", error.what()}};
        }
        std::cout << reply.dump() << std::endl;
        if (quit) break;
    }
    return 0;
}
