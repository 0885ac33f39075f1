// A temporary directory that removes itself, for tests that use real files.
#pragma once

#include <string>
#include <string_view>

namespace vesk::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;

  // Writes a file below the directory (creating subdirectories); returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // Reads a file below the directory, or an absolute path; empty when missing.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  std::string MakeDir(std::string_view name) const;

 private:
  std::string path_;
};

// Reads a whole file; `ok` tells whether it could be opened.
std::string ReadFile(const std::string& path, bool* ok = nullptr);

}  // namespace vesk::testing
