#include "host/ui/HostSettings.h"

#include <shlobj.h>
#include <knownfolders.h>

#include "common/Handles.h"
#include "host/core/AppMessages.h"
#include "res/StringIds.h"

namespace telora {
namespace {

constexpr wchar_t kHostElement[] = L"host";
constexpr wchar_t kHostQuery[] = L"//host";
constexpr wchar_t kReadPort[] = L"ReadPort";
constexpr wchar_t kWritePort[] = L"WritePort";
constexpr wchar_t kPhonePort[] = L"PhonePort";
constexpr wchar_t kPhoneKey[] = L"PhoneKey";
// The hash of a token that travelled in a cookie, which the phone's browser
// also sent to whatever held the port Telora had before: void, never read,
// gone with the next write.
constexpr wchar_t kOldPhoneToken[] = L"PhoneToken";
constexpr wchar_t kUserFolderName[] = L"Telora";
// What an installed copy writes when the program folder has no file to start from.
constexpr wchar_t kBareDocument[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<host/>\r\n";
constexpr long kHighestComPort = 255;
constexpr long kHighestTcpPort = 65535;
constexpr size_t kTokenHashDigits = 64;  // SHA-256 in hex

std::wstring InFolder(const std::wstring& folder, const wchar_t* name) {
    if (folder.empty() || folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The decimal number 1 to highest, leading zeros dropped; anything else is empty.
std::wstring AcceptedNumber(const std::wstring& value, long highest) {
    if (value.empty()) return {};
    long number = 0;
    for (wchar_t c : value) {
        if (c < L'0' || c > L'9') return {};
        number = number * 10 + (c - L'0');
        if (number > highest) return {};
    }
    return number >= 1 ? std::to_wstring(number) : std::wstring();
}

// A hash that is not one compares equal to no token, so it reads as "not
// paired" rather than as a pairing nobody can meet.
std::wstring AcceptedTokenHash(const std::wstring& value) {
    if (value.size() != kTokenHashDigits) return {};
    std::wstring lower = value;
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return {};
    }
    return lower;
}

// The attribute's value as text; false when the element has no such attribute.
bool ReadAttribute(IXMLDOMElement* element, const wchar_t* name, std::wstring& value) {
    UniqueBstr attribute(name);
    UniqueVariant result;
    if (element->getAttribute(attribute.get(), result.get()) != S_OK) return false;
    if (result->vt != VT_BSTR && FAILED(::VariantChangeType(result.get(), result.get(), 0, VT_BSTR))) return false;
    value = result->bstrVal ? result->bstrVal : L"";
    return true;
}

bool WriteAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& value) {
    UniqueBstr attribute(name);
    UniqueVariant text;
    text->vt = VT_BSTR;
    text->bstrVal = ::SysAllocString(value.c_str());
    return text->bstrVal && SUCCEEDED(element->setAttribute(attribute.get(), *text.get()));
}

bool RemoveAttribute(IXMLDOMElement* element, const wchar_t* name) {
    std::wstring ignored;
    if (!ReadAttribute(element, name, ignored)) return true;
    UniqueBstr attribute(name);
    return attribute.get() && SUCCEEDED(element->removeAttribute(attribute.get()));
}

ComPtr<IXMLDOMElement> FindHostElement(IXMLDOMDocument* document) {
    UniqueBstr query(kHostQuery);
    ComPtr<IXMLDOMNode> node;
    ComPtr<IXMLDOMElement> element;
    if (document->selectSingleNode(query.get(), node.put()) == S_OK && node) {
        node->QueryInterface(IID_IXMLDOMElement, element.putVoid());
    }
    return element;
}

// A new "host" element below the document's root element (or as the root
// when the document has none).
ComPtr<IXMLDOMElement> AddHostElement(IXMLDOMDocument* document) {
    UniqueBstr name(kHostElement);
    ComPtr<IXMLDOMElement> element;
    if (FAILED(document->createElement(name.get(), element.put())) || !element) return nullptr;
    ComPtr<IXMLDOMElement> root;
    ComPtr<IXMLDOMNode> parent;
    if (document->get_documentElement(root.put()) == S_OK && root) {
        root->QueryInterface(IID_IXMLDOMNode, parent.putVoid());
    } else {
        document->QueryInterface(IID_IXMLDOMNode, parent.putVoid());
    }
    ComPtr<IXMLDOMNode> added;
    if (!parent || FAILED(parent->appendChild(element.get(), added.put()))) return nullptr;
    return element;
}

void PrepareDocument(IXMLDOMDocument* document) {
    // Synchronous, no external entities, and the file's own white space kept
    // so that a save changes nothing but the settings.
    document->put_async(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_preserveWhiteSpace(VARIANT_TRUE);
}

// A variant holding a path, as load and save take it.
struct PathVariant {
    explicit PathVariant(const std::wstring& path) {
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(path.c_str());
    }
    bool ok() const { return value.get()->bstrVal != nullptr; }
    UniqueVariant value;
};

// A load replaces whatever the document held, so one document serves the
// user's file, the program folder's and the bare one in turn.
bool LoadFile(IXMLDOMDocument* document, const std::wstring& path) {
    if (!FileExists(path)) return false;
    PathVariant file(path);
    if (!file.ok()) return false;
    PrepareDocument(document);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return SUCCEEDED(document->load(*file.value.get(), &loaded)) && loaded == VARIANT_TRUE;
}

bool LoadBareDocument(IXMLDOMDocument* document) {
    UniqueBstr text(kBareDocument);
    PrepareDocument(document);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return text.get() && SUCCEEDED(document->loadXML(text.get(), &loaded)) && loaded == VARIANT_TRUE;
}

bool SaveFile(IXMLDOMDocument* document, const std::wstring& path) {
    PathVariant file(path);
    return file.ok() && SUCCEEDED(document->save(*file.value.get()));
}

void ReadSettings(IXMLDOMDocument* document, HostSettings& settings) {
    const ComPtr<IXMLDOMElement> element = FindHostElement(document);
    std::wstring readPort;
    std::wstring writePort;
    std::wstring phonePort;
    std::wstring phoneToken;
    if (element) {
        ReadAttribute(element.get(), kReadPort, readPort);
        ReadAttribute(element.get(), kWritePort, writePort);
        ReadAttribute(element.get(), kPhonePort, phonePort);
        ReadAttribute(element.get(), kPhoneKey, phoneToken);
    }
    settings.savedPort = AcceptedReadPort(readPort);
    settings.writePort = writePort;
    settings.phonePort = AcceptedNumber(phonePort, kHighestTcpPort);
    settings.phoneTokenHash = AcceptedTokenHash(phoneToken);
}

// Changes the loaded document; the caller saves it.
bool WriteSettings(IXMLDOMDocument* document, HostSettings& settings) {
    ComPtr<IXMLDOMElement> element = FindHostElement(document);
    if (!element) element = AddHostElement(document);
    if (!element || !WriteAttribute(element.get(), kReadPort, settings.savedPort)) return false;
    // Whatever the file says is kept, even if it changed since it was read.
    std::wstring fileWritePort;
    if (ReadAttribute(element.get(), kWritePort, fileWritePort)) {
        settings.writePort = fileWritePort;
    } else if (!WriteAttribute(element.get(), kWritePort, settings.writePort)) {
        return false;
    }
    return WriteAttribute(element.get(), kPhonePort, settings.phonePort) &&
           WriteAttribute(element.get(), kPhoneKey, settings.phoneTokenHash) &&
           RemoveAttribute(element.get(), kOldPhoneToken);
}

struct SettingsFiles {
    std::wstring program;
    std::wstring user;  // empty for a portable copy, or when the system tells no folder
    std::wstring userFolder;
};

SettingsFiles FilesOf(const HostSettingsOptions& options) {
    SettingsFiles files;
    files.program = InFolder(options.programFolder, kSettingsFileName);
    if (IsInstalledCopy(options.programFolder)) {
        files.userFolder = options.userFolder.empty() ? UserSettingsFolder() : options.userFolder;
        if (!files.userFolder.empty()) files.user = InFolder(files.userFolder, kSettingsFileName);
    }
    return files;
}

bool MakeFolder(const std::wstring& folder) {
    const int result = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

int ReadFiles(IXMLDOMDocument* document, const SettingsFiles& files, HostSettings& settings) {
    // A missing or malformed file: nothing read, no message.
    if ((!files.user.empty() && LoadFile(document, files.user)) || LoadFile(document, files.program)) {
        ReadSettings(document, settings);
        return 1;
    }
    return 0;
}

int WriteFiles(IXMLDOMDocument* document, const SettingsFiles& files, HostSettings& settings) {
    if (files.user.empty()) {
        // The portable file is the program's own: one that does not load is
        // the user's to mend, not the host's to replace.
        if (!LoadFile(document, files.program)) return 0;
        return WriteSettings(document, settings) && SaveFile(document, files.program) ? 1 : 0;
    }
    // The user's file is the host's own copy of the defaults: one that no
    // longer loads (a save cut short) is made anew from them rather than left
    // to keep every later port from being remembered.
    if (!LoadFile(document, files.user) && !LoadFile(document, files.program) && !LoadBareDocument(document)) {
        return 0;
    }
    if (!WriteSettings(document, settings) || !MakeFolder(files.userFolder)) return 0;
    return SaveFile(document, files.user) ? 1 : 0;
}

int SyncWithDocument(const SettingsFiles& files, HostSettings& settings, SettingsSync mode, HWND owner,
                     XmlDocumentMaker makeDocument) {
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(makeDocument(document.put())) || !document) {
        ShowAppMessage({owner, IDS_XML_UNAVAILABLE, IDS_APP_TITLE, MB_OK});
        return 0;
    }
    return mode == SettingsSync::Read ? ReadFiles(document.get(), files, settings)
                                      : WriteFiles(document.get(), files, settings);
}

}  // namespace

HRESULT MakePlatformXmlDocument(IXMLDOMDocument** document) {
    return ::CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IXMLDOMDocument, reinterpret_cast<void**>(document));
}

std::wstring AcceptedReadPort(const std::wstring& value) { return AcceptedNumber(value, kHighestComPort); }

std::wstring UserSettingsFolder() {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
    const UniqueCoTaskMem owner(path);
    if (FAILED(result) || !path || !*path) return {};
    return InFolder(path, kUserFolderName);
}

bool IsInstalledCopy(const std::wstring& programFolder) {
    return FileExists(InFolder(programFolder, kInstallMarkerName));
}

int SyncHostSettings(const HostSettingsOptions& options, HostSettings& settings, SettingsSync mode, HWND owner) {
    const SettingsFiles files = FilesOf(options);
    ComApartment com;
    const int result = SyncWithDocument(files, settings, mode, owner, options.makeDocument);
    // The XML engine is wanted once at start and once per link; in between
    // it would hold several megabytes for nothing.
    ::CoFreeUnusedLibrariesEx(0, 0);
    return result;
}

}  // namespace telora
