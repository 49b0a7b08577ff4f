// The brisko tool's command-line parsing: options with or without a value, positional
// arguments, --help, and usage errors that name the bad argument.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace BriskoTool {

// Exit codes of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A wrong command line; the message names the argument.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionInfo {
  std::string_view name;  // with the leading "--"
  bool takesValue = false;
};

class Arguments {
 public:
  // Reads "--name value", "--name=value", flags and positional arguments; "--" ends the
  // options. Throws UsageError for an unknown option or a missing value.
  Arguments(std::span<const char* const> args, const std::vector<OptionInfo>& options);

  bool HelpRequested() const { return help_; }
  bool Flag(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  std::optional<std::string> Value(std::string_view name) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  bool help_ = false;
  std::map<std::string, std::string> values_;
  std::vector<std::string> positional_;
};

// An unsigned number in any form the library's number reader takes (262161, 0x40011,
// 40011h) that fits in max; throws UsageError naming what for.
uint64_t ParseNumberArgument(std::string_view what, std::string_view text, uint64_t max);

}  // namespace BriskoTool
