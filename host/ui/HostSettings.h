// The host settings file, "host.xml": the port of the last established link
// ("ReadPort" of the first "host" element), a text that the host carries
// along unchanged ("WritePort"), and the paired phone's server port
// ("PhonePort") and token hash ("PhoneKey"; the "PhoneToken" of the time the
// token was a cookie is void and removed). Read and written through the
// platform's XML document object, so that everything else in the file stays
// as it was.
//
// The program's folder holds the file the program came with. A portable copy
// keeps its settings there. An installed copy lies in a folder a standard
// user cannot write, so it takes that file as the defaults and keeps each
// user's own settings in "%APPDATA%\Telora\host.xml", made from the defaults
// on the first write.
#pragma once

#include <windows.h>
#include <msxml.h>

#include <string>

namespace telora {

inline constexpr wchar_t kSettingsFileName[] = L"host.xml";

// A copy counts as installed when the installer's uninstaller lies beside the
// program: every install writes it (Programs and Features runs it), the
// portable zip never carries it, and unlike a probe of the folder's rights it
// says the same on every system, Wine's included, and needs no write at
// start. A portable folder put into Program Files by hand stays portable, and
// there keeps its settings only for a user who may write that folder.
inline constexpr wchar_t kInstallMarkerName[] = L"Uninstall.exe";

struct HostSettings {
    std::wstring savedPort;       // "ReadPort": a COM port number 1 to 255 in decimal, or empty
    std::wstring writePort;       // "WritePort", as the file holds it
    std::wstring phonePort;       // "PhonePort": a TCP port number 1 to 65535 in decimal, or empty
    std::wstring phoneTokenHash;  // "PhoneKey": the paired phone's token as lower-case hex SHA-256, or empty
};

enum class SettingsSync { Read, Write };

// Creates the XML document object; tests put one that fails in its place.
using XmlDocumentMaker = HRESULT (*)(IXMLDOMDocument** document);
HRESULT MakePlatformXmlDocument(IXMLDOMDocument** document);

struct HostSettingsOptions {
    // The program's folder, with or without its trailing backslash.
    std::wstring programFolder;
    // Where an installed copy keeps the user's file; empty for
    // UserSettingsFolder(). Tests put a scratch folder here.
    std::wstring userFolder;
    XmlDocumentMaker makeDocument = MakePlatformXmlDocument;
};

// Read fills the settings from the settings file: an installed copy's user
// file when it loads, else the program folder's (a missing "host" element or
// attribute reads as empty). Write stores savedPort, phonePort and
// phoneTokenHash, adding the element or the attributes when missing and
// removing an old "PhoneToken", keeps
// the file's "WritePort" (adding it from writePort only when missing) and
// saves: a portable copy into the program folder's file, which must exist;
// an installed copy into the user's file, made from the program folder's file
// (or, without one, as a bare "host" document) when it is missing or no
// longer loads. 1 when a file was loaded and processed (and saved); 0 when
// the document object cannot be made (after message 144, owned by owner), no
// file loads (a portable copy's file is then left as it is), or the save
// fails.
int SyncHostSettings(const HostSettingsOptions& options, HostSettings& settings, SettingsSync mode, HWND owner);

// "Telora" in the user's roaming application-data folder; empty when the
// system does not tell that folder.
std::wstring UserSettingsFolder();

bool IsInstalledCopy(const std::wstring& programFolder);

// A "ReadPort" value as the host takes it: the decimal number 1 to 255
// (leading zeros dropped); anything else reads as empty.
std::wstring AcceptedReadPort(const std::wstring& value);

}  // namespace telora
