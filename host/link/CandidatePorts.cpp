/*
 * Holds the rules that turn device-map data into COM port numbers and a candidate list, plus the
 * locked holder of that list and its count. ScanDeviceMapValues writes an "n;" entry for each
 * distinct Bluetooth port. SplitCandidateList reads those entries back as numbers, capped at the
 * count. PortsToProbe picks, by search mode, either that list or the range COM1 to COM<count>.
 */
#include "host/link/CandidatePorts.h"

#include <algorithm>

namespace telora {

namespace {

bool IsPortNumber(long value) { return value >= kLowestPortNumber && value <= kHighestPortNumber; }

bool IsDigit(wchar_t unit) { return unit >= L'0' && unit <= L'9'; }

// The digits of `text` from `at` on, as a port number; 0 when they name none.
// Stops adding as soon as the number is out of range, so no run of digits
// can overflow it.
int ReadPortDigits(const wchar_t* text, size_t length, size_t at) {
    long value = 0;
    for (; at < length && IsDigit(text[at]); ++at) {
        // "300" reads 3, then 30, then 300, which is over 255, so 0 comes back before any
        // overflow.
        value = value * 10 + (text[at] - L'0');
        if (value > kHighestPortNumber) return 0;
    }
    // A run of zeros reads as 0 and names no port.
    return IsPortNumber(value) ? static_cast<int>(value) : 0;
}

}  // namespace

int ParsePortNumber(const BYTE* data, DWORD dataBytes) {
    if (data == nullptr) return 0;
    // Whole UTF-16 units only: a stray last byte is no character, and a byte
    // that happens to read "3" inside a unit is no digit.
    const size_t units = dataBytes / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    std::copy_n(data, units * sizeof(wchar_t), reinterpret_cast<BYTE*>(text.data()));
    for (size_t i = 0; i < units; ++i) {
        // Only the first run of digits counts: "COM12" gives 12 and "COM3X5" gives 3.
        if (IsDigit(text[i])) return ReadPortDigits(text.data(), units, i);
    }
    return 0;
}

bool IsBluetoothModemName(const std::wstring& valueName) {
    return valueName.find(L"\\Device\\BthModem") != std::wstring::npos;
}

DeviceMapScan ScanDeviceMapValues(const std::vector<DeviceMapValue>& values) {
    DeviceMapScan scan;
    std::vector<int> listed;
    for (const DeviceMapValue& value : values) {
        // A value naming no valid port counts neither toward the highest port nor toward the list.
        if (!IsPortNumber(value.portNumber)) continue;
        scan.highestPort = std::max(scan.highestPort, value.portNumber);
        if (!IsBluetoothModemName(value.name)) continue;
        // A port named twice is listed once, so the count matches the distinct entries.
        if (std::find(listed.begin(), listed.end(), value.portNumber) != listed.end()) continue;
        listed.push_back(value.portNumber);
        scan.bluetoothList += std::to_wstring(value.portNumber) + L";";
    }
    scan.bluetoothCount = static_cast<unsigned>(listed.size());
    return scan;
}

CandidateNumbers SplitCandidateList(const std::wstring& list, unsigned count) {
    CandidateNumbers numbers;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        const std::wstring piece = list.substr(start, end - start);
        start = end + 1;
        // A piece is a whole number or nothing: "13" never reads as "1" or "3".
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), IsDigit)) continue;
        const int port = ReadPortDigits(piece.c_str(), piece.size(), 0);
        // Pieces like "0" or "256" read as 0 and are skipped.
        if (port == 0) continue;
        // A valid port beyond count ports sets the flag and stops the reading. With a count of 0,
        // any valid port sets it.
        if (numbers.ports.size() == count) {
            numbers.moreThanCount = true;
            break;
        }
        numbers.ports.push_back(port);
    }
    // Sorting after the cap keeps the first count entries in list order, not the lowest ones.
    std::sort(numbers.ports.begin(), numbers.ports.end());
    return numbers;
}

std::vector<int> PortsToProbe(const CandidateSnapshot& candidates) {
    if (candidates.bluetoothStack) {
        CandidateNumbers numbers = SplitCandidateList(candidates.list, candidates.count);
        // A list longer than its count gives no ports at all.
        if (numbers.moreThanCount) return {};
        return std::move(numbers.ports);
    }
    std::vector<int> ports;
    // The count is capped at 255. A count of 0 gives no ports, since the range starts at 1.
    const int highest = static_cast<int>(std::min<unsigned>(candidates.count, kHighestPortNumber));
    for (int port = kLowestPortNumber; port <= highest; ++port) ports.push_back(port);
    return ports;
}

CandidateSnapshot CandidateWords::Snapshot(bool bluetoothStack) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Snapshot copies list and count at one locked moment. count() and list() lock separately, so
    // their two results may come from different scans.
    return CandidateSnapshot{list_, count_, bluetoothStack};
}

unsigned CandidateWords::count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
}

std::wstring CandidateWords::list() const {
    std::lock_guard<std::mutex> hold(lock_);
    return list_;
}

void CandidateWords::Replace(std::wstring list, unsigned count) {
    std::lock_guard<std::mutex> hold(lock_);
    list_ = std::move(list);
    count_ = count;
}

void CandidateWords::ReplaceList(std::wstring list) {
    // ReplaceList and SetCount each change one half. Without a Bluetooth stack the setup calls
    // them one after the other, so a reader in between sees the new list with the earlier count.
    std::lock_guard<std::mutex> hold(lock_);
    list_ = std::move(list);
}

void CandidateWords::SetCount(unsigned count) {
    std::lock_guard<std::mutex> hold(lock_);
    count_ = count;
}

}  // namespace telora
