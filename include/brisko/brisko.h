// The Brisko operations: turn a failed operation's Common::Error into its facts, a
// knowledge-base link, or (with the user's consent) a background report.
//
// Threads: all five operations may be called from any thread, also at the same time, at
// any time after the library is loaded. They keep nothing of a call; what they share (the
// system facts fixed at load, the message catalogue loaded by the first link, the report
// queue) guards itself. The caller's one duty: a RawInfo handed to GetLinkByRawInfo, which
// writes to it, is not used from another thread during that call.
//
// Failures: no error leaves an operation as an exception. The two report operations return
// theirs; the other three have no failure of their own. Only exhaustion of memory
// interrupts an operation, as std::bad_alloc (raised too, with a what() of its own, if
// OpenSSL refuses the token's AES-128 or MD5). GetLinkByError then leaves its link
// argument as it was; GetLinkByRawInfo may already have merged into the caller's record.
//
// Ownership: the caller owns everything it passes and receives (the error, the product
// description, the RawInfo, the link string); no operation keeps a reference to any of
// them after it returns. The file and function texts of an ErrorSite are not copies: they
// belong to the module that raised the error and stay valid while it stays loaded.
//
// Child processes: the library opens its files close-on-exec, so a program started with
// exec never inherits them. A child forked without exec does inherit them, and with them
// the locks the library holds on those files (they belong to the open file, not to the
// process): while such a child lives, the files stay locked against other holders.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <brisko/error.h>

namespace Brisko {

// What the caller says about its product; only read.
struct ProductProperty {
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  uint32_t buildNumber = 0;
  std::string productText;
  uint32_t productNumber = 0;
  std::string productExtraText;  // carried only by the error-based operations
};

// One record of an error chain: where it was raised and its code. The file and
// function texts belong to the module that raised the error.
struct ErrorSite {
  Common::SourceLocation location;
  uint32_t code = 0;
};

// The facts of an error, for the caller to show, keep, amend or turn into a link.
struct RawInfo {
  std::map<uint32_t, std::string> params;  // query parameters by key
  std::vector<ErrorSite> sites;            // outermost record first
  std::string codes;                       // the code chain text
  std::u16string supplement;               // set by the caller; travels as parameter 19
};

// The link to the knowledge-base page for error, written to link.
void GetLinkByError(const Common::Error& error, std::string& link, const ProductProperty& product,
                    bool logMarker);
// The link for info; merges the system facts and product parameters into info.params.
void GetLinkByRawInfo(RawInfo& info, std::string& link, const ProductProperty& product);
// The facts of error.
void GetRawInfoByError(const Common::Error& error, RawInfo& info, const ProductProperty& product);
// Queues a report of error when the user has consented; fails only when the queue is full.
Common::Error SendSerPostQueryToKb(const Common::Error& error, const ProductProperty& product,
                                   bool logMarker);
Common::Error SendSerPostQueryToKbFromRawInfo(const RawInfo& info, const ProductProperty& product);

}  // namespace Brisko
