// The file-name converter: ICU's default converter (or a named one), with escapes for
// bytes that do not decode, and the process-wide instance behind ToLocalName and
// FromLocalName.
#include "core/file/unix/name_conversion.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <atomic>
#include <mutex>

namespace Common {
namespace {

constexpr char16_t EscapeFor(unsigned char byte) {
  return byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(0xF800 + byte);
}

void AppendEscaped(std::u16string& out, std::string_view bytes) {
  for (char b : bytes) out.push_back(EscapeFor(static_cast<unsigned char>(b)));
}

bool IsAscii(std::string_view bytes) {
  for (char b : bytes)
    if (static_cast<unsigned char>(b) >= 0x80) return false;
  return true;
}

// Every unit is ASCII or an escape: the name is its bytes without any code set.
bool IsDirectName(std::u16string_view name) {
  for (char16_t u : name)
    if (u >= 0x80 && !IsEscapeUnit(u)) return false;
  return true;
}

std::string DirectBytes(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char16_t u : name) out.push_back(static_cast<char>(u & 0xFF));
  return out;
}

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The process-wide converter is ICU's default one, which does not depend on whether
// the host process ever called setlocale: in the C locale the C library's code set is
// ASCII, and every non-ASCII name would fail.
UConverter* OpenConverter(const char* codeSet) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(codeSet, &status);
  return U_SUCCESS(status) ? converter : nullptr;
}

}  // namespace

LocalNameConverter::LocalNameConverter(const char* codeSet) : converter_(OpenConverter(codeSet)) {
  if (converter_ == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  // ICU substitutes unmappable characters by default; a name must fail instead of
  // silently naming some other file.
  ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (int i = 1; i < 0x80 && asciiCompatible_; ++i) asciiCompatible_ = MapsToItself(static_cast<char>(i));
}

bool LocalNameConverter::MapsToItself(char c) {
  char16_t decoded[4];
  char encoded[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(converter_, decoded, 4, &c, 1, &status);
  if (U_FAILURE(status) || n != 1 || decoded[0] != static_cast<char16_t>(c)) return false;
  n = ucnv_fromUChars(converter_, encoded, sizeof encoded, decoded, 1, &status);
  return U_SUCCESS(status) && n == 1 && encoded[0] == c;
}

LocalNameConverter::~LocalNameConverter() {
  if (converter_ != nullptr) ucnv_close(converter_);
}

bool LocalNameConverter::EncodeRun(std::u16string_view run, std::string& out) {
  if (run.empty()) return true;
  if (converter_ == nullptr) return false;
  char stackBuffer[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(converter_, stackBuffer, sizeof stackBuffer, run.data(),
                              static_cast<int32_t>(run.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    std::string big(static_cast<size_t>(n), '\0');
    status = U_ZERO_ERROR;
    n = ucnv_fromUChars(converter_, big.data(), n, run.data(), static_cast<int32_t>(run.size()),
                        &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return false;
    out += big;
    return true;
  }
  if (U_FAILURE(status)) return false;
  out.append(stackBuffer, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> LocalNameConverter::ToLocal(std::u16string_view name) {
  if (IsDirectName(name) && asciiCompatible_) return DirectBytes(name);
  std::string out;
  out.reserve(name.size() * 2);
  size_t runStart = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsEscapeUnit(name[i])) continue;
    if (!EncodeRun(name.substr(runStart, i - runStart), out)) return std::nullopt;
    if (i < name.size()) out.push_back(static_cast<char>(name[i] & 0xFF));
    runStart = i + 1;
  }
  return out;
}

std::u16string LocalNameConverter::FromLocal(std::string_view bytes) {
  if (asciiCompatible_ && IsAscii(bytes)) return Widen(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  if (converter_ == nullptr)
    AppendEscaped(out, bytes);
  else
    DecodeCharacterWise(bytes, out);
  return out;
}

// A decoded character may stand for its bytes only when it is not an escape unit
// itself and encodes back to exactly those bytes.
bool LocalNameConverter::RoundTrips(std::u16string_view text, std::string_view bytes) {
  if (text.size() == 1 && IsEscapeUnit(text[0])) return false;
  std::string back;
  return EncodeRun(text, back) && back == bytes;
}

// One character at a time, so that the bytes behind each character are known and can
// be escaped when the character cannot stand for them. Decoding the whole name at once
// would lose sequences that decode into the escape range or map one way only.
void LocalNameConverter::DecodeCharacterWise(std::string_view bytes, std::u16string& out) {
  ucnv_resetToUnicode(converter_);
  const char* source = bytes.data();
  const char* const limit = source + bytes.size();
  while (source < limit) {
    const char* start = source;
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = ucnv_getNextUChar(converter_, &source, limit, &status);
    if (source == start && U_FAILURE(status)) ++source;  // always make progress
    std::string_view consumed(start, static_cast<size_t>(source - start));
    if (U_FAILURE(status)) {
      AppendEscaped(out, consumed);
      ucnv_resetToUnicode(converter_);
      continue;
    }
    char16_t units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    std::u16string_view text(units, static_cast<size_t>(length));
    bool plainAscii = asciiCompatible_ && c < 0x80 && consumed.size() == 1;
    if (!plainAscii && !RoundTrips(text, consumed)) {
      AppendEscaped(out, consumed);
      continue;
    }
    out.append(text);
  }
}

namespace {

// The process-wide converter. state_ tells the lock-free fast paths whether the
// converter exists and whether ASCII passes through it unchanged.
enum class ConverterState { kAbsent, kAscii, kOther };

std::mutex gConverterMutex;
LocalNameConverter* gConverter = nullptr;  // kept for the life of the process
std::atomic<ConverterState> gState{ConverterState::kAbsent};

LocalNameConverter& ProcessConverter() {
  if (gConverter == nullptr) {
    gConverter = new LocalNameConverter(nullptr);
    gState.store(gConverter->AsciiCompatible() ? ConverterState::kAscii : ConverterState::kOther,
                 std::memory_order_release);
  }
  return *gConverter;
}

}  // namespace

std::optional<std::string> ToLocalName(std::u16string_view name) {
  if (IsDirectName(name) && gState.load(std::memory_order_acquire) != ConverterState::kOther)
    return DirectBytes(name);
  std::lock_guard<std::mutex> lock(gConverterMutex);
  return ProcessConverter().ToLocal(name);
}

std::u16string FromLocalName(std::string_view bytes) {
  if (IsAscii(bytes) && gState.load(std::memory_order_acquire) == ConverterState::kAscii)
    return Widen(bytes);
  std::lock_guard<std::mutex> lock(gConverterMutex);
  return ProcessConverter().FromLocal(bytes);
}

}  // namespace Common
