// Plain HTTP to the phone remote on 127.0.0.1, for the tests and benchmarks
// that play a phone's browser: a connection, a bound on its reads, and one
// request with its whole answer.
#pragma once

#include <windows.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <utility>
#include <vector>

namespace telora::tests {

namespace phone_http = boost::beast::http;
using PhoneSocket = boost::asio::ip::tcp::socket;
using PhoneResponse = phone_http::response<phone_http::string_body>;

// Connects to 127.0.0.1:port; false when nobody listens there.
bool ConnectLoopback(PhoneSocket& socket, int port);
// No read on the socket waits longer than this.
void SetReceiveTimeout(PhoneSocket& socket, DWORD waitMs);
// "127.0.0.1:port", the Host a browser on this PC sends.
std::string LoopbackHost(int port);

// Header fields beside Host, as name and value ("Authorization", "Bearer ...").
using PhoneHeaders = std::vector<std::pair<std::string, std::string>>;
// "Authorization: Bearer <token>", as the page sends its token; none for an
// empty token.
PhoneHeaders BearerHeader(const std::string& token);
// "X-Telora-View: <key>", as the pairing view sends its key.
PhoneHeaders ViewKeyHeader(const std::string& key);

// One request on a connection of its own, read whole, as a page's fetch;
// the status is "unknown" when no answer came within the wait.
PhoneResponse FetchFromPhone(int port, phone_http::verb verb, const std::string& target, const std::string& body = {},
                             const PhoneHeaders& headers = {}, DWORD waitMs = 15000);

// The pairing view's key that the tests give Telora.exe ("--phone-view-key")
// in place of the one a plain start makes: they open the view themselves.
inline constexpr char kTestViewKey[] = "5eed0f7e1e0a0b0c0d0e0f1011121314";

// Pairs as the presenter does: the pairing view asks for an offer (with the
// view's key), the phone sends its code (or, bySecret, the QR link's
// secret). The token the answer carries; empty when any step failed.
std::string PairThroughTheView(int port, const std::string& viewKey, bool bySecret = false, DWORD waitMs = 15000);

}  // namespace telora::tests
