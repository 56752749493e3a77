/*
 * Turns a greeting text into the link's ESF flag and a 1-or-0 verdict.
 */
#include "host/link/Handshake.h"

#include "host/link/LinkState.h"

namespace telora {

int ParseHandshake(const wchar_t* text, LinkState& link) {
    const Greeting greeting = ReadGreeting(text);
    link.EsfCapability = greeting.esf ? 1 : 0;
    return greeting.accepted ? 1 : 0;
}

}  // namespace telora
