// Writing an error chain as bytes (for the knowledge-base query) and reading it back.
#include "core/common/error_chain.h"

#include <cstring>
#include <string_view>

#include "core/common/dynamic_buffer.h"
#include "core/common/utf.h"

namespace Common {
namespace {

// Writes into buffer, or with a null buffer only counts the bytes it would write, so
// that the buffer can be sized once before the chain is written.
class ChainWriter {
 public:
  explicit ChainWriter(DynamicBuffer* buffer) : buffer_(buffer) {}
  size_t Counted() const { return counted_; }

  bool Byte(uint8_t b) { return Append(&b, 1); }
  bool Text(std::string_view text) {  // the bytes and a zero byte
    return Append(text.data(), text.size()) && Byte(0);
  }
  bool Number(uint64_t value, size_t width) {
    uint8_t le[8];
    for (size_t i = 0; i < width; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    return Append(le, width);
  }
  bool Param(std::string_view name, char type) { return Text(name) && Byte(static_cast<uint8_t>(type)); }

  bool Record(const ErrorRecord& r) {
    if (!Number(r.code, 4) || !Number(r.location.id, 8) || !Text(ToUtf8(RecordText(r)))) return false;
    std::string_view names = r.kind->GetParamNames(&r) ? r.kind->GetParamNames(&r) : "";
    while (!names.empty()) {
      size_t comma = names.find(',');
      std::string name(names.substr(0, comma));
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
      if (name.empty()) continue;
      if (!Text(name)) return false;
      if (const char* s = r.kind->GetStringParam(&r, name.c_str())) {
        if (!Byte('A') || !Text(s)) return false;
      } else if (const char16_t* w = r.kind->GetWideStringParam(&r, name.c_str())) {
        if (!Byte('W') || !Text(ToUtf8(w))) return false;
      } else if (!Byte('N') || !Number(r.kind->GetIntParam(&r, name.c_str()), 8)) {
        return false;
      }
    }
    if (r.location.file && !(Param("$file", 'A') && Text(r.location.file))) return false;
    if (r.location.function && !(Param("$func", 'A') && Text(r.location.function))) return false;
    if (r.location.line != 0 && !(Param("$line", 'N') && Number(r.location.line, 8))) return false;
    return Byte(0);
  }

  void Chain(const Error& error) {
    if (!Byte(1)) return;
    for (const ErrorRecord* r = error.First(); r != nullptr; r = r->cause) {
      if (!Record(*r)) return;
    }
  }

 private:
  bool Append(const void* data, size_t length) {
    if (buffer_ != nullptr) return buffer_->Append(data, length);
    counted_ += length;
    return true;
  }

  DynamicBuffer* buffer_;
  size_t counted_ = 0;
};

// Consumes the input from the front; every read checks what remains.
class ChainReader {
 public:
  explicit ChainReader(std::span<const uint8_t> bytes) : rest_(bytes) {}
  bool AtEnd() const { return rest_.empty(); }
  bool Byte(uint8_t& b) {
    if (rest_.empty()) return false;
    b = rest_[0];
    rest_ = rest_.subspan(1);
    return true;
  }
  bool Number(uint64_t& value, size_t width) {
    if (rest_.size() < width) return false;
    value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{rest_[i]} << (8 * i);
    rest_ = rest_.subspan(width);
    return true;
  }
  bool Text(std::string& text) {
    const void* zero = std::memchr(rest_.data(), 0, rest_.size());
    if (zero == nullptr) return false;
    size_t length = static_cast<const uint8_t*>(zero) - rest_.data();
    text.assign(reinterpret_cast<const char*>(rest_.data()), length);
    rest_ = rest_.subspan(length + 1);
    return true;
  }

 private:
  std::span<const uint8_t> rest_;
};

bool ReadRecord(ChainReader& in, ChainRecord& record) {
  uint64_t code;
  if (!in.Number(code, 4) || !in.Number(record.locationId, 8) || !in.Text(record.text)) return false;
  record.code = static_cast<uint32_t>(code);
  for (;;) {
    ChainParam p;
    if (!in.Text(p.name)) return false;
    if (p.name.empty()) return true;
    uint8_t type;
    if (!in.Byte(type)) return false;
    p.type = static_cast<char>(type);
    if (type == 'A' || type == 'W') {
      if (!in.Text(p.text)) return false;
    } else if (type != 'N' || !in.Number(p.number, 8)) {
      return false;
    }
    record.params.push_back(std::move(p));
  }
}

}  // namespace

SerializedChain SerializeErrorChain(const Error& error) {
  ChainWriter counter(nullptr);
  counter.Chain(error);
  DynamicBuffer buffer;
  buffer.Reserve(counter.Counted());  // if this fails, the appends grow the buffer or fail
  ChainWriter(&buffer).Chain(error);
  SerializedChain out;
  out.size = buffer.Size();
  out.bytes = buffer.Release();
  return out;
}

std::optional<std::vector<ChainRecord>> DeserializeErrorChain(std::span<const uint8_t> bytes) {
  ChainReader in(bytes);
  uint8_t version;
  if (!in.Byte(version) || version != 1) return std::nullopt;
  std::vector<ChainRecord> records;
  // Each record takes at least 14 bytes, so the count is bounded by the input length.
  // The version byte alone is the success value, a chain without records.
  while (!in.AtEnd()) {
    ChainRecord record;
    if (!ReadRecord(in, record)) return std::nullopt;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace Common
