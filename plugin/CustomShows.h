// A custom show as PowerPoint's automation tells it: which custom show a
// running show's view goes through, its slides, and where a slide of the
// deck stands in it. PowerPoint counts a custom show's positions among its
// own slides (CurrentShowPosition, SlideShowView.GotoSlide), while the
// handset and the phone name slides by their numbers in the deck. These
// members lie outside the fixed table: they are found by name, once a
// reader.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plugin/PptAutomation.h"

namespace telora {

class CustomShows {
public:
    // The custom show the slide show view runs; empty for a show of the
    // whole deck.
    std::wstring RunningName(const PptObject& showView);
    // The custom show's slides by SlideID, in its order.
    std::vector<long> SlideIds(const PptObject& presentation, const std::wstring& name);
    long SlideIdOf(const PptObject& slide);
    // The deck's number of the slide with the SlideID.
    int NumberOf(const PptObject& slides, long slideId);

    // The place in the running show of the deck's slide number: the number
    // itself in a show of the whole deck, its first place in a custom show,
    // 0 when the custom show does not hold it.
    int PlaceOf(const PptObject& presentation, const PptObject& showView, int number);

private:
    DISPID showNameId_ = DISPID_UNKNOWN;
    DISPID settingsId_ = DISPID_UNKNOWN;
    DISPID namedShowsId_ = DISPID_UNKNOWN;
    DISPID slideIdsId_ = DISPID_UNKNOWN;
    DISPID slideIdId_ = DISPID_UNKNOWN;
    DISPID findId_ = DISPID_UNKNOWN;
};

}  // namespace telora
