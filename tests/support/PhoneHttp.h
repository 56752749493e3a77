// Plain HTTP to the phone remote on 127.0.0.1, for the tests and benchmarks
// that play a phone's browser: a connection, a bound on its reads, and one
// request with its whole answer.
#pragma once

#include <windows.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>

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

// One request on a connection of its own, read whole, as a page's fetch;
// the status is "unknown" when no answer came within the wait.
PhoneResponse FetchFromPhone(int port, phone_http::verb verb, const std::string& target, const std::string& body = {},
                             const std::string& cookie = {}, DWORD waitMs = 15000);

}  // namespace telora::tests
