// Whether the user agreed to take part in the customer experience programme; reports
// are built and sent only then.
#pragma once

namespace Brisko {

// Reads the consent setting anew on every call: the key path and value name come from
// the resource document. Every failure (a missing string, key or value, a value of
// another kind, a document a peer keeps locked too long) means no consent.
bool IsCepEnabled();

// The same for the given key path below HKEY_LOCAL_MACHINE and value name; a null text
// means no consent.
bool IsCepEnabled(const char16_t* keyPath, const char16_t* valueName);

}  // namespace Brisko
