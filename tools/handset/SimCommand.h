// The command language of the handset simulator, one command per line, the
// same for a person at the keyboard and for a script file.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace telora::handset {

enum class SimVerb {
    Nothing,  // blank line or "#" comment
    Greet,    // greet [plain | CAP[-CAP...]]
    Send,     // send TEXT            (TEXT verbatim, blanks included)
    Wait,     // wait PATTERN [ms]    skip messages until one matches
    Expect,   // expect PATTERN [ms]  the next message must match
    Sleep,    // sleep ms
    Quit,     // quit
    Help,     // help
    Invalid,  // see SimCommand::error
};

struct SimCommand {
    SimVerb verb = SimVerb::Nothing;
    // Send: the text. Wait, Expect: the pattern (MatchesPattern).
    std::wstring text;
    // Greet: false means "use the simulator's default greeting".
    bool explicitCapabilities = false;
    std::vector<std::wstring> capabilities;
    // Wait, Expect, Sleep.
    DWORD milliseconds = 0;
    // Invalid: what is wrong.
    std::wstring error;
};

// Parses one line. A trailing number after a wait or expect pattern is its
// time-out; a pattern that itself ends in a number needs an explicit time-out.
SimCommand ParseSimCommand(std::wstring_view line, DWORD defaultTimeoutMs);

// The help text listing the commands.
const wchar_t* SimCommandHelp();

}  // namespace telora::handset
