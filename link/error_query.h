// An error chain in the query: the full form (parameter 11, the rebuilt chain serialised
// in base64url), the compact form (location ids and codes, parameters 16 and 15), and
// the walk over the chain that both the compact form and the error facts use.
#pragma once

#include <cstdint>
#include <string>

#include <brisko/error.h>

#include "link/param_keys.h"

namespace Brisko {

// Calls visit(record) for each record from the first, stopping before a record with
// code 0 or at the end of the chain. The walk holds its own reference to the record
// it is on.
template <typename Visit>
void WalkErrorChain(const Common::Error& error, Visit visit) {
  Common::Error current = error;
  while (current.First() != nullptr && current.Code() != 0) {
    visit(*current.First());
    Common::ErrorRecord* cause = current.First()->cause;
    Common::RetainRecord(cause);
    current = Common::Error::Adopt(cause);
  }
}

// A new plain record of this module with record's code and location, and cause as its
// cause: the step of rebuilding a chain without texts and parameters. Memory exhaustion
// throws std::bad_alloc.
Common::Error PlainRecordWithCause(const Common::ErrorRecord& record, const Common::Error& cause);

// Appends one record's part of the code chain text: its code, and for the kinds that
// carry an integer "code" that value too, joined by "+" to what codes already holds.
void AppendRecordCodes(std::string& codes, const Common::ErrorRecord& record);

// Parameter 11's value: empty for success.
std::string ErrorQueryForm(const Common::Error& error);

// Parameter 16 and then parameter 15.
void AppendCompactErrorParams(std::string& text, const Common::Error& error);

}  // namespace Brisko
