// The host settings file, "host.xml" beside the program: the port of the
// last established link ("ReadPort" of the first "host" element) and a text
// that the host carries along unchanged ("WritePort"). Read and written
// through the platform's XML document object, so that everything else in the
// file stays as it was. The file is installed with the program; the host
// never creates it.
#pragma once

#include <windows.h>
#include <msxml.h>

#include <string>

namespace telora {

inline constexpr wchar_t kSettingsFileName[] = L"host.xml";

struct HostSettings {
    std::wstring savedPort;  // "ReadPort": a COM port number 1 to 255 in decimal, or empty
    std::wstring writePort;  // "WritePort", as the file holds it
};

enum class SettingsSync { Read, Write };

// Creates the XML document object; tests put one that fails in its place.
using XmlDocumentMaker = HRESULT (*)(IXMLDOMDocument** document);
HRESULT MakePlatformXmlDocument(IXMLDOMDocument** document);

// Read fills both texts from the file (a missing "host" element or attribute
// reads as empty). Write stores savedPort as "ReadPort", adding the element
// or the attribute when missing, keeps the file's "WritePort" (adding it from
// writePort only when missing) and saves. 1 when the file was loaded and
// processed (and saved); 0 when the document object cannot be made (after
// message 144, owned by owner), the file does not load, or the save fails.
// folder is the program's folder, with or without its trailing backslash.
int SyncHostSettings(const std::wstring& folder, HostSettings& settings, SettingsSync mode, HWND owner,
                     XmlDocumentMaker makeDocument = MakePlatformXmlDocument);

// A "ReadPort" value as the host takes it: the decimal number 1 to 255
// (leading zeros dropped); anything else reads as empty.
std::wstring AcceptedReadPort(const std::wstring& value);

}  // namespace telora
