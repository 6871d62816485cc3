// platform: a second folder for file reads. A file opened for reading by a relative name
// that is not found is looked for in this folder as well; writes never go there. The
// executable points it at the installed data, so the shipped files need no copy in the
// player's own folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// Empty: no second folder (the default).
void set_read_fallback(std::string folder);

// The path to try when path could not be opened for reading, if any.
std::optional<std::string> read_fallback_path(const std::string& path);

// A file's bytes as fopen's reading finds them (the fallback folder included), or nothing
// when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);

}  // namespace dos
