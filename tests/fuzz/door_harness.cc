#include "fuzz/door_harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "bbs/drop_files.h"
#include "core/door_state.h"
#include "core/program.h"
#include "fuzz/scratch_dir.h"
#include "lifecycle/door.h"
#include "lifecycle/run_program.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "platform/sim_fossil.h"
#include "platform/sysop_report.h"

namespace vesk::fuzz {

namespace fs = std::filesystem;

namespace {

DoorFixture* fixture = nullptr;
// The directory the process started in: the door runs in the node's, and
// every input ends back here, where the fuzzer keeps its files.
std::string start_directory;
// Every file of the sample as it was made: host path, bytes.
std::map<std::string, std::string>* originals = nullptr;
std::unique_ptr<platform::SimFossil> sim_fossil;

std::string ReadHostFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

void WriteHostFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    abort();
  }
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      std::perror(path.c_str());
      abort();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
}

void RemoveRoot() {
  if (fixture == nullptr) return;
  std::error_code ec;
  fs::remove_all(fixture->root, ec);
}

void (*application)() = nullptr;

void DoorBody() {
  InitDoorServices();
  // The door's own files (varnotte.ans, varnotte.cfg) are the sample's, not
  // the ones beside the fuzzer's binary.
  Door().ProgramDirectory = Fixture().door_directory;
  application();
}

// A wait of the door: the caller's side takes what was sent (as the host's
// wait lets the real driver send it), and Enter is there on both keyboards.
void TypeEnter() {
  DoorFixture& f = Fixture();
  if (f.host.keyboard.keys.empty()) f.host.keyboard.Type("\r");
  if (sim_fossil) {
    sim_fossil->output.clear();
    if (sim_fossil->incoming.empty()) sim_fossil->Script("\r");
  }
}

}  // namespace

DoorFixture& Fixture() {
  if (fixture != nullptr) return *fixture;
  fixture = new DoorFixture;
  start_directory = fs::current_path().string();
  originals = new std::map<std::string, std::string>;
  fixture->root = MakeScratchDirectory("vesk-fuzz");
  std::atexit(RemoveRoot);
  fixture->bbs = testing::WriteSampleBbs(fixture->root);
  fixture->door_directory = fixture->root + "/DOOR/";
  fs::create_directories(fixture->door_directory);
  for (const char* name : {"varnotte.ans", "varnotte.cfg"}) {
    WriteHostFile(fixture->door_directory + name, ReadHostFile(std::string(VESK_SOURCE_DIR "/data/") + name));
  }
  for (const auto& entry : fs::recursive_directory_iterator(fixture->root)) {
    if (entry.is_regular_file()) (*originals)[entry.path().string()] = ReadHostFile(entry.path().string());
  }
  setenv(fixture->bbs.drive_variable.c_str(), fixture->root.c_str(), 1);
  setenv("RA", fixture->bbs.ra_variable.c_str(), 1);
  return *fixture;
}

void Restore(platform::FossilDriver* fossil) {
  DoorFixture& f = Fixture();
  std::vector<std::string> extra;
  for (const auto& entry : fs::recursive_directory_iterator(f.root)) {
    if (!entry.is_directory() && originals->count(entry.path().string()) == 0) extra.push_back(entry.path().string());
  }
  for (const std::string& path : extra) unlink(path.c_str());
  for (const auto& [path, bytes] : *originals) WriteHostFile(path, bytes);

  ResetDoorServices();
  f.host.clock = platform::SimClock{};
  f.host.console.Reset();
  f.host.keyboard.keys.clear();
  f.host.view.beeps = 0;
  f.host.waiter.on_wait = nullptr;
  f.host.waiter.waits = 0;
  sim_fossil.reset();
  if (fossil == nullptr) {
    sim_fossil = std::make_unique<platform::SimFossil>(&f.host.clock);
    fossil = sim_fossil.get();
  }
  f.host.fossil = fossil;
  f.host.Install();
  if (platform::dos::ChangeDirectory(f.bbs.node_directory) != platform::dos::kOk) {
    std::fprintf(stderr, "cannot change to %s\n", f.bbs.node_directory.c_str());
    abort();
  }
}

void Put(const std::string& path, std::string_view bytes) { WriteHostFile(path, bytes); }

int RunDoorApplication(void (*app)(), std::function<void()> on_wait) {
  DoorFixture& f = Fixture();
  const std::string path = f.Node("EXITINFO.BBS");
  const std::string before = ReadHostFile(path);
  f.host.waiter.on_wait = on_wait ? std::move(on_wait) : std::function<void()>(TypeEnter);
  application = app;
  const int code = RunProgram(DoorBody);
  platform::FlushDeferredStderr();
  f.host.waiter.on_wait = nullptr;
  if (chdir(start_directory.c_str()) != 0) {
    std::perror(start_directory.c_str());
    abort();
  }

  // The record goes back where the door read it from: the node's
  // EXITINFO.BBS, or on a single-node system the one in the system
  // directory that CONFIG.RA names.
  constexpr size_t kSize = ExitInfoRecord::kSize;
  const std::string after = ReadHostFile(path);
  bool kept;
  if (Door().ExitInfoLoaded) {
    std::string record(kSize + 1, '\0');
    size_t got = 0;
    platform::dos::File file;
    if (file.Open(Door().ExitInfoPath, platform::dos::Access::kRead, platform::dos::Share::kDenyNone) ==
        platform::dos::kOk) {
      file.Read(record.data(), record.size(), &got);
      file.Close();
    }
    // The record as the door holds it at the end. The node's file is then
    // either that record with the rest of a longer file as the BBS wrote it,
    // or, when the record lives elsewhere, untouched.
    kept = got >= kSize && std::memcmp(record.data(), ExitInfo().data(), kSize) == 0;
    const bool node_file_written = after.size() >= kSize && std::memcmp(after.data(), ExitInfo().data(), kSize) == 0 &&
                                   after.substr(kSize) == before.substr(std::min(kSize, before.size()));
    kept = kept && (node_file_written || after == before);
  } else {
    kept = after == before;
  }
  if (!kept) {
    std::fprintf(stderr, "%s: the caller's record was %s (exit code %d)\n", Door().ExitInfoPath.c_str(),
                 Door().ExitInfoLoaded ? "not written back" : "changed without being read", code);
    abort();
  }
  return code;
}

bool NamesHostDevice(std::string_view bytes) {
  std::string lower(bytes);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char* word : {"dev", "proc"}) {
    for (const char* sep : {"/", "\\"}) {
      if (lower.find(std::string(sep) + word) != std::string::npos) return true;
      if (lower.find(std::string(word) + sep) != std::string::npos) return true;
    }
  }
  return false;
}

bool MayNameHostPath(std::string_view bytes) {
  auto name_char = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::strchr("_:.$~!#%&'()@^{}-", c) != nullptr;
  };
  if (bytes.find('/') != std::string_view::npos || bytes.find("..") != std::string_view::npos) return true;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\\' && (i == 0 || !name_char(static_cast<unsigned char>(bytes[i - 1])))) return true;
  }
  return false;
}

}  // namespace vesk::fuzz
