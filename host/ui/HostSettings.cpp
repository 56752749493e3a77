#include "host/ui/HostSettings.h"

#include "common/Handles.h"
#include "host/core/AppMessages.h"
#include "res/StringIds.h"

namespace telora {
namespace {

constexpr wchar_t kHostElement[] = L"host";
constexpr wchar_t kHostQuery[] = L"//host";
constexpr wchar_t kReadPort[] = L"ReadPort";
constexpr wchar_t kWritePort[] = L"WritePort";
constexpr long kHighestPort = 255;

std::wstring SettingsPath(const std::wstring& folder) {
    if (folder.empty() || folder.back() == L'\\') return folder + kSettingsFileName;
    return folder + L"\\" + kSettingsFileName;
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

bool LoadDocument(IXMLDOMDocument* document, const VARIANT& path) {
    // Synchronous, no external entities, and the file's own white space kept
    // so that a save changes nothing but the port.
    document->put_async(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_preserveWhiteSpace(VARIANT_TRUE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return SUCCEEDED(document->load(path, &loaded)) && loaded == VARIANT_TRUE;
}

void ReadSettings(IXMLDOMElement* element, HostSettings& settings) {
    std::wstring readPort;
    std::wstring writePort;
    if (element) {
        ReadAttribute(element, kReadPort, readPort);
        ReadAttribute(element, kWritePort, writePort);
    }
    settings.savedPort = AcceptedReadPort(readPort);
    settings.writePort = writePort;
}

bool WriteSettings(IXMLDOMDocument* document, ComPtr<IXMLDOMElement> element, HostSettings& settings,
                   const VARIANT& path) {
    if (!element) element = AddHostElement(document);
    if (!element || !WriteAttribute(element.get(), kReadPort, settings.savedPort)) return false;
    // Whatever the file says is kept, even if it changed since it was read.
    std::wstring fileWritePort;
    if (ReadAttribute(element.get(), kWritePort, fileWritePort)) {
        settings.writePort = fileWritePort;
    } else if (!WriteAttribute(element.get(), kWritePort, settings.writePort)) {
        return false;
    }
    return SUCCEEDED(document->save(path));
}

}  // namespace

HRESULT MakePlatformXmlDocument(IXMLDOMDocument** document) {
    return ::CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IXMLDOMDocument, reinterpret_cast<void**>(document));
}

std::wstring AcceptedReadPort(const std::wstring& value) {
    if (value.empty()) return {};
    long number = 0;
    for (wchar_t c : value) {
        if (c < L'0' || c > L'9') return {};
        number = number * 10 + (c - L'0');
        if (number > kHighestPort) return {};
    }
    return number >= 1 ? std::to_wstring(number) : std::wstring();
}

namespace {

int SyncWithDocument(const VARIANT& path, HostSettings& settings, SettingsSync mode, HWND owner,
                     const XmlDocumentMaker& makeDocument) {
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(makeDocument(document.put())) || !document) {
        ShowAppMessage({owner, IDS_XML_UNAVAILABLE, IDS_APP_TITLE, MB_OK});
        return 0;
    }
    // A missing or malformed file: nothing read, nothing written, no message.
    if (!LoadDocument(document.get(), path)) return 0;

    ComPtr<IXMLDOMElement> element = FindHostElement(document.get());
    if (mode == SettingsSync::Read) {
        ReadSettings(element.get(), settings);
        return 1;
    }
    return WriteSettings(document.get(), element, settings, path) ? 1 : 0;
}

}  // namespace

int SyncHostSettings(const std::wstring& folder, HostSettings& settings, SettingsSync mode, HWND owner,
                     XmlDocumentMaker makeDocument) {
    UniqueVariant path;
    path->vt = VT_BSTR;
    path->bstrVal = ::SysAllocString(SettingsPath(folder).c_str());
    if (!path->bstrVal) return 0;

    ComApartment com;
    const int result = SyncWithDocument(*path.get(), settings, mode, owner, makeDocument);
    // The XML engine is wanted once at start and once per link; in between
    // it would hold several megabytes for nothing.
    ::CoFreeUnusedLibrariesEx(0, 0);
    return result;
}

}  // namespace telora
