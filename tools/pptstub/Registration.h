// The stand-in's command line and its registration as "Powerpoint.Application".
#pragma once

#include <string>
#include <vector>

namespace telora::pptstub {

struct StubOptions {
    enum class Action { Run, Register, Unregister } action = Action::Run;
    std::wstring frameClass;  // empty: not given
    bool embedding = false;   // started by COM
    bool savePrompt = false;  // asks "save the changes?" before it closes, as an edited deck does
    std::vector<std::wstring> files;
    std::wstring error;       // non-empty: the command line is unusable
};

// args without the program's own name.
StubOptions ParseStubOptions(const std::vector<std::wstring>& args);
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// One of "PP9FRAMECLASS" ... "PP12FRAMECLASS" or "PPTFrameClass", spelt so;
// empty when the text is none of them (in any case).
std::wstring NormalizeFrameClass(const std::wstring& text);

// The LocalServer32 command: the quoted program path and its options.
std::wstring ServerCommandLine(const std::wstring& programPath, const std::wstring& frameClass);

// HKLM\Software\Classes (ProgID, CLSID, LocalServer32), App Paths\POWERPNT.EXE,
// and Wine's per-program window setting for POWERPNT.EXE (see Registration.cpp).
bool RegisterServer(const std::wstring& programPath, const std::wstring& frameClass);
// Removes what RegisterServer wrote; keys that belong to another program stay.
bool UnregisterServer(const std::wstring& programPath);
// The frame class named in the registered LocalServer32 command; empty when none.
std::wstring RegisteredFrameClass();

}  // namespace telora::pptstub
