// What the port list offers and which entry it starts on.
#pragma once

#include <string>
#include <vector>

#include "host/connection/ConnectionControl.h"

namespace telora {

// "COM5" for 5.
std::wstring PortItemText(int number);

// The entry that is exactly "COM" followed by the saved port text (any
// case), so a saved 1 picks COM1 and never COM10; -1 when there is none.
int FindPortItem(const std::vector<int>& numbers, const std::wstring& savedPort);

// The entry the list starts on, or -1 for none: the fixed port if there is
// one; else the saved port's entry; else, with the Bluetooth stack, the last
// entry.
int StartPortItem(const PortChoice& choice, const std::wstring& savedPort);

}  // namespace telora
