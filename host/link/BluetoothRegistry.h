// What the Microsoft Bluetooth stack records in the registry: whether its
// enumerator has devices, which serial ports are Bluetooth ports, and whether
// the radio is discoverable and connectable. Everything here only reads, below
// HKEY_LOCAL_MACHINE; a missing key or value reads as "no".
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/link/CandidatePorts.h"
#include <atomic>

namespace telora {

// Keys below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kBluetoothEnumKey[] = L"SYSTEM\\CurrentControlSet\\Services\\BthEnum\\Enum";
inline constexpr wchar_t kSerialDeviceMapKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
inline constexpr wchar_t kRadioEnumKey[] = L"SYSTEM\\CurrentControlSet\\Services\\BTHUSB\\Enum";

// 1 when the key opens, the value exists, fits in 4 bytes and is non-zero.
int ReadRegistryFlag(HKEY root, const wchar_t* subkey, const wchar_t* valueName);

// 1 when the stack's enumerator counts devices.
int HasBluetoothStack();

// Every value of the serial device map; nothing when the key cannot be read.
std::optional<std::vector<DeviceMapValue>> ReadSerialDeviceMap();

// Rebuilds the candidate list from the device map. With the stack: stores the Bluetooth ports found, and their count,
// and returns the count. Without it: empties the list and returns the highest
// port number of the map, which the caller stores as the count. 0, and list
// and count unchanged, when the map cannot be read.
unsigned ScanSerialComm(bool bluetoothStack, CandidateWords& candidates);

// 1 when any device-map value is a Bluetooth serial port.
int HasBluetoothModem();

// The radio's "Device Parameters" key, from the instance path that the
// radio's enumerator names; nothing when it names none. No length limit: a
// long instance path makes a long key path, not a cut one.
std::optional<std::wstring> RadioParametersKey();

// 1 when the radio's "Write Scan Enable" is 3: inquiry and page scan both on.
int IsRadioDiscoverable();

// What a new link starts with: whether the stack is present, and the
// candidates of the device map with their count in either mode.
void ReadBluetoothSetup(std::atomic<LONG>& bluetoothStack, CandidateWords& candidates);

// The sorted port numbers of the candidate list, at most the count of them.
CandidateNumbers CandidatePortNumbers(const CandidateWords& candidates, bool bluetoothStack);

}  // namespace telora
