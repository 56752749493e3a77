// A phone's browser as far as the tests need one: it pairs with Telora.exe's
// remote on 127.0.0.1 by the code the pairing view shows (Telora.exe started
// with "--phone-view-key kTestViewKey"), keeps its token and sends it in the
// Authorization header, sends handset texts, and holds the event stream that
// links it, reading the events as they come.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/PhoneHttp.h"

namespace telora::tests {

class PhoneClient {
public:
    explicit PhoneClient(int port, std::string viewKey = kTestViewKey) : port_(port), viewKey_(std::move(viewKey)) {}

    // Has the pairing view make an offer and pairs with its code; true once
    // the token is kept.
    bool PairByCode();
    // Sends one handset text; the answer's status (204 when handed on).
    unsigned Command(const std::string& text);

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
    int port_;
    std::string viewKey_;
    std::string token_;
    boost::asio::io_context io_;
    std::unique_ptr<PhoneSocket> events_;
    std::string pending_;  // what the stream has given beyond the last whole event
};

}  // namespace telora::tests
