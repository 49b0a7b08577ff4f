// Turns the command line of "link" and "rawinfo" into a product description and an error
// chain, as a product component would build them.
#include "tools/brisko/error_arguments.h"

#include <climits>
#include <new>

namespace BriskoTool {
namespace {

// A sample product, so that a quick "brisko link 0x40011" gives a realistic link.
constexpr uint32_t kDefaultMajor = 7;
// kProductOptionsHelp spells out these defaults as literal text, so a change here must be made
// there too.
constexpr uint32_t kDefaultMinor = 1;
constexpr uint32_t kDefaultBuild = 42780;
constexpr char kDefaultProduct[] = "Quenlor MirrovanHome";
constexpr uint32_t kDefaultNumber = 1;

// The cast loses nothing: ParseNumberArgument has already thrown for anything above UINT32_MAX,
// such as 4294967296.
uint32_t Number32(std::string_view what, std::string_view text) {
  return static_cast<uint32_t>(ParseNumberArgument(what, text, UINT32_MAX));
}

// Splits at the first dot, so "7.1" gives major 7 and minor 1, and everything after that dot goes
// to the number reader as the minor number. The message prefix repeats the whole option, so an
// error in one half still shows the full version.
void ReadVersion(const std::string& text, Brisko::ProductProperty& product) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) throw UsageError("--version '" + text + "' is not MAJ.MIN");
  product.versionMajor = Number32("--version '" + text + "' major number", std::string_view(text).substr(0, dot));
  product.versionMinor = Number32("--version '" + text + "' minor number", std::string_view(text).substr(dot + 1));
}

// Links single records into one chain, outermost first. Each record is copied through
// its kind, since a record may not change once it could be shared.
Common::Error LinkChain(const std::vector<Common::Error>& records) {
  // Built from the last record to the first, because a copy needs its cause to exist already. For
  // records A and B, the copy of B gets a null cause, then the copy of A points to it and becomes
  // the head.
  Common::ErrorRecord* chain = nullptr;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    Common::ErrorRecord* copy = it->First()->kind->Clone(it->First());
    if (copy == nullptr) {
      // Until Adopt takes over, this local pointer alone holds the copies made so far, so they
      // must be released before the throw.
      Common::ReleaseChain(chain);
      throw std::bad_alloc();
    }
    copy->cause = chain;  // hands our reference to the copy
    chain = copy;
  }
  return Common::Error::Adopt(chain);
}

}  // namespace

std::vector<OptionInfo> ProductOptions() {
  return {{"--product", true}, {"--version", true}, {"--build", true}, {"--number", true}};
}

std::vector<OptionInfo> LinkOptions() {
  std::vector<OptionInfo> options = ProductOptions();
  options.push_back({"--extra", true});
  options.push_back({"--log", false});
  return options;
}

const char kProductOptionsHelp[] =
    "  --product TEXT     product text (parameter 5; default \"Quenlor MirrovanHome\")\n"
    "  --version MAJ.MIN  product version (parameter 8; default 7.1)\n"
    "  --build N          build number (parameter 9; default 42780)\n"
    "  --number N         product number (parameter 10; default 1)\n";

const char kLinkOptionsHelp[] =
    "  --extra TEXT       product extra text (parameter 6; default none)\n"
    "  --log              add the log marker (parameter 18)\n";

const char kRecordsHelp[] =
    "A RECORD is CODE or CODE@FILE:FUNCTION:LINE, outermost record first. CODE is a\n"
    "number such as 262161, 0x40011 or 40011h. FILE is a source tag such as\n"
    "core/file/unix/posixsp; the record's location id is derived from FILE and LINE as\n"
    "the library does. \"errno=N\" after a record gives it a POSIX cause for errno N.\n"
    "Without records the error is the success value.\n";

// Sets the sample product first and lets given options replace single fields, so "--build 5" alone
// keeps the other defaults. The positional words then become separate errors in command-line
// order, and LinkChain joins them once all have been read.
ErrorArguments::ErrorArguments(const Arguments& args) {
  product_.versionMajor = kDefaultMajor;
  product_.versionMinor = kDefaultMinor;
  product_.buildNumber = kDefaultBuild;
  product_.productText = kDefaultProduct;
  product_.productNumber = kDefaultNumber;
  if (auto v = args.Value("--product")) product_.productText = *v;
  if (auto v = args.Value("--extra")) product_.productExtraText = *v;
  if (auto v = args.Value("--version")) ReadVersion(*v, product_);
  if (auto v = args.Value("--build")) product_.buildNumber = Number32("--build", *v);
  if (auto v = args.Value("--number")) product_.productNumber = Number32("--number", *v);
  logMarker_ = args.Flag("--log");

  std::vector<Common::Error> records;
  // True only directly after a RECORD, so an errno= that comes first or follows another one is
  // refused: "0x40011 errno=2 errno=5" throws at the last word.
  bool previousIsRecord = false;
  for (const std::string& arg : args.Positional()) {
    if (arg.starts_with("errno=")) {
      if (!previousIsRecord) throw UsageError("'" + arg + "' must follow a RECORD");
      // The limit is INT_MAX because the number is kept as an int; substr(6) skips "errno=".
      int value = static_cast<int>(ParseNumberArgument("'" + arg + "' errno", arg.substr(6), INT_MAX));
      Common::Error posix;
      Common::AddPosixError(posix, value);
      records.push_back(std::move(posix));
      previousIsRecord = false;
      continue;
    }
    // Without '@' this is npos, and substr(0, npos) then yields the whole argument as the code.
    size_t at = arg.find('@');
    std::string_view codeText = std::string_view(arg).substr(0, at);
    uint32_t code = Number32("RECORD '" + arg + "' code", codeText);
    if (code == 0) throw UsageError("RECORD '" + arg + "': code 0 means success, not an error");
    Common::SourceLocation location;
    if (at != std::string::npos) {
      // FILE ends at the first ':' and LINE starts after the last, so FUNCTION may be
      // qualified ("Reader::Open").
      std::string_view place = std::string_view(arg).substr(at + 1);
      size_t first = place.find(':');
      size_t last = place.rfind(':');
      // Refuses a place with no colon or only one, an empty FILE, and an empty FUNCTION. An empty
      // LINE passes here and goes on to Number32.
      if (first == std::string_view::npos || first == last || first == 0 || last == first + 1) {
        throw UsageError("RECORD '" + arg + "' is not CODE@FILE:FUNCTION:LINE");
      }
      // A deque keeps references to its elements valid when it grows at the end, so the c_str
      // pointers stored below survive later records. A vector could move its strings and leave
      // them dangling. For "core/x:Reader::Open:12", first is 6 and last is 19, which gives
      // "core/x" and the 12 characters of "Reader::Open".
      const std::string& file = texts_.emplace_back(place.substr(0, first));
      const std::string& function = texts_.emplace_back(place.substr(first + 1, last - first - 1));
      location.line = Number32("RECORD '" + arg + "' line", place.substr(last + 1));
      location.file = file.c_str();
      location.function = function.c_str();
      location.id = Common::SourceFile::HashTag(location.file) + location.line;
    }
    records.emplace_back(code, location);
    previousIsRecord = true;
  }
  // Without records error_ keeps its default-constructed value, and LinkChain is not called.
  if (!records.empty()) error_ = LinkChain(records);
}

}  // namespace BriskoTool
