/*
 * Acts as a paired phone browser over loopback HTTP. PairByCode must run first, because Command
 * and OpenEvents send its token as a bearer header. OpenEvents writes a raw GET for the event
 * stream and keeps any bytes past the response head in pending_. NextEvent cuts events out of
 * pending_ at blank lines and reads only when no whole event is buffered, and WaitForEvent filters
 * those events by text. CloseEvents drops the socket together with pending_.
 */
#include "tests/support/PhoneClient.h"

namespace telora::tests {

namespace net = boost::asio;
namespace beast = boost::beast;

bool PhoneClient::PairByCode() {
    // An empty token marks a failed pairing.
    token_ = PairThroughTheView(port_, viewKey_);
    return !token_.empty();
}

unsigned PhoneClient::Command(const std::string& text) {
    return FetchFromPhone(port_, phone_http::verb::post, "/api/command", text, BearerHeader(token_)).result_int();
}

bool PhoneClient::OpenEvents() {
    CloseEvents();
    events_ = std::make_unique<PhoneSocket>(io_);
    if (!ConnectLoopback(*events_, port_)) return false;
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: " + LoopbackHost(port_) + "\r\nAuthorization: Bearer " +
                                token_ + "\r\n\r\n";
    beast::error_code error;
    net::write(*events_, net::buffer(request), error);
    // The 15 s receive time-out bounds the wait for the response head; a read that fails there
    // fails the open.
    SetReceiveTimeout(*events_, 15000);
    // The head, then whatever came with it is the stream's first piece.
    while (!error && pending_.find("\r\n\r\n") == std::string::npos) {
        char chunk[1024];
        const size_t got = events_->read_some(net::buffer(chunk), error);
        pending_.append(chunk, got);
    }
    const size_t headEnd = pending_.find("\r\n\r\n");
    // Only a reply starting exactly with "HTTP/1.1 200" counts; any other status or a read error
    // closes the stream.
    if (error || pending_.rfind("HTTP/1.1 200", 0) != 0) {
        CloseEvents();
        return false;
    }
    // Drops the head and its blank line, leaving whatever stream bytes came with it.
    pending_.erase(0, headEnd + 4);
    return true;
}

std::optional<std::string> PhoneClient::NextEvent(DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (;;) {
        // Events end with an empty line; a comment line alone is a ping.
        for (size_t end; (end = pending_.find("\n\n")) != std::string::npos;) {
            std::string event = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            // Empty pieces and lines starting with ':' are dropped inside the loop, so pings never
            // end a wait.
            if (!event.empty() && event[0] != ':') return event;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (!events_ || now >= deadline) return std::nullopt;
        // Each read waits only for what remains of the caller's wait.
        SetReceiveTimeout(*events_, static_cast<DWORD>(deadline - now));
        char chunk[1024];
        beast::error_code error;
        const size_t got = events_->read_some(net::buffer(chunk), error);
        if (error) {
            // A read that timed out leaves the socket in no known state.
            CloseEvents();
            return std::nullopt;
        }
        pending_.append(chunk, got);
    }
}

std::optional<std::string> PhoneClient::WaitForEvent(const std::string& piece, DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (ULONGLONG now = ::GetTickCount64(); now < deadline; now = ::GetTickCount64()) {
        // Each call gets only the time left; an event that does not match is consumed and dropped.
        auto event = NextEvent(static_cast<DWORD>(deadline - now));
        if (!event) return std::nullopt;
        if (event->find(piece) != std::string::npos) return event;
    }
    return std::nullopt;
}

void PhoneClient::CloseEvents() {
    if (events_) {
        beast::error_code error;
        events_->shutdown(PhoneSocket::shutdown_both, error);
        events_->close(error);
        events_.reset();
    }
    // Cleared even without a socket, so bytes from an earlier stream can never form events on the
    // next one.
    pending_.clear();
}

}  // namespace telora::tests
