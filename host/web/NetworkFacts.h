// What Windows can tell about the network a phone would come over: how the
// current network is filed (a public one gets no inbound rule of the
// installer's, which is for private networks) and whether the firewall has a
// rule that lets phones in to this program. Either may be unknown (a system
// that cannot say, Wine among them): the pairing view then says nothing
// rather than something wrong.
#pragma once

#include <optional>
#include <string>

namespace telora {

struct NetworkFacts {
    // "public", "private" or "domain"; empty when the system cannot tell.
    std::string category;
    // A rule lets phones in to this program: yes, no, or unknown.
    std::optional<bool> firewallRule;
};

}  // namespace telora
