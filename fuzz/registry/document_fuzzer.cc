// Loads arbitrary bytes as a key document, changes it and writes it back: nothing may
// crash, bytes that are no document stay as they were, and a document written back
// loads and writes back again to the very same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "core/common/registry/linux/file_item.h"
#include "core/xml/xml_reader.h"
#include "core/file/unix/posix_file.h"

namespace {

using namespace Common;
using namespace Common::Registry;

const std::string& Directory() {
  static const std::string directory = [] {
    std::string pattern = "/tmp/document_fuzzer.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return directory;
}

std::string Path() { return Directory() + "/K.config"; }

std::string ReadAll() {
  std::ifstream in(Path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Parses() {
  Error error;
  std::unique_ptr<posix_file> file(posix_file::Open(Path().c_str(), O_RDONLY, true, 0, error));
  std::unique_ptr<XmlElement> root;
  uint64_t line = 0, column = 0;
  return file && ParseXmlDocument(root, *file, line, column);
}

// Opens the key, sets one value and releases the key.
void Touch() {
  FileItemFactory factory(std::chrono::milliseconds(100));
  std::unique_ptr<Item> item;
  if (factory.Open(std::make_unique<posix_dir>(Directory()), u"K.config", u"K", item).Failed()) std::abort();
  std::unique_ptr<Item> value;
  std::unique_ptr<ItemIterator> it = item->CreateIterator();
  if (it->SeekName(ItemKind::kValue, u"fuzz")) {
    if (it->Open(value).Failed()) std::abort();
  } else if (item->CreateSubitem(ItemKind::kValue, u"fuzz", value).Failed()) {
    std::abort();
  }
  value->GetProps()->SetText(u"\"1\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out << input;
  }
  const bool document = size == 0 || Parses();
  Touch();
  const std::string written = ReadAll();
  if (!document) {
    if (written != input) std::abort();
    return 0;
  }
  if (!Parses()) std::abort();
  Touch();
  if (ReadAll() != written) std::abort();
  return 0;
}
