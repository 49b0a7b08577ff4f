// File names survive bytes -> 16-bit -> bytes unchanged in several code sets. The
// first input byte picks the code set, the rest is the name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file/unix/name_conversion.h"

namespace {

Common::LocalNameConverter& ConverterFor(uint8_t selector) {
  static Common::LocalNameConverter utf8("UTF-8");
  static Common::LocalNameConverter latin1("ISO-8859-1");
  static Common::LocalNameConverter ascii("US-ASCII");
  static Common::LocalNameConverter shiftJis("Shift_JIS");
  static Common::LocalNameConverter gb18030("GB18030");
  static Common::LocalNameConverter eucJp("EUC-JP");
  Common::LocalNameConverter* all[] = {&utf8, &latin1, &ascii, &shiftJis, &gb18030, &eucJp};
  return *all[selector % (sizeof all / sizeof all[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  Common::LocalNameConverter& converter = ConverterFor(data[0]);
  std::optional<std::string> back = converter.ToLocal(converter.FromLocal(name));
  if (!back || *back != name) abort();
  std::optional<std::string> viaProcess = Common::ToLocalName(Common::FromLocalName(name));
  if (!viaProcess || *viaProcess != name) abort();
  return 0;
}
