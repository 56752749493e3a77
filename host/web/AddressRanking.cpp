#include "host/web/AddressRanking.h"

#include <windows.h>
#include <ipifcons.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <tuple>

namespace telora {
namespace {

// Names found in the friendly names and descriptions of the adapters that
// Hyper-V and WSL ("vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter"),
// VirtualBox and VMware host-only networks, Docker and the common VPNs make
// (Cisco's AnyConnect and Palo Alto's GlobalProtect, "PANGP", name no VPN).
// "Virtual" alone is not among them: the adapter of Windows' own mobile
// hotspot ("Wi-Fi Direct Virtual Adapter") is where a phone that joined the
// PC's hotspot comes in.
constexpr const wchar_t* kVirtualNames[] = {L"vethernet", L"hyper-v",   L"virtualbox", L"vmware",    L"docker",
                                            L"wsl",       L"wireguard", L"tailscale",  L"zerotier",  L"vpn",
                                            L"anyconnect", L"pangp"};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool HasLetterAt(const std::wstring& text, size_t at) { return at < text.size() && std::iswalpha(text[at]); }

// "TAP" as a word of its own ("TAP-Windows Adapter V9", "tap0901"), not
// inside one.
bool NamesTapAdapter(const std::wstring& lower) {
    for (size_t at = lower.find(L"tap"); at != std::wstring::npos; at = lower.find(L"tap", at + 1)) {
        if ((at == 0 || !HasLetterAt(lower, at - 1)) && !HasLetterAt(lower, at + 3)) return true;
    }
    return false;
}

bool NamesVirtualAdapter(const std::wstring& name) {
    const std::wstring lower = Lower(name);
    for (const wchar_t* known : kVirtualNames) {
        if (lower.find(known) != std::wstring::npos) return true;
    }
    return NamesTapAdapter(lower);
}

// The four numbers of a dotted IPv4 address; none for anything else.
std::optional<std::array<int, 4>> Octets(const std::string& dotted) {
    std::array<int, 4> octets{};
    size_t at = 0;
    for (size_t i = 0; i < octets.size(); ++i) {
        if (i > 0) {
            if (at >= dotted.size() || dotted[at] != '.') return std::nullopt;
            ++at;
        }
        const size_t start = at;
        int value = 0;
        while (at < dotted.size() && at - start < 3 && dotted[at] >= '0' && dotted[at] <= '9') {
            value = value * 10 + (dotted[at++] - '0');
        }
        if (at == start || value > 255) return std::nullopt;
        octets[i] = value;
    }
    if (at != dotted.size()) return std::nullopt;
    return octets;
}

enum class AddressClass { Private, Other, CarrierNat, Unreachable };

AddressClass ClassOf(const std::string& dotted) {
    const auto octets = Octets(dotted);
    if (!octets) return AddressClass::Unreachable;
    const int a = (*octets)[0];
    const int b = (*octets)[1];
    if (a == 127 || (a == 169 && b == 254) || a == 0) return AddressClass::Unreachable;
    if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return AddressClass::Private;
    if (a == 100 && b >= 64 && b <= 127) return AddressClass::CarrierNat;
    return AddressClass::Other;
}

}  // namespace

bool IsVirtualAdapter(const LanAdapter& adapter) {
    if (adapter.ifType == IF_TYPE_TUNNEL || adapter.ifType == IF_TYPE_PPP || adapter.ifType == IF_TYPE_PROP_VIRTUAL) {
        return true;
    }
    return NamesVirtualAdapter(adapter.friendlyName) || NamesVirtualAdapter(adapter.description);
}

std::vector<std::string> RankLanAddresses(const std::vector<LanAdapter>& adapters) {
    struct Candidate {
        bool noGateway;
        bool isVirtual;
        AddressClass addressClass;
        std::string address;
    };
    std::vector<Candidate> candidates;
    for (const LanAdapter& adapter : adapters) {
        if (!adapter.up || adapter.ifType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        const bool isVirtual = IsVirtualAdapter(adapter);
        for (const std::string& address : adapter.addresses) {
            const AddressClass addressClass = ClassOf(address);
            if (addressClass == AddressClass::Unreachable) continue;
            const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                          [&](const Candidate& c) { return c.address == address; });
            if (!seen) candidates.push_back({!adapter.hasGateway, isVirtual, addressClass, address});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.noGateway, a.isVirtual, a.addressClass) < std::tie(b.noGateway, b.isVirtual, b.addressClass);
    });
    std::vector<std::string> ranked;
    ranked.reserve(candidates.size());
    for (Candidate& candidate : candidates) ranked.push_back(std::move(candidate.address));
    return ranked;
}

}  // namespace telora
