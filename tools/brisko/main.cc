// The brisko command-line tool: makes knowledge-base links and facts for errors with the
// library's own code, decodes links made by this build, sends reports, reads and changes
// the settings registry and the consent to reports, reads and converts registry
// documents, and packs and restores entries as restore streams.
#include <array>
#include <iostream>
#include <new>
#include <span>
#include <string_view>

#include "link/token_format.h"
#include "tools/brisko/command.h"
#include "tools/brisko/version_text.h"

namespace {

using BriskoTool::Command;

// Chooses a subcommand by the first argument and runs it. This table serves both FindCommand and
// PrintOverview, so an entry added here can be called and is listed in this order. main answers
// help and --version itself and hands other known names to Run, which parses the rest, calls the
// command and maps its exceptions to exit codes. The array size must match the number of entries:
// a larger size would leave null pointers, which both loops dereference.
constexpr std::array<const Command*, 9> kCommands = {
    &BriskoTool::kLinkCommand,   &BriskoTool::kRawInfoCommand, &BriskoTool::kDecodeCommand,
    &BriskoTool::kReportCommand, &BriskoTool::kRegCommand,     &BriskoTool::kConsentCommand,
    &BriskoTool::kXmlCommand,    &BriskoTool::kPackCommand,    &BriskoTool::kRestoreCommand};

// Matches the full name exactly and returns null for an unknown one, which callers must check.
const Command* FindCommand(std::string_view name) {
  for (const Command* c : kCommands) {
    if (c->name == name) return c;
  }
  return nullptr;
}

void PrintOverview(std::ostream& out) {
  out << "Usage: brisko COMMAND [ARGUMENT...]\n"
         "       brisko help [COMMAND]\n"
         "       brisko --version\n"
         "\n"
         "Knowledge-base links for errors, as the product makes them, and the product's\n"
         "settings registry, its documents and the consent to reports, and restore streams.\n"
         "\n"
         "Commands:\n";
  for (const Command* c : kCommands) {
    // Pads names to ten columns, so "link" gets six spaces. A name may have at most ten
    // characters: the subtraction is unsigned and would wrap to a huge count.
    out << "  " << c->name << std::string(10 - c->name.size(), ' ') << c->summary << '\n';
  }
  out << "\n"
         "\"brisko help COMMAND\" or \"brisko COMMAND --help\" describes a command's arguments.\n"
         "\"brisko --version\" prints the version, the build number and the knowledge-base host.\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  1  failure: a token or document that cannot be read, a registry key or value\n"
         "     that is missing or cannot be changed, a report not delivered, output that\n"
         "     cannot be written, or no memory left\n"
         "  2  a wrong command line\n";
}

// A wrong command line before any command was chosen.
int UsageFailure(std::string_view message) {
  std::cerr << "brisko: " << message << "\nTry 'brisko --help'.\n";
  return BriskoTool::kExitUsage;
}

// Writes text, and fails when it could not be written: a full disk or closed pipe must not
// pass for a printed link.
int Flushed(std::string_view what, int status) {
  // Buffered text may not be written until the flush, so the stream state is tested only after it.
  // A write failure replaces the status passed in; otherwise that status is returned unchanged.
  std::cout.flush();
  if (!std::cout) {
    // An empty what leaves no double space: the message starts "brisko:" for the overview and
    // "brisko help:" for help.
    std::cerr << "brisko" << (what.empty() ? "" : " ") << what << ": cannot write the output\n";
    return BriskoTool::kExitFailure;
  }
  return status;
}

int Run(const Command& command, std::span<const char* const> args) {
  try {
    // Parsing sits inside the try, so a bad option and a UsageError thrown by the command end in
    // the same message and exit status.
    BriskoTool::Arguments parsed(args, command.options());
    int status = BriskoTool::kExitOk;
    // Help takes the place of the run, so missing positional words do not matter. The whole line
    // has been parsed by then, so an unknown option beside --help is still an error.
    if (parsed.HelpRequested()) {
      std::cout << command.help();
    } else {
      status = command.run(parsed);
    }
    return Flushed(command.name, status);
  } catch (const BriskoTool::UsageError& e) {
    std::cerr << "brisko " << command.name << ": " << e.what() << "\n"
              << "Try 'brisko " << command.name << " --help'.\n";
    return BriskoTool::kExitUsage;
  } catch (const Brisko::TokenCryptoRefused& e) {
    std::cerr << "brisko " << command.name << ": " << e.what() << '\n';
    return BriskoTool::kExitFailure;
  } catch (const std::bad_alloc&) {
    std::cerr << "brisko " << command.name << ": out of memory\n";
    return BriskoTool::kExitFailure;
  }
}

int Help(std::span<const char* const> args) {
  // An overview that was asked for goes to standard output with status 0; main prints the same
  // text to standard error with status 2 when no command is given.
  if (args.empty()) {
    PrintOverview(std::cout);
    return Flushed("", BriskoTool::kExitOk);
  }
  if (args.size() > 1) return UsageFailure("help takes one COMMAND, not '" + std::string(args[1]) + "' as well");
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) return UsageFailure("unknown command '" + std::string(args[0]) + "'");
  std::cout << command->help();
  return Flushed("help", BriskoTool::kExitOk);
}

}  // namespace

int main(int argc, char** argv) {
  // Element 0 is the program name, so the command is element 1 and its own arguments start at 2.
  std::span<const char* const> args(const_cast<const char* const*>(argv), static_cast<size_t>(argc));
  if (args.size() < 2) {
    PrintOverview(std::cerr);
    return BriskoTool::kExitUsage;
  }
  std::string_view name = args[1];
  // Tested before the table, so a command with one of these names could not be reached. "brisko
  // help link" calls Help with just "link".
  if (name == "--help" || name == "-h" || name == "help") return Help(args.subspan(2));
  if (name == "--version") {
    if (args.size() > 2) return UsageFailure("--version takes no argument");
    std::cout << BriskoTool::VersionText();
    return Flushed("", BriskoTool::kExitOk);
  }
  if (const Command* command = FindCommand(name)) return Run(*command, args.subspan(2));
  return UsageFailure("unknown command '" + std::string(name) + "'");
}
