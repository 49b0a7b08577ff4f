// "brisko xml": shows a registry document, text or binary, as indented text XML, and
// converts documents between the text and the binary form.
#include <fcntl.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "core/file/memfile.h"
#include "core/file/unix/posix_file.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_reader.h"
#include "core/xml/xml_writer.h"
#include "tools/brisko/command.h"
#include "tools/brisko/error_message.h"

namespace BriskoTool {
namespace {

// Parses a registry document from a file into an element tree and writes that tree out again, as
// indented text on standard output or in a chosen form to a second file. Both subcommands go
// through ReadDocument and then Render, and differ in the flags they pass and in where the bytes
// go. Mistakes on the command line are thrown as UsageError before a file is opened. Failures on
// files are told on stderr by the function that meets them, and reach the caller as kExitFailure.
// ReasonText supplies the phrase for a document that does not parse.
std::string ReasonText(Common::XmlReadStatus status) {
  switch (status) {
    // kOk leaves the switch and gets the general phrase below, as does a value outside the
    // enumerators.
    case Common::XmlReadStatus::kOk: break;
    case Common::XmlReadStatus::kMalformed: return "it is not well-formed XML";
    case Common::XmlReadStatus::kTooDeep:
      return "its elements nest deeper than " + std::to_string(Common::kMaxXmlDepth) + " levels";
    case Common::XmlReadStatus::kTooLarge: return "it is too large";
    case Common::XmlReadStatus::kInputError: return "it cannot be read to its end";
    case Common::XmlReadStatus::kBadBinary: return "its binary form cannot be decoded";
  }
  return "it cannot be read";
}

// Whether the file starts with the binary form's magic; leaves it rewound.
bool IsBinary(posix_file& file) {
  // A file shorter than four bytes gives a smaller count and so is taken for text.
  char magic[4] = {};
  uint64_t count = 0;
  file.Read(magic, sizeof magic, count);
  // An error left by this probe is dropped here, so that the ErrorPending check in ReadDocument
  // speaks of the parse alone. The rewind then lets the parser see the magic bytes too.
  file.ClearError();
  file.Rewind();
  return count == sizeof magic && std::string_view(magic, count) == "BXML";
}

// Reads the document at path; false after telling why on stderr.
bool ReadDocument(const std::string& path, std::unique_ptr<Common::XmlElement>& root) {
  Common::Error error;
  std::unique_ptr<posix_file> file(posix_file::Open(path.c_str(), O_RDONLY, true, 0, error));
  if (!file) {
    std::cerr << "brisko xml: cannot open '" << path << "': " << DescribeError(error) << '\n';
    return false;
  }
  // Must come before the parse, since it moves the file position and rewinds. The result only
  // chooses the wording of the error; the parser is not told of it.
  const bool binary = IsBinary(*file);
  uint64_t line = 0;
  uint64_t column = 0;
  Common::XmlReadStatus status = Common::XmlReadStatus::kOk;
  if (Common::ParseXmlDocument(root, *file, line, column, &status)) return true;
  // The binary reader keeps no position.
  std::cerr << "brisko xml: '" << path << "'";
  if (binary) {
    std::cerr << " (binary XML): ";
  } else {
    std::cerr << " at line " << line << ", column " << column << ": ";
  }
  std::cerr << ReasonText(status);
  // A pending file error is added after the parser's reason, so the message gives both what went
  // wrong in the document and what the file reported.
  if (file->ErrorPending()) std::cerr << ": " << DescribeError(file->GetError());
  std::cerr << '\n';
  return false;
}

// The document in the form of flags, in memory; null after telling why on stderr.
std::unique_ptr<Common::MemoryFile> Render(const Common::XmlElement& root, uint32_t flags) {
  std::unique_ptr<Common::MemoryFile> bytes(Common::MemoryFile::Create());
  // Failure is read from the memory file's error state. The file itself may also be null, so the
  // check and the message below both allow for that.
  if (bytes) Common::SaveXmlDocument(&root, *bytes, flags);
  if (!bytes || bytes->ErrorPending()) {
    std::cerr << "brisko xml: the document cannot be written"
              << (bytes ? ": " + DescribeError(bytes->GetError()) : std::string()) << '\n';
    return nullptr;
  }
  return bytes;
}

int RunShow(const std::string& path) {
  std::unique_ptr<Common::XmlElement> root;
  if (!ReadDocument(path, root)) return kExitFailure;
  // Without the byte-order mark flag, unlike convert to text, so the output begins with the
  // document itself.
  std::unique_ptr<Common::MemoryFile> text = Render(*root, Common::kXmlSaveLayout);
  if (!text) return kExitFailure;
  // Written by length, so nothing here relies on a terminating zero after the data.
  std::cout.write(static_cast<const char*>(text->GetData()), std::streamsize(text->GetSize()));
  return kExitOk;
}

int RunConvert(const std::string& to, const std::string& in, const std::string& out) {
  uint32_t flags = 0;
  if (to == "text") {
    // As the registry writes its documents.
    flags = Common::kXmlSaveLayout | Common::kXmlSaveByteOrderMark;
  } else if (to == "binary") {
    // Layout and byte-order mark belong to text, so the binary flag stands alone.
    flags = Common::kXmlSaveBinary;
  } else {
    // Thrown before IN is read, so a wrong form leaves both files untouched.
    throw UsageError("--to takes 'text' or 'binary', not '" + to + "'");
  }
  std::unique_ptr<Common::XmlElement> root;
  if (!ReadDocument(in, root)) return kExitFailure;
  std::unique_ptr<Common::MemoryFile> bytes = Render(*root, flags);
  if (!bytes) return kExitFailure;
  // The whole document is in memory before the output is opened, so OUT may be IN.
  Common::Error error;
  // Reached only once the document has been read and rendered, so a bad IN leaves an existing OUT
  // as it was. O_TRUNC keeps the tail of a longer old file from staying behind the new bytes.
  std::unique_ptr<posix_file> file(posix_file::Open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, true, 0644, error));
  if (file) {
    uint64_t written = 0;
    file->Write(bytes->GetData(), bytes->GetSize(), written);
    file->Flush();
    // Taken after the flush so that an error raised there counts too. The same variable holds the
    // error of a failed Open, so the one check below serves both cases.
    error = file->GetError();
  }
  if (error.Failed()) {
    std::cerr << "brisko xml: cannot write '" << out << "': " << DescribeError(error) << '\n';
    return kExitFailure;
  }
  return kExitOk;
}

int RunXml(const Arguments& args) {
  const std::vector<std::string>& words = args.Positional();
  if (words.empty()) throw UsageError("missing show or convert");
  const std::optional<std::string> to = args.Value("--to");
  // The number of words expected, with the subcommand itself counted: "show FILE" is 2 and
  // "convert IN OUT" is 3. Zero marks an unknown subcommand.
  const size_t wanted = words[0] == "show" ? 2 : words[0] == "convert" ? 3 : 0;
  if (wanted == 0) throw UsageError("unknown xml command '" + words[0] + "'");
  if (words.size() < wanted) throw UsageError(wanted == 2 ? "missing FILE" : "missing IN or OUT");
  // The word at index wanted is the first one too many: "show a b" has three words where two are
  // wanted, and the message names "b".
  if (words.size() > wanted) throw UsageError("unexpected argument '" + words[wanted] + "'");
  if (wanted == 2) {
    if (to) throw UsageError("'--to' belongs to convert");
    return RunShow(words[1]);
  }
  if (!to) throw UsageError("convert needs --to text or --to binary");
  return RunConvert(*to, words[1], words[2]);
}

std::vector<OptionInfo> XmlOptions() { return {{"--to", true}}; }

std::string XmlHelp() {
  return "Usage: brisko xml show FILE\n"
         "       brisko xml convert --to text|binary IN OUT\n"
         "\n"
         "show prints a registry document, text or binary XML, as text XML with one TAB\n"
         "per level of nesting (UTF-8, CR LF line ends, no byte-order mark).\n"
         "\n"
         "convert reads IN, text or binary, and writes it to OUT (which may be IN) in the\n"
         "form given: text as the registry writes its documents (byte-order mark, TAB\n"
         "indentation, CR LF line ends), or binary XML.\n"
         "\n"
         "A file that cannot be read is reported with the reader's reason and the line\n"
         "and column where it stopped.\n"
         "Exit status: 0 on success, 1 when a file cannot be read, parsed or written,\n"
         "2 for a wrong command line.\n";
}

}  // namespace

// The only name defined here outside the unnamed namespace; help, options and the run function are
// reached through it.
const Command kXmlCommand{"xml", "show a registry document as text, or convert it to text or binary", XmlHelp,
                          XmlOptions, RunXml};

}  // namespace BriskoTool
