// The arguments shared by "brisko link" and "brisko rawinfo": the product description and
// an error chain written as records on the command line.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <brisko/brisko.h>

#include "tools/brisko/arguments.h"

namespace BriskoTool {

// --product, --version, --build and --number: the product description that the facts of
// an error carry.
std::vector<OptionInfo> ProductOptions();
// ProductOptions, --extra and --log: a link also carries the product extra text and the log
// marker (parameters 6 and 18).
std::vector<OptionInfo> LinkOptions();

// The help lines of ProductOptions, of the two options only a link takes, and of the
// records.
extern const char kProductOptionsHelp[];
extern const char kLinkOptionsHelp[];
extern const char kRecordsHelp[];

class ErrorArguments {
 public:
  // Reads the options and the positional records; throws UsageError naming the bad one.
  // Options the command does not take keep their defaults: no extra text, no log marker.
  explicit ErrorArguments(const Arguments& args);
  ErrorArguments(const ErrorArguments&) = delete;
  ErrorArguments& operator=(const ErrorArguments&) = delete;

  const Brisko::ProductProperty& Product() const { return product_; }
  bool LogMarker() const { return logMarker_; }
  // The chain, outermost record first; success when no record was given.
  const Common::Error& Error() const { return error_; }

 private:
  // The records' file and function texts: a location refers to them, never copies them,
  // so they live as long as the chain.
  std::deque<std::string> texts_;
  Brisko::ProductProperty product_;
  bool logMarker_ = false;
  Common::Error error_;
};

}  // namespace BriskoTool
