#include "support/door_process.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == ENOTSOCK) w = write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

}  // namespace

std::string BuiltProgram(std::string_view name) { return std::string(VESK_BUILD_DIR) + "/" + std::string(name); }

TelnetClient::TelnetClient(int fd) : fd_(fd) {
  telnet_ = telnet_init(kClientOptions, &TelnetClient::OnEvent, 0, this);
}

TelnetClient::~TelnetClient() {
  if (telnet_ != nullptr) telnet_free(telnet_);
  Close();
}

void TelnetClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TelnetClient::OnEvent(telnet_t*, ::telnet_event_t* ev, void* self) {
  auto* c = static_cast<TelnetClient*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      c->received_.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      if (c->fd_ >= 0) WriteAll(c->fd_, ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_WILL:
      c->door_will_[ev->neg.telopt] = true;
      break;
    case TELNET_EV_DO:
      c->door_do_[ev->neg.telopt] = true;
      break;
    default:
      break;
  }
}

void TelnetClient::Send(std::string_view bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }

void TelnetClient::SendRaw(std::string_view bytes) {
  if (fd_ >= 0) WriteAll(fd_, bytes.data(), bytes.size());
}

bool TelnetClient::Pump(int timeout_ms) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  if (n <= 0) return n == 0;
  char buf[65536];
  ssize_t got = recv(fd_, buf, sizeof buf, 0);
  if (got < 0 && errno == ENOTSOCK) got = read(fd_, buf, sizeof buf);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return true;
    closed_ = true;
    return false;
  }
  telnet_recv(telnet_, buf, static_cast<size_t>(got));
  return true;
}

bool TelnetClient::ReadUntil(const std::function<bool(const std::string&)>& done,
                             std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(received_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || closed_) return done(received_);
    Pump(static_cast<int>(left.count() > 100 ? 100 : left.count()));
  }
  return true;
}

bool TelnetClient::ReadUntilContains(std::string_view text, std::chrono::milliseconds timeout) {
  return ReadUntil([&](const std::string& r) { return r.find(text) != std::string::npos; }, timeout);
}

bool TelnetClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  ReadUntil([this](const std::string&) { return closed_; }, timeout);
  return closed_;
}

DoorProcess::DoorProcess(const DoorRunOptions& options) : options_(options) {
  bbs_ = WriteSampleBbs(dir_ / "bbs");
  door_dir_ = dir_.MakeDir("door");
  fs::copy_file(BuiltProgram("varnotte"), door_dir_ + "/varnotte");
  std::string source = VESK_SOURCE_DIR;
  if (options_.varnotte_cfg.empty()) {
    fs::copy_file(source + "/data/varnotte.cfg", door_dir_ + "/varnotte.cfg");
  } else {
    WriteBytes(door_dir_ + "/varnotte.cfg", options_.varnotte_cfg);
  }
  if (options_.install_ans) {
    if (options_.varnotte_ans.empty()) {
      fs::copy_file(source + "/data/varnotte.ans", door_dir_ + "/varnotte.ans");
    } else {
      WriteBytes(door_dir_ + "/varnotte.ans", options_.varnotte_ans);
    }
  }
  ExitInfoRecord caller = MakeExitInfo();
  caller.SetBaudRate(options_.baud);
  if (options_.edit_exit_info) options_.edit_exit_info(caller);
  WriteExitInfo(bbs_.node_directory, caller);
  WriteDorInfo(bbs_.node_directory, DorInfoLines(options_.baud == 0 ? "COM0" : "COM1"));
  exit_info_before_ = caller;
  if (options_.edit_config) {
    ConfigRecord config = MakeConfig("C:\\RA\\");
    config.SetMultiNode(true);
    config.SetSemaphorePath("C:\\RA\\SEMA\\");
    options_.edit_config(config);
    WriteConfig(bbs_.ra_directory, config);
  }
}

DoorProcess::~DoorProcess() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

void DoorProcess::Start() {
  int sv[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair");
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string program = door_dir_ + "/varnotte";
  pid_ = fork();
  if (pid_ == 0) {
    dup2(sv[1], 3);
    dup2(out[1], 1);
    dup2(err[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(bbs_.node_directory.c_str()) != 0) _exit(126);
    setenv("VESK_CONSOLE", "none", 1);
    setenv(bbs_.drive_variable.c_str(), bbs_.root.c_str(), 1);
    setenv("RA", bbs_.ra_variable.c_str(), 1);
    if (options_.link == "telnet") setenv("VESK_PORT0", "telnet:3", 1);
    if (options_.link == "raw") setenv("VESK_PORT0", "raw:3", 1);
    for (const auto& [k, v] : options_.env) setenv(k.c_str(), v.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  close(out[1]);
  close(err[1]);
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  fcntl(stdout_fd_, F_SETFL, O_NONBLOCK);
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  client_ = std::make_unique<TelnetClient>(sv[0]);
}

void DoorProcess::Drain() {
  if (stdout_fd_ >= 0) stdout_ += ReadAvailable(stdout_fd_);
  if (stderr_fd_ >= 0) stderr_ += ReadAvailable(stderr_fd_);
}

int DoorProcess::Wait(std::chrono::milliseconds timeout) {
  if (ended_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Drain();
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Drain();
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      exit_code_ = -1;
      Drain();
      return -1;
    }
    // Keep the caller's side reading so the door never blocks on a full socket.
    if (client_) client_->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(10));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void DoorProcess::Signal(int signo) {
  if (pid_ > 0 && !ended_) kill(pid_, signo);
}

std::string DoorProcess::Stdout() {
  Drain();
  return stdout_;
}

std::string DoorProcess::Stderr() {
  Drain();
  return stderr_;
}

std::string DoorProcess::Log() const { return ReadFile(RaPath("RA.LOG")); }

ExitInfoRecord DoorProcess::ExitInfoNow() const {
  ExitInfoRecord r;
  std::string bytes = ReadFile(NodePath("EXITINFO.BBS"));
  for (size_t i = 0; i < bytes.size() && i < ExitInfoRecord::kSize; ++i) r.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return r;
}

}  // namespace vesk::testing
