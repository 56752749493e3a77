#include "host/link/SerialLink.h"
// placeholder until the link primitives land
