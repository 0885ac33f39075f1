// A full disk for a test: a small tmpfs mounted over a directory of the
// test's own, filled to its last byte.
#pragma once

#include <map>
#include <string>

namespace vesk::testing {

class FullDisk {
 public:
  // Mounts a 64 KB tmpfs over `dir`, with the files that were directly in
  // it copied onto it (mode kept). Needs the right to mount (root): without
  // it mounted() is false and nothing changed.
  explicit FullDisk(const std::string& dir);
  ~FullDisk();  // unmounts (lazily)
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Fills what is left with one new file, `name`; true once a write met
  // "no space left on device" and not one byte more fits.
  bool Fill(const std::string& name) const;

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace vesk::testing
