// The current user-interface language and the subscribers to its changes.
#include "platform/dorvik/language.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/dorvik/dorvik.h"

namespace Dorvik {
namespace Internal {
namespace {

constexpr std::array<std::string_view, 15> kOffered{"en", "cs", "de", "es", "fr", "ko", "it", "nl",
                                                    "ja", "pl", "pt", "ru", "tr", "zh", "zh_TW"};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The offered language a locale name stands for, or an empty text.
std::string OfferedLanguage(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string language = Lower(locale.substr(0, locale.find('_')));
  if (language == "zh" && locale.size() > 3) {
    std::string territory = Lower(locale.substr(3));
    if (territory == "tw" || territory == "hk") return "zh_TW";
  }
  bool offered = std::find(kOffered.begin(), kOffered.end(), language) != kOffered.end();
  return offered ? language : std::string();
}

}  // namespace

std::string LanguageFromLocale(std::string_view locale) {
  std::string language = OfferedLanguage(locale);
  return language.empty() ? "en" : language;
}

std::string LanguageFromEnvironment() {
  // LANGUAGE is a list in order of preference: its first offered language wins, and a
  // list naming none of them means the untranslated texts.
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    std::string_view rest(list);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      std::string language = OfferedLanguage(rest.substr(0, colon));
      if (!language.empty()) return language;
      rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return "en";
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
      return LanguageFromLocale(value);
  }
  return "en";
}

}  // namespace Internal

namespace {

// Never destroyed: a client may unsubscribe from its own unload code, which can run
// after this library's static objects are gone.
struct LanguageState {
  std::mutex mutex;  // guards language
  std::string language;
  bool chosen = false;
  // Held while handlers run, so that they run one at a time and an unsubscription
  // waits for a running notification; recursive so handlers may call back in.
  std::recursive_mutex dispatch;
  std::vector<LanguageHandler> handlers;
};

LanguageState& State() {
  static LanguageState* state = new LanguageState;
  return *state;
}

bool IsSubscribed(const LanguageState& s, LanguageHandler handler) {
  return std::find(s.handlers.begin(), s.handlers.end(), handler) != s.handlers.end();
}

}  // namespace

std::string CurrentLanguage() {
  LanguageState& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.chosen) {
    s.language = Internal::LanguageFromEnvironment();
    s.chosen = true;
  }
  return s.language;
}

void SetLanguage(const char* locale) {
  LanguageState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.language = locale != nullptr ? Internal::LanguageFromLocale(locale)
                                   : Internal::LanguageFromEnvironment();
    s.chosen = true;
  }
  std::lock_guard dispatch(s.dispatch);
  std::vector<LanguageHandler> handlers = s.handlers;
  for (LanguageHandler handler : handlers) {
    if (IsSubscribed(s, handler)) handler();
  }
}

void SubscribeLanguageEvents(LanguageHandler handler) {
  if (handler == nullptr) return;
  LanguageState& s = State();
  std::lock_guard dispatch(s.dispatch);
  s.handlers.push_back(handler);
  handler();
}

void UnsubscribeLanguageEvents(LanguageHandler handler) {
  LanguageState& s = State();
  std::lock_guard dispatch(s.dispatch);
  auto it = std::find(s.handlers.begin(), s.handlers.end(), handler);
  if (it != s.handlers.end()) s.handlers.erase(it);
}

}  // namespace Dorvik
