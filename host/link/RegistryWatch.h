// One-shot waits for a change of the Bluetooth stack's registry keys. The
// connection control runs each in a loop on a worker of its own: a wait
// blocks until its key changes or its slot is released from another thread,
// then re-reads its check into the word it was given.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/Handles.h"

namespace telora {

// Where a change wait is released from another thread. A release holds until
// Rearm: one that comes just before the wait starts still ends it, instead of
// leaving a worker blocked after its stop flag was raised.
class WatchSlot {
public:
    WatchSlot();
    WatchSlot(const WatchSlot&) = delete;
    WatchSlot& operator=(const WatchSlot&) = delete;

    void Release();
    void Rearm();
    bool released() const;
    HANDLE event() const { return event_.get(); }

private:
    UniqueHandle event_;
};

enum class WatchEnd {
    kChanged,      // a watched value changed, a key went away, or the check reads otherwise
    kReleased,     // the slot was released
    kUnwatchable,  // no key could be watched; returned after a pause
};

// Blocks until a value of one of the keys (below HKEY_LOCAL_MACHINE; found
// by keysNow whenever the watches are armed, since one key may name the
// next) is added, changed or deleted, a key goes away, the check reads
// otherwise than `word`, or the slot is released; then stores the check's
// reading into `word`. The check is read once the keys are watched, so a
// change since the caller's last reading is never lost. A key that does not
// exist is awaited through its nearest existing parent: the wait blocks until
// it appears instead of returning at once, which on a PC without the stack is
// the normal case and would make the caller's loop spin.
WatchEnd WaitForKeyChange(const std::function<std::vector<std::wstring>()>& keysNow, WatchSlot& slot,
                          const std::function<int()>& check, std::atomic<LONG>& word);

// The three waits of the connection control. The word each stores into is
// also the reading it compares with: the connection control's own flag.
// The serial device map; then HasBluetoothModem into modemPresent.
WatchEnd WatchSerialComm(WatchSlot& slot, std::atomic<LONG>& modemPresent);
// The radio's enumerator and its parameters key; then IsRadioDiscoverable
// into radioDiscoverable.
WatchEnd WatchRadioParameters(WatchSlot& slot, std::atomic<LONG>& radioDiscoverable);
// The stack's enumerator; then HasBluetoothStack into bluetoothStack.
WatchEnd WatchBluetoothEnum(WatchSlot& slot, std::atomic<LONG>& bluetoothStack);

}  // namespace telora
