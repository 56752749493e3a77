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

// True while the thread runs: it was started and has not ended (it ends
// when PowerPoint could not be reached).
bool SlidePicturesRunning(const PluginState& state);

// "<NOPPT>": ends the thread as the capture's is ended (its stop, then a
// grace time, then by force), empties the manifest and lets go of it.
void EndSlidePictures(PluginState& state);

// The capture reported a slide (state.lastSlide): the thread looks again,
// and that slide gets a fresh picture.
void WakeSlidePictures(PluginState& state);

// %LOCALAPPDATA%\Telora\Slides, where every deck's set lives, made if
// missing; empty when it cannot be.
std::wstring MakeSlidePictureCacheRoot();

}  // namespace telora
