// "brisko rawinfo": the facts the library's GetRawInfoByError finds in an error given on
// the command line, as text or JSON.
#include <iostream>
#include <string>

#include "core/common/utf.h"
#include "tools/brisko/command.h"
#include "tools/brisko/error_arguments.h"
#include "tools/brisko/output_format.h"
#include "tools/brisko/param_names.h"

namespace BriskoTool {
namespace {

// Collects the facts of one error into a RawInfo and prints them as text or as one JSON object.
// RunRawInfo builds the error from the arguments, has GetRawInfoByError fill the structure, and
// hands it to PrintText or PrintJson according to --json. Both printers go through the same
// parameters and sites in the same order, and both handle file and function names that may be
// null. Strings from the error are quoted or escaped on the way out.
std::string OrNone(const char* text) { return text ? Quoted(text) : "(none)"; }

void PrintText(const Brisko::RawInfo& info) {
  std::cout << "Parameters:\n";
  for (const auto& [key, value] : info.params) {
    // A key without a name leaves just the number and a space; Column still pads it, so the values
    // line up.
    std::string label = std::to_string(key) + " " + std::string(ParamName(key));
    std::cout << "  " << Column(label, 22) << Quoted(value)
              << '\n';
  }
  std::cout << "Sites, outermost first:";
  if (info.sites.empty()) std::cout << " (none)";
  std::cout << '\n';
  int n = 0;
  for (const Brisko::ErrorSite& site : info.sites) {
    std::cout << "  " << ++n << ". code " << Hex(site.code, 8) << "  location " << Hex(site.location.id, 16)
              << "\n     file " << OrNone(site.location.file) << "  function " << OrNone(site.location.function)
              << "  line " << site.location.line << '\n';
  }
  std::cout << "Codes: " << Quoted(info.codes) << '\n';
  // The text form leaves out an empty supplement, while the JSON form keeps the field with an
  // empty string.
  if (!info.supplement.empty()) std::cout << "Supplement: " << Quoted(Common::ToUtf8(info.supplement)) << '\n';
}

void OptionalText(JsonWriter& json, std::string_view name, const char* text) {
  json.Key(name);
  // A string_view must not be built from a null pointer, so null needs its own branch. Either
  // branch writes a value, which the key just written requires.
  if (text) {
    json.String(text);
  } else {
    json.Null();
  }
}

void PrintJson(const Brisko::RawInfo& info) {
  JsonWriter json(std::cout);
  json.BeginObject().Key("params").BeginObject();
  // JSON object names must be strings, hence the conversion of the numeric key.
  for (const auto& [key, value] : info.params) json.Field(std::to_string(key), value);
  json.EndObject().Key("sites").BeginArray();
  for (const Brisko::ErrorSite& site : info.sites) {
    // The id goes out as a hexadecimal string because many JSON readers hold numbers as doubles,
    // which are exact only up to 2^53.
    json.BeginObject().Field("code", site.code).Field("id", Hex(site.location.id, 16));
    OptionalText(json, "file", site.location.file);
    OptionalText(json, "function", site.location.function);
    json.Field("line", site.location.line).EndObject();
  }
  json.EndArray().Field("codes", info.codes).Field("supplement", Common::ToUtf8(info.supplement)).EndObject();
  json.Finish();
}

int RunRawInfo(const Arguments& args) {
  ErrorArguments input(args);
  Brisko::RawInfo info;
  Brisko::GetRawInfoByError(input.Error(), info, input.Product());
  if (args.Flag("--json")) {
    PrintJson(info);
  } else {
    PrintText(info);
  }
  return kExitOk;
}

std::vector<OptionInfo> RawInfoOptions() {
  std::vector<OptionInfo> options = ProductOptions();
  options.push_back({"--json", false});
  return options;
}

std::string RawInfoHelp() {
  return std::string(
             "Usage: brisko rawinfo [OPTION...] [--json] [RECORD...]\n"
             "\n"
             "Prints the facts the library records for an error chain: the query\n"
             "parameters by key, one site per record (code, location id, file, function,\n"
             "line) and the code chain text. The facts carry neither the product extra\n"
             "text nor the log marker (parameters 6 and 18): a link made from them later\n"
             "always adds the marker itself.\n"
             "\n"
             "  --json             print one JSON object instead of text\n") +
         kProductOptionsHelp + "\n" + kRecordsHelp;
}

}  // namespace

const Command kRawInfoCommand{"rawinfo", "print the facts the library records for an error", RawInfoHelp,
                              RawInfoOptions, RunRawInfo};

}  // namespace BriskoTool
