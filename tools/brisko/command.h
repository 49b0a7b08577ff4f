// The subcommands of the brisko tool, each defined in its own file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/brisko/arguments.h"

namespace BriskoTool {

struct Command {
  std::string_view name;
  std::string_view summary;            // one line for "brisko --help"
  std::string (*help)();               // the whole "--help" text
  std::vector<OptionInfo> (*options)();
  int (*run)(const Arguments& args);   // may throw UsageError
};

extern const Command kLinkCommand;
extern const Command kRawInfoCommand;
extern const Command kDecodeCommand;
extern const Command kPackCommand;
extern const Command kRestoreCommand;
extern const Command kReportCommand;
extern const Command kXmlCommand;
extern const Command kRegCommand;
extern const Command kConsentCommand;

}  // namespace BriskoTool
