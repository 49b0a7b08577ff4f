// Merging the changes of one writer into the registry document that others may have
// written meanwhile, into a tree or into the text the XML writer makes of that tree.
#include "core/common/registry/linux/registry_merge.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/common/registry/linux/name_index.h"
#include "core/common/registry/linux/registry_names.h"
#include "core/common/registry/linux/registry_vocabulary.h"
#include "core/xml/xml_writer.h"

namespace Common::Registry {
namespace {

enum Side { kBase, kMine, kTheirs };

// An element on one side of the merge with its name, kept so that rows are told apart
// and sorted without looking into the elements again.
struct Entry {
  const XmlElement* element = nullptr;
  std::u16string_view name;
};

// The rows of one kind, in the order their names first appear, found by name through
// the index. A row holds the elements of one name on each of kSides sides; the later
// of two namesakes on one side fills its slot.
template <size_t kSides>
struct Table {
  using Slots = std::array<Entry, kSides>;

  NameIndex index;
  std::vector<Slots> rows;
  size_t expected = 0;  // the most rows there may be
  // Every row holds one element, and their names came in code-unit order: the survivors
  // are in order without a look at their names, which are in the caches only now.
  bool inOrder = true;

  // Room for count rows. The index takes its room with the first row, so that a table
  // that stays empty touches none.
  void Reserve(size_t count) {
    rows.reserve(count);
    expected = count;
  }
  Slots& Row(std::u16string_view name) {
    if (rows.empty()) index.Reserve(expected);
    const uint64_t hash = RegistryNameHash(name);
    const auto holds = [&](size_t row) {
      for (const Entry& entry : rows[row])
        if (entry.element != nullptr) return RegistryNamesEqual(entry.name, name);
      return false;
    };
    size_t row = index.Find(hash, holds);
    if (row != NameIndex::kNone) {
      inOrder = false;
    } else {
      if (inOrder && !rows.empty()) inOrder = LastName() < name;
      row = rows.size();
      index.Insert(hash, row);
      rows.push_back({});
    }
    return rows[row];
  }

 private:
  std::u16string_view LastName() const {
    for (const Entry& entry : rows.back())
      if (entry.element != nullptr) return entry.name;
    return {};
  }
};

// The table of the values or of the keys, or null for other children.
template <typename T>
T* TableOf(const XmlElement& child, T& values, T& keys) {
  return child.name == kValueTag ? &values : child.name == kKeyTag ? &keys : nullptr;
}

template <size_t kSides>
void Collect(const XmlElement* parent, size_t side, Table<kSides>& values, Table<kSides>& keys) {
  if (parent == nullptr) return;
  for (const auto& owned : parent->children) {
    // Read through a const element: changing access would unshare its attributes.
    const XmlElement& child = *owned;
    const auto name = child.attributes.find(kNameAttribute);
    if (name == child.attributes.end()) continue;
    if (Table<kSides>* table = TableOf(child, values, keys)) table->Row(name->second)[side] = {&child, name->second};
  }
}

// How many values and keys, named or not, an element holds: no side brings more rows.
struct Counts {
  size_t values = 0, keys = 0;
};
Counts CountChildren(const XmlElement* parent) {
  Counts counts;
  if (parent == nullptr) return counts;
  for (const auto& owned : parent->children) {
    if (size_t* count = TableOf(*owned, counts.values, counts.keys)) ++*count;
  }
  return counts;
}

using Slots = Table<3>::Slots;

// The side whose entry survives, or null: a deletion by either writer since the
// load stands, an addition by either side remains, and mine wins where both keep it.
const Entry* Winner(const Slots& slots) {
  const bool mine = slots[kMine].element != nullptr, theirs = slots[kTheirs].element != nullptr;
  if (slots[kBase].element != nullptr) return mine && theirs ? &slots[kMine] : nullptr;
  return mine ? &slots[kMine] : theirs ? &slots[kTheirs] : nullptr;
}

struct Survivor {
  std::u16string_view name;
  const XmlElement* winner;
  const Slots* slots;
};

std::vector<Survivor> Survivors(const Table<3>& table) {
  std::vector<Survivor> survivors;
  survivors.reserve(table.rows.size());
  for (const Slots& slots : table.rows) {
    if (const Entry* winner = Winner(slots)) survivors.push_back({winner->name, winner->element, &slots});
  }
  // Rows come in the order of the loaded document, which was written sorted: mostly
  // nothing is left to do.
  const auto byName = [](const Survivor& a, const Survivor& b) { return a.name < b.name; };
  if (!table.inOrder && !std::is_sorted(survivors.begin(), survivors.end(), byName))
    std::sort(survivors.begin(), survivors.end(), byName);
  return survivors;
}

// One side alone keeps every entry it has: its rows are the survivors, sorted in place.
void SortRows(Table<1>& table) {
  const auto byName = [](const Table<1>::Slots& a, const Table<1>::Slots& b) { return a[0].name < b[0].name; };
  if (!table.inOrder && !std::is_sorted(table.rows.begin(), table.rows.end(), byName))
    std::sort(table.rows.begin(), table.rows.end(), byName);
}

// The surviving entry of a row of either kind of table.
Entry Chosen(const Survivor& survivor) { return {survivor.winner, survivor.name}; }
const Entry& Chosen(const Table<1>::Slots& row) { return row[0]; }

std::u16string_view FirstText(const XmlElement& element) {
  return element.texts.empty() ? std::u16string_view() : std::u16string_view(element.texts.front());
}

std::u16string_view TypeOf(const XmlElement& element) {
  const auto type = element.attributes.find(kTypeAttribute);
  return type != element.attributes.end() ? std::u16string_view(type->second) : std::u16string_view();
}

// Builds the merged entries as children of an element.
class TreeSink {
 public:
  explicit TreeSink(XmlElement& element) : element_(element) {}

