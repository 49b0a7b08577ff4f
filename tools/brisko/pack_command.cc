// "brisko pack": writes a restore stream from a real entry (file, directory, link,
// device node, FIFO or socket) with its owner, permissions, times and, for a file, its
// data and extended attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/file/chunk_encoding.h"
#include "core/file/chunk_framing.h"
#include "core/file/unix/entry_mode.h"
#include "tools/brisko/command.h"

namespace BriskoTool {
namespace {

namespace R = RestoreHelpers;

// A failure of packing, with the text to show.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw PackError(path + ": " + what); }
// Reads errno, so it has to be called before anything else that could change it.
[[noreturn]] void FailErrno(const std::string& path, const std::string& doing) {
  Fail(path, doing + ": " + std::strerror(errno));
}

// The name the entry is restored under: the last component of the path.
std::string EntryName(const std::string& path) {
  // Trailing slashes go first, so "a/b//" gives "b". For "/" one slash stays, the name comes out
  // empty, and the check below refuses it.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  const std::string name = trimmed.substr(trimmed.rfind('/') + 1);
  if (name.empty() || name == "." || name == ".." || name == "/" || name.size() > R::kMaxNameSize)
    Fail(path, "has no name to restore the entry under (give a path ending in the entry's name)");
  return name;
}

std::string LinkText(const std::string& path) {
  char text[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  if (n < 0) FailErrno(path, "cannot read the link");
  if (static_cast<size_t>(n) >= R::kMaxLinkText) Fail(path, "the link text is longer than a stream carries");
  // readlink adds no terminating zero, so the length has to come from its result.
  return std::string(text, static_cast<size_t>(n));
}

std::string ExtendedAttributes(int fd, const std::string& path) {
  const ssize_t size = flistxattr(fd, nullptr, 0);
  if (size < 0) {
    // A file system without extended attributes is no failure; the file is packed as having none.
    if (errno == ENOTSUP) return {};
    FailErrno(path, "cannot list the extended attributes");
  }
  std::string names(static_cast<size_t>(size), '\0');
  // The list may change between the two calls. If it grew past the buffer, this call fails and so
  // does the packing; if it shrank, the resize below drops the unused end.
  const ssize_t got = flistxattr(fd, names.data(), names.size());
  if (got < 0) FailErrno(path, "cannot list the extended attributes");
  names.resize(static_cast<size_t>(got));
  std::string records;
  // The list is a run of zero-terminated names. For "user.a" and "user.bc" it has 15 bytes, and at
  // goes 0, 7, 15.
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    // The buffer has exactly the largest size a stream carries, so ERANGE from the read below
    // means the value is over that limit.
    std::string value(R::kMaxXattrValue, '\0');
    const ssize_t n = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n < 0 && errno == ERANGE) Fail(path, "extended attribute " + name + " is longer than a stream carries");
    if (n < 0) FailErrno(path, "cannot read extended attribute " + name);
    value.resize(static_cast<size_t>(n));
    records += R::EncodeXattr(name, value);
  }
  return records;
}

// The file's data as one type-4 chunk of exactly size bytes.
void WriteData(int fd, const std::string& path, uint64_t size, R::FramedChunkWriter& out) {
  // A failed write ends the function without an exception; RunPack finds it through out.Errno()
  // once Pack is done.
  if (!out.BeginChunk(R::chunk_type::kRawData, size)) return;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (uint64_t left = size; left > 0;) {
    // Short reads are fine, since left falls by what really arrived. A file of 2.5 MiB takes at
    // least three reads, of up to 1, 1 and 0.5 MiB. Bytes added after the size was taken are not
    // read.
    const ssize_t n = read(fd, buffer.get(), std::min<uint64_t>(left, 1 << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(path, "cannot read the file");
    // The chunk was begun with the full size, so a file that ends early cannot be completed and
    // the packing has to fail.
    if (n == 0) Fail(path, "the file shrank while it was packed");
    if (!out.WriteBytes(buffer.get(), static_cast<size_t>(n))) return;
    left -= static_cast<uint64_t>(n);
  }
}

// Writes the header, then the attributes, then for a regular file its data and any extended
// attributes, and last the times. Problems with the entry throw PackError, while problems with the
// stream stay in out.
void Pack(const std::string& path, R::FramedChunkWriter& out) {
  struct stat st {};
  // lstat does not follow a link, so a link is described as itself. The type, owner, size and
  // times in the stream all come from this one result.
  if (lstat(path.c_str(), &st) != 0) FailErrno(path, "cannot examine the entry");
  const uint32_t type = posix_entry::TypeFromMode(st.st_mode);
  std::string extra;
  if (type == entry_type::kCharDevice || type == entry_type::kBlockDevice)
    extra = R::EncodeDeviceNumbers(major(st.st_rdev), minor(st.st_rdev));
  if (type == entry_type::kSymLink) extra = LinkText(path);
  out.WriteHeader(EntryName(path));
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, which
  // is passed separately: 0100644 becomes 0644.
  out.WriteChunk(R::chunk_type::kPosixAttributes,
                 R::EncodePosixAttributes(type, st.st_uid, st.st_gid, st.st_mode & 07777, extra));
  if (type == entry_type::kRegular) {
    // Reading must not move the access time that goes into the stream.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC);
    // O_NOATIME is refused with EPERM to a caller who neither owns the file nor has the privilege
    // for it. The plain open may move the access time on disk, but the stream still gets the one
    // lstat read earlier.
    if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) FailErrno(path, "cannot open the file");
    struct stat opened {};
    // Between lstat and open the path may have come to name another file. Device and inode number
    // together identify a file, so a mismatch in either stops the packing before any data is
    // written.
    if (fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
      close(fd);
      Fail(path, "the entry changed while it was packed");
    }
    try {
      WriteData(fd, path, static_cast<uint64_t>(st.st_size), out);
      const std::string attributes = ExtendedAttributes(fd, path);
      if (!attributes.empty()) out.WriteChunk(R::chunk_type::kExtendedAttributes, attributes);
    } catch (...) {
      // The descriptor is a plain int, so it has to be closed here before the exception goes on to
      // RunPack.
      close(fd);
      throw;
    }
    close(fd);
  }
  out.WriteChunk(R::chunk_type::kTimes, R::EncodeTimes(posix_entry::Milliseconds(st.st_mtim), posix_entry::Milliseconds(st.st_atim)));
}

int RunPack(const Arguments& args) {
  const auto& positional = args.Positional();
  if (positional.empty()) throw UsageError("PATH is missing");
  if (positional.size() > 2) throw UsageError("unexpected argument '" + positional[2] + "'");
  const std::string& path = positional[0];
  const bool toStdout = positional.size() < 2 || positional[1] == "-";
  const std::string streamName = toStdout ? std::string("standard output") : positional[1];
  const int fd = toStdout ? STDOUT_FILENO : open(streamName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::cerr << "brisko pack: " << streamName << ": cannot open: " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  R::FramedChunkWriter out(fd);
  int status = kExitOk;
  try {
    Pack(path, out);
    // Pack reports nothing about failed writes, so a normal return does not yet mean that the
    // stream is complete.
    if (out.Errno() != 0) {
      std::cerr << "brisko pack: " << streamName << ": cannot write: " << std::strerror(out.Errno()) << '\n';
      status = kExitFailure;
    }
  } catch (const PackError& e) {
    std::cerr << "brisko pack: " << e.what() << '\n';
    status = kExitFailure;
  }
  // close comes before the status test so that the file is closed after a failure too. Its result
  // counts because some file systems report a write error only then; an earlier failure keeps its
  // own message. Standard output is left open.
  if (!toStdout && close(fd) != 0 && status == kExitOk) {
    std::cerr << "brisko pack: " << streamName << ": cannot write: " << std::strerror(errno) << '\n';
    status = kExitFailure;
  }
  return status;
}

std::vector<OptionInfo> PackOptions() { return {}; }

std::string PackHelp() {
  return "Usage: brisko pack PATH [STREAM]\n"
         "\n"
         "Writes a restore stream of the entry PATH (a file, directory, symbolic link,\n"
         "device node, FIFO or socket; links are packed as links, never followed) to\n"
         "STREAM, or to standard output when STREAM is omitted or \"-\". The stream holds\n"
         "the entry's name (the last component of PATH), type, owner, group, permission\n"
         "bits, modification and access times (milliseconds), and for a file its data and\n"
         "extended attributes; a directory is packed without its contents.\n"
         "\"brisko restore\" makes the entry again from the stream.\n"
         "\n"
         "Exit status: 0 when the stream was written, 1 when PATH cannot be read or the\n"
         "stream cannot be written, 2 for a wrong command line.\n";
}

}  // namespace

const Command kPackCommand{"pack", "write a restore stream of a file, directory, link or device node", PackHelp,
                           PackOptions, RunPack};

}  // namespace BriskoTool
