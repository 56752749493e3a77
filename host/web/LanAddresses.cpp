#include "host/web/LanAddresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace telora {

std::vector<LanAdapter> ReadLanAdapters() {
    std::vector<LanAdapter> adapters;
    ULONG size = 16 * 1024;
    std::vector<BYTE> buffer;
    const ULONG flags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls; a few tries are enough.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return adapters;
    for (auto* listed = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); listed; listed = listed->Next) {
        LanAdapter adapter;
        adapter.friendlyName = listed->FriendlyName ? listed->FriendlyName : L"";
        adapter.description = listed->Description ? listed->Description : L"";
        adapter.ifType = listed->IfType;
        adapter.up = listed->OperStatus == IfOperStatusUp;
        adapter.hasGateway = listed->FirstGatewayAddress != nullptr;
        for (auto* unicast = listed->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET) continue;
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) adapter.addresses.emplace_back(text);
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<std::string> LanAddresses() {
    // The server checks every request's Host against these, and the system
    // takes milliseconds to list its adapters (7 to 13 ms a call under
    // Wine, measured): a list a moment old serves a phone's taps, and a new
    // address is seen within this time.
    constexpr std::chrono::seconds kKeptFor{2};
    static std::mutex lock;
    static std::vector<std::string> kept;
    static std::chrono::steady_clock::time_point keptAt;
    static bool read = false;
    std::lock_guard<std::mutex> hold(lock);
    const auto now = std::chrono::steady_clock::now();
    if (!read || now - keptAt >= kKeptFor) {
        kept = RankLanAddresses(ReadLanAdapters());
        keptAt = now;
        read = true;
    }
    return kept;
}

}  // namespace telora
