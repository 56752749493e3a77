// Which of the PC's addresses a phone on the same network most likely
// reaches. A PC with Hyper-V or WSL, VirtualBox or VMware, Docker or a VPN
// has addresses on adapters that exist only inside it (or inside a tunnel):
// a QR code that names one of them opens nothing on the phone. The ranking
// knows no system call; the adapters come from LanAddresses.
#pragma once

#include <string>
#include <vector>

namespace telora {

// One network adapter as the system lists it.
struct LanAdapter {
    std::wstring friendlyName;  // "Wi-Fi", "vEthernet (WSL)", ...
    std::wstring description;   // "Intel(R) Wi-Fi 6 AX201 160MHz", "Hyper-V Virtual Ethernet Adapter", ...
    unsigned long ifType = 0;   // IF_TYPE_* (ipifcons.h)
    bool up = false;            // operational status "up"
    bool hasGateway = false;    // a default gateway: the way the rest of the network goes
    std::vector<std::string> addresses;  // its IPv4 unicast addresses, dotted
};

// The addresses of the adapters that are up, best first: those of an
// adapter with a default gateway, then those of a physical adapter before
// a virtual, tunnel or host-only one, then private ranges before public
// ones and the carrier-grade NAT range (a mesh VPN's) last; otherwise in
// the system's order. Loopback and link-local (169.254) addresses, which
// no phone reaches, are left out, and so is a second copy of an address.
std::vector<std::string> RankLanAddresses(const std::vector<LanAdapter>& adapters);

// An adapter that exists only inside the PC or leads into a tunnel: by its
// interface type or by the names the usual hypervisors, containers and VPNs
// give theirs.
bool IsVirtualAdapter(const LanAdapter& adapter);

}  // namespace telora
