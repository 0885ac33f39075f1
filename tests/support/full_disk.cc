/*
 * Holds a directory's regular files in memory while a tmpfs is mounted over it, then writes them
 * back, so a test sees the same files on a disk small enough to fill; unmounting uncovers the
 * originals.
 */
#include "support/full_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vesk::testing {

namespace fs = std::filesystem;

FullDisk::FullDisk(const std::string& dir) : dir_(dir) {
  struct Kept {
    std::string name, bytes;
    fs::perms perms;
  };
  // Read before the mount, which hides the originals from this path.
  std::vector<Kept> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files.push_back({e.path().filename().string(),
                     std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                     e.status().permissions()});
  }
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) return;
  mounted_ = true;
  for (const Kept& f : files) {
    const std::string path = dir + "/" + f.name;
    std::ofstream(path, std::ios::binary) << f.bytes;
    fs::permissions(path, f.perms, ec);
  }
}

FullDisk::~FullDisk() {
  // MNT_DETACH succeeds even while files there are still open, where a plain unmount fails as
  // busy.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool FullDisk::Fill(const std::string& name) const {
  const int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  bool full = false;
  // 64 KB holds at most 16 such blocks, so ENOSPC comes long before 1000 rounds; a short write
  // just leads to another round.
  for (int i = 0; i < 1000 && !full; ++i) full = write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
  // A block that found only part of a page free: the rest, byte by byte.
  for (int i = 0; full && i < 4096 && write(fd, block.data(), 1) == 1; ++i) {
  }
  close(fd);
  return full;
}

}  // namespace vesk::testing
