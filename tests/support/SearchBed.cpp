/*
 * Writes and removes HKEY_LOCAL_MACHINE entries the way the Bluetooth stack lays them out, and
 * reads cable lists from environment variables. BluetoothRegistryBed records each device-map value
 * it adds in addedValues_. RemoveAll runs both at construction and at destruction. It deletes
 * those recorded values, any Bluetooth modem values, and the BthEnum, BTHUSB and test-radio trees.
 * The helpers create keys on demand and ignore failed deletions, so removing something that is
 * absent does no harm.
 */
#include "tests/support/SearchBed.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/Handles.h"
#include "host/link/BluetoothRegistry.h"
#include "tools/process/ChildProcess.h"

namespace telora::tests {

namespace {

constexpr wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
constexpr wchar_t kDeviceEnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\";
constexpr DWORD kRegistryToolWaitMs = 30000;

UniqueRegKey CreateKey(const std::wstring& path) {
    HKEY key = nullptr;
    // Opens the key, creating it when missing; an empty handle on failure makes the setters return
    // false.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return UniqueRegKey();
    }
    return UniqueRegKey(key);
}

bool SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    UniqueRegKey key = CreateKey(path);
    // The size includes the terminating null: "COM11" is 6 wide characters, which is 12 bytes.
    return key && ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNumber(const std::wstring& path, const wchar_t* name, DWORD value) {
    UniqueRegKey key = CreateKey(path);
    return key && ::RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                   sizeof value) == ERROR_SUCCESS;
}

// Both results are ignored, so a missing key is not an error.
void DeleteTree(const std::wstring& path) {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

void DeleteDeviceMapValue(const std::wstring& name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialDeviceMapKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    UniqueRegKey owner(key);
    ::RegDeleteValueW(key, name.c_str());
}

}  // namespace

std::vector<ComPair> ComPairsOf(const char* variable) {
    std::vector<ComPair> pairs;
    const char* text = std::getenv(variable);
    std::istringstream in(text ? text : "");
    std::string item;
    while (in >> item) {
        ComPair pair{};
        // Items are separated by whitespace; one that is not two numbers around a colon, such as
        // "11-12", is skipped, and "11:12 13:14" gives {11,12} and {13,14}.
        if (std::sscanf(item.c_str(), "%d:%d", &pair.a, &pair.b) == 2) pairs.push_back(pair);
    }
    return pairs;
}

std::vector<ComPair> SearchComPairs() { return ComPairsOf("TELORA_SEARCH_PAIRS"); }

BluetoothRegistryBed::BluetoothRegistryBed() { RemoveAll(); }

BluetoothRegistryBed::~BluetoothRegistryBed() { RemoveAll(); }

bool BluetoothRegistryBed::SetStackCount(DWORD count) { return SetNumber(kBluetoothEnumKey, L"Count", count); }

bool BluetoothRegistryBed::AddBluetoothPort(int portNumber) {
    // The suffix is the count of values added so far, so the first port is \Device\BthModem0 and
    // the second is \Device\BthModem1, including values added through AddDeviceMapValue.
    return AddDeviceMapValue(L"\\Device\\BthModem" + std::to_wstring(addedValues_.size()),
                             L"COM" + std::to_wstring(portNumber));
}

bool BluetoothRegistryBed::AddDeviceMapValue(const std::wstring& name, const std::wstring& data) {
    // Recorded even when the write fails, so RemoveDeviceMapValues still tries to delete it.
    addedValues_.push_back(name);
    return SetText(kSerialDeviceMapKey, name.c_str(), data);
}

bool BluetoothRegistryBed::RemoveDeviceMapValues() {
    for (const std::wstring& name : addedValues_) DeleteDeviceMapValue(name);
    addedValues_.clear();
    return true;
}

bool BluetoothRegistryBed::SetRadio(const std::wstring& instance, std::optional<DWORD> scanEnable) {
    if (!SetRadioInstanceText(kTestRadioPrefix + instance)) return false;
    if (!scanEnable) return true;
    return SetNumber(RadioParametersKey(instance), L"Write Scan Enable", *scanEnable);
}

bool BluetoothRegistryBed::SetRadioInstanceText(const std::wstring& text) {
    return SetText(kRadioEnumKey, L"0", text);
}

std::wstring BluetoothRegistryBed::RadioParametersKey(const std::wstring& instance) const {
    return std::wstring(kDeviceEnumKey) + kTestRadioPrefix + instance + L"\\Device Parameters";
}

void BluetoothRegistryBed::RemoveAll() {
    RemoveDeviceMapValues();
    // Bluetooth ports that another process added for the test, or that an
    // earlier test left behind.
    if (const auto values = ReadSerialDeviceMap()) {
        for (const DeviceMapValue& value : *values) {
            if (IsBluetoothModemName(value.name)) DeleteDeviceMapValue(value.name);
        }
    }
    DeleteTree(std::wstring(kServicesKey) + L"BthEnum");
    DeleteTree(std::wstring(kServicesKey) + L"BTHUSB");
    std::wstring radios = std::wstring(kDeviceEnumKey) + kTestRadioPrefix;
    // Drops the prefix's trailing backslash so the key itself, together with every test radio
    // below it, is deleted.
    radios.pop_back();
    DeleteTree(radios);
}

bool ChangeRegistryFromAnotherProcess(const std::wstring& arguments) {
    // Success is a result of 0 from RunToEnd, which matches the exit code reg.exe gives when it
    // succeeds.
    return RunToEnd(L"reg.exe " + arguments, kRegistryToolWaitMs) == 0;
}

}  // namespace telora::tests
