// The BBS's records in their file layout: EXITINFO.BBS, one USERON.BBS entry,
// CONFIG.RA, MODEM.RA and one LIMITS.RA entry. Offsets are byte offsets from
// the start of the record; numbers are little-endian; a counted string of
// capacity n takes n + 1 bytes.
#pragma once

#include "lifecycle/record_block.h"

namespace vesk {

// The caller's EXITINFO.BBS record: 2363 bytes.
struct ExitInfoRecord : RecordBlock<2363> {
  uint16_t BaudRate() const { return U16(0); }
  void SetBaudRate(uint16_t v) { SetU16(0, v); }
  int32_t TotalSystemCalls() const { return I32(2); }
  std::string LastCallerName() const { return Str(6, 35); }
  std::string UserName() const { return Str(241, 35); }
  void SetUserName(std::string_view v) { SetStr(241, 35, v); }
  std::string UserLocation() const { return Str(277, 25); }
  std::string UserAddress1() const { return Str(354, 50); }
  std::string UserAddress2() const { return Str(405, 50); }
  std::string UserAddress3() const { return Str(456, 50); }
  std::string UserHandle() const { return Str(507, 35); }
  std::string UserComment() const { return Str(543, 80); }
  std::string DataPhone() const { return Str(628, 15); }
  std::string VoicePhone() const { return Str(644, 15); }
  std::string LastCallTime() const { return Str(660, 5); }
  std::string LastCallDate() const { return Str(666, 8); }
  uint8_t UserAttributes() const { return U8(675); }
  uint8_t UserAttributes2() const { return U8(676); }
  // Flag set 0..3 (A..D).
  uint8_t UserFlags(int set) const { return U8(677 + static_cast<size_t>(set)); }
  int32_t NetmailCredit() const { return I32(681); }
  uint16_t MessagesPosted() const { return U16(689); }
  uint16_t SecurityLevel() const { return U16(691); }
  void SetSecurityLevel(uint16_t v) { SetU16(691, v); }
  int32_t HighMessageRead() const { return I32(693); }
  int32_t TimesCalled() const { return I32(697); }
  int32_t UploadCount() const { return I32(701); }
  int32_t DownloadCount() const { return I32(705); }
  int32_t UploadKilobytes() const { return I32(709); }
  int32_t DownloadKilobytes() const { return I32(713); }
  int16_t MinutesUsedToday() const { return I16(721); }
  void SetMinutesUsedToday(int16_t v) { SetI16(721, v); }
  uint16_t ScreenLength() const { return U16(723); }
  uint16_t UserGroup() const { return U16(726); }
  std::string FirstCallDate() const { return Str(1128, 8); }
  std::string BirthDate() const { return Str(1137, 8); }
  std::string SubscriptionDate() const { return Str(1146, 8); }
  uint8_t LanguageNumber() const { return U8(1156); }
  void SetLanguageNumber(uint8_t v) { SetU8(1156, v); }
  uint8_t DateFormat() const { return U8(1157); }
  std::string ForwardTo() const { return Str(1158, 35); }
  uint16_t MessageArea() const { return U16(1194); }
  uint16_t FileArea() const { return U16(1196); }
  char DefaultProtocol() const { return static_cast<char>(U8(1198)); }
  uint16_t FileGroup() const { return U16(1199); }
  uint8_t Sex() const { return U8(1202); }
  uint16_t MessageGroup() const { return U16(1207); }
  uint8_t EventStatus() const { return U8(1257); }
  std::string EventStartTime() const { return Str(1258, 5); }
  uint8_t EventErrorLevel() const { return U8(1264); }
  uint16_t TimeLeft() const { return U16(1293); }
  void SetTimeLeft(uint16_t v) { SetU16(1293, v); }
  int16_t UserRecordNumber() const { return I16(1299); }
  uint16_t NumberOfPages() const { return U16(1303); }
  uint16_t DownloadLimitKb() const { return U16(1305); }
  void SetDownloadLimitKb(uint16_t v) { SetU16(1305, v); }
  std::string TimeOfCreation() const { return Str(1307, 5); }
  void SetTimeOfCreation(std::string_view v) { SetStr(1307, 5, v); }
  bool WantsChat() const { return Bool(1317); }
  void SetWantsChat(bool v) { SetBool(1317, v); }
  bool ErrorFreeConnect() const { return Bool(1971); }
  bool SysopNext() const { return Bool(1972); }
  void SetSysopNext(bool v) { SetBool(1972, v); }
  bool EmsiSession() const { return Bool(1973); }
  std::string EmsiRequests() const { return Str(2097, 40); }
  std::string EmsiSoftware() const { return Str(2138, 40); }
  uint8_t StatusLinePage() const { return U8(2263); }
  void SetStatusLinePage(uint8_t v) { SetU8(2263, v); }
  bool RipMode() const { return Bool(2276); }
};

// One USERON.BBS entry: 214 bytes.
struct UserOnRecord : RecordBlock<214> {
  std::string Name() const { return Str(0, 35); }
  void SetName(std::string_view v) { SetStr(0, 35, v); }
  std::string Handle() const { return Str(36, 35); }
  void SetHandle(std::string_view v) { SetStr(36, 35, v); }
  uint8_t Line() const { return U8(72); }
  std::string City() const { return Str(75, 25); }
  void SetCity(std::string_view v) { SetStr(75, 25, v); }
  uint8_t Status() const { return U8(101); }
  void SetStatus(uint8_t v) { SetU8(101, v); }
  std::string StatusText() const { return Str(103, 10); }
  void SetStatusText(std::string_view v) { SetStr(103, 10, v); }
};

// CONFIG.RA: 6331 bytes.
struct ConfigRecord : RecordBlock<6331> {
  uint16_t VersionId() const { return U16(0); }
  // Paging hours of weekday 0 (Sunday) .. 6.
  std::string PagingHoursStart(int day) const { return Str(595 + 6 * static_cast<size_t>(day), 5); }
  std::string PagingHoursEnd(int day) const { return Str(637 + 6 * static_cast<size_t>(day), 5); }
  std::string TextFilePath() const { return OpenStr(812); }
  std::string MessageBasePath() const { return OpenStr(995); }
  std::string SystemPath() const { return OpenStr(1056); }
  std::string LogFileName() const { return Str(1410, 60); }
  void SetLogFileName(std::string_view v) { SetStr(1410, 60, v); }
  bool DirectVideo() const { return Bool(1475); }
  bool SnowCheck() const { return Bool(1476); }
  bool TextRunCodes() const { return Bool(1496); }
  uint8_t StatusLineForeground() const { return U8(1524); }
  uint8_t StatusLineBackground() const { return U8(1525); }
  void SetStatusLineBackground(uint8_t v) { SetU8(1525, v); }
  uint8_t ChatRequestForeground() const { return U8(1528); }
  void SetChatRequestForeground(uint8_t v) { SetU8(1528, v); }
  uint8_t ChatRequestBackground() const { return U8(1529); }
  bool MultiNode() const { return Bool(1538); }
  uint8_t LogStyle() const { return U8(1547); }
  // Command of Alt-F1 .. Alt-F10 (k = 1..10).
  std::string SysopKeyCommand(int k) const { return Str(1552 + 61 * static_cast<size_t>(k - 1), 60); }
  bool ShellUseExecHook() const { return Bool(3026); }
  std::string SemaphorePath() const { return OpenStr(3027); }
};

// MODEM.RA: 1159 bytes.
struct ModemRecord : RecordBlock<1159> {
  bool SendBreak() const { return Bool(10); }
  std::string ErrorFreeSuffix() const { return OpenStr(843); }
};

// One LIMITS.RA entry: 80 bytes.
struct LimitsRecord : RecordBlock<80> {
  uint16_t Security() const { return U16(0); }
  uint16_t DailyMinutes() const { return U16(2); }
  // Download limit in kilobytes for a connection speed (0: local).
  uint16_t DownloadLimitFor(uint16_t baud) const {
    switch (baud) {
      case 0: return U16(26);
      case 300: return U16(4);
      case 1200: return U16(6);
      case 2400: return U16(8);
      case 4800: return U16(10);
      case 7200: return U16(12);
      case 9600: return U16(14);
      case 12000: return U16(16);
      case 14400: return U16(18);
      case 16800: return U16(20);
      case 19200: return U16(22);
      default: return U16(24);
    }
  }
};

}  // namespace vesk
