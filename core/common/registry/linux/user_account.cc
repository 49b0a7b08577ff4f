// The user-account lookup: getpwuid_r with a growing buffer, and the cache in front of it.
#include "core/common/registry/linux/user_account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace Common::Registry {
namespace {

constexpr long kMaxBuffer = 0x100000;
constexpr long kFallbackBuffer = 16384;

bool QueryPasswordDatabase(uid_t uid, UserAccount& account) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 1 || size > kMaxBuffer) size = kFallbackBuffer;
  std::vector<char> buffer;
  passwd record{};
  passwd* result = nullptr;
  int rc;
  for (;;) {
    buffer.resize(static_cast<size_t>(size));
    rc = getpwuid_r(uid, &record, buffer.data(), buffer.size(), &result);
    if (rc != ERANGE || size > kMaxBuffer) break;
    size *= 2;
  }
  if (rc != 0 || result != &record) {
    account = UserAccount{};
    return false;
  }
  account = UserAccount{record.pw_uid,
                        record.pw_gid,
                        record.pw_name ? record.pw_name : "",
                        record.pw_passwd ? record.pw_passwd : "",
                        record.pw_gecos ? record.pw_gecos : "",
                        record.pw_dir ? record.pw_dir : "",
                        record.pw_shell ? record.pw_shell : ""};
  return true;
}

// Only found records are kept, so an account added later is still found. The alive
// flag tells lookups during static destruction to bypass the destroyed cache.
class AccountCache {
 public:
  AccountCache() { alive_ = true; }
  ~AccountCache() {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = false;
  }

  bool Lookup(uid_t uid, UserAccount& account) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = records_.find(uid); it != records_.end()) {
      account = it->second;
      return true;
    }
    if (!QueryPasswordDatabase(uid, account)) return false;
    records_.emplace(uid, account);
    return true;
  }

  static bool Alive() { return alive_; }

 private:
  std::mutex mutex_;
  std::map<uid_t, UserAccount> records_;
  static inline std::atomic<bool> alive_{false};
};

}  // namespace

bool LookupUserAccount(uid_t uid, UserAccount& account) {
  static AccountCache cache;
  if (!AccountCache::Alive()) return QueryPasswordDatabase(uid, account);
  return cache.Lookup(uid, account);
}

}  // namespace Common::Registry
