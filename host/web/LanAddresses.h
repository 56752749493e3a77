// The PC's addresses on the local network, as a phone on the same network
// reaches it: the IPv4 unicast addresses of the adapters that are up, not
// the loopback ones. The pairing view shows the first; every one of them is
// a Host the server answers to.
#pragma once

#include <string>
#include <vector>

namespace telora {

std::vector<std::string> LanAddresses();

}  // namespace telora
