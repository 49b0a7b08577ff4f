// Reading and writing a 20 MB registry-shaped document: our text reader against libxml2
// (building its tree) and expat (events only, no tree), our text writer against
// libxml2's dump, and binary XML against our text form. Each figure that matters is a
// ratio measured in the same run: see the counters of BM_Ratios (below 1: ours faster).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "core/file/memfile.h"
#include "core/include/file/file.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_reader.h"
#include "core/xml/xml_writer.h"

namespace {

using namespace Common;

// Reads from bytes held elsewhere, without copying them first.
class SpanInput : public i_file {
 public:
  // Only a reference to the string is kept, so the string must outlive this object and stay
  // unchanged while it is read. OurParse makes a new one per parse, which starts again at byte 0.
  explicit SpanInput(const std::string& bytes) : bytes_(bytes) {}
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    // The count is cut to what remains, so the end of input shows as a short read and then as 0
    // bytes: with 10 bytes left, a request for 4096 yields 10, the next 0.
    count = std::min<uint64_t>(length, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
  }

 private:
  const std::string& bytes_;
  size_t position_ = 0;
};

// A registry document of about 20 MB: keys with subkeys, each with a handful of values
// of the registry's types.
std::unique_ptr<XmlElement> RegistryTree() {
  // Fixed loops give the same tree on every run: 20000 keys of 3 subkeys of 5 values make 300000
  // value elements, 380001 elements in all with the root.
  auto root = std::make_unique<XmlElement>("registry");
  SetElementAttribute(*root, "name", u"Benchmark");
  auto value = [](XmlElement& key, std::u16string name, const char16_t* type, std::u16string text) {
    XmlElement* v = AppendChildElement(key, std::make_unique<XmlElement>("value"));
    SetElementAttribute(*v, "name", std::move(name));
    SetElementAttribute(*v, "type", type);
    // The outer quotes are added here, so the Names text below supplies only the quotes and commas
    // between its three strings.
    v->texts[0] = u"\"" + text + u"\"";
  };
  for (int k = 0; k < 20000; ++k) {
    XmlElement* key = AppendChildElement(*root, std::make_unique<XmlElement>("key"));
    std::u16string number;
    for (char c : std::to_string(k)) number += static_cast<char16_t>(c);
    SetElementAttribute(*key, "name", u"Key" + number);
    for (int s = 0; s < 3; ++s) {
      XmlElement* sub = AppendChildElement(*key, std::make_unique<XmlElement>("key"));
      SetElementAttribute(*sub, "name", u"Sub" + std::u16string(1, u'A' + s));
      value(*sub, u"Path", u"TString", u"/opt/Quenlor/data/" + number + u"/settings file.conf");
      value(*sub, u"Count", u"Tdword", number);
      value(*sub, u"Size", u"Tqword", number + u"000000");
      value(*sub, u"Blob", u"TBinaryValue", u"0a1b2c3d4e5f60718293a4b5c6d7e8f9");
      value(*sub, u"Names", u"TMultiString", u"first\",\"second \u00E9l\u00E8ve\",\"third");
    }
  }
  return root;
}

// One content in the forms the benchmarks need; libxml is parsed from text, so both writers work
// from the same document.
struct Document {
  std::string text;
  std::string binary;
  std::unique_ptr<XmlElement> tree;
  xmlDoc* libxml = nullptr;
};

std::string Saved(const XmlElement& root, uint32_t flags) {
  std::unique_ptr<MemoryFile> file(MemoryFile::Create());
  SaveXmlDocument(&root, *file, flags);
  return std::string(static_cast<const char*>(file->GetData()), file->GetSize());
}

// Built on the first call, then shared and never freed. The benchmarks call it before their timed
// loops, so building it is not measured.
const Document& TheDocument() {
  static const Document* document = [] {
    auto* d = new Document;
    d->tree = RegistryTree();
    d->text = Saved(*d->tree, kXmlSaveLayout | kXmlSaveByteOrderMark);
    d->binary = Saved(*d->tree, kXmlSaveBinary);
    d->libxml = xmlReadMemory(d->text.data(), static_cast<int>(d->text.size()), "b.xml", nullptr,
                              XML_PARSE_NONET);
    return d;
  }();
  return *document;
}

// Takes text and binary alike, with no flag to tell them apart. A failed parse aborts, since its
// time would otherwise enter the figures.
std::unique_ptr<XmlElement> OurParse(const std::string& bytes) {
  SpanInput input(bytes);
  std::unique_ptr<XmlElement> root;
  uint64_t line = 0, column = 0;
  if (!ParseXmlDocument(root, input, line, column)) std::abort();
  return root;
}

// The caller owns the returned document and must pass it to xmlFreeDoc. XML_PARSE_NONET rules out
// network access during the parse.
xmlDoc* LibxmlParse(const std::string& bytes) {
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "b.xml", nullptr,
                              XML_PARSE_NONET);
  if (!doc) std::abort();
  return doc;
}

