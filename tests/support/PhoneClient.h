// A phone's browser as far as the tests and benchmarks need one: it pairs
// with Telora.exe's remote on 127.0.0.1 by the code the pairing view shows,
// keeps its token cookie, sends handset texts, and holds the event stream
// that links it, reading the events as they come.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/Handles.h"

namespace telora::tests {

struct PhoneReply {
    DWORD status = 0;  // 0: no answer
    std::string body;
};

class PhoneClient {
public:
    explicit PhoneClient(int port, DWORD timeoutMs = 10000);

    PhoneReply Get(const std::wstring& path);
    PhoneReply Post(const std::wstring& path, const std::string& body);

    // Reads the code from the pairing state and pairs with it; true once the
    // token cookie is kept.
    bool PairByCode();
    // Sends one handset text; the reply's status (204 when handed on).
    DWORD Command(const std::string& text);

    // Opens the event stream (GET /api/events); true when it answers 200.
    bool OpenEvents();
    // The next complete event ("event: ...\ndata: ...") within the wait;
    // comments (pings) are skipped. Empty on time-out or once the stream ends.
    std::optional<std::string> NextEvent(DWORD waitMs);
    // The next event whose text holds the given piece, within the wait.
    std::optional<std::string> WaitForEvent(const std::string& piece, DWORD waitMs);
    // Closes the stream, as a page that goes away does.
    void CloseEvents();

private:
    PhoneReply Send(const wchar_t* verb, const std::wstring& path, const std::string& body, UniqueInternet* keep);

    int port_;
    DWORD timeoutMs_;
    UniqueInternet session_;
    UniqueInternet connection_;
    std::string cookie_;
    UniqueInternet events_;
    std::string pending_;  // what the stream has given beyond the last whole event
};

}  // namespace telora::tests
