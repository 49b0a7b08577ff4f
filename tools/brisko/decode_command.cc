// "brisko decode": checks and decrypts a knowledge-base link or token made with this
// build's query key and prints every parameter it carries.
#include <iostream>
#include <optional>
#include <string>

#include "link/param_keys.h"
#include "link/query_key.h"
#include "link/token_reader.h"
#include "tools/brisko/command.h"
#include "tools/brisko/output_format.h"
#include "tools/brisko/param_names.h"

namespace BriskoTool {
namespace {

// A parameter with what its value decodes to, where it is encoded itself.
struct DecodedParam {
  // Points into the vector given to Interpret, which must therefore outlive these entries and stay
  // unchanged; RunDecode keeps its ParsedQuery as a local until it returns.
  const Brisko::QueryParam* param;
  std::optional<std::vector<Common::ChainRecord>> records;  // parameter 11
  std::optional<std::string> supplement;                    // parameter 19
  // Set only when parameter 11 or 19 failed to decode. PrintText marks such a value, and RunDecode
  // turns it into a message and exit status 1.
  bool unreadable = false;
};

// Makes one entry per parameter, in the same order, and decodes the two keys whose values are
// encoded themselves. A failed decode leaves the optional empty and does not stop the loop, so the
// remaining parameters are still shown.
std::vector<DecodedParam> Interpret(const std::vector<Brisko::QueryParam>& params) {
  std::vector<DecodedParam> out;
  // The loop must bind by reference: the address of p is stored, and a copy would be gone after
  // each round.
  for (const Brisko::QueryParam& p : params) {
    DecodedParam d{&p, std::nullopt, std::nullopt, false};
    if (p.key == Brisko::kParamErrorChain) {
      d.records = Brisko::DecodeErrorChainParam(p.value);
      d.unreadable = !d.records;
    } else if (p.key == Brisko::kParamSupplement) {
      d.supplement = Brisko::DecodeSupplementParam(p.value);
      d.unreadable = !d.supplement;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Type 'N' reads the number; every other type letter is shown as quoted text.
std::string ChainParamValue(const Common::ChainParam& p) {
  return p.type == 'N' ? std::to_string(p.number) : Quoted(p.text);
}

void PrintText(const std::vector<DecodedParam>& params) {
  std::cout << "Parameters, in token order:";
  if (params.empty()) std::cout << " (none)";
  std::cout << '\n';
  for (const DecodedParam& d : params) {
    std::string label = std::to_string(d.param->key) + " " + std::string(ParamName(d.param->key));
    std::cout << "  " << Column(label, 22);
    // Tests whether decoding succeeded, not whether there are records: a chain decoded to an empty
    // list prints "0 records".
    if (d.records) {
      std::cout << d.records->size() << (d.records->size() == 1 ? " record\n" : " records\n");
      int n = 0;
      for (const Common::ChainRecord& r : *d.records) {
        std::cout << "      " << ++n << ". code " << Hex(r.code, 8) << "  location " << Hex(r.locationId, 16)
                  << "  text " << Quoted(r.text) << '\n';
        for (const Common::ChainParam& p : r.params) {
          std::cout << "         " << p.name << " = " << ChainParamValue(p) << '\n';
        }
      }
    } else if (d.supplement) {
      std::cout << Quoted(*d.supplement) << '\n';
    } else {
      // Plain parameters and those that failed to decode both end here, so the raw value stays
      // visible in either case.
      std::cout << Quoted(d.param->value) << (d.unreadable ? "  (cannot be decoded)" : "") << '\n';
    }
  }
}

void PrintJson(const std::vector<DecodedParam>& params) {
  JsonWriter json(std::cout);
  json.BeginObject().Key("params").BeginArray();
  for (const DecodedParam& d : params) {
    json.BeginObject()
        .Field("key", d.param->key)
        .Field("name", ParamName(d.param->key))
        .Field("value", d.param->value);
    // Chosen by key and not by d.records as in PrintText, so a chain that cannot be decoded still
    // gets its "records" member, set to null. The supplement's "text" below follows the same rule.
    if (d.param->key == Brisko::kParamErrorChain) {
      json.Key("records");
      if (!d.records) {
        json.Null();
      } else {
        json.BeginArray();
        for (const Common::ChainRecord& r : *d.records) {
          // Written as text, the id survives JSON readers that hold numbers as doubles, which are
          // exact only up to 2^53.
          json.BeginObject().Field("code", r.code).Field("id", Hex(r.locationId, 16)).Field("text", r.text);
          json.Key("params").BeginArray();
          for (const Common::ChainParam& p : r.params) {
            json.BeginObject().Field("name", p.name).Field("type", std::string(1, p.type));
            // "value" comes from the number for type 'N' and from the text for other types, so a
            // reader of the output should look at "type" first.
            if (p.type == 'N') {
              json.Field("value", p.number);
            } else {
              json.Field("value", p.text);
            }
            json.EndObject();
          }
          json.EndArray().EndObject();
        }
        json.EndArray();
      }
    } else if (d.param->key == Brisko::kParamSupplement) {
      json.Key("text");
      if (d.supplement) {
        json.String(*d.supplement);
      } else {
        json.Null();
      }
    }
    json.EndObject();
  }
  // Closes the "params" array and the outer object opened at the top; each parameter's own object
  // was closed inside the loop.
  json.EndArray().EndObject();
  json.Finish();
}

int RunDecode(const Arguments& args) {
  // Exactly one word is accepted. When the list is not empty here it holds at least two, so index
  // 1 in the message exists.
  if (args.Positional().size() != 1) {
    throw UsageError(args.Positional().empty() ? "missing LINK_OR_TOKEN"
                                               : "unexpected argument '" + args.Positional()[1] + "'");
  }
  std::string_view token = Brisko::TokenFromLink(args.Positional()[0]);
  // Decrypting and parsing must both succeed before anything is printed: a failure in either goes
  // to standard error and returns 1, leaving standard output empty even with --json.
  Brisko::DecryptedToken plain = Brisko::DecryptToken(token, Brisko::kQueryKey);
  if (!plain.error.empty()) {
    std::cerr << "brisko decode: " << plain.error << '\n';
    return kExitFailure;
  }
  Brisko::ParsedQuery query = Brisko::ParseQueryText(plain.text);
  if (!query.error.empty()) {
    // The digest covers the ciphertext only: a token made under another key passes it and
    // decrypts to noise.
    std::cerr << "brisko decode: " << query.error
              << " (was the token made with another query key?); the decrypted text is " << Quoted(plain.text)
              << '\n';
    return kExitFailure;
  }
  std::vector<DecodedParam> params = Interpret(query.params);
  if (args.Flag("--json")) {
    PrintJson(params);
  } else {
    PrintText(params);
  }
  // Checked after printing, so the output is complete even when the status is 1. Every unreadable
  // parameter gets its own message, and later readable ones do not reset the status.
  int status = kExitOk;
  for (const DecodedParam& d : params) {
    if (d.unreadable) {
      std::cerr << "brisko decode: parameter " << d.param->key << " (" << ParamName(d.param->key)
                << ") cannot be decoded\n";
      status = kExitFailure;
    }
  }
  return status;
}

std::vector<OptionInfo> DecodeOptions() { return {{"--json", false}}; }

std::string DecodeHelp() {
  return "Usage: brisko decode [--json] LINK_OR_TOKEN\n"
         "\n"
         "Reads a knowledge-base link (the token is what follows its last \"/\") or a bare\n"
         "token made by this build; blanks around it and a \"?query\" or \"#fragment\"\n"
         "after it are ignored. Checks the token's digest, decrypts it with the\n"
         "build's query key and prints every parameter in the order of the token. The\n"
         "error chain of parameter 11 is shown record by record, the supplement of\n"
         "parameter 19 as text.\n"
         "\n"
         "  --json             print one JSON object instead of text\n"
         "\n"
         "Put \"--\" before a token that starts with \"--\".\n"
         "Exit status: 0 when everything could be read, 1 when the token is damaged or\n"
         "was not made with this build's key, 2 for a wrong command line.\n";
}

}  // namespace

const Command kDecodeCommand{"decode", "check, decrypt and print a knowledge-base link or token", DecodeHelp,
                             DecodeOptions, RunDecode};

}  // namespace BriskoTool
