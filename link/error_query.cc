// The full and compact query forms of an error chain.
#include "link/error_query.h"

#include <new>
#include <vector>

#include "core/common/error.h"
#include "core/common/error_chain.h"
#include "link/base64url.h"
#include "link/query_text.h"

namespace Brisko {

// Turns an error chain into query values in two ways. The full form collects the records first to
// last, rebuilds the chain from the last one back out of plain copies, and serialises the result;
// the compact form writes ids and codes straight from the walk. Both depend on WalkErrorChain
// stopping at code 0, so a success value yields empty texts and no error parameter.
Common::Error PlainRecordWithCause(const Common::ErrorRecord& record, const Common::Error& cause) {
  Common::Error made(record.code, record.location);
  if (made.First() == nullptr) return made;  // code 0 is success, which has no chain
  // Tested before SetCause, so that no cause is ever attached to the record that stands for
  // exhausted memory.
  if (made.First() == Common::OutOfMemoryRecord()) throw std::bad_alloc();
  Common::SetCause(made, cause);
  return made;
}

void AppendRecordCodes(std::string& codes, const Common::ErrorRecord& record) {
  if (!codes.empty()) codes += '+';
  AppendHex32(codes, record.code);
  if (Common::CarriesCodeParam(record.code)) {
    codes += '+';
    // The cast lets a negative value print as 32 bits: -1 becomes 0xFFFFFFFF.
    AppendHex32(codes, static_cast<uint32_t>(Common::RecordIntParam(record, "code")));
  }
}

std::string ErrorQueryForm(const Common::Error& error) {
  std::vector<const Common::ErrorRecord*> records;
  WalkErrorChain(error, [&](const Common::ErrorRecord& r) { records.push_back(&r); });
  if (records.empty()) return {};
  // Only texts-free copies travel: no message, no errno, no path of the original.
  Common::Error rebuilt;
  // A cause must exist before the record that points to it. For A caused by B, the first step
  // makes B with the empty error as cause, the second makes A with B.
  for (auto it = records.rbegin(); it != records.rend(); ++it) rebuilt = PlainRecordWithCause(**it, rebuilt);
  const Common::SerializedChain bytes = Common::SerializeErrorChain(rebuilt);
  if (bytes.size == 0) return {};
  return EncodeBase64Url(bytes.bytes.get(), bytes.size);
}

void AppendCompactErrorParams(std::string& text, const Common::Error& error) {
  std::string ids;
  std::string codes;
  WalkErrorChain(error, [&](const Common::ErrorRecord& r) {
    if (!ids.empty()) ids += '+';
    AppendHex64(ids, r.location.id);
    AppendRecordCodes(codes, r);
  });
  AppendParam(text, kParamLocationIds, ids);
  AppendParam(text, kParamCodeChain, codes);
}

}  // namespace Brisko
