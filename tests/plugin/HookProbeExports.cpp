// The one thing the hook test needs that TeloraDll.dll does not export:
// installing the hooks the way the capture thread will, without a capture
// thread. Linked with the plug-in's own objects into TeloraDllHookProbe.dll.
#include "plugin/InputHooks.h"
#include "plugin/PluginState.h"

extern "C" void __cdecl InstallCaptureHooksForTest() { telora::InstallCaptureHooks(telora::Plugin()); }
