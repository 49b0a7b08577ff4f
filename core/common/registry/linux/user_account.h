// The password-database record of a user, looked up reentrantly and kept in a
// process-wide cache guarded by one mutex.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Common::Registry {

// 8-bit strings as the password database gives them; ids are all ones in the empty record.
struct UserAccount {
  uint32_t uid = UINT32_MAX;
  uint32_t gid = UINT32_MAX;
  std::string name;
  std::string password;
  std::string comment;
  std::string home;
  std::string shell;
};

// The record of user id uid; false and the empty record when there is none or the
// lookup fails. Safe from any thread, also while static objects are destroyed at exit
// (the lookup then goes to the password database directly).
bool LookupUserAccount(uid_t uid, UserAccount& account);

}  // namespace Common::Registry
