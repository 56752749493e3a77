// The rules that turn the serial device map into the ports a search probes,
// on plain values: no registry and no port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/link/CandidatePorts.h"

namespace telora {
namespace {

// Value data as the registry returns it: UTF-16LE bytes, with or without the
// terminator, possibly cut anywhere.
std::vector<BYTE> Utf16Bytes(const std::wstring& text) {
    std::vector<BYTE> bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

TEST(ParsePortNumber, ReadsTheFirstDigitsAsUtf16WithinTheGivenSize) {
    struct Case {
        std::wstring text;
        int extraBytes;  // added to (negative: cut from) the text's own size
        int expected;
    };
    const Case cases[] = {
        {L"COM12", 0, 12},
        {std::wstring(L"COM5\0", 5), 0, 5},
        {L"COM255", 0, 255},
        {L"COM007", 0, 7},
        {L"COM12X34", 0, 12},
        // Only the data the registry returned is read: the "2" lies beyond it.
        {L"COM12", -2, 1},
        // A stray last byte is no character.
        {L"COM7", -1, 0},
        {L"COM", 0, 0},
        {L"", 0, 0},
        // Numbers that name no port.
        {L"COM0", 0, 0},
        {L"COM256", 0, 0},
        {L"COM99999999999999999999", 0, 0},
        // A byte that reads "3" (0x33) inside a unit is no digit: U+3341.
        {L"\x3341" L"B", 0, 0},
        // Nor is a full-width digit.
        {L"COM\xFF11", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = Utf16Bytes(c.text);
        const DWORD size = static_cast<DWORD>(static_cast<int>(bytes.size()) + c.extraBytes);
        // Garbage right behind the data: a scan without a bound would read it.
        bytes.resize(bytes.size() + 8, '9');
        EXPECT_EQ(ParsePortNumber(bytes.data(), size), c.expected) << "data \"" << std::string(c.text.begin(), c.text.end())
                                                                   << "\" size " << size;
    }
    EXPECT_EQ(ParsePortNumber(nullptr, 10), 0);
}

TEST(DeviceMapScan, ListsEachBluetoothPortOnceInMapOrderAndFindsTheHighestOfAll) {
    const std::wstring bth = L"\\Device\\BthModem";
    struct Case {
        const char* name;
        std::vector<DeviceMapValue> values;
        std::wstring list;
        unsigned count;
        int highest;
    };
    const Case cases[] = {
        {"Bluetooth 7, serial 1, Bluetooth 5",
         {{bth + L"0", 7}, {L"\\Device\\Serial0", 1}, {bth + L"1", 5}},
         L"7;5;", 2, 7},
        {"the same Bluetooth port twice", {{bth + L"0", 6}, {bth + L"1", 6}}, L"6;", 1, 6},
        {"13 and 3 are different ports", {{bth + L"0", 13}, {bth + L"1", 3}}, L"13;3;", 2, 13},
        {"a serial port above every Bluetooth port", {{bth + L"0", 4}, {L"\\Device\\Serial1", 9}}, L"4;", 1, 9},
        // The map lost its Bluetooth ports: nothing is listed or counted.
        {"no Bluetooth port", {{L"\\Device\\Serial0", 1}}, L"", 0, 1},
        {"values without a port number", {{bth + L"0", 0}, {L"\\Device\\Serial0", 0}}, L"", 0, 0},
        {"empty map", {}, L"", 0, 0},
    };
    for (const Case& c : cases) {
        const DeviceMapScan scan = ScanDeviceMapValues(c.values);
        EXPECT_EQ(scan.bluetoothList, c.list) << c.name;
        EXPECT_EQ(scan.bluetoothCount, c.count) << c.name;
        EXPECT_EQ(scan.highestPort, c.highest) << c.name;
    }
}

TEST(CandidateList, SplitsIntoSortedPortsAndTellsWhenItHoldsMoreThanTheCount) {
    struct Case {
        std::wstring list;
        unsigned count;
        std::vector<int> ports;
        bool more;
    };
    const Case cases[] = {
        {L"7;5;", 2, {5, 7}, false},
        {L"13;3;", 2, {3, 13}, false},
        {L"7;5;9;", 2, {5, 7}, true},
        // A count left above what the list holds never makes up port 0.
        {L"5;", 3, {5}, false},
        {L"", 2, {}, false},
        {L"0;x;;300;12", 5, {12}, false},
        {L"5;", 0, {}, true},
    };
    for (const Case& c : cases) {
        const CandidateNumbers numbers = SplitCandidateList(c.list, c.count);
        EXPECT_EQ(numbers.ports, c.ports) << "list \"" << std::string(c.list.begin(), c.list.end()) << "\"";
        EXPECT_EQ(numbers.moreThanCount, c.more) << "list \"" << std::string(c.list.begin(), c.list.end()) << "\"";
    }
}

TEST(CandidateList, GivesTheProbedPortsOfEitherMode) {
    struct Case {
        const char* name;
        CandidateSnapshot candidates;
        std::vector<int> ports;
    };
    const Case cases[] = {
        {"stack: the listed ports, sorted", {L"7;5;", 2, true}, {5, 7}},
        {"stack: a list longer than its count starts no probe", {L"7;5;", 1, true}, {}},
        {"stack: nothing counted", {L"", 0, true}, {}},
        {"no stack: COM1 up to the count", {L"", 7, false}, {1, 2, 3, 4, 5, 6, 7}},
        {"no stack: the list plays no part", {L"9;", 2, false}, {1, 2}},
        {"no stack: nothing", {L"", 0, false}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PortsToProbe(c.candidates), c.ports) << c.name;
}

}  // namespace
}  // namespace telora
