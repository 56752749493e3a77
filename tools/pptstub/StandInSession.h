// One PowerPoint stand-in for a test or a benchmark run: registered as
// "Powerpoint.Application", with deck files in a folder of its own, and all
// of it gone again when the session ends (the process, the registration and
// the decks). No test framework: benchmarks use it as the tests do.
//
//   StandInSession powerPoint(L"telora-my-test");
//   powerPoint.Register();                      // ends a stand-in left running
//   const auto deck = powerPoint.WriteDeck(L"Talk.ppt", "slide\ntitle: Hi\n");
//   powerPoint.LaunchWith(deck);                // running, Talk.ppt active
//   powerPoint.client().StartShow(1);
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/pptstub/PptStubClient.h"

namespace telora::pptstub {

class StandInSession {
public:
    // program: the stand-in to run, by default POWERPNT.EXE beside this program.
    explicit StandInSession(std::wstring deckFolderName, std::wstring program = StubProgramPath());
    ~StandInSession();
    StandInSession(const StandInSession&) = delete;
    StandInSession& operator=(const StandInSession&) = delete;

    // Ends a stand-in that is still running (from this session or an earlier
    // one) and registers this session's program with the frame class.
    bool Register(const std::wstring& frameClass = kDefaultFrameClass);
    // Writes a deck file (tools/pptstub/DeckFile.h) into the session's
    // folder; its full path, or empty when it could not be written.
    std::wstring WriteDeck(const std::wstring& fileName, const std::string& utf8Text);
    // Starts the stand-in (arguments as for LaunchStub) and waits until it answers.
    bool Launch(const std::wstring& arguments = L"") const;
    // Starts it with the deck (and the options, e.g. L"/saveprompt") and
    // waits until that is the active presentation.
    bool LaunchWith(const std::wstring& deckPath, const std::wstring& options = L"") const;
    // Ends the running stand-in; true when none runs afterwards.
    bool Shutdown() const { return client_.Shutdown(); }

    const PptStubClient& client() const { return client_; }
    const std::wstring& program() const { return program_; }
    const std::wstring& folder() const { return folder_; }

private:
    std::wstring program_;
    std::wstring folder_;
    std::vector<std::wstring> decks_;
    bool registered_ = false;
    PptStubClient client_;
};

}  // namespace telora::pptstub
