// Which COM ports a search probes: the port numbers the serial device map
// names, the candidate list the scan keeps ("7;5;": Bluetooth ports in map
// order), and the ports that follow from it. Nothing here touches the
// registry or a port, so every rule can be checked on plain values.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace telora {

// COM port numbers the host accepts; anything else in the registry is noise.
inline constexpr int kLowestPortNumber = 1;
inline constexpr int kHighestPortNumber = 255;

// The port number in a device-map value's data, UTF-16 text such as "COM12":
// the first run of decimal digits within the dataBytes the registry returned.
// 0 when there is none, or when it names no port 1 to 255.
int ParsePortNumber(const BYTE* data, DWORD dataBytes);

// Value names of the Bluetooth serial ports contain this.
bool IsBluetoothModemName(const std::wstring& valueName);

// One value of the serial device map: its name and the port its data names
// (0 for none).
struct DeviceMapValue {
    std::wstring name;
    int portNumber = 0;
};

// What one pass over the device map found.
struct DeviceMapScan {
    // "%d;" per Bluetooth port, in map order, each port once.
    std::wstring bluetoothList;
    unsigned bluetoothCount = 0;
    // The highest port number among all values, Bluetooth or not.
    int highestPort = 0;
};
DeviceMapScan ScanDeviceMapValues(const std::vector<DeviceMapValue>& values);

// The port numbers of a candidate list: at most `count` of them, taken in list
// order and then sorted ascending, and whether the list held more than that.
// Pieces that name no port are skipped, so port 0 is never listed.
struct CandidateNumbers {
    std::vector<int> ports;
    bool moreThanCount = false;
};
CandidateNumbers SplitCandidateList(const std::wstring& list, unsigned count);

// The candidates as one scan or refresh left them, with the search mode.
struct CandidateSnapshot {
    std::wstring list;
    unsigned count = 0;
    bool bluetoothStack = false;
};

// The ports a search probes, in candidate order. With the Microsoft stack:
// the listed Bluetooth ports, sorted; none when the list holds more entries
// than the count, since then list and count disagree about what was found.
// Without it: COM1 up to COM<count>.
std::vector<int> PortsToProbe(const CandidateSnapshot& candidates);

// The candidate list and count. The scans rewrite them while a search or the
// port list may be reading them, so both are read and written under one lock
// and readers take a copy.
class CandidateWords {
public:
    CandidateSnapshot Snapshot(bool bluetoothStack) const;
    unsigned count() const;
    std::wstring list() const;

    void Replace(std::wstring list, unsigned count);
    void ReplaceList(std::wstring list);
    void SetCount(unsigned count);

private:
    mutable std::mutex lock_;
    std::wstring list_;
    unsigned count_ = 0;
};

}  // namespace telora
