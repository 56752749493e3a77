// The process-wide words of the host, put back to their start values so that
// no test sees what another one left behind.
#pragma once

namespace telora::testing {

// Every word of LinkState.
void ResetLinkWords();
// Every word of LinkState and the protocol's flags and listing text.
void ResetProtocolWords();

}  // namespace telora::testing
