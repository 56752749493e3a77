// PowerPoint's automation objects over the stand-in's model, through IDispatch
// only. Each object answers exactly its own members, with PowerPoint's
// dispatch identifiers, invocation kinds and argument types, and refuses
// anything else the way an automation server does (DISP_E_* results).
// Errors PowerPoint raises come back as DISP_E_EXCEPTION with an EXCEPINFO.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <memory>
#include <vector>

#include "common/Handles.h"
#include "tools/pptstub/StubModel.h"

namespace telora::pptstub {

// The Application object (one per stand-in process); frame: the window
// Application.HWND names.
ComPtr<IDispatch> CreateApplication(std::shared_ptr<StubModel> model, HWND frame);

// The class object registered for "Powerpoint.Application": every instance
// it creates is the one Application object.
ComPtr<IClassFactory> CreateApplicationFactory(ComPtr<IDispatch> application);

// How much the stand-in has been asked, since it started: every automation
// call, and the reads of Application.ActivePresentation (one per look of a
// client that follows the show).
struct AutomationCounts {
    long calls = 0;
    long activePresentationReads = 0;
};
AutomationCounts CountedAutomation();

// The slides Slide.Export has drawn since the stand-in started, in order.
std::vector<int> ExportedSlides();

}  // namespace telora::pptstub
