// "brisko restore": makes the entry of a restore stream (from "brisko pack") again in a
// directory, through the library's restore, and names what is wrong with a damaged
// stream and where.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/common/utf.h"
#include "core/file/chunk_framing.h"
#include "core/file/unix/name_conversion.h"
#include "core/file/unix/posix_dir.h"
#include "tools/brisko/command.h"
#include "tools/brisko/output_format.h"

namespace BriskoTool {
namespace {

namespace R = RestoreHelpers;

// Every record of the chain: text, code and place, path parameters, the errno.
std::string Describe(const Common::Error& error) {
  // Rebuilds one directory entry from a stream given as a file or on standard input. RunRestore
  // checks DIR, opens the stream and reads the header for the entry's name, then passes the reader
  // to posix_dir as the data source of a restore request, so the library pulls the contents
  // itself. The header has to be read first, both for the name and to leave the reader at the
  // contents. When the request fails, Place says where in the stream it happened and Describe
  // prints the error with its causes.
  std::string out;
  // Goes from the outermost record down through its causes; an error without records gives empty
  // text.
  for (const Common::ErrorRecord* r = error.First(); r != nullptr; r = r->cause) {
    if (!out.empty()) out += "\n  caused by: ";
    // A system error is reduced to its number and meaning, such as "errno 2 (No such file or
    // directory)"; its code and source location are left out.
    if (r->code == Common::kCodePosix) {
      const int value = static_cast<int>(Common::RecordIntParam(*r, "code"));
      out += "errno " + std::to_string(value) + " (" + std::strerror(value) + ")";
      continue;
    }
    out += Common::ToUtf8(Common::RecordText(*r)) + " [" + Hex(r->code, 5) + " at " + r->location.file + ":" +
           r->location.function + ":" + std::to_string(r->location.line) + "]";
    for (const char* name : {"path", "name"}) {
      // A record without the parameter yields null and adds nothing, so records with neither a
      // path nor a name end at the bracket.
      if (const char* value = Common::RecordStringParam(*r, name)) out += std::string(" ") + name + "=" + Quoted(value);
    }
  }
  return out;
}

std::string Place(const R::FramedChunkReader& reader) {
  // The order decides the answer: the reader's own failure text comes first, then the end of the
  // stream, and the current chunk is named when neither applies. In that last case the stream was
  // readable and the trouble arose elsewhere, for instance in the directory.
  if (!reader.Failure().empty()) return reader.Failure();
  if (reader.Ended()) return "at the end of the stream";
  return reader.ChunkPlace();
}

int RunRestore(const Arguments& args) {
  const auto& positional = args.Positional();
  // A wrong command line throws UsageError, while failures met later print a message and return
  // kExitFailure; the two end in different exit statuses.
  if (positional.size() < 2) throw UsageError(positional.empty() ? "STREAM and DIR are missing" : "DIR is missing");
  if (positional.size() > 2) throw UsageError("unexpected argument '" + positional[2] + "'");
  const bool fromStdin = positional[0] == "-";
  const std::string streamName = fromStdin ? std::string("standard input") : positional[0];
  const std::string& dirPath = positional[1];

  struct stat st {};
  // Tested before the stream is touched, so a wrong DIR consumes nothing from standard input. A
  // symbolic link to a directory passes, as stat follows it.
  if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "brisko restore: " << dirPath << ": not a directory\n";
    return kExitFailure;
  }
  // streamName doubles as the path here, which works because its "standard input" wording is set
  // only when nothing is opened.
  const int fd = fromStdin ? STDIN_FILENO : open(streamName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "brisko restore: " << streamName << ": cannot open: " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  R::FramedChunkReader reader(fd);
  std::string name;
  int status = kExitOk;
  if (!reader.ReadHeader(name)) {
    std::cerr << "brisko restore: " << streamName << ": " << reader.Failure() << '\n';
    status = kExitFailure;
  } else {
    posix_dir dir(dirPath);
    // Kept in a named variable because request.name below is a bare pointer into it; a temporary
    // would be gone before IOCTL reads it. The reader, too, has to outlive that call.
    const std::u16string wideName = Common::FromLocalName(name);
    dir_ioctl::restore_file request;
    request.arguments.source = &reader;
    request.name = wideName.c_str();
    dir.IOCTL(request.header);
    // The result is not returned by IOCTL but left pending on dir, so it must be asked for here.
    if (dir.ErrorPending()) {
      std::cerr << "brisko restore: " << streamName << ": " << Place(reader) << ": " << Describe(dir.GetError())
                << '\n';
      status = kExitFailure;
    }
  }
  // Standard input was not opened here and is left open for the process.
  if (!fromStdin) close(fd);
  return status;
}

std::vector<OptionInfo> RestoreOptions() { return {}; }

std::string RestoreHelp() {
  return "Usage: brisko restore STREAM DIR\n"
         "\n"
         "Reads a restore stream written by \"brisko pack\" from the file STREAM, or from\n"
         "standard input when STREAM is \"-\", and makes its entry again as a new entry of\n"
         "the directory DIR, under the name the stream carries, with its owner, group,\n"
         "permission bits, times and extended attributes. An entry already at that name\n"
         "is left alone and the restore fails; nothing is written through a symbolic link.\n"
         "A damaged stream is reported with what is wrong and the chunk it is in; whatever\n"
         "was made before the damage stays.\n"
         "\n"
         "Exit status: 0 when the entry was restored, 1 when the stream is damaged or the\n"
         "entry cannot be made, 2 for a wrong command line.\n";
}

}  // namespace

const Command kRestoreCommand{"restore", "make the entry of a restore stream again in a directory", RestoreHelp,
                              RestoreOptions, RunRestore};

}  // namespace BriskoTool
