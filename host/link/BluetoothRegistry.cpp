/*
 * Reads Bluetooth and serial-port facts below HKEY_LOCAL_MACHINE through read-only keys that close
 * themselves. Numeric values go through ReadSmallValue, which refuses anything over 4 bytes. Each
 * caller reads the device map again into name and port pairs and passes them to the pure scan
 * rules. ReadBluetoothSetup runs the stack check first and lets its result decide how the scan
 * fills the shared CandidateWords.
 */
#include "host/link/BluetoothRegistry.h"

#include <algorithm>

#include "common/Handles.h"

namespace telora {

namespace {

constexpr wchar_t kDeviceEnumRoot[] = L"SYSTEM\\CurrentControlSet\\Enum\\";
constexpr wchar_t kDeviceParameters[] = L"\\Device Parameters";
constexpr wchar_t kScanEnableValue[] = L"Write Scan Enable";
constexpr wchar_t kCountValue[] = L"Count";
constexpr wchar_t kFirstRadioValue[] = L"0";

// Inquiry scan and page scan both enabled (HCI Write_Scan_Enable).
constexpr DWORD kInquiryAndPageScan = 3;

// On failure this returns an empty key, which callers test through its bool.
UniqueRegKey OpenForQuery(HKEY root, const wchar_t* subkey) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return UniqueRegKey();
    return UniqueRegKey(key);
}

// A value of at most 4 bytes as a 32-bit number: the size is asked first, so
// a larger value is refused instead of cut.
std::optional<DWORD> ReadSmallValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName) {
    UniqueRegKey key = OpenForQuery(root, subkey);
    if (!key) return std::nullopt;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // An 8-byte value gives a size of 8 and is refused. A smaller value leaves the rest of the
    // zeroed number at 0.
    if (size > sizeof(DWORD)) return std::nullopt;
    DWORD value = 0;
    // The first query left the value's own size here, and the second query needs the buffer's
    // size.
    size = sizeof value;
    if (::RegQueryValueExW(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// A string value up to its first NUL, within the size the registry returned.
std::optional<std::wstring> ReadText(HKEY key, const wchar_t* valueName) {
    DWORD size = 0;
    if (::RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // One unit more than the reported size, so a string stored without a NUL still ends inside the
    // buffer. A 10-byte value gets 6 units.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &got) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // got is the byte count actually written. The min keeps the string from growing past its
    // buffer.
    text.resize(std::min<size_t>(got / sizeof(wchar_t), text.size()));
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
}

}  // namespace

int ReadRegistryFlag(HKEY root, const wchar_t* subkey, const wchar_t* valueName) {
    const std::optional<DWORD> value = ReadSmallValue(root, subkey, valueName);
    // Any non-zero value counts as set. A missing key, a missing value or a value that is too
    // large all give 0.
    return value && *value != 0 ? 1 : 0;
}

int HasBluetoothStack() { return ReadRegistryFlag(HKEY_LOCAL_MACHINE, kBluetoothEnumKey, kCountValue); }

std::optional<std::vector<DeviceMapValue>> ReadSerialDeviceMap() {
    UniqueRegKey key = OpenForQuery(HKEY_LOCAL_MACHINE, kSerialDeviceMapKey);
    if (!key) return std::nullopt;
    DWORD longestName = 0;
    DWORD longestData = 0;
    // The longest name, in units without the NUL, and the longest data are asked for once, before
    // enumeration. The name gets one more unit for its NUL, and the data one wchar_t for text
    // stored without one.
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                           &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(longestData + sizeof(wchar_t));
    std::vector<DeviceMapValue> values;
    for (DWORD index = 0;; ++index) {
        // Cleared each round, so a longer earlier value leaves nothing behind in this one.
        std::fill(name.begin(), name.end(), L'\0');
        std::fill(data.begin(), data.end(), BYTE{0});
        // Reset each round because RegEnumValueW overwrites both sizes with the lengths it
        // returned.
        DWORD nameUnits = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size());
        const LONG result =
            ::RegEnumValueW(key.get(), index, name.data(), &nameUnits, nullptr, nullptr, data.data(), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // A value that grew since the sizes were asked, or any other trouble
        // with one value, costs that value only.
        if (result != ERROR_SUCCESS) continue;
        // nameUnits now holds the name's length without its NUL. The port is parsed within
        // dataBytes only.
        values.push_back(DeviceMapValue{std::wstring(name.data(), nameUnits), ParsePortNumber(data.data(), dataBytes)});
    }
    return values;
}

unsigned ScanSerialComm(bool bluetoothStack, CandidateWords& candidates) {
    const auto values = ReadSerialDeviceMap();
    if (!values) return 0;
    const DeviceMapScan scan = ScanDeviceMapValues(*values);
    if (bluetoothStack) {
        // The count always says what this scan found, none included: a count
        // left from an earlier scan would name entries the list no longer has.
        candidates.Replace(scan.bluetoothList, scan.bluetoothCount);
        return scan.bluetoothCount;
    }
    // Without the stack only the list is emptied. The caller stores the returned highest port as
    // the count: a map naming COM3 and COM7 gives 7, so a search probes COM1 to COM7.
    candidates.ReplaceList(std::wstring());
    return static_cast<unsigned>(scan.highestPort);
}

int HasBluetoothModem() {
    const auto values = ReadSerialDeviceMap();
    if (!values) return 0;
    for (const DeviceMapValue& value : *values) {
        if (IsBluetoothModemName(value.name)) return 1;
    }
    return 0;
}

std::optional<std::wstring> RadioParametersKey() {
    UniqueRegKey radios = OpenForQuery(HKEY_LOCAL_MACHINE, kRadioEnumKey);
    if (!radios) return std::nullopt;
    const std::optional<std::wstring> instance = ReadText(radios.get(), kFirstRadioValue);
    // An empty instance name counts as none, so no path ends in a bare "\Device Parameters" under
    // Enum.
    if (!instance || instance->empty()) return std::nullopt;
    // The path is the Enum root, then the instance, then "\Device Parameters".
    return std::wstring(kDeviceEnumRoot) + *instance + kDeviceParameters;
}

int IsRadioDiscoverable() {
    const std::optional<std::wstring> parameters = RadioParametersKey();
    if (!parameters) return 0;
    const std::optional<DWORD> scan = ReadSmallValue(HKEY_LOCAL_MACHINE, parameters->c_str(), kScanEnableValue);
    // Only exactly 3 counts: inquiry scan alone or page scan alone reads as not discoverable.
    return scan && *scan == kInquiryAndPageScan ? 1 : 0;
}

void ReadBluetoothSetup(std::atomic<LONG>& bluetoothStack, CandidateWords& candidates) {
    bluetoothStack.store(HasBluetoothStack());
    // The mode decides who stores the count. With the stack, ScanSerialComm stores list and count
    // together. Without it, the returned highest port is stored here.
    const bool stack = bluetoothStack.load() == 1;
    const unsigned count = ScanSerialComm(stack, candidates);
    if (!stack) candidates.SetCount(count);
}

CandidateNumbers CandidatePortNumbers(const CandidateWords& candidates, bool bluetoothStack) {
    // List and count are copied under one lock, so the split sees a pair from the same moment.
    const CandidateSnapshot snapshot = candidates.Snapshot(bluetoothStack);
    return SplitCandidateList(snapshot.list, snapshot.count);
}

}  // namespace telora
