// The PC's addresses on the local network, as a phone on the same network
// reaches it: the IPv4 unicast addresses of the adapters that are up, not
// the loopback ones, best first (RankLanAddresses). The pairing view shows
// the first and offers the others; every one of them is a Host the server
// answers to. A list read in the last two seconds is given again.
#pragma once

#include <string>
#include <vector>

#include "host/web/AddressRanking.h"

namespace telora {

std::vector<std::string> LanAddresses();

// The adapters as the system lists them, with their IPv4 addresses.
std::vector<LanAdapter> ReadLanAdapters();

}  // namespace telora
