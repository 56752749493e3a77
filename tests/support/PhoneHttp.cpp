#include "tests/support/PhoneHttp.h"

#include <nlohmann/json.hpp>

namespace telora::tests {

namespace net = boost::asio;
namespace beast = boost::beast;

bool ConnectLoopback(PhoneSocket& socket, int port) {
    beast::error_code error;
    // The error_code overload turns a refused connection into false instead of an exception.
    socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
    return !error;
}

void SetReceiveTimeout(PhoneSocket& socket, DWORD waitMs) {
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&waitMs),
                 sizeof waitMs);
}

std::string LoopbackHost(int port) { return "127.0.0.1:" + std::to_string(port); }

PhoneHeaders BearerHeader(const std::string& token) {
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

PhoneHeaders ViewKeyHeader(const std::string& key) { return {{"X-Telora-View", key}}; }

PhoneResponse FetchFromPhone(int port, phone_http::verb verb, const std::string& target, const std::string& body,
                             const PhoneHeaders& headers, DWORD waitMs) {
    net::io_context io;
    PhoneSocket socket(io);
    PhoneResponse response;
    // Set first, so an early return after a failed connect already reports unknown.
    response.result(phone_http::status::unknown);
    if (!ConnectLoopback(socket, port)) return response;
    SetReceiveTimeout(socket, waitMs);
    phone_http::request<phone_http::string_body> request{verb, target, 11};
    request.set(phone_http::field::host, LoopbackHost(port));
    for (const auto& header : headers) request.set(header.first, header.second);
    request.body() = body;
    // Fills in the message framing, such as Content-Length, from the body before it is written.
    request.prepare_payload();
    beast::error_code error;
    phone_http::write(socket, request, error);
    beast::flat_buffer buffer;
    if (!error) phone_http::read(socket, buffer, response, error);
    // A timed-out or broken read may leave a partly parsed status behind, so any error resets it
    // to unknown.
    if (error) response.result(phone_http::status::unknown);
    return response;
}

std::string PairThroughTheView(int port, const std::string& viewKey, bool bySecret, DWORD waitMs) {
    const PhoneResponse offered =
        FetchFromPhone(port, phone_http::verb::post, "/api/pairing/offer", {}, ViewKeyHeader(viewKey), waitMs);
    // Parsing without exceptions yields a discarded value on malformed JSON, and the is_object
    // check below rejects that value.
    const auto state = nlohmann::json::parse(offered.body(), nullptr, /*allow_exceptions=*/false);
    if (offered.result_int() != 200 || !state.is_object() || !state.contains("offer") || !state["offer"].is_object()) {
        return {};
    }
    const char* field = bySecret ? "secret" : "code";
    const nlohmann::json pairBody{{field, state["offer"].value(field, std::string())}};
    const PhoneResponse paired = FetchFromPhone(port, phone_http::verb::post, "/api/pair", pairBody.dump(), {}, waitMs);
    const auto answer = nlohmann::json::parse(paired.body(), nullptr, /*allow_exceptions=*/false);
    if (paired.result_int() != 200 || !answer.is_object()) return {};
    return answer.value("token", std::string());
}

}  // namespace telora::tests
