// "brisko reg": queries, sets, deletes and lists registry keys and values through the
// library's own registry, on the real directories or below --root.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/common/utf.h"
#include "tools/brisko/command.h"
#include "tools/brisko/error_message.h"
#include "tools/brisko/reg_keys.h"
#include "tools/brisko/reg_values.h"

namespace BriskoTool {
namespace {

// Runs one of four registry actions, chosen by the first positional argument. RunReg checks the
// action and its options, then the action checks its words, parses the key path, selects the
// registry root and opens keys. Wrong usage throws UsageError, while a failed operation prints one
// message and returns the failure status. Set and Delete do not rely on the library's result
// alone: they let their handles go, which writes the document, and then open the registry again to
// see whether the change is there.
int Fail(const std::string& message) {
  std::cerr << "brisko reg: " << message << '\n';
  return kExitFailure;
}

std::string KeyFailure(const KeyPath& path, const Common::Error& error) {
  return "cannot open key '" + path.text + "': " + DescribeError(error);
}

std::string ValueFailure(const std::string& name, const KeyPath& path, const Common::Error& error) {
  return "cannot read value '" + name + "' of '" + path.text + "': " + DescribeError(error);
}

// Reads the value into out, and its name as stored into storedName; an error message
// when it cannot.
std::string ReadValue(const KeyPath& path, const std::string& name, Common::RegistryValue& out,
                      std::u16string& storedName) {
  std::unique_ptr<Common::RegKey> key;
  if (Common::Error error = OpenKey(path, false, key); error.Failed()) return KeyFailure(path, error);
  std::unique_ptr<Common::RegValue> value;
  // One error variable carries both steps, so the check below covers a value that cannot be opened
  // as well as one that cannot be read.
  Common::Error error = key->OpenValue(Common::FromUtf8(name).c_str(), value);
  if (!error.Failed()) error = value->GetValue(out, true);
  if (error.Failed()) return ValueFailure(name, path, error);
  // Names compare without regard to case, so the stored spelling may differ from the one asked
  // for.
  value->GetName(storedName);
  // An empty string means success here, and the callers test for it with empty().
  return {};
}

std::string ReadValue(const KeyPath& path, const std::string& name, Common::RegistryValue& out) {
  std::u16string storedName;
  return ReadValue(path, name, out, storedName);
}

// The positional arguments after the subcommand: at least least, at most most (or any
// number when most is 0).
const std::vector<std::string>& Words(const Arguments& args, size_t least, size_t most, const char* missing) {
  const std::vector<std::string>& words = args.Positional();
  // words[0] is the subcommand itself, hence the + 1. With least 2, "query KEYPATH" has two words
  // where three are needed, and throws.
  if (words.size() < least + 1) throw UsageError(std::string("missing ") + missing);
  if (most != 0 && words.size() > most + 1) throw UsageError("unexpected argument '" + words[most + 1] + "'");
  return words;
}

int Query(const Arguments& args) {
  const std::vector<std::string>& words = Words(args, 2, 2, "KEYPATH or NAME");
  const KeyPath path = ParseKeyPath(words[1]);
  const std::optional<std::string> type = args.Value("--type");
  // -1 stands for no --type, which turns off the comparison with the stored type below.
  const int wanted = type ? KindFromName(*type) : -1;
  // The root has to be selected before ReadValue opens the first key.
  UseRegistryRoot(args);
  Common::RegistryValue value;
  std::u16string name;
  if (std::string failure = ReadValue(path, words[2], value, name); !failure.empty()) return Fail(failure);
  // A value of another type is reported as a failure, not converted.
  if (wanted >= 0 && value.which() != wanted) {
    return Fail("value '" + words[2] + "' of '" + path.text + "' is a " + std::string(KindName(value)) + ", not a " +
                *type);
  }
  if (args.Flag("--json")) {
    JsonWriter json(std::cout);
    WriteValueJson(json, name, value);
    json.Finish();
  } else {
    std::cout << ValueLine(name, value) << '\n';
  }
  return kExitOk;
}

int Set(const Arguments& args) {
  const std::vector<std::string>& words = Words(args, 2, 0, "KEYPATH or NAME");
  const KeyPath path = ParseKeyPath(words[1]);
  const int kind = KindFromName(args.Value("--type").value_or("TString"));
  // Words has ensured at least three words, so begin() + 3 is valid and may equal end(). The
  // values are parsed before any key is opened, so an argument refused here leaves the registry
  // untouched.
  const Common::RegistryValue value =
      ValueFromArguments(kind, std::vector<std::string>(words.begin() + 3, words.end()));
  UseRegistryRoot(args);
  const std::u16string name = Common::FromUtf8(words[2]);
  {
    // The inner block ends the life of both handles before the value is read back; without it the
    // check would run ahead of the write.
    std::unique_ptr<Common::RegKey> key;
    if (Common::Error error = OpenKey(path, true, key); error.Failed())
      return Fail("cannot create key '" + path.text + "': " + DescribeError(error));
    // Declared after key and so destroyed before it.
    std::unique_ptr<Common::RegValue> handle;
    Common::Error error = key->CreateValue(name.c_str(), handle);
    if (!error.Failed()) error = handle->SetValue(value);
    if (error.Failed())
      return Fail("cannot set value '" + words[2] + "' of '" + path.text + "': " + DescribeError(error));
  }
  // The document is written when the handles go; reading back tells whether it was.
  Common::RegistryValue stored;
  // AsReadBack gives the form to expect from a read, so the comparison is not made with the value
  // as it was typed. A failed read counts as not stored.
  if (ReadValue(path, words[2], stored).empty() && stored == AsReadBack(value)) return kExitOk;
  return Fail("value '" + words[2] + "' of '" + path.text + "' was not stored: its document could not be written");
}

// Deletes the key itself: DeleteSubkey of its last component on its parent.
int DeleteKey(const KeyPath& path) {
  // Nothing below the root means there is no parent on which DeleteSubkey could be called.
  if (path.below.empty()) return Fail("'" + path.text + "' is a root key, which cannot be deleted");
  // Splits the path at its last backslash: "Software\Quenlor" gives the parent "Software" and the
  // last part "Quenlor". With no backslash the parent is the root key itself and the last part is
  // the whole text.
  const size_t slash = path.below.rfind(u'\\');
  KeyPath parent = path;
  parent.below = slash == std::u16string::npos ? u"" : path.below.substr(0, slash);
  const std::u16string last = slash == std::u16string::npos ? path.below : path.below.substr(slash + 1);
  {
    std::unique_ptr<Common::RegKey> key;
    // The key opened here is the parent, but the message names the path the user gave.
    if (Common::Error error = OpenKey(parent, false, key); error.Failed()) return Fail(KeyFailure(path, error));
    if (Common::Error error = key->DeleteSubkey(last.c_str()); error.Failed())
      return Fail("cannot delete key '" + path.text + "': " + DescribeError(error));
  }
  // Opened only after the parent's handle is gone and the document written. Here a failure to open
  // is the wanted outcome.
  std::unique_ptr<Common::RegKey> still;
  if (OpenKey(path, false, still).Failed()) return kExitOk;
  return Fail("key '" + path.text + "' was not deleted: its document could not be written");
}

int DeleteValue(const KeyPath& path, const std::string& name) {
  {
    std::unique_ptr<Common::RegKey> key;
    if (Common::Error error = OpenKey(path, false, key); error.Failed()) return Fail(KeyFailure(path, error));
    if (Common::Error error = key->DeleteValue(Common::FromUtf8(name).c_str()); error.Failed())
      return Fail("cannot delete value '" + name + "' of '" + path.text + "': " + DescribeError(error));
  }
  Common::RegistryValue left;
  // The test is the reverse of the one in Set: a message from ReadValue means the value can no
  // longer be read, which is success.
  if (!ReadValue(path, name, left).empty()) return kExitOk;
  return Fail("value '" + name + "' of '" + path.text + "' was not deleted: its document could not be written");
}

int Delete(const Arguments& args) {
  const std::vector<std::string>& words = Words(args, 1, 2, "KEYPATH");
  const KeyPath path = ParseKeyPath(words[1]);
  UseRegistryRoot(args);
  // The number of words decides, not their content, so an empty NAME still deletes a value and not
  // the whole key.
  return words.size() == 3 ? DeleteValue(path, words[2]) : DeleteKey(path);
}

// valueNames, values and failures run in parallel: index k means the same value in all three, and
// failures[k] is empty when it could be read. keys stands apart from them.
struct Listing {
  std::vector<std::u16string> keys;
  std::vector<std::u16string> valueNames;
  std::vector<std::unique_ptr<Common::RegistryValue>> values;  // null: cannot be read
  std::vector<std::string> failures;
};

// Copies everything out of the key, so that List can release the handle before it prints. If no
// iterator is given, the lists concerned stay empty.
Listing ListKey(Common::RegKey& key) {
  Listing listing;
  if (std::unique_ptr<Common::RegKey::KeyIterator> it = key.CreateKeyIterator()) {
    for (; it->IsValid(); it->Next()) {
      std::u16string name;
      if (std::unique_ptr<Common::RegKey> sub = **it) {
        sub->GetName(name);
        listing.keys.push_back(std::move(name));
      }
    }
  }
  if (std::unique_ptr<Common::RegKey::ValueIterator> it = key.CreateValueIterator()) {
    for (; it->IsValid(); it->Next()) {
      std::unique_ptr<Common::RegValue> handle = **it;
      // Skipping before the first push keeps the three value lists at the same length.
      if (!handle) continue;
      std::u16string name;
      handle->GetName(name);
      auto value = std::make_unique<Common::RegistryValue>();
      Common::Error error = handle->GetValue(*value, true);
      listing.failures.push_back(error.Failed() ? DescribeError(error) : std::string());
      // An unreadable value keeps its place with a null pointer, so that its name and error still
      // appear in the listing.
      if (error.Failed()) value.reset();
      listing.valueNames.push_back(std::move(name));
      listing.values.push_back(std::move(value));
    }
  }
  return listing;
}

int List(const Arguments& args) {
  const std::vector<std::string>& words = Words(args, 1, 1, "KEYPATH");
  const KeyPath path = ParseKeyPath(words[1]);
  UseRegistryRoot(args);
  Listing listing;
  {
    std::unique_ptr<Common::RegKey> key;
    if (Common::Error error = OpenKey(path, false, key); error.Failed()) return Fail(KeyFailure(path, error));
    // The listing holds its own copies of names and values, so it outlives the key closed at the
    // end of this block.
    listing = ListKey(*key);
  }
  if (args.Flag("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("keys").BeginArray();
    for (const std::u16string& name : listing.keys) json.String(Common::ToUtf8(name));
    json.EndArray().Key("values").BeginArray();
    for (size_t k = 0; k < listing.values.size(); ++k) {
      if (listing.values[k]) {
        WriteValueJson(json, listing.valueNames[k], *listing.values[k]);
      } else {
        // An unreadable value has the same name, type and value fields as the others, with null
        // for the last two and the reason added under "error". It does not change the exit status.
        json.BeginObject().Field("name", Common::ToUtf8(listing.valueNames[k])).Key("type").Null();
        json.Key("value").Null().Field("error", listing.failures[k]).EndObject();
      }
    }
    json.EndArray().EndObject();
    json.Finish();
    return kExitOk;
  }
  std::cout << "Keys of " << path.text << ":" << (listing.keys.empty() ? " (none)" : "") << '\n';
  for (const std::u16string& name : listing.keys) std::cout << "  " << PrintableName(name) << '\n';
  std::cout << "Values:" << (listing.values.empty() ? " (none)" : "") << '\n';
  for (size_t k = 0; k < listing.values.size(); ++k) {
    if (listing.values[k]) {
      std::cout << "  " << ValueLine(listing.valueNames[k], *listing.values[k]) << '\n';
    } else {
      // As in the JSON form, one unreadable value takes a line of its own and the rest are still
      // listed.
      std::cout << "  " << PrintableName(listing.valueNames[k]) << ": cannot be read: " << listing.failures[k] << '\n';
    }
  }
  return kExitOk;
}

int RunReg(const Arguments& args) {
  if (args.Positional().empty()) throw UsageError("missing query, set, delete or list");
  const std::string& action = args.Positional()[0];
  // The four actions share one signature, so the choice comes down to a function pointer, and null
  // marks an unknown word.
  int (*run)(const Arguments&) = action == "query"    ? Query
                                 : action == "set"    ? Set
                                 : action == "delete" ? Delete
                                 : action == "list"   ? List
                                                      : nullptr;
  if (run == nullptr) throw UsageError("unknown reg command '" + action + "'");
  // The options are declared for the whole command, so --type would be accepted with any action
  // and has to be refused here. This happens before run, so nothing has been opened or changed
  // yet.
  if (args.Value("--type") && action != "query" && action != "set")
    throw UsageError("'--type' belongs to query and set");
  if (args.Flag("--json") && action != "query" && action != "list")
    throw UsageError("'--json' belongs to query and list");
  return run(args);
}

// The flag beside each name tells whether the option takes a value: --type does, while --json
// stands alone.
std::vector<OptionInfo> RegOptions() { return {{kRootOption, true}, {"--type", true}, {"--json", false}}; }

std::string RegHelp() {
  return "Usage: brisko reg [--root DIR] query [--type TYPE] [--json] KEYPATH NAME\n"
         "       brisko reg [--root DIR] set [--type TYPE] KEYPATH NAME [VALUE...]\n"
         "       brisko reg [--root DIR] delete KEYPATH [NAME]\n"
         "       brisko reg [--root DIR] list [--json] KEYPATH\n"
         "\n"
         "Reads and changes the settings registry through the library's own code.\n"
         "KEYPATH is a root key, HKEY_LOCAL_MACHINE (HKLM) or HKEY_CURRENT_USER (HKCU),\n"
         "then the subkeys, each after a backslash (quote it for the shell), e.g.\n"
         "'HKLM\\Software\\Quenlor\\MirrovanHome\\Settings'. Names compare without regard to\n"
         "case.\n"
         "\n"
         "query    prints the value NAME of the key; with --type, a value of another type\n"
         "         is a failure. --json prints {\"name\", \"type\", \"value\"}: a string, an\n"
         "         array of strings, a number, lower-case hexadecimal bytes, or\n"
         "         {\"type\": N, \"data\": \"hex\"}.\n"
         "set      stores the value, creating the key and the keys on its path. TYPE is\n"
         "         TString (the default; one VALUE), TMultiString (one text per VALUE,\n"
         "         without line feeds), Tdword or Tqword (a number: 42, 0x2A or 2Ah),\n"
         "         TBinaryValue (hexadecimal bytes such as 0a1bff), or TTypedBinaryValue\n"
         "         (a type code, then hexadecimal bytes).\n"
         "delete   removes the value NAME, or without NAME the key with all below it.\n"
         "list     prints the key's subkeys and values; --json prints\n"
         "         {\"keys\": [names], \"values\": [objects as for query]}.\n"
         "\n" +
         kRootOptionHelp +
         "\n"
         "Exit status: 0 on success, 1 for a missing key or value, a value of another\n"
         "type, or a change that could not be made, 2 for a wrong command line.\n";
}

}  // namespace

const Command kRegCommand{"reg", "query, set, delete or list registry keys and values", RegHelp, RegOptions, RunReg};

}  // namespace BriskoTool
