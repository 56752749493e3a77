#include "host/link/RegistryWatch.h"

#include "host/link/BluetoothRegistry.h"

namespace telora {

namespace {

// How long a wait pauses when it could watch nothing at all, so that a
// caller's loop polls instead of spinning.
constexpr DWORD kUnwatchablePauseMs = 1500;

// Values of the key itself: a port, a count or a scan setting changing.
constexpr DWORD kValueChanges = REG_NOTIFY_CHANGE_LAST_SET;
// Keys appearing anywhere below a parent.
constexpr DWORD kKeysAppearing = REG_NOTIFY_CHANGE_NAME;

struct ArmedWatch {
    UniqueRegKey key;
    UniqueHandle event;
    // Watches the nearest existing parent for the missing key to appear.
    bool onParent = false;
};

enum class ArmResult { kArmed, kAppeared, kChangedMeanwhile, kFailed };

UniqueRegKey OpenForNotify(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_NOTIFY, &key) != ERROR_SUCCESS) {
        return UniqueRegKey();
    }
    return UniqueRegKey(key);
}

bool KeyExists(const std::wstring& path) { return static_cast<bool>(OpenForNotify(path)); }

// "A\B\C" -> "A\B"; "A" -> "" (HKEY_LOCAL_MACHINE itself).
std::wstring ParentOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool Notify(ArmedWatch& watch, BOOL subtree, DWORD filter) {
    return ::RegNotifyChangeKeyValue(watch.key.get(), subtree, filter, watch.event.get(), TRUE) == ERROR_SUCCESS;
}

ArmResult Arm(const std::wstring& path, ArmedWatch& watch) {
    watch.onParent = false;
    watch.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!watch.event) return ArmResult::kFailed;

    watch.key = OpenForNotify(path);
    if (watch.key) {
        // Refused when the key was deleted after it was opened: that is the
        // change, and the next wait opens whatever is there then.
        return Notify(watch, FALSE, kValueChanges) ? ArmResult::kArmed : ArmResult::kChangedMeanwhile;
    }

    watch.onParent = true;
    for (std::wstring parent = ParentOf(path);; parent = ParentOf(parent)) {
        watch.key = OpenForNotify(parent);
        if (watch.key) break;
        if (parent.empty()) return ArmResult::kFailed;
    }
    if (!Notify(watch, TRUE, kKeysAppearing)) return ArmResult::kFailed;
    // Created between the failed open and the arming: nothing would report
    // it, so the key itself is watched at once.
    return KeyExists(path) ? ArmResult::kAppeared : ArmResult::kArmed;
}

}  // namespace

WatchSlot::WatchSlot() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void WatchSlot::Release() {
    if (event_) ::SetEvent(event_.get());
}

void WatchSlot::Rearm() {
    if (event_) ::ResetEvent(event_.get());
}

bool WatchSlot::released() const { return event_ && ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

WatchEnd WaitForKeyChange(const std::function<std::vector<std::wstring>()>& keysNow, WatchSlot& slot,
                          const std::function<int()>& check, std::atomic<LONG>& word) {
    const auto finish = [&](WatchEnd end) {
        word.store(check());
        return end;
    };
    for (;;) {
        if (slot.released()) return finish(WatchEnd::kReleased);

        const std::vector<std::wstring> keys = keysNow();
        std::vector<ArmedWatch> watches(keys.size());
        // The slot first, so that a release wins over a change that comes with it.
        std::vector<HANDLE> handles;
        std::vector<size_t> watchOfHandle;
        if (slot.event()) {
            handles.push_back(slot.event());
            watchOfHandle.push_back(keys.size());
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            ArmResult armed = Arm(keys[i], watches[i]);
            if (armed == ArmResult::kAppeared) armed = Arm(keys[i], watches[i]);
            if (armed == ArmResult::kChangedMeanwhile) return finish(WatchEnd::kChanged);
            if (armed != ArmResult::kArmed) continue;
            handles.push_back(watches[i].event.get());
            watchOfHandle.push_back(i);
        }

        const bool anyArmed = handles.size() > (slot.event() ? 1u : 0u);
        if (!anyArmed) {
            if (slot.event()) {
                ::WaitForSingleObject(slot.event(), kUnwatchablePauseMs);
            } else {
                ::Sleep(kUnwatchablePauseMs);
            }
            return finish(slot.released() ? WatchEnd::kReleased : WatchEnd::kUnwatchable);
        }

        // A key that names the next may have changed before it was watched.
        if (keysNow() != keys) continue;
        // Read only now that every watch is armed: a change between the
        // caller's last reading and the arming shows here instead of being
        // lost. A key appears and gets its values in separate steps, so this
        // reading also catches values written before the key was watched.
        const LONG reading = check();
        if (reading != word.load()) {
            word.store(reading);
            return WatchEnd::kChanged;
        }

        const DWORD woke =
            ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        if (woke >= WAIT_OBJECT_0 + handles.size()) {
            ::Sleep(kUnwatchablePauseMs);
            return finish(WatchEnd::kUnwatchable);
        }
        const size_t index = watchOfHandle[woke - WAIT_OBJECT_0];
        if (index == keys.size()) return finish(WatchEnd::kReleased);
        if (!watches[index].onParent) return finish(WatchEnd::kChanged);
        // Something appeared below a missing key's parent: the key, or
        // something else. Either way the keys are found and watched afresh.
    }
}

WatchEnd WatchSerialComm(WatchSlot& slot, std::atomic<LONG>& modemPresent) {
    return WaitForKeyChange([] { return std::vector<std::wstring>{kSerialDeviceMapKey}; }, slot, HasBluetoothModem,
                            modemPresent);
}

WatchEnd WatchRadioParameters(WatchSlot& slot, std::atomic<LONG>& radioDiscoverable) {
    // The enumerator too: it names the radio, and until it does there is no
    // parameters key to watch. Found again whenever the watches are armed.
    const auto keys = [] {
        std::vector<std::wstring> found{kRadioEnumKey};
        if (auto parameters = RadioParametersKey()) found.push_back(std::move(*parameters));
        return found;
    };
    return WaitForKeyChange(keys, slot, IsRadioDiscoverable, radioDiscoverable);
}

WatchEnd WatchBluetoothEnum(WatchSlot& slot, std::atomic<LONG>& bluetoothStack) {
    return WaitForKeyChange([] { return std::vector<std::wstring>{kBluetoothEnumKey}; }, slot, HasBluetoothStack,
                            bluetoothStack);
}

}  // namespace telora
