/*
 * Builds the port list's item text and picks entries by their index in the list. A saved port
 * matches only an item whose whole text equals "COM" plus that text, upper-cased.
 */
#include "host/ui/PortList.h"

#include <cwctype>

namespace telora {

std::wstring PortItemText(int number) { return L"COM" + std::to_wstring(number); }

int FindPortItem(const std::vector<int>& numbers, const std::wstring& savedPort) {
    if (savedPort.empty()) return -1;
    std::wstring wanted = L"COM" + savedPort;
    // A saved "com3" becomes "COMCOM3" here and matches nothing, while "3" becomes "COM3".
    for (wchar_t& c : wanted) c = static_cast<wchar_t>(std::towupper(c));
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (PortItemText(numbers[i]) == wanted) return static_cast<int>(i);
    }
    return -1;
}

int StartPortItem(const PortChoice& choice, const std::wstring& savedPort) {
    // A fixed port missing from the list gives -1, and the saved port is not tried.
    if (choice.fixedPort != 0) return FindPortItem(choice.numbers, std::to_wstring(choice.fixedPort));
    const int saved = FindPortItem(choice.numbers, savedPort);
    if (saved >= 0) return saved;
    if (choice.bluetoothStack && !choice.numbers.empty()) return static_cast<int>(choice.numbers.size()) - 1;
    return -1;
}

}  // namespace telora
