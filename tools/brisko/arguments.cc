// Command-line parsing shared by the brisko subcommands.
#include "tools/brisko/arguments.h"

#include <algorithm>

#include "core/common/number_text.h"

namespace BriskoTool {

// Sorts a command line, in one pass from left to right, into positional words, a help flag and a
// map of option texts, checking each option against the list the caller passes in. Values stay
// text here; callers that want a number use ParseNumberArgument, which also enforces an upper
// limit. Wrong input leaves both as UsageError, which Run in main.cc turns into exit status 2.
Arguments::Arguments(std::span<const char* const> args, const std::vector<OptionInfo>& options) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Only "--" starts an option: a token may well begin with a single "-".
    if (optionsEnded || (arg != "-h" && !arg.starts_with("--"))) {
      positional_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      help_ = true;
      continue;
    }
    // Without '=', find gives npos and the name is the whole token, so a name shorter than arg
    // means an inline value: "--build=5" gives "--build" and "5", and "--build=" gives an empty
    // value.
    std::string_view name = arg.substr(0, arg.find('='));
    auto known = std::find_if(options.begin(), options.end(),
                             [&](const OptionInfo& o) { return o.name == name; });
    if (known == options.end()) {
      throw UsageError("unknown option '" + std::string(name) + "' (put '--' before an argument that starts with '--')");
    }
    std::string value;
    if (name.size() < arg.size()) {
      if (!known->takesValue) throw UsageError("option '" + std::string(name) + "' takes no value");
      value = arg.substr(name.size() + 1);
    } else if (known->takesValue) {
      if (i + 1 == args.size()) throw UsageError("option '" + std::string(name) + "' needs a value");
      // The next token is taken as it stands, even one starting with "--"; ++i keeps the loop from
      // reading it again.
      value = args[++i];
    }
    // A repeated option overwrites its earlier value. A flag is stored with an empty text, so Flag
    // tests for presence, not content.
    values_[std::string(name)] = std::move(value);
  }
}

std::optional<std::string> Arguments::Value(std::string_view name) const {
  auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

uint64_t ParseNumberArgument(std::string_view what, std::string_view text, uint64_t max) {
  uint64_t value = 0;
  if (!Common::ParseUnsigned(text, 10, value)) {
    throw UsageError(std::string(what) + ": '" + std::string(text) + "' is not a number");
  }
  if (value > max) {
    throw UsageError(std::string(what) + ": '" + std::string(text) + "' is larger than " + std::to_string(max));
  }
  return value;
}

}  // namespace BriskoTool
