// Reading registry documents and merging the changes of one writer into the
// document that others may have written meanwhile.
#include "core/common/registry/linux/registry_document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/common/registry/linux/name_index.h"
#include "core/common/registry/linux/registry_names.h"
#include "core/xml/xml_reader.h"

namespace Common::Registry {
namespace {

constexpr char kValueTag[] = "value";
constexpr char kKeyTag[] = "key";
constexpr char kNameAttribute[] = "name";
constexpr char kTypeAttribute[] = "type";

enum Side { kBase, kMine, kTheirs };

// Bytes already in memory, read as a file.
class BytesInput final : public i_file {
 public:
  explicit BytesInput(std::string_view bytes) : rest_(bytes) {}
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    count = std::min<uint64_t>(length, rest_.size());
    if (count != 0) std::memcpy(buffer, rest_.data(), size_t(count));
    rest_.remove_prefix(size_t(count));
  }

 private:
  std::string_view rest_;
};

// The elements of one kind and name on the three sides; the later of two namesakes
// on one side fills its slot.
using Slots = std::array<const XmlElement*, 3>;

std::u16string_view NameOf(const XmlElement& element) { return element.attributes.find(kNameAttribute)->second; }

// The rows of one kind, in the order their names first appear, found by name through
// the index.
struct Table {
  NameIndex index;
  std::vector<Slots> rows;

  Slots& Row(std::u16string_view name) {
    const uint64_t hash = RegistryNameHash(name);
    const auto holds = [&](size_t row) {
      for (const XmlElement* element : rows[row])
        if (element != nullptr) return RegistryNamesEqual(NameOf(*element), name);
      return false;
    };
    size_t row = index.Find(hash, holds);
    if (row == NameIndex::kNone) {
      row = rows.size();
      index.Insert(hash, row);
      rows.push_back({});
    }
    return rows[row];
  }
};

void Collect(const XmlElement* parent, Side side, Table& values, Table& keys) {
  if (parent == nullptr) return;
  for (const auto& child : parent->children) {
    const auto name = child->attributes.find(kNameAttribute);
    if (name == child->attributes.end()) continue;
    Table* table = child->name == kValueTag ? &values : child->name == kKeyTag ? &keys : nullptr;
    if (table != nullptr) table->Row(name->second)[side] = child.get();
  }
}

// The side whose entry survives, or null: a deletion by either writer since the
// load stands, an addition by either side remains, and mine wins where both keep it.
const XmlElement* Winner(const Slots& slots) {
  if (slots[kBase] != nullptr) return slots[kMine] != nullptr && slots[kTheirs] != nullptr ? slots[kMine] : nullptr;
  return slots[kMine] != nullptr ? slots[kMine] : slots[kTheirs];
}

struct Survivor {
  std::u16string_view name;
  const XmlElement* winner;
  const Slots* slots;
};

std::vector<Survivor> Survivors(const Table& table) {
  std::vector<Survivor> survivors;
  survivors.reserve(table.rows.size());
  for (const Slots& slots : table.rows) {
    if (const XmlElement* winner = Winner(slots)) survivors.push_back({NameOf(*winner), winner, &slots});
  }
  const auto byName = [](const Survivor& a, const Survivor& b) { return a.name < b.name; };
  // Rows come in the order of the loaded document, which was written sorted: mostly
  // nothing is left to do.
  if (!std::is_sorted(survivors.begin(), survivors.end(), byName))
    std::sort(survivors.begin(), survivors.end(), byName);
  return survivors;
}

std::u16string_view FirstText(const XmlElement& element) {
  return element.texts.empty() ? std::u16string_view() : std::u16string_view(element.texts.front());
}

size_t ChildCount(const XmlElement* parent) { return parent != nullptr ? parent->children.size() : 0; }

bool Merge(const XmlElement* base, const XmlElement* mine, const XmlElement* theirs, XmlElement& out, size_t depth) {
  Table values, keys;
  // Room for the rows of the largest side, in either table: rows are never copied as
  // they grow, and the room a table does not use is never touched.
  const size_t most = std::max({ChildCount(base), ChildCount(mine), ChildCount(theirs)});
  values.rows.reserve(most);
  keys.rows.reserve(most);
  Collect(base, kBase, values, keys);
  Collect(mine, kMine, values, keys);
  Collect(theirs, kTheirs, values, keys);
  const std::vector<Survivor> survivingValues = Survivors(values);
  const std::vector<Survivor> survivingKeys = Survivors(keys);
  // Children of out would lie deeper than a document can be read back.
  if (depth >= kMaxXmlDepth && !(survivingValues.empty() && survivingKeys.empty())) return false;
  for (const Survivor& value : survivingValues) {
    XmlElement* added = NewChildElement(out, kValueTag);
    SetElementAttribute(*added, kNameAttribute, value.name);
    SetElementAttribute(*added, kTypeAttribute, GetElementAttribute(*value.winner, kTypeAttribute, u""));
    added->texts.front() = FirstText(*value.winner);
  }
  for (const Survivor& key : survivingKeys) {
    XmlElement* added = NewChildElement(out, kKeyTag);
    SetElementAttribute(*added, kNameAttribute, key.name);
    const Slots& slots = *key.slots;
    if (!Merge(slots[kBase], slots[kMine], slots[kTheirs], *added, depth + 1)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<XmlElement> NewRegistryElement(std::u16string_view name) {
  std::unique_ptr<XmlElement> root = NewDocumentRoot("registry");
  SetElementAttribute(*root, kNameAttribute, name);
  return root;
}

DocumentState ReadDocumentBytes(ri_file& file, std::string& bytes) {
  bytes.clear();
  file.Rewind();
  if (file.ErrorPending()) return DocumentState::kUnreadable;
  const uint64_t size = file.GetSize();
  if (file.ErrorPending()) return DocumentState::kUnreadable;
  if (size == 0) return DocumentState::kEmpty;
  // The size is only a hint: the file may change while it is read, so the end of the
  // data decides. One byte more than the size lets the first pass see that end.
  constexpr uint64_t kMost = kMaxXmlDocumentBytes + 1;
  try {
    bytes.resize(size_t(std::min(size + 1, kMost)));
    size_t filled = 0;
    for (;;) {
      uint64_t count = 0;
      file.Read(bytes.data() + filled, bytes.size() - filled, count);
      if (file.ErrorPending()) {
        bytes.clear();
        return DocumentState::kUnreadable;
      }
      filled += size_t(count);
      if (count == 0 || filled == kMost) break;
      if (filled == bytes.size()) bytes.resize(size_t(std::min<uint64_t>(2 * filled, kMost)));
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    // A document too large for the memory left is unreadable, as the reader finds it.
    bytes.clear();
    return DocumentState::kUnreadable;
  }
  return DocumentState::kRead;
}

DocumentState ParseDocument(std::string_view bytes, std::unique_ptr<XmlElement>& root) {
  BytesInput input(bytes);
  uint64_t line = 0, column = 0;
  if (ParseXmlDocument(root, input, line, column)) return DocumentState::kRead;
  root.reset();
  return DocumentState::kUnreadable;
}

bool MergeDocuments(const XmlElement* base, const XmlElement& mine, const XmlElement* theirs, XmlElement& out) {
  return Merge(base, &mine, theirs, out, 1);
}

}  // namespace Common::Registry
