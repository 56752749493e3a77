/*
 * One LinkState for the whole program, built on Link()'s first call.
 */
#include "host/link/LinkState.h"

namespace telora {

LinkState& Link() {
    static LinkState state;
    return state;
}

}  // namespace telora
