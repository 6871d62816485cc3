// platform: a second folder for file reads.
#include "platform/read_fallback.h"

#include <utility>

namespace dos {

namespace {
// One folder, kept for the whole program, is set once or repeatedly and joined in front of
// relative paths on request.
std::string& fallback_folder() {
  static std::string folder;
  return folder;
}
}  // namespace

void set_read_fallback(std::string folder) {
  fallback_folder() = std::move(folder);
}

std::optional<std::string> read_fallback_path(const std::string& path) {
  const std::string& folder = fallback_folder();
  // An absolute path already names its place, so no folder is prepended.
  if (folder.empty() || path.empty() || path.front() == '/') return std::nullopt;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

}  // namespace dos
