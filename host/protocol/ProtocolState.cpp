#include "host/protocol/ProtocolState.h"

namespace telora {

// One shared instance for the process, built on the first call.
ProtocolState& Protocol() {
    static ProtocolState state;
    return state;
}

}  // namespace telora
