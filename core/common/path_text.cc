// The lexical path normaliser.
#include "core/common/path_text.h"

namespace Common {
namespace {

// In "/a/b" the last slash is at 2, which leaves "/a". In "/a" it is at 0, and one character stays
// so that the root is kept.
void DropLastComponent(std::string& base) {
  size_t slash = base.rfind('/');
  if (slash == std::string::npos || slash == 0)
    base.resize(base.empty() ? 0 : 1);
  else
    base.resize(slash);
}

}  // namespace

void JoinPath(std::string& base, std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') {
    base.assign(1, '/');
    relative.remove_prefix(1);
  }
  while (!relative.empty()) {
    size_t end = relative.find('/');
    std::string_view component = relative.substr(0, end);
    // The npos case needs its own branch: npos + 1 wraps to 0, nothing would be removed and the
    // loop would never end.
    relative.remove_prefix(end == std::string_view::npos ? relative.size() : end + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      DropLastComponent(base);
      continue;
    }
    if (!base.empty() && base.back() != '/') base.push_back('/');
    base.append(component);
  }
}

}  // namespace Common
