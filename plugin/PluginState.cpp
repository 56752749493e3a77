#include "plugin/PluginState.h"

namespace telora {
namespace {

// The explicit alignment keeps the compiler from padding the section to 16 bytes.
__attribute__((section("mydata"), aligned(8))) HookSection g_hookSection;
PluginState g_state(g_hookSection);

}  // namespace

PluginState& Plugin() { return g_state; }

}  // namespace telora