  void Open(bool /*empty*/) {}
  void Close(bool /*empty*/) {}
  void Value(std::u16string_view name, std::u16string_view type, std::u16string_view text) {
    XmlElement* added = NewChildElement(element_, kValueTag);
    SetElementAttribute(*added, kNameAttribute, name);
    SetElementAttribute(*added, kTypeAttribute, type);
    added->texts.front() = text;
  }
  TreeSink Key(std::u16string_view name) {
    XmlElement* added = NewChildElement(element_, kKeyTag);
    SetElementAttribute(*added, kNameAttribute, name);
    return TreeSink(*added);
  }

 private:
  XmlElement& element_;
};

// Writes the merged entries as the text writer lays out a tree of them: every entry on
// a line of its own, indented by one TAB per level; entries have no texts but a value's
// own, and no attributes that ask for white space to be kept.
class TextSink {
 public:
  // level 0 is the root, whose start tag the caller has begun.
  TextSink(std::string& text, size_t level) : text_(text), level_(level) {}

  void Open(bool empty) { text_ += level_ != 0 && empty ? " />" : ">"; }
  void Close(bool empty) {
    if (level_ != 0 && empty) return;
    text_ += "\r\n";
    text_.append(level_, '\t');
    text_ += level_ == 0 ? "</registry>" : "</key>";
  }
  void Value(std::u16string_view name, std::u16string_view type, std::u16string_view text) {
    StartTag(kValueTag, name);
    text_ += " type=\"";
    EscapeXmlText(text_, type, true);
    text_ += '"';
    if (text.empty()) {
      text_ += " />";
      return;
    }
    text_ += '>';
    EscapeXmlText(text_, text, false);
    text_ += "</value>";
  }
  TextSink Key(std::u16string_view name) {
    StartTag(kKeyTag, name);
    return TextSink(text_, level_ + 1);
  }

 private:
  void StartTag(std::string_view tag, std::u16string_view name) {
    text_ += "\r\n";
    text_.append(level_ + 1, '\t');
    text_ += '<';
    text_ += tag;
    text_ += " name=\"";
    EscapeXmlText(text_, name, true);
    text_ += '"';
  }

  std::string& text_;
  size_t level_;
};

// Writes the surviving values and keys into out; fill(key, sink) writes what a surviving
// key holds into the sink of its element.
template <typename Sink, typename List, typename Fill>
bool Write(const List& values, const List& keys, Sink& out, size_t depth, Fill&& fill) {
  const bool empty = values.empty() && keys.empty();
  // Children of out would lie deeper than a document can be read back.
  if (depth >= kMaxXmlDepth && !empty) return false;
  out.Open(empty);
  for (const auto& value : values) {
    const Entry entry = Chosen(value);
    out.Value(entry.name, TypeOf(*entry.element), FirstText(*entry.element));
  }
  for (const auto& key : keys) {
    Sink child = out.Key(Chosen(key).name);
    if (!fill(key, child)) return false;
  }
  out.Close(empty);
  return true;
}

// The merge of mine alone, with no base and no theirs, or with a theirs that still is the
// base: every entry of mine survives, and nothing else does. It needs a table of one
// side only.
template <typename Sink>
bool MergeOwn(const XmlElement& mine, Sink& out, size_t depth) {
  Table<1> values, keys;
  const Counts counts = CountChildren(&mine);
  values.Reserve(counts.values);
  keys.Reserve(counts.keys);
  Collect(&mine, 0, values, keys);
  SortRows(values);
  SortRows(keys);
  return Write(values.rows, keys.rows, out, depth,
               [&](const Table<1>::Slots& key, Sink& child) { return MergeOwn(*key[0].element, child, depth + 1); });
}

template <typename Sink>
bool Merge(const XmlElement* base, const XmlElement* mine, const XmlElement* theirs, Sink& out, size_t depth) {
  if (base == nullptr && theirs == nullptr && mine != nullptr) return MergeOwn(*mine, out, depth);
  Table<3> values, keys;
  // Room for the rows of the largest side of each kind: rows are rarely copied and the
  // index rarely rebuilt as they grow, and no table takes room it will not fill.
  Counts most;
  for (const XmlElement* side : {base, mine, theirs}) {
    const Counts counts = CountChildren(side);
    most.values = std::max(most.values, counts.values);
    most.keys = std::max(most.keys, counts.keys);
  }
  values.Reserve(most.values);
  keys.Reserve(most.keys);
  Collect(base, kBase, values, keys);
  Collect(mine, kMine, values, keys);
  Collect(theirs, kTheirs, values, keys);
  return Write(Survivors(values), Survivors(keys), out, depth, [&](const Survivor& key, Sink& child) {
    const Slots& slots = *key.slots;
    return Merge(slots[kBase].element, slots[kMine].element, slots[kTheirs].element, child, depth + 1);
  });
}

}  // namespace

bool MergeDocuments(const XmlElement* base, const XmlElement& mine, const XmlElement* theirs, XmlElement& out) {
  TreeSink sink(out);
  return Merge(base, &mine, theirs, sink, 1);
}

bool MergeDocumentText(std::u16string_view name, const XmlElement* base, const XmlElement& mine,
                       const XmlElement* theirs, std::string& text) {
  text += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<registry name=\"";
  EscapeXmlText(text, name, true);
  text += '"';
  TextSink sink(text, 0);
  if (!Merge(base, &mine, theirs, sink, 1)) return false;
  text += "\r\n";
  return true;
}

}  // namespace Common::Registry
