#include "tests/support/PhoneHttp.h"

namespace telora::tests {

namespace net = boost::asio;
namespace beast = boost::beast;

bool ConnectLoopback(PhoneSocket& socket, int port) {
    beast::error_code error;
    socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
    return !error;
}

void SetReceiveTimeout(PhoneSocket& socket, DWORD waitMs) {
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&waitMs),
                 sizeof waitMs);
}

std::string LoopbackHost(int port) { return "127.0.0.1:" + std::to_string(port); }

PhoneResponse FetchFromPhone(int port, phone_http::verb verb, const std::string& target, const std::string& body,
                             const std::string& cookie, DWORD waitMs) {
    net::io_context io;
    PhoneSocket socket(io);
    PhoneResponse response;
    response.result(phone_http::status::unknown);
    if (!ConnectLoopback(socket, port)) return response;
    SetReceiveTimeout(socket, waitMs);
    phone_http::request<phone_http::string_body> request{verb, target, 11};
    request.set(phone_http::field::host, LoopbackHost(port));
    if (!cookie.empty()) request.set(phone_http::field::cookie, cookie);
    request.body() = body;
    request.prepare_payload();
    beast::error_code error;
    phone_http::write(socket, request, error);
    beast::flat_buffer buffer;
    if (!error) phone_http::read(socket, buffer, response, error);
    if (error) response.result(phone_http::status::unknown);
    return response;
}

}  // namespace telora::tests
