// Common::Thread: an entry function on its own POSIX thread, joined, awaited with a
// time-out, cancelled and re-prioritised through the ThreadAccessor interface.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "core/common/dynamic_buffer.h"

namespace Common {

using ThreadEntry = uint32_t (*)(void* argument);

// Scheduling levels of SetPriority and GetPriority; other values passed to SetPriority
// keep the current priority.
enum ThreadPriority : int {
  kThreadPriorityLowest = 0,
  kThreadPriorityBelowNormal = 1,
  kThreadPriorityNormal = 2,
  kThreadPriorityHighest = 3,
};

// Exit code of a thread whose entry has not returned (or never ran, or was cancelled).
inline constexpr uint32_t kNoExitCode = 0xFFFFFFFF;

class ThreadAccessor {
 public:
  virtual ~ThreadAccessor() = default;
  // Waits for the thread to end and releases it. Only one thread may join an object.
  virtual void Join() = 0;
  // True, with the thread joined, when it ends within milliseconds.
  virtual bool Wait(uint32_t milliseconds) = 0;
  // Cancels the thread and joins it; called on the thread itself, ends it at once.
  virtual void Terminate() = 0;
  // The system thread id; 0 when no thread was created or it has been joined.
  virtual pthread_t GetHandle() = 0;
  virtual void SetPriority(int level) = 0;
  virtual int GetPriority() = 0;
  virtual uint32_t GetExitCode() = 0;
};

struct ThreadControl;

class Thread : public ThreadAccessor, private NonCopyable {
 public:
  // Starts entry(argument) on a new thread with every signal blocked. When the thread
  // cannot be created the object still exists, with handle 0.
  Thread(ThreadEntry entry, void* argument);
  // Detaches a thread that has not been joined; it runs on without its object.
  ~Thread() override;

  void Join() override;
  bool Wait(uint32_t milliseconds) override;
  void Terminate() override;
  pthread_t GetHandle() override;
  void SetPriority(int level) override;
  int GetPriority() override;
  uint32_t GetExitCode() override;

 private:
  ThreadControl* control_;
};

}  // namespace Common