// The handlers only add one to events through the user data pointer, which keeps their share of
// the time small. An element holding one letter gives three events: start, text and end.
void ExpatParse(const std::string& bytes) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  size_t events = 0;
  XML_SetUserData(parser, &events);
  XML_SetElementHandler(
      parser, [](void* d, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(d); },
      [](void* d, const XML_Char*) { ++*static_cast<size_t*>(d); });
  XML_SetCharacterDataHandler(parser, [](void* d, const XML_Char*, int) { ++*static_cast<size_t*>(d); });
  // The final 1 marks this buffer as the last, so expat also reports a document that ends too
  // early.
  if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) != XML_STATUS_OK) std::abort();
  benchmark::DoNotOptimize(events);
  XML_ParserFree(parser);
}

// The file is created and destroyed inside the call, so its memory cost counts as part of the
// write, as the dump buffer does in LibxmlWrite.
size_t OurWrite(const XmlElement& root, uint32_t flags) {
  std::unique_ptr<MemoryFile> file(MemoryFile::Create());
  SaveXmlDocument(&root, *file, flags);
  return file->GetSize();
}

size_t LibxmlWrite(xmlDoc* doc) {
  xmlChar* bytes = nullptr;
  int size = 0;
  // The call allocates the buffer, which xmlFree must release. It adds no indentation, but the
  // parse kept white space between elements as text nodes, so that is written too.
  xmlDocDumpMemory(doc, &bytes, &size);
  xmlFree(bytes);
  return static_cast<size_t>(size);
}

void BM_ReadText_Ours(benchmark::State& state) {
  const Document& d = TheDocument();
  // The returned tree is a temporary that dies at the end of this statement, so this figure
  // includes freeing it, as the libxml2 one includes xmlFreeDoc.
  for (auto _ : state) benchmark::DoNotOptimize(OurParse(d.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_ReadText_Libxml2(benchmark::State& state) {
  const Document& d = TheDocument();
  for (auto _ : state) xmlFreeDoc(LibxmlParse(d.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_ReadText_Expat(benchmark::State& state) {
  const Document& d = TheDocument();
  for (auto _ : state) ExpatParse(d.text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_WriteText_Ours(benchmark::State& state) {
  const Document& d = TheDocument();
  for (auto _ : state) benchmark::DoNotOptimize(OurWrite(*d.tree, kXmlSaveLayout | kXmlSaveByteOrderMark));
}

void BM_WriteText_Libxml2(benchmark::State& state) {
  const Document& d = TheDocument();
  for (auto _ : state) benchmark::DoNotOptimize(LibxmlWrite(d.libxml));
}

void BM_ReadBinary_Ours(benchmark::State& state) {
  const Document& d = TheDocument();
  for (auto _ : state) benchmark::DoNotOptimize(OurParse(d.binary));
  // Counted in binary bytes, so compare times, not bytes per second, with the text benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.binary.size()));
}

void BM_WriteBinary_Ours(benchmark::State& state) {
  const Document& d = TheDocument();
  for (auto _ : state) benchmark::DoNotOptimize(OurWrite(*d.tree, kXmlSaveBinary));
}

// Runs each operation once per iteration and reports the ratios of the accumulated
// times (tree destruction and freeing are left out on both sides).
void BM_Ratios(benchmark::State& state) {
  const Document& d = TheDocument();
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, libxml{}, expat{}, ourWrite{}, libxmlWrite{}, binaryRead{}, binaryWrite{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Each clock reading ends one step and starts the next, so work added between them is charged
    // to a step. The tree and doc stay alive for the write steps.
    auto tree = OurParse(d.text);
    auto t1 = Clock::now();
    xmlDoc* doc = LibxmlParse(d.text);
    auto t2 = Clock::now();
    ExpatParse(d.text);
    auto t3 = Clock::now();
    OurWrite(*tree, kXmlSaveLayout | kXmlSaveByteOrderMark);
    auto t4 = Clock::now();
    LibxmlWrite(doc);
    auto t5 = Clock::now();
    auto fromBinary = OurParse(d.binary);
    auto t6 = Clock::now();
    OurWrite(*tree, kXmlSaveBinary);
    auto t7 = Clock::now();
    ours += t1 - t0, libxml += t2 - t1, expat += t3 - t2, ourWrite += t4 - t3;
    libxmlWrite += t5 - t4, binaryRead += t6 - t5, binaryWrite += t7 - t6;
    // The pause affects only the library's own time; the ratios come from the sums above.
    state.PauseTiming();
    xmlFreeDoc(doc);
    tree.reset();
    fromBinary.reset();
    state.ResumeTiming();
  }
  // Both durations use the same tick, so the unit cancels: 30 ms over 60 ms gives 0.5.
  auto ratio = [](Clock::duration a, Clock::duration b) {
    return static_cast<double>(a.count()) / static_cast<double>(b.count());
  };
  state.counters["read_vs_libxml2"] = ratio(ours, libxml);
  state.counters["read_vs_expat"] = ratio(ours, expat);
  state.counters["write_vs_libxml2"] = ratio(ourWrite, libxmlWrite);
  state.counters["binary_read_vs_text_read"] = ratio(binaryRead, ours);
  state.counters["binary_write_vs_text_write"] = ratio(binaryWrite, ourWrite);
  state.counters["text_MB"] = static_cast<double>(d.text.size()) / 1e6;
}

BENCHMARK(BM_ReadText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText_Expat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinary_Ours)->Unit(benchmark::kMillisecond);
// The count is fixed, so each ratio rests on the sums of five runs.
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
