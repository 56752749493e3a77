// Errors of a start from the command line: the program has no console of its
// own, so they go to whatever standard error it inherited (the shell or the
// test that started it) and to the debugger.
#pragma once

#include <string>

namespace telora {

enum ExitCode : int { kExitClosed = 0, kExitFailed = 1, kExitBadArguments = 2 };

void ReportError(const std::wstring& text);

}  // namespace telora
