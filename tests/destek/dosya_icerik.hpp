// Whole-file reads and writes and the permission bits of a file, for tests that look at
// what the program left on disk.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace destek {

// The file's bytes; empty when it cannot be read.
inline std::string oku(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Writes `icerik` as the whole file, creating its folders.
inline void yaz(const std::filesystem::path& p, std::string_view icerik) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

// The permission bits of what `p` names, following links.
inline mode_t kip(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace destek
