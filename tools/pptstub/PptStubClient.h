// For tests: drive and observe the PowerPoint stand-in (POWERPNT.EXE).
//
//   RegisterStub();                       // once: "Powerpoint.Application" -> POWERPNT.EXE
//   PptStubClient stub;
//   LaunchStub(L"\"C:\\decks\\talk.ppt\""); // or let CoCreateInstance / ShellExecuteW start it
//   stub.WaitForStatus([](const StubStatus& s) { return s.showRunning; }, 3000);
//   auto keys = stub.Keys();
//   stub.Shutdown();                      // no stand-in may outlive a test
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/pptstub/PptStubConstants.h"
#include "tools/pptstub/StubProtocol.h"

namespace telora::pptstub {

// POWERPNT.EXE beside the calling program (the build's bin folder).
std::wstring StubProgramPath();

// Runs POWERPNT.EXE /regserver [/frameclass frameClass]; true when it
// succeeded. program: another build of the stand-in, e.g. the 64-bit one.
bool RegisterStub(const std::wstring& frameClass = kDefaultFrameClass, const std::wstring& program = StubProgramPath());
// Runs POWERPNT.EXE /unregserver.
bool UnregisterStub(const std::wstring& program = StubProgramPath());

// Starts POWERPNT.EXE with the given arguments (for example "/frameclass
// PP9FRAMECLASS" or a quoted deck path) and waits until it answers on its pipe.
// With a stand-in already running, the new process hands its decks over and
// ends. True when a stand-in answers.
bool LaunchStub(const std::wstring& arguments = L"", DWORD timeoutMs = 10000,
                const std::wstring& program = StubProgramPath());

// Writes a deck file (the format of tools/pptstub/DeckFile.h) from UTF-8 text.
bool WriteDeckFile(const std::wstring& path, const std::string& utf8Text);

class PptStubClient {
public:
    // Every request waits at most timeoutMs for the stand-in to answer.
    explicit PptStubClient(DWORD timeoutMs = 3000) : timeoutMs_(timeoutMs) {}

    // Empty when no stand-in answers.
    std::optional<StubStatus> Status() const;
    std::optional<std::vector<KeyRecord>> Keys() const;
    bool ClearKeys() const;

    // Control; on failure *error (when given) gets the stand-in's reason.
    bool OpenDeck(const std::wstring& path, std::wstring* error = nullptr) const;
    bool CloseActive(std::wstring* error = nullptr) const;
    bool Activate(const std::wstring& name, std::wstring* error = nullptr) const;
    // Starts or ends the active presentation's show as F5 and Esc would, without keys.
    bool StartShow(int firstSlide = 1, std::wstring* error = nullptr) const;
    bool EndShow(std::wstring* error = nullptr) const;
    // Sets up a custom show of the active presentation's slides (by their
    // numbers now, in the show's order) and starts it, as a presenter does
    // in PowerPoint's dialogs before F5. The name has no blank.
    bool StartCustomShow(const std::wstring& name, const std::vector<int>& slides, std::wstring* error = nullptr) const;
    // Gives a slide of the active presentation a new title, as a presenter's
    // unsaved edit does.
    bool Retitle(int slide, const std::wstring& title, std::wstring* error = nullptr) const;
    // Moves a slide of the active presentation to another position, as the
    // presenter's drag in the slide sorter does; it keeps its SlideID.
    bool MoveSlide(int from, int to, std::wstring* error = nullptr) const;
    // From now on the stand-in refuses incoming automation calls for that
    // long, as a PowerPoint busy with a long task does.
    bool BusyFor(DWORD milliseconds) const;
    // Busy for that long once the next call of the member (by its name, e.g.
    // L"CurrentShowPosition") has been answered: the call after it is refused.
    bool BusyAfter(const std::wstring& member, DWORD milliseconds) const;
    // How long each Slide.Export keeps it busy (refusing calls meanwhile).
    bool SetExportTime(DWORD milliseconds) const;

    // Polls the status every 20 ms until the condition holds; empty on time-out.
    std::optional<StubStatus> WaitForStatus(const std::function<bool(const StubStatus&)>& condition,
                                            DWORD timeoutMs) const;
    // Polls until at least count key messages were received; empty on time-out.
    std::optional<std::vector<KeyRecord>> WaitForKeys(size_t count, DWORD timeoutMs) const;

    // Ends the running stand-in: asks it to quit, waits for its process and
    // terminates it when it does not end in time. True when none runs afterwards.
    bool Shutdown(DWORD timeoutMs = 5000) const;
    // Ends the stand-in at once, as a crash of PowerPoint would (windows gone,
    // automation objects dead); true once it has ended.
    bool Vanish(DWORD timeoutMs = 5000) const;

    // One raw request; empty when no stand-in answers.
    std::optional<StubReply> Request(const StubRequest& request) const;

private:
    bool Simple(const StubRequest& request, std::wstring* error) const;
    DWORD timeoutMs_;
};

}  // namespace telora::pptstub
