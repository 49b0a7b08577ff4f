// SocketDescriptor: ownership of a socket descriptor handed over by a stream socket;
// SocketDescriptorDefault owns one plain descriptor and closes it on destruction.
#pragma once

#include <cstdint>

namespace Network {

class SocketDescriptor {
 public:
  SocketDescriptor() = default;
  SocketDescriptor(const SocketDescriptor&) = delete;
  SocketDescriptor& operator=(const SocketDescriptor&) = delete;
  virtual ~SocketDescriptor() = default;

  virtual bool IsValid() const = 0;
  virtual int32_t Get() const = 0;
  // The descriptor, no longer owned.
  virtual int32_t Release() = 0;
  // The descriptor as a sign-extended 64-bit handle.
  virtual int64_t GetNative() const = 0;
};

class SocketDescriptorDefault final : public SocketDescriptor {
 public:
  explicit SocketDescriptorDefault(int32_t fd) : fd_(fd) {}
  ~SocketDescriptorDefault() override;

  bool IsValid() const override { return fd_ != -1; }
  int32_t Get() const override { return fd_; }
  int32_t Release() override;
  int64_t GetNative() const override { return fd_; }

 private:
  int32_t fd_;
};

}  // namespace Network
