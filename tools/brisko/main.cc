// The brisko command-line tool: makes knowledge-base links and facts for errors with the
// library's own code, and decodes links made by this build.
#include <array>
#include <iostream>
#include <new>
#include <span>
#include <string_view>

#include "tools/brisko/command.h"

namespace {

using BriskoTool::Command;

constexpr std::array<const Command*, 3> kCommands = {&BriskoTool::kLinkCommand, &BriskoTool::kRawInfoCommand,
                                                     &BriskoTool::kDecodeCommand};

void PrintOverview(std::ostream& out) {
  out << "Usage: brisko COMMAND [ARGUMENT...]\n"
         "\n"
         "Knowledge-base links for errors, as the product makes them.\n"
         "\n"
         "Commands:\n";
  for (const Command* c : kCommands) {
    out << "  " << c->name << std::string(10 - c->name.size(), ' ') << c->summary << '\n';
  }
  out << "\n\"brisko COMMAND --help\" describes a command's arguments.\n";
}

int Run(const Command& command, std::span<const char* const> args) {
  try {
    BriskoTool::Arguments parsed(args, command.options());
    int status = BriskoTool::kExitOk;
    if (parsed.HelpRequested()) {
      std::cout << command.help();
    } else {
      status = command.run(parsed);
    }
    // A full disk or closed pipe must not pass for a printed link.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "brisko " << command.name << ": cannot write the output\n";
      return BriskoTool::kExitFailure;
    }
    return status;
  } catch (const BriskoTool::UsageError& e) {
    std::cerr << "brisko " << command.name << ": " << e.what() << "\n"
              << "Try 'brisko " << command.name << " --help'.\n";
    return BriskoTool::kExitUsage;
  } catch (const std::bad_alloc&) {
    std::cerr << "brisko " << command.name << ": out of memory\n";
    return BriskoTool::kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::span<const char* const> args(const_cast<const char* const*>(argv), static_cast<size_t>(argc));
  if (args.size() < 2) {
    PrintOverview(std::cerr);
    return BriskoTool::kExitUsage;
  }
  std::string_view name = args[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview(std::cout);
    return BriskoTool::kExitOk;
  }
  for (const Command* c : kCommands) {
    if (c->name == name) return Run(*c, args.subspan(2));
  }
  std::cerr << "brisko: unknown command '" << name << "'\nTry 'brisko --help'.\n";
  return BriskoTool::kExitUsage;
}
