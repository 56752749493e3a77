// The host's command line: nothing for the program as the user runs it, or
// --port N [--share DIR] [--phone-port P [--phone-view-key K]] for a run on
// one known port (with the phone remote listening from port P on, for its
// tests, which give the pairing view's key so that they can open the view).
#pragma once

#include <string>

namespace telora {

struct HostOptions {
    int port = 0;             // COM port number of the handset's link; 0: a plain start
    bool shareGiven = false;  // --share was given: it replaces the documents folder
    std::wstring shareRoot;
    int phonePort = 0;  // --phone-port: the first port the phone remote tries; 0: its default
    std::string phoneViewKey;  // --phone-view-key: 32 lower-case hex digits; empty: a new one per run
};

// Arguments without the program name. false with a message in error when
// they are not usable; every switch may appear once, --share only with
// --port, and --phone-view-key only with --phone-port.
bool ParseHostArguments(int count, const wchar_t* const* arguments, HostOptions& options, std::wstring& error);

}  // namespace telora
