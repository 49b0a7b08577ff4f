// "brisko link": the knowledge-base link for an error given on the command line, made by
// the library's GetLinkByError.
#include <iostream>
#include <string>

#include "tools/brisko/command.h"
#include "tools/brisko/error_arguments.h"

namespace BriskoTool {
namespace {

int RunLink(const Arguments& args) {
  ErrorArguments input(args);
  std::string link;
  Brisko::GetLinkByError(input.Error(), link, input.Product(), input.LogMarker());
  std::cout << link << '\n';
  return kExitOk;
}

std::string LinkHelp() {
  return std::string(
             "Usage: brisko link [OPTION...] [RECORD...]\n"
             "\n"
             "Prints the knowledge-base link for an error chain, as the product shows it.\n"
             "\n") +
         kProductOptionsHelp + kLinkOptionsHelp + "\n" + kRecordsHelp +
         "\n"
         "Example:\n"
         "  brisko link --version 7.1 0x40011@core/file/unix/posixsp:Open:671 errno=2\n";
}

}  // namespace

const Command kLinkCommand{"link", "print the knowledge-base link for an error", LinkHelp, LinkOptions, RunLink};

}  // namespace BriskoTool
