#include "plugin/CustomShows.h"

#include <algorithm>

#include "common/Handles.h"

namespace telora {
namespace {

DISPID Known(DISPID& cached, const PptObject& object, const wchar_t* name) {
    if (cached == DISPID_UNKNOWN) cached = object.IdOfName(name);
    return cached;
}

}  // namespace

std::wstring CustomShows::RunningName(const PptObject& showView) {
    return showView.TextMember(Known(showNameId_, showView, L"SlideShowName"));
}

std::vector<long> CustomShows::SlideIds(const PptObject& presentation, const std::wstring& name) {
    const PptObject settings = presentation.ObjectMember(Known(settingsId_, presentation, L"SlideShowSettings"));
    const PptObject namedShows = settings.ObjectMember(Known(namedShowsId_, settings, L"NamedSlideShows"));
    UniqueBstr text(name.c_str());
    if (!text.get()) throw OleError(E_OUTOFMEMORY);
    VARIANT byName;
    ::VariantInit(&byName);
    byName.vt = VT_BSTR;
    byName.bstrVal = text.get();
    const PptObject show = namedShows.Item(byName);
    return show.NumberListMember(Known(slideIdsId_, show, L"SlideIDs"));
}

long CustomShows::SlideIdOf(const PptObject& slide) {
    return static_cast<long>(slide.NumberMember(Known(slideIdId_, slide, L"SlideID")));
}

int CustomShows::NumberOf(const PptObject& slides, long slideId) {
    return slides.ObjectMethod(Known(findId_, slides, L"FindBySlideID"), IntegerVariant(slideId)).SlideIndex();
}

int CustomShows::PlaceOf(const PptObject& presentation, const PptObject& showView, int number) {
    const std::wstring name = RunningName(showView);
    if (name.empty()) return number;
    const std::vector<long> ids = SlideIds(presentation, name);
    const long id = SlideIdOf(presentation.Slides().Item(IntegerVariant(number)));
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? 0 : static_cast<int>(found - ids.begin()) + 1;
}

}  // namespace telora
