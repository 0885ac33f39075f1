// The BBS's records in their file layout: EXITINFO.BBS, one USERON.BBS entry,
// CONFIG.RA, MODEM.RA and one LIMITS.RA entry. Offsets are byte offsets from
// the start of the record; numbers are little-endian; a counted string of
// capacity n takes n + 1 bytes.
#pragma once

#include "lifecycle/record_block.h"

namespace vesk {

// The caller's EXITINFO.BBS record: 2363 bytes.
struct ExitInfoRecord : RecordBlock<2363> {
  // Zero means a local call, so a remote caller of unknown speed must get some other value;
  // MakeCallerRecord uses 38400.
  uint16_t BaudRate() const { return U16(0); }
  void SetBaudRate(uint16_t v) { SetU16(0, v); }
  int32_t TotalSystemCalls() const { return I32(2); }
  void SetTotalSystemCalls(int32_t v) { SetI32(2, v); }
  // Ends at byte 41, and the next accessor starts at 241. The bytes between can't be reached by
  // name and go back to the file as they were read.
  std::string LastCallerName() const { return Str(6, 35); }
  void SetLastCallerName(std::string_view v) { SetStr(6, 35, v); }
  std::string UserName() const { return Str(241, 35); }
  // The cut to 35 protects the next field: length byte and text fill 241 to 276, and
  // UserLocation's length byte sits at 277.
  void SetUserName(std::string_view v) { SetStr(241, 35, v); }
  std::string UserLocation() const { return Str(277, 25); }
  void SetUserLocation(std::string_view v) { SetStr(277, 25, v); }
  std::string UserAddress1() const { return Str(354, 50); }
  void SetUserAddress1(std::string_view v) { SetStr(354, 50, v); }
  std::string UserAddress2() const { return Str(405, 50); }
  std::string UserAddress3() const { return Str(456, 50); }
  std::string UserHandle() const { return Str(507, 35); }
  void SetUserHandle(std::string_view v) { SetStr(507, 35, v); }
  std::string UserComment() const { return Str(543, 80); }
  void SetUserComment(std::string_view v) { SetStr(543, 80, v); }
  std::string DataPhone() const { return Str(628, 15); }
  void SetDataPhone(std::string_view v) { SetStr(628, 15, v); }
  std::string VoicePhone() const { return Str(644, 15); }
  void SetVoicePhone(std::string_view v) { SetStr(644, 15, v); }
  std::string LastCallTime() const { return Str(660, 5); }
  // Stores the text as given, with no check of its form; anything past five characters is dropped.
  void SetLastCallTime(std::string_view v) { SetStr(660, 5, v); }
  std::string LastCallDate() const { return Str(666, 8); }
  // Eight characters leave no room for a four-digit year: "12-31-2024" would be stored as
  // "12-31-20". The other date fields of this record have the same capacity.
  void SetLastCallDate(std::string_view v) { SetStr(666, 8, v); }
  uint8_t UserAttributes() const { return U8(675); }
  // Replaces the whole byte. To change one flag, read UserAttributes first and combine, or the
  // other bits are lost. Bit 0x08 is the one MakeCallerRecord sets for callers with more than
  // plain ASCII.
  void SetUserAttributes(uint8_t v) { SetU8(675, v); }
  uint8_t UserAttributes2() const { return U8(676); }
  // Also replaces all eight bits; 0x02 marks an AVATAR caller in MakeCallerRecord.
  void SetUserAttributes2(uint8_t v) { SetU8(676, v); }
  // Flag set 0..3 (A..D).
  uint8_t UserFlags(int set) const { return U8(677 + static_cast<size_t>(set)); }
  // The index isn't checked and must be 0 to 3: 4 would write into NetmailCredit at 681, and -1
  // would land on UserAttributes2 at 676.
  void SetUserFlags(int set, uint8_t v) { SetU8(677 + static_cast<size_t>(set), v); }
  int32_t NetmailCredit() const { return I32(681); }
  // An odd offset is fine, because the accessors put numbers together byte by byte and depend on
  // neither alignment nor the host's byte order.
  uint16_t MessagesPosted() const { return U16(689); }
  void SetMessagesPosted(uint16_t v) { SetU16(689, v); }
  uint16_t SecurityLevel() const { return U16(691); }
  void SetSecurityLevel(uint16_t v) { SetU16(691, v); }
  int32_t HighMessageRead() const { return I32(693); }
  int32_t TimesCalled() const { return I32(697); }
  void SetTimesCalled(int32_t v) { SetI32(697, v); }
  int32_t UploadCount() const { return I32(701); }
  void SetUploadCount(int32_t v) { SetI32(701, v); }
  int32_t DownloadCount() const { return I32(705); }
  void SetDownloadCount(int32_t v) { SetI32(705, v); }
  int32_t UploadKilobytes() const { return I32(709); }
  int32_t DownloadKilobytes() const { return I32(713); }
  // Signed, unlike TimeLeft, so a negative count survives being stored and read back.
  int16_t MinutesUsedToday() const { return I16(721); }
  void SetMinutesUsedToday(int16_t v) { SetI16(721, v); }
  uint16_t ScreenLength() const { return U16(723); }
  void SetScreenLength(uint16_t v) { SetU16(723, v); }
  uint16_t UserGroup() const { return U16(726); }
  void SetUserGroup(uint16_t v) { SetU16(726, v); }
  std::string FirstCallDate() const { return Str(1128, 8); }
  void SetFirstCallDate(std::string_view v) { SetStr(1128, 8, v); }
  std::string BirthDate() const { return Str(1137, 8); }
  void SetBirthDate(std::string_view v) { SetStr(1137, 8, v); }
  std::string SubscriptionDate() const { return Str(1146, 8); }
  void SetSubscriptionDate(std::string_view v) { SetStr(1146, 8, v); }
  uint8_t LanguageNumber() const { return U8(1156); }
  // Language 1 is what MakeCallerRecord stores, to match the single entry made by
  // MakeLanguageEntry.
  void SetLanguageNumber(uint8_t v) { SetU8(1156, v); }
  uint8_t DateFormat() const { return U8(1157); }
  void SetDateFormat(uint8_t v) { SetU8(1157, v); }
  std::string ForwardTo() const { return Str(1158, 35); }
  uint16_t MessageArea() const { return U16(1194); }
  void SetMessageArea(uint16_t v) { SetU16(1194, v); }
  uint16_t FileArea() const { return U16(1196); }
  void SetFileArea(uint16_t v) { SetU16(1196, v); }
  // One raw character, not a counted string; in a cleared record it is the zero byte, not a space.
  char DefaultProtocol() const { return static_cast<char>(U8(1198)); }
  uint16_t FileGroup() const { return U16(1199); }
  void SetFileGroup(uint16_t v) { SetU16(1199, v); }
  uint8_t Sex() const { return U8(1202); }
  uint16_t MessageGroup() const { return U16(1207); }
  void SetMessageGroup(uint16_t v) { SetU16(1207, v); }
  uint8_t EventStatus() const { return U8(1257); }
  void SetEventStatus(uint8_t v) { SetU8(1257, v); }
  std::string EventStartTime() const { return Str(1258, 5); }
  void SetEventStartTime(std::string_view v) { SetStr(1258, 5, v); }
  uint8_t EventErrorLevel() const { return U8(1264); }
  uint16_t TimeLeft() const { return U16(1293); }
  // Unsigned: a caller that subtracts minutes must stop at zero first, since -1 would be stored as
  // 65535 minutes.
  void SetTimeLeft(uint16_t v) { SetU16(1293, v); }
  int16_t UserRecordNumber() const { return I16(1299); }
  // Holds a 0-based number, so 0 is a valid record and can't serve as a mark for "none".
  void SetUserRecordNumber(int16_t v) { SetI16(1299, v); }
  uint16_t NumberOfPages() const { return U16(1303); }
  uint16_t DownloadLimitKb() const { return U16(1305); }
  void SetDownloadLimitKb(uint16_t v) { SetU16(1305, v); }
  std::string TimeOfCreation() const { return Str(1307, 5); }
  void SetTimeOfCreation(std::string_view v) { SetStr(1307, 5, v); }
  bool WantsChat() const { return Bool(1317); }
  // Writes exactly 0 or 1, while the getter takes any nonzero byte as true. Setting true over a
  // byte of 255 therefore changes the file even though the meaning stays the same.
  void SetWantsChat(bool v) { SetBool(1317, v); }
  bool ErrorFreeConnect() const { return Bool(1971); }
  void SetErrorFreeConnect(bool v) { SetBool(1971, v); }
  bool SysopNext() const { return Bool(1972); }
  void SetSysopNext(bool v) { SetBool(1972, v); }
  bool EmsiSession() const { return Bool(1973); }
  void SetEmsiSession(bool v) { SetBool(1973, v); }
  std::string EmsiRequests() const { return Str(2097, 40); }
  // Fills 2097 to 2137, directly before EmsiSoftware's length byte at 2138, so the capacity of 40
  // can't grow.
  void SetEmsiRequests(std::string_view v) { SetStr(2097, 40, v); }
  std::string EmsiSoftware() const { return Str(2138, 40); }
  void SetEmsiSoftware(std::string_view v) { SetStr(2138, 40, v); }
  uint8_t StatusLinePage() const { return U8(2263); }
  void SetStatusLinePage(uint8_t v) { SetU8(2263, v); }
  bool RipMode() const { return Bool(2276); }
  // Kept apart from the attribute bytes: a RIP caller made by MakeCallerRecord has this set and
  // the 0x08 attribute as well.
  void SetRipMode(bool v) { SetBool(2276, v); }
};

// One USERON.BBS entry: 214 bytes.
struct UserOnRecord : RecordBlock<214> {
  std::string Name() const { return Str(0, 35); }
  void SetName(std::string_view v) { SetStr(0, 35, v); }
  std::string Handle() const { return Str(36, 35); }
  void SetHandle(std::string_view v) { SetStr(36, 35, v); }
  uint8_t Line() const { return U8(72); }
  // One byte, so node numbers end at 255.
  void SetLine(uint8_t v) { SetU8(72, v); }
  std::string City() const { return Str(75, 25); }
  void SetCity(std::string_view v) { SetStr(75, 25, v); }
  uint8_t Status() const { return U8(101); }
  // MakeUserOnEntry leaves this and the status text alone, so a new entry has status 0 and an
  // empty text.
  void SetStatus(uint8_t v) { SetU8(101, v); }
  std::string StatusText() const { return Str(103, 10); }
  void SetStatusText(std::string_view v) { SetStr(103, 10, v); }
};

// CONFIG.RA: 6331 bytes.
struct ConfigRecord : RecordBlock<6331> {
  uint16_t VersionId() const { return U16(0); }
  // Low byte first: 0x0200 is stored as 00 02.
  void SetVersionId(uint16_t v) { SetU16(0, v); }
  // Paging hours of weekday 0 (Sunday) .. 6.
  std::string PagingHoursStart(int day) const { return Str(595 + 6 * static_cast<size_t>(day), 5); }
  std::string PagingHoursEnd(int day) const { return Str(637 + 6 * static_cast<size_t>(day), 5); }
  // Each day takes six bytes, and the seven start times end right where the end times begin (595 +
  // 42 = 637). A day of 7 would therefore overwrite Sunday's end time, so keep to 0 to 6.
  void SetPagingHoursStart(int day, std::string_view v) { SetStr(595 + 6 * static_cast<size_t>(day), 5, v); }
  void SetPagingHoursEnd(int day, std::string_view v) { SetStr(637 + 6 * static_cast<size_t>(day), 5, v); }
  std::string TextFilePath() const { return OpenStr(812); }
  // Trusts the length byte beyond the 60 characters the setter allows; a longer one reads on into
  // SystemPath, which starts at 1056.
  std::string MessageBasePath() const { return OpenStr(995); }
  std::string SystemPath() const { return OpenStr(1056); }
  // RemoteAccess keeps its paths in 60 characters; the setters cut to that.
  static constexpr size_t kPathCapacity = 60;
  // Getter and setter differ in reach: a stored path of 70 characters reads back whole, but
  // writing it back keeps just the first 60.
  void SetTextFilePath(std::string_view v) { SetStr(812, kPathCapacity, v); }
  void SetMessageBasePath(std::string_view v) { SetStr(995, kPathCapacity, v); }
  void SetSystemPath(std::string_view v) { SetStr(1056, kPathCapacity, v); }
  // Unlike the path getters, this one caps the length at 60 on reading too.
  std::string LogFileName() const { return Str(1410, 60); }
  void SetLogFileName(std::string_view v) { SetStr(1410, 60, v); }
  bool DirectVideo() const { return Bool(1475); }
  bool SnowCheck() const { return Bool(1476); }
  bool TextRunCodes() const { return Bool(1496); }
  void SetDirectVideo(bool v) { SetBool(1475, v); }
  void SetSnowCheck(bool v) { SetBool(1476, v); }
  void SetTextRunCodes(bool v) { SetBool(1496, v); }
  uint8_t StatusLineForeground() const { return U8(1524); }
  void SetStatusLineForeground(uint8_t v) { SetU8(1524, v); }
  uint8_t StatusLineBackground() const { return U8(1525); }
  void SetStatusLineBackground(uint8_t v) { SetU8(1525, v); }
  uint8_t ChatRequestForeground() const { return U8(1528); }
  void SetChatRequestForeground(uint8_t v) { SetU8(1528, v); }
  uint8_t ChatRequestBackground() const { return U8(1529); }
  void SetChatRequestBackground(uint8_t v) { SetU8(1529, v); }
  bool MultiNode() const { return Bool(1538); }
  void SetMultiNode(bool v) { SetBool(1538, v); }
  uint8_t LogStyle() const { return U8(1547); }
  void SetLogStyle(uint8_t v) { SetU8(1547, v); }
  // Command of Alt-F1 .. Alt-F10 (k = 1..10).
  std::string SysopKeyCommand(int k) const { return Str(1552 + 61 * static_cast<size_t>(k - 1), 60); }
  // Slots are 61 bytes: k = 1 is at 1552, k = 2 at 1613 and k = 10 at 2101. Since k counts from 1,
  // a 0 would start at 1491, and a command of five or more characters would then overwrite
  // TextRunCodes at 1496.
  void SetSysopKeyCommand(int k, std::string_view v) { SetStr(1552 + 61 * static_cast<size_t>(k - 1), 60, v); }
  bool ShellUseExecHook() const { return Bool(3026); }
  void SetShellUseExecHook(bool v) { SetBool(3026, v); }
  std::string SemaphorePath() const { return OpenStr(3027); }
  void SetSemaphorePath(std::string_view v) { SetStr(3027, kPathCapacity, v); }
};

// MODEM.RA: 1159 bytes.
struct ModemRecord : RecordBlock<1159> {
  bool SendBreak() const { return Bool(10); }
  void SetSendBreak(bool v) { SetBool(10, v); }
  std::string ErrorFreeSuffix() const { return OpenStr(843); }
  // Cuts to 15 characters, though the getter follows whatever length byte the file holds.
  void SetErrorFreeSuffix(std::string_view v) { SetStr(843, 15, v); }
};

// One LIMITS.RA entry: 80 bytes.
struct LimitsRecord : RecordBlock<80> {
  uint16_t Security() const { return U16(0); }
  void SetSecurity(uint16_t v) { SetU16(0, v); }
  uint16_t DailyMinutes() const { return U16(2); }
  void SetDailyMinutes(uint16_t v) { SetU16(2, v); }
  // Offset of the download-limit column for a connection speed (0: local;
  // a speed not in the table: the "any other speed" column).
  static size_t DownloadLimitOffset(uint16_t baud) {
    // Listed speeds take two bytes each from offset 4 in rising order; the catch-all column at 24
    // and the local one at 26 come after them. A speed must match exactly: 38400 and the clamped
    // 65535 both use 24, and a remote caller reaches the local column only if its speed was left
    // at 0.
    switch (baud) {
      case 0: return 26;
      case 300: return 4;
      case 1200: return 6;
      case 2400: return 8;
      case 4800: return 10;
      case 7200: return 12;
      case 9600: return 14;
      case 12000: return 16;
      case 14400: return 18;
      case 16800: return 20;
      case 19200: return 22;
      default: return 24;
    }
  }
  // Download limit in kilobytes for a connection speed (0: local).
  uint16_t DownloadLimitFor(uint16_t baud) const { return U16(DownloadLimitOffset(baud)); }
  // Unlisted speeds share one column, so setting a limit for 38400 also changes it for 57600.
  void SetDownloadLimitFor(uint16_t baud, uint16_t kb) { SetU16(DownloadLimitOffset(baud), kb); }
};

}  // namespace vesk
