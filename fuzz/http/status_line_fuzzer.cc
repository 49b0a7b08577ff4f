// Fuzz target of the status-line reader: the input is everything a server answers. The
// reader must never read past the first line end or the length limit, and may fail only
// with the malformed-status-line error.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http_utils/http_query_sending.h"

namespace {

// Serves the fuzz input one receive at a time, as a peer that then closes.
class InputSocket final : public Network::StreamSocket {
 public:
  InputSocket(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t consumed() const { return offset_; }

  bool SetNoDelay(bool) override { return true; }
  bool SetKeepAlive() override { return true; }
  bool Send(const void*, size_t, const void*, size_t, const void*, size_t) override { return true; }
  int64_t Receive(void* buffer1, size_t size1, void*, size_t, bool) override {
    const size_t n = size1 < size_ - offset_ ? size1 : size_ - offset_;
    std::memcpy(buffer1, data_ + offset_, n);
    offset_ += n;
    return static_cast<int64_t>(n);
  }
  uint32_t Reserved7() override { return 0; }
  void ShutdownWrite() override {}
  void Detach(std::vector<uint8_t>&, std::unique_ptr<Network::SocketDescriptor>&) override {}
  Network::Socket& AsSocket() override { std::abort(); }
  void* Reserved11() override { return nullptr; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputSocket socket(data, size);
  try {
    Brisko::HttpUtils::ReadResponseCode(socket);
  } catch (const Common::Error& error) {
    if (error.Code() != 0x2110007) std::abort();
  }
  size_t lineEnd = 0;
  while (lineEnd < size && data[lineEnd] != '\r' && data[lineEnd] != '\n') ++lineEnd;
  const size_t mostBytes = lineEnd < Brisko::HttpUtils::kMaxStatusLineBytes ? lineEnd + 1
                                                                             : Brisko::HttpUtils::kMaxStatusLineBytes + 1;
  if (socket.consumed() > mostBytes) std::abort();
  return 0;
}
