// A door opened in this process on a sample RemoteAccess installation, with
// the simulated host: the sysop's keys typed on the simulated keyboard (all
// at once, or one per wait), the caller on the simulated FOSSIL driver, the
// real files of the BBS (EXITINFO.BBS, USERON.BBS, the log, PAGESTAT.RA).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "console/key_input.h"
#include "core/door_state.h"
#include "core/program.h"
#include "core/records.h"
#include "lifecycle/door.h"
#include "lifecycle/run_program.h"
#include "platform/dos.h"
#include "platform/sim_fossil.h"
#include "support/ra_files.h"
#include "support/sample_bbs_fixture.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk::testing {

// An extended key as the keyboard gives it.
inline std::string Extended(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

class OpenDoorTest : public SampleBbsTest {
 protected:
  void SetUp() override {
    SampleBbsTest::SetUp();
    unsetenv("COMSPEC");
    host.fossil = &fossil;
    host.Install();
    host.waiter.on_wait = [this] { OnWait(); };
  }
  void TearDown() override {
    SampleBbsTest::TearDown();
    unsetenv("COMSPEC");
  }

  // The caller's record the BBS hands over.
  void EditCaller(const std::function<void(ExitInfoRecord&)>& edit) {
    ExitInfoRecord r = MakeExitInfo();
    edit(r);
    WriteExitInfo(bbs.node_directory, r);
  }
  // A remote caller on COM1 (the simulated driver).
  void MakeRemote(const std::function<void(ExitInfoRecord&)>& edit = {}) {
    EditCaller([&](ExitInfoRecord& r) {
      r.SetBaudRate(38400);
      if (edit) edit(r);
    });
    WriteDorInfo(bbs.node_directory, DorInfoLines("COM1"));
  }
  void EditConfig(const std::function<void(ConfigRecord&)>& edit) {
    const std::string path = bbs.ra_directory + "/CONFIG.RA";
    ConfigRecord c = RecordFrom<ConfigRecord>(ReadFile(path));
    edit(c);
    WriteConfig(bbs.ra_directory, c);
  }

  // Runs the door from a fresh state: InitDoorServices, OpenDoor, then `app`;
  // returns the exit code.
  int Run(std::function<void()> app) {
    ResetDoorServices();
    application_ = std::move(app);
    app_running_ = false;
    host.keyboard.keys.clear();  // what an earlier run left unread
    current_ = this;
    return RunProgram([] {
      InitDoorServices();
      OpenDoor();
      current_->host.keyboard.Type(current_->after_open_);
      current_->after_open_.clear();
      current_->app_running_ = true;
      current_->application_();
    });
  }

  // Keys read by the door until `end` (not included): ordinary keys and the
  // 00h and scan code of extended ones, as the application gets them.
  static std::string ReadKeysUntil(char end) {
    std::string keys;
    for (char c = ReadDoorKey(); c != end; c = ReadDoorKey()) keys += c;
    return keys;
  }

  // Keys the sysop types once the door is open, before the application runs.
  void TypeAfterOpen(const std::string& keys) { after_open_ += keys; }

  // Keys typed one per wait of the door once the application runs (an
  // extended key counts as one).
  void TypePerWait(std::deque<std::string> keys) { per_wait_ = std::move(keys); }

  // Row 24 of the local screen at every wait (what the sysop saw meanwhile).
  std::vector<std::string> row24_at_waits;
  // Run at every wait, before the next key is typed.
  std::function<void()> at_wait;

 private:
  void OnWait() {
    row24_at_waits.push_back(host.Row(24));
    if (at_wait) at_wait();
    if (app_running_ && !per_wait_.empty()) {
      host.keyboard.Type(per_wait_.front());
      per_wait_.pop_front();
    }
  }

  static inline OpenDoorTest* current_ = nullptr;
  std::function<void()> application_;
  std::deque<std::string> per_wait_;
  std::string after_open_;
  bool app_running_ = false;
};

}  // namespace vesk::testing
