/*
 * Puts the program's icon into the notification area and takes it out again. Add and Remove send
 * records keyed by the owner window and the fixed kIconId, so Remove finds what Add placed. shown_
 * holds the shell's answer to the last add.
 */
#include "host/ui/TrayIcon.h"

#include <shellapi.h>

namespace telora {
namespace {

// The tip field of the first, smallest record: 64 units with the terminator.
constexpr size_t kTipUnits = 63;

NOTIFYICONDATAW Record(HWND owner) {
    NOTIFYICONDATAW record{};
    // The smallest record size, whose tip field holds 64 units; kTipUnits follows from it.
    record.cbSize = NOTIFYICONDATAW_V1_SIZE;
    record.hWnd = owner;
    record.uID = TrayIcon::kIconId;
    return record;
}

}  // namespace

std::wstring TrayTipText(const std::wstring& tip) {
    if (tip.size() <= kTipUnits) return tip;
    size_t units = kTipUnits;
    // A 70-unit tip whose 63rd unit is a high surrogate is cut to 62 units, keeping the pair
    // whole.
    if (IS_HIGH_SURROGATE(tip[units - 1])) --units;
    return tip.substr(0, units);
}

bool TrayIcon::Add(HWND owner, HICON icon, const std::wstring& tip) {
    // Deletes the earlier icon first, so the same owner and id are not added twice.
    if (shown_) Remove();
    NOTIFYICONDATAW record = Record(owner);
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = kNotifyMessage;
    record.hIcon = icon;
    const std::wstring text = TrayTipText(tip);
    // copy writes no terminator; the zeroed record supplies it, since text has at most 63 units.
    text.copy(record.szTip, text.size());
    owner_ = owner;
    shown_ = ::Shell_NotifyIconW(NIM_ADD, &record) != FALSE;
    return shown_;
}

void TrayIcon::Remove() {
    // An owner_ is set by any Add, so this deletes even when shown_ is false.
    if (!owner_) return;
    NOTIFYICONDATAW record = Record(owner_);
    ::Shell_NotifyIconW(NIM_DELETE, &record);
    shown_ = false;
}

}  // namespace telora
