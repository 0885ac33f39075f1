// Runs the built door binary for a test, the way a BBS does: a sample BBS in a
// temporary directory, the door (with its own copy of varnotte.ans and
// varnotte.cfg) in another, drop files in the node directory, the caller on a
// socket the door inherits as descriptor 3, no local screen. The test plays
// the caller through a telnet client on the other end of the socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lifecycle/records.h"
#include "support/ra_files.h"
#include "support/temp_dir.h"

struct telnet_t;
union telnet_event_t;

namespace vesk::testing {

// The caller's side of a telnet connection: answers the door's option offers
// like a real client (DO for its WILLs, WILL BINARY for DO BINARY), keeps the
// data bytes it receives, escapes IAC in what it sends.
class TelnetClient {
 public:
  explicit TelnetClient(int fd);
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  void Send(std::string_view bytes);
  // Sends bytes without telnet escaping (for raw protocol tests).
  void SendRaw(std::string_view bytes);
  // Reads until `done(received)` holds, the peer closes, or the time is up.
  // True when `done` held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool ReadUntilContains(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the door closes the connection; true when it did in time.
  bool ReadUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close();

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  // Options the door said WILL / DO for.
  bool door_will(int option) const { return door_will_.count(option) != 0; }
  bool door_do(int option) const { return door_do_.count(option) != 0; }
  int fd() const { return fd_; }

 private:
  static void OnEvent(telnet_t* t, ::telnet_event_t* ev, void* self);
  bool Pump(int timeout_ms);

  int fd_ = -1;
  telnet_t* telnet_ = nullptr;
  std::string received_;
  bool closed_ = false;
  std::map<int, bool> door_will_, door_do_;
};

struct DoorRunOptions {
  uint16_t baud = 38400;         // 0: a local call (no link is opened)
  std::string link = "telnet";   // "telnet", "raw" or "" (no VESK_PORT0)
  std::string varnotte_cfg;      // empty: the installed sample
  std::string varnotte_ans;      // empty: the installed sample
  bool install_ans = true;
  std::map<std::string, std::string> env;  // more environment
  std::function<void(ExitInfoRecord&)> edit_exit_info;
  std::function<void(ConfigRecord&)> edit_config;
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorRunOptions& options = {});
  ~DoorProcess();

  // Starts the door. The caller's client is then client().
  void Start();
  TelnetClient& client() { return *client_; }

  // Waits for the door to end; returns its exit code (128 + signal number
  // for a signal, -1 when it did not end in time: it is then killed).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void Signal(int signo);
  pid_t pid() const { return pid_; }

  // What the door wrote to its standard output and error.
  std::string Stdout();
  std::string Stderr();

  const SampleBbs& bbs() const { return bbs_; }
  const TempDir& dir() const { return dir_; }
  std::string NodePath(std::string_view name) const { return bbs_.node_directory + "/" + std::string(name); }
  std::string RaPath(std::string_view name) const { return bbs_.ra_directory + "/" + std::string(name); }
  std::string DoorDirectory() const { return door_dir_; }
  // The BBS log's lines.
  std::string Log() const;
  ExitInfoRecord ExitInfoNow() const;
  const ExitInfoRecord& ExitInfoBefore() const { return exit_info_before_; }

 private:
  void Drain();

  DoorRunOptions options_;
  TempDir dir_;
  SampleBbs bbs_;
  std::string door_dir_;
  ExitInfoRecord exit_info_before_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1, stderr_fd_ = -1;
  std::string stdout_, stderr_;
  std::unique_ptr<TelnetClient> client_;
  int exit_code_ = -1;
  bool ended_ = false;
};

// The built programs.
std::string BuiltProgram(std::string_view name);

}  // namespace vesk::testing
