// What a port search needs of the bed: the search cables, and the Microsoft
// Bluetooth stack's registry entries written as the stack writes them and
// removed again. Without gtest, so the benchmarks use it too.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestBed.h"

namespace telora::tests {

// The cables named by an environment variable ("11:12 13:14").
std::vector<ComPair> ComPairsOf(const char* variable);
// The cables for port searches (TELORA_SEARCH_PAIRS): their host ends are the
// candidates, and every handset's end lies above all of them.
std::vector<ComPair> SearchComPairs();

// Instance paths of the radios a test plays start with this.
inline constexpr wchar_t kTestRadioPrefix[] = L"BTHTEST\\";

// The stack's entries of one test. Starts from none of them, whatever an
// earlier test left, and removes them all again at the end.
class BluetoothRegistryBed {
public:
    BluetoothRegistryBed();
    ~BluetoothRegistryBed();
    BluetoothRegistryBed(const BluetoothRegistryBed&) = delete;
    BluetoothRegistryBed& operator=(const BluetoothRegistryBed&) = delete;

    // The enumerator's "Count".
    bool SetStackCount(DWORD count);
    // A Bluetooth serial port in the device map: "\Device\BthModem<k>" = "COM<n>".
    bool AddBluetoothPort(int portNumber);
    bool AddDeviceMapValue(const std::wstring& name, const std::wstring& data);
    // Every device-map value this bed added.
    bool RemoveDeviceMapValues();
    // The radio: BTHUSB's "0" names the instance path (kTestRadioPrefix +
    // instance); its parameters key holds "Write Scan Enable" when a scan
    // setting is given.
    bool SetRadio(const std::wstring& instance, std::optional<DWORD> scanEnable);
    // The radio's "0" as it is, possibly empty.
    bool SetRadioInstanceText(const std::wstring& text);
    // The parameters key of a radio named by SetRadio.
    std::wstring RadioParametersKey(const std::wstring& instance) const;

    void RemoveAll();

private:
    std::vector<std::wstring> addedValues_;
};

// The same change made by another process: reg.exe with the arguments, e.g.
// L"add HKLM\\... /v Count /t REG_DWORD /d 1 /f". true when it succeeded.
bool ChangeRegistryFromAnotherProcess(const std::wstring& arguments);

}  // namespace telora::tests
