#include "plugin/PluginState.h"

namespace telora {
namespace {

// Aligned to a pointer and no more, so the section holds the three handles
// without padding: 12 bytes on 32-bit x86, 24 on x86_64.
__attribute__((section("mydata"), aligned(sizeof(void*)))) HookSection g_hookSection;
PluginState g_state(g_hookSection);

}  // namespace

PluginState& Plugin() { return g_state; }

}  // namespace telora
