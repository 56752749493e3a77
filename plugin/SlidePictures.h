// The slide pictures: a thread of its own that has PowerPoint export the
// active presentation's slides into the user's cache, and the manifest that
// tells the host which are ready (common/PluginContract.h). It never holds
// up the capture: it yields PowerPoint to every pass and to every key command
// until its slide is reported, and while keys come it exports only the slide
// shown and the next (SlidePictureRules.h).
#pragma once

#include <windows.h>

#include <string>

namespace telora {

struct PluginState;

// "<PPT>": creates the manifest and starts the thread. false when either
// failed; the capture goes on without pictures then.
bool StartSlidePictures(PluginState& state);

// True while the thread runs: it was started and has not ended.
bool SlidePicturesRunning(const PluginState& state);

// "<NOPPT>": asks the thread to end, together with the capture's.
void AskSlidePicturesToStop(PluginState& state);
// Ends the thread: its stop, then a wait up to the deadline (a
// GetTickCount64 value); a thread still inside a call to PowerPoint then is
// forgotten, never ended by force, and ends on its own. Then empties the
// manifest and lets go of it. The capture thread must have ended first: its
// reports wake this one.
void EndSlidePictures(PluginState& state, ULONGLONG deadline);
// The same with the usual grace time from now.
void EndSlidePictures(PluginState& state);

// The capture reported a slide (state.lastSlide): the thread looks again,
// and that slide gets a fresh picture.
void WakeSlidePictures(PluginState& state);

// %LOCALAPPDATA%\Telora\Slides, where every deck's set lives, made if
// missing; empty when it cannot be.
std::wstring MakeSlidePictureCacheRoot();

}  // namespace telora
