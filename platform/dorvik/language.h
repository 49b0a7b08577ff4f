// How Dorvik picks the user-interface language from locale texts and the environment.
#pragma once

#include <string>
#include <string_view>

namespace Dorvik::Internal {

// The offered language a locale text names ("de_DE.UTF-8" -> "de", "zh_TW" -> "zh_TW",
// "zh_HK" -> "zh_TW"); "en" for "C", "POSIX", empty and languages not offered.
std::string LanguageFromLocale(std::string_view locale);

// The language of the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and
// not empty. LANGUAGE is a preference list: its first offered language, else English.
std::string LanguageFromEnvironment();

}  // namespace Dorvik::Internal
