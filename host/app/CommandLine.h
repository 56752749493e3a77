// The host's command line: --port N [--share DIR].
#pragma once

#include <string>

namespace telora {

struct HostOptions {
    int port = 0;             // COM port number of the handset's link
    bool shareGiven = false;  // --share was given: it replaces the documents folder
    std::wstring shareRoot;
};

// Arguments without the program name. false with a message in error when
// they are not usable; every switch may appear once.
bool ParseHostArguments(int count, const wchar_t* const* arguments, HostOptions& options, std::wstring& error);

}  // namespace telora
