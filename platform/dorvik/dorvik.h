// Dorvik, the resource library: opens the resource archive stored in a module's file,
// delivers its files for the current user-interface language, reads its resource
// documents and tells subscribers when the language changes.
//
// Threads: every call may be made from any thread. One module serves its archive to one
// reader at a time. Language handlers run one at a time, on the thread that subscribes
// or changes the language; an unsubscription waits for a handler that is running, and a
// handler may call back in. A module or document must not be closed while another
// thread still uses it.
#pragma once

#include <cstdint>
#include <string>

namespace Dorvik {

struct Module;
struct XmlDocument;

using LanguageHandler = void (*)();

// The resources of the ELF file at path (16-bit units: below 0x80 ASCII, 0xF880..0xF8FF
// the raw bytes 0x80..0xFF, anything else UTF-8 encoded). A null path gives a handle
// without resources. Null when the file or its archive cannot be read.
Module* OpenModule(const char16_t* path);
void CloseModule(Module* module);

// The archive entry "<language>/<name>" (or "<name>" for English, and when the language
// has no such entry), in a buffer the caller frees with delete[]; its length in *size.
// Null (and *size 0) when there is none.
unsigned char* LoadFile(Module* module, const char* name, const void* reserved, uint32_t* size);

// The handler runs once during subscription and again after each language change;
// after unsubscription it is no longer called. Handlers run one at a time.
void SubscribeLanguageEvents(LanguageHandler handler);
void UnsubscribeLanguageEvents(LanguageHandler handler);

// A resource document ("resource" root of "string" elements with a "name" attribute)
// of the current language; null when it is missing or malformed.
XmlDocument* OpenXml(Module* module, const char* name);
// The text of the named string, valid while the document is open; null if absent.
const char16_t* GetXmlString(XmlDocument* document, const char* name);
void CloseXml(XmlDocument* document);

// The current language: "en", "de", ..., "zh_TW".
std::string CurrentLanguage();
// Changes the language ("de", "de_DE.UTF-8", ...; null: the environment's again) and
// notifies the subscribers.
void SetLanguage(const char* locale);

}  // namespace Dorvik
