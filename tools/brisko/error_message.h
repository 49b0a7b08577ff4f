// How the brisko tool shows a library error to a person: its message and, when the
// chain carries one, the system's reason.
#pragma once

#include <string>

#include <brisko/error.h>

namespace BriskoTool {

// "message (reason)", e.g. "The file cannot be found. (No such file or directory)";
// the code in hexadecimal when the record has no text.
std::string DescribeError(const Common::Error& error);

}  // namespace BriskoTool
