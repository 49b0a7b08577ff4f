// The path of the file holding this library's code, as handed to the resource library.
#pragma once

#include <string>
#include <string_view>

namespace Brisko::Internal {

// The library's own file, recorded when the library was loaded: the loader's name for
// it, made absolute against the working directory of that moment; when the loader
// gives a bare name, the program file "/proc/self/exe". Empty if neither is known.
const std::string& LibraryPath();

// Replaces the recorded path; for tests, before the resource module is first opened.
void SetLibraryPathForTesting(std::string path);

// path made absolute against cwd (if relative) and normalised: repeated "/" collapse,
// "." components are dropped, ".." removes the previous component but never climbs
// above "/". Empty when path is relative and cwd is empty.
std::string AbsoluteNormalisedPath(std::string_view path, std::string_view cwd);

// Byte for byte: below 0x80 the same unit, any other byte b the unit 0xF800 | b.
std::u16string ToModulePath16(std::string_view path);

}  // namespace Brisko::Internal
