#include "tests/support/PhoneClient.h"

#include <vector>

namespace telora::tests {
namespace {

// The Set-Cookie header's "name=value", without its attributes.
std::string CookieOf(HINTERNET request) {
    DWORD bytes = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                          WINHTTP_NO_HEADER_INDEX);
    if (bytes == 0) return {};
    std::wstring header(bytes / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, header.data(),
                               &bytes, WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    header.resize(bytes / sizeof(wchar_t));
    const std::wstring pair = header.substr(0, header.find(L';'));
    return std::string(pair.begin(), pair.end());
}

}  // namespace

PhoneClient::PhoneClient(int port, DWORD timeoutMs) : port_(port), timeoutMs_(timeoutMs) {
    session_.reset(::WinHttpOpen(L"TeloraTestPhone", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) return;
    const int timeout = static_cast<int>(timeoutMs_);
    ::WinHttpSetTimeouts(session_.get(), timeout, timeout, timeout, timeout);
    connection_.reset(::WinHttpConnect(session_.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(port_), 0));
}

PhoneReply PhoneClient::Send(const wchar_t* verb, const std::wstring& path, const std::string& body,
                             UniqueInternet* keep) {
    PhoneReply reply;
    if (!connection_) return reply;
    UniqueInternet request(::WinHttpOpenRequest(connection_.get(), verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request) return reply;
    // The cookie goes as the page's browser sends it, by hand: WinHTTP's own
    // cookie store would decide for itself what to keep.
    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);
    std::wstring headers;
    if (!cookie_.empty()) headers += L"Cookie: " + std::wstring(cookie_.begin(), cookie_.end()) + L"\r\n";
    if (!body.empty()) headers += L"Content-Type: text/plain; charset=utf-8\r\n";
    const BOOL sent = ::WinHttpSendRequest(
        request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
        headers.empty() ? 0 : static_cast<DWORD>(-1L), body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
        static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0);
    if (!sent || !::WinHttpReceiveResponse(request.get(), nullptr)) return reply;
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    reply.status = status;
    const std::string cookie = CookieOf(request.get());
    if (!cookie.empty()) cookie_ = cookie;
    if (keep) {
        *keep = std::move(request);
        return reply;
    }
    for (;;) {
        char buffer[4096];
        DWORD read = 0;
        if (!::WinHttpReadData(request.get(), buffer, sizeof buffer, &read) || read == 0) break;
        reply.body.append(buffer, read);
    }
    return reply;
}

PhoneReply PhoneClient::Get(const std::wstring& path) { return Send(L"GET", path, {}, nullptr); }

PhoneReply PhoneClient::Post(const std::wstring& path, const std::string& body) {
    return Send(L"POST", path, body, nullptr);
}

bool PhoneClient::PairByCode() {
    const PhoneReply state = Get(L"/api/pairing");
    const size_t at = state.body.find("\"code\":\"");
    if (state.status != 200 || at == std::string::npos) return false;
    const std::string code = state.body.substr(at + 8, 6);
    return Post(L"/api/pair", "{\"code\":\"" + code + "\"}").status == 200 && !cookie_.empty();
}

DWORD PhoneClient::Command(const std::string& text) { return Post(L"/api/command", text).status; }

bool PhoneClient::OpenEvents() {
    pending_.clear();
    return Send(L"GET", L"/api/events", {}, &events_).status == 200;
}

std::optional<std::string> PhoneClient::NextEvent(DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (;;) {
        // Events end with an empty line; a comment line alone is a ping.
        for (size_t end; (end = pending_.find("\n\n")) != std::string::npos;) {
            std::string event = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            if (!event.empty() && event[0] != ':') return event;
        }
        if (!events_ || ::GetTickCount64() >= deadline) return std::nullopt;
        // Asks what has come first (waiting for data up to the session's
        // receive time-out): a read of more than that waits to fill its
        // buffer, and a stream's events are short.
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(events_.get(), &available) || available == 0) {
            events_.reset();
            continue;
        }
        std::vector<char> buffer(available);
        DWORD read = 0;
        if (!::WinHttpReadData(events_.get(), buffer.data(), available, &read) || read == 0) {
            events_.reset();
            continue;
        }
        pending_.append(buffer.data(), read);
    }
}

std::optional<std::string> PhoneClient::WaitForEvent(const std::string& piece, DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (ULONGLONG now = ::GetTickCount64(); now < deadline; now = ::GetTickCount64()) {
        auto event = NextEvent(static_cast<DWORD>(deadline - now));
        if (!event) return std::nullopt;
        if (event->find(piece) != std::string::npos) return event;
    }
    return std::nullopt;
}

void PhoneClient::CloseEvents() {
    events_.reset();
    pending_.clear();
}

}  // namespace telora::tests
