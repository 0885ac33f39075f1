// The BBS's records in their file layout, as a door reads and changes them:
// the caller's EXITINFO.BBS record (ExitInfo()), CONFIG.RA (Config()), and the
// other records of the BBS the library reads.
#pragma once

/// @file vesk/records.h
/// @brief The BBS's records in their file layout, with typed accessors.
///
/// Each record is a block of exactly its file size. Offsets are byte offsets
/// from the start of the record; numbers are little-endian; a counted string
/// of capacity n takes n + 1 bytes (its length, then the characters, code page
/// 437). Bytes that no accessor touches keep whatever was read, so a record
/// written back changes only the fields the door changed. No accessor fails:
/// a counted string whose length byte is too large is cut to its capacity.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk {

/// A binary record in its file layout: a block of `Size` bytes with typed,
/// little-endian accessors at fixed offsets. The records below derive from it.
/// @tparam Size the record's size in its file, in bytes
template <size_t Size>
class RecordBlock {
 public:
  /// The record's size in bytes.
  static constexpr size_t kSize = Size;

  /// The record's bytes, exactly as in the file.
  std::array<uint8_t, Size> bytes{};

  /// Two records are equal when all their bytes are.
  bool operator==(const RecordBlock&) const = default;

  /// Sets every byte to 0.
  void Clear() { bytes.fill(0); }
  /// @return the first byte, for reading the record from a file in one piece.
  uint8_t* data() { return bytes.data(); }
  /// @return the first byte, for writing the record to a file in one piece.
  const uint8_t* data() const { return bytes.data(); }

  /// @param off byte offset
  /// @return the byte at `off`.
  uint8_t U8(size_t off) const { return bytes[off]; }
  /// Stores a byte.
  /// @param off byte offset
  /// @param v the value
  void SetU8(size_t off, uint8_t v) { bytes[off] = v; }
  /// @param off byte offset
  /// @return whether the byte at `off` is nonzero.
  bool Bool(size_t off) const { return bytes[off] != 0; }
  /// Stores a flag byte: 1 for true, 0 for false.
  /// @param off byte offset
  /// @param v the value
  void SetBool(size_t off, bool v) { bytes[off] = v ? 1 : 0; }
  /// @param off byte offset of the low byte
  /// @return the little-endian 16-bit number at `off`.
  uint16_t U16(size_t off) const { return static_cast<uint16_t>(bytes[off] | bytes[off + 1] << 8); }
  /// Stores a little-endian 16-bit number.
  /// @param off byte offset of the low byte
  /// @param v the value
  void SetU16(size_t off, uint16_t v) {
    bytes[off] = static_cast<uint8_t>(v);
    bytes[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  /// @param off byte offset of the low byte
  /// @return the little-endian 16-bit signed number at `off`.
  int16_t I16(size_t off) const { return static_cast<int16_t>(U16(off)); }
  /// Stores a little-endian 16-bit signed number.
  /// @param off byte offset of the low byte
  /// @param v the value
  void SetI16(size_t off, int16_t v) { SetU16(off, static_cast<uint16_t>(v)); }
  /// @param off byte offset of the lowest byte
  /// @return the little-endian 32-bit number at `off`.
  uint32_t U32(size_t off) const {
    return static_cast<uint32_t>(bytes[off]) | static_cast<uint32_t>(bytes[off + 1]) << 8 |
           static_cast<uint32_t>(bytes[off + 2]) << 16 | static_cast<uint32_t>(bytes[off + 3]) << 24;
  }
  /// Stores a little-endian 32-bit number.
  /// @param off byte offset of the lowest byte
  /// @param v the value
  void SetU32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  /// @param off byte offset of the lowest byte
  /// @return the little-endian 32-bit signed number at `off`.
  int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
  /// Stores a little-endian 32-bit signed number.
  /// @param off byte offset of the lowest byte
  /// @param v the value
  void SetI32(size_t off, int32_t v) { SetU32(off, static_cast<uint32_t>(v)); }

  /// A counted string.
  /// @param off byte offset of its length byte
  /// @param cap its capacity in characters
  /// @return its characters, as many as the length byte says, cut to the
  ///         capacity and to the end of the block.
  std::string Str(size_t off, size_t cap) const {
    size_t len = bytes[off];
    if (len > cap) len = cap;
    if (off + 1 + len > Size) len = Size - off - 1;
    return std::string(reinterpret_cast<const char*>(bytes.data() + off + 1), len);
  }
  /// Stores a counted string: its length byte and the characters, cut to the
  /// capacity; the bytes behind the text keep what they held.
  /// @param off byte offset of its length byte
  /// @param cap its capacity in characters
  /// @param s the text
  // The characters go in one block copy: GCC 12 at -O2 lost the length byte
  // of a string stored by a byte loop into a local record that was then
  // copied out (the records test keeps the case).
  void SetStr(size_t off, size_t cap, std::string_view s) {
    size_t len = s.size() < cap ? s.size() : cap;
    if (off + 1 + len > Size) len = Size - off - 1;
    bytes[off] = static_cast<uint8_t>(len);
    if (len > 0) std::memcpy(bytes.data() + off + 1, s.data(), len);
  }
  /// A counted string whose capacity the layout leaves open.
  /// @param off byte offset of its length byte
  /// @return its characters as the length byte says, up to the end of the block.
  std::string OpenStr(size_t off) const { return Str(off, 255); }
};

/// The caller's EXITINFO.BBS record: 2363 bytes.
struct ExitInfoRecord : RecordBlock<2363> {
  /// BaudRate: a 16-bit unsigned number, at offset 0.
  /// @return the field as the record holds it.
  uint16_t BaudRate() const { return U16(0); }
  /// Sets BaudRate (the field that BaudRate() reads).
  /// @param v the new value
  void SetBaudRate(uint16_t v) { SetU16(0, v); }
  /// TotalSystemCalls: a 32-bit signed number, at offset 2.
  /// @return the field as the record holds it.
  int32_t TotalSystemCalls() const { return I32(2); }
  /// Sets TotalSystemCalls (the field that TotalSystemCalls() reads).
  /// @param v the new value
  void SetTotalSystemCalls(int32_t v) { SetI32(2, v); }
  /// LastCallerName: a counted string of up to 35 characters, at offset 6.
  /// @return the field as the record holds it.
  std::string LastCallerName() const { return Str(6, 35); }
  /// Sets LastCallerName (the field that LastCallerName() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetLastCallerName(std::string_view v) { SetStr(6, 35, v); }
  /// UserName: a counted string of up to 35 characters, at offset 241.
  /// @return the field as the record holds it.
  std::string UserName() const { return Str(241, 35); }
  /// Sets UserName (the field that UserName() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetUserName(std::string_view v) { SetStr(241, 35, v); }
  /// UserLocation: a counted string of up to 25 characters, at offset 277.
  /// @return the field as the record holds it.
  std::string UserLocation() const { return Str(277, 25); }
  /// Sets UserLocation (the field that UserLocation() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetUserLocation(std::string_view v) { SetStr(277, 25, v); }
  /// UserAddress1: a counted string of up to 50 characters, at offset 354.
  /// @return the field as the record holds it.
  std::string UserAddress1() const { return Str(354, 50); }
  /// Sets UserAddress1 (the field that UserAddress1() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetUserAddress1(std::string_view v) { SetStr(354, 50, v); }
  /// UserAddress2: a counted string of up to 50 characters, at offset 405.
  /// @return the field as the record holds it.
  std::string UserAddress2() const { return Str(405, 50); }
  /// UserAddress3: a counted string of up to 50 characters, at offset 456.
  /// @return the field as the record holds it.
  std::string UserAddress3() const { return Str(456, 50); }
  /// UserHandle: a counted string of up to 35 characters, at offset 507.
  /// @return the field as the record holds it.
  std::string UserHandle() const { return Str(507, 35); }
  /// Sets UserHandle (the field that UserHandle() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetUserHandle(std::string_view v) { SetStr(507, 35, v); }
  /// UserComment: a counted string of up to 80 characters, at offset 543.
  /// @return the field as the record holds it.
  std::string UserComment() const { return Str(543, 80); }
  /// Sets UserComment (the field that UserComment() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetUserComment(std::string_view v) { SetStr(543, 80, v); }
  /// DataPhone: a counted string of up to 15 characters, at offset 628.
  /// @return the field as the record holds it.
  std::string DataPhone() const { return Str(628, 15); }
  /// Sets DataPhone (the field that DataPhone() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetDataPhone(std::string_view v) { SetStr(628, 15, v); }
  /// VoicePhone: a counted string of up to 15 characters, at offset 644.
  /// @return the field as the record holds it.
  std::string VoicePhone() const { return Str(644, 15); }
  /// Sets VoicePhone (the field that VoicePhone() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetVoicePhone(std::string_view v) { SetStr(644, 15, v); }
  /// LastCallTime: a counted string of up to 5 characters, at offset 660.
  /// @return the field as the record holds it.
  std::string LastCallTime() const { return Str(660, 5); }
  /// Sets LastCallTime (the field that LastCallTime() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetLastCallTime(std::string_view v) { SetStr(660, 5, v); }
  /// LastCallDate: a counted string of up to 8 characters, at offset 666.
  /// @return the field as the record holds it.
  std::string LastCallDate() const { return Str(666, 8); }
  /// Sets LastCallDate (the field that LastCallDate() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetLastCallDate(std::string_view v) { SetStr(666, 8, v); }
  /// UserAttributes: a byte, at offset 675.
  /// @return the field as the record holds it.
  uint8_t UserAttributes() const { return U8(675); }
  /// Sets UserAttributes (the field that UserAttributes() reads).
  /// @param v the new value
  void SetUserAttributes(uint8_t v) { SetU8(675, v); }
  /// UserAttributes2: a byte, at offset 676.
  /// @return the field as the record holds it.
  uint8_t UserAttributes2() const { return U8(676); }
  /// Sets UserAttributes2 (the field that UserAttributes2() reads).
  /// @param v the new value
  void SetUserAttributes2(uint8_t v) { SetU8(676, v); }
  /// Flag set 0..3 (A..D).
  /// UserFlags: a byte, at offset 677 + set.
  /// @param set which one (see above)
  /// @return the field as the record holds it.
  uint8_t UserFlags(int set) const { return U8(677 + static_cast<size_t>(set)); }
  /// Sets UserFlags (the field that UserFlags() reads).
  /// @param set which one, as for UserFlags()
  /// @param v the new value
  void SetUserFlags(int set, uint8_t v) { SetU8(677 + static_cast<size_t>(set), v); }
  /// NetmailCredit: a 32-bit signed number, at offset 681.
  /// @return the field as the record holds it.
  int32_t NetmailCredit() const { return I32(681); }
  /// MessagesPosted: a 16-bit unsigned number, at offset 689.
  /// @return the field as the record holds it.
  uint16_t MessagesPosted() const { return U16(689); }
  /// Sets MessagesPosted (the field that MessagesPosted() reads).
  /// @param v the new value
  void SetMessagesPosted(uint16_t v) { SetU16(689, v); }
  /// SecurityLevel: a 16-bit unsigned number, at offset 691.
  /// @return the field as the record holds it.
  uint16_t SecurityLevel() const { return U16(691); }
  /// Sets SecurityLevel (the field that SecurityLevel() reads).
  /// @param v the new value
  void SetSecurityLevel(uint16_t v) { SetU16(691, v); }
  /// HighMessageRead: a 32-bit signed number, at offset 693.
  /// @return the field as the record holds it.
  int32_t HighMessageRead() const { return I32(693); }
  /// TimesCalled: a 32-bit signed number, at offset 697.
  /// @return the field as the record holds it.
  int32_t TimesCalled() const { return I32(697); }
  /// Sets TimesCalled (the field that TimesCalled() reads).
  /// @param v the new value
  void SetTimesCalled(int32_t v) { SetI32(697, v); }
  /// UploadCount: a 32-bit signed number, at offset 701.
  /// @return the field as the record holds it.
  int32_t UploadCount() const { return I32(701); }
  /// Sets UploadCount (the field that UploadCount() reads).
  /// @param v the new value
  void SetUploadCount(int32_t v) { SetI32(701, v); }
  /// DownloadCount: a 32-bit signed number, at offset 705.
  /// @return the field as the record holds it.
  int32_t DownloadCount() const { return I32(705); }
  /// Sets DownloadCount (the field that DownloadCount() reads).
  /// @param v the new value
  void SetDownloadCount(int32_t v) { SetI32(705, v); }
  /// UploadKilobytes: a 32-bit signed number, at offset 709.
  /// @return the field as the record holds it.
  int32_t UploadKilobytes() const { return I32(709); }
  /// DownloadKilobytes: a 32-bit signed number, at offset 713.
  /// @return the field as the record holds it.
  int32_t DownloadKilobytes() const { return I32(713); }
  /// MinutesUsedToday: a 16-bit signed number, at offset 721.
  /// @return the field as the record holds it.
  int16_t MinutesUsedToday() const { return I16(721); }
  /// Sets MinutesUsedToday (the field that MinutesUsedToday() reads).
  /// @param v the new value
  void SetMinutesUsedToday(int16_t v) { SetI16(721, v); }
  /// ScreenLength: a 16-bit unsigned number, at offset 723.
  /// @return the field as the record holds it.
  uint16_t ScreenLength() const { return U16(723); }
  /// Sets ScreenLength (the field that ScreenLength() reads).
  /// @param v the new value
  void SetScreenLength(uint16_t v) { SetU16(723, v); }
  /// UserGroup: a 16-bit unsigned number, at offset 726.
  /// @return the field as the record holds it.
  uint16_t UserGroup() const { return U16(726); }
  /// Sets UserGroup (the field that UserGroup() reads).
  /// @param v the new value
  void SetUserGroup(uint16_t v) { SetU16(726, v); }
  /// FirstCallDate: a counted string of up to 8 characters, at offset 1128.
  /// @return the field as the record holds it.
  std::string FirstCallDate() const { return Str(1128, 8); }
  /// Sets FirstCallDate (the field that FirstCallDate() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetFirstCallDate(std::string_view v) { SetStr(1128, 8, v); }
  /// BirthDate: a counted string of up to 8 characters, at offset 1137.
  /// @return the field as the record holds it.
  std::string BirthDate() const { return Str(1137, 8); }
  /// Sets BirthDate (the field that BirthDate() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetBirthDate(std::string_view v) { SetStr(1137, 8, v); }
  /// SubscriptionDate: a counted string of up to 8 characters, at offset 1146.
  /// @return the field as the record holds it.
  std::string SubscriptionDate() const { return Str(1146, 8); }
  /// Sets SubscriptionDate (the field that SubscriptionDate() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetSubscriptionDate(std::string_view v) { SetStr(1146, 8, v); }
  /// LanguageNumber: a byte, at offset 1156.
  /// @return the field as the record holds it.
  uint8_t LanguageNumber() const { return U8(1156); }
  /// Sets LanguageNumber (the field that LanguageNumber() reads).
  /// @param v the new value
  void SetLanguageNumber(uint8_t v) { SetU8(1156, v); }
  /// DateFormat: a byte, at offset 1157.
  /// @return the field as the record holds it.
  uint8_t DateFormat() const { return U8(1157); }
  /// Sets DateFormat (the field that DateFormat() reads).
  /// @param v the new value
  void SetDateFormat(uint8_t v) { SetU8(1157, v); }
  /// ForwardTo: a counted string of up to 35 characters, at offset 1158.
  /// @return the field as the record holds it.
  std::string ForwardTo() const { return Str(1158, 35); }
  /// MessageArea: a 16-bit unsigned number, at offset 1194.
  /// @return the field as the record holds it.
  uint16_t MessageArea() const { return U16(1194); }
  /// Sets MessageArea (the field that MessageArea() reads).
  /// @param v the new value
  void SetMessageArea(uint16_t v) { SetU16(1194, v); }
  /// FileArea: a 16-bit unsigned number, at offset 1196.
  /// @return the field as the record holds it.
  uint16_t FileArea() const { return U16(1196); }
  /// Sets FileArea (the field that FileArea() reads).
  /// @param v the new value
  void SetFileArea(uint16_t v) { SetU16(1196, v); }
  /// DefaultProtocol: a byte, as a character, at offset 1198.
  /// @return the field as the record holds it.
  char DefaultProtocol() const { return static_cast<char>(U8(1198)); }
  /// FileGroup: a 16-bit unsigned number, at offset 1199.
  /// @return the field as the record holds it.
  uint16_t FileGroup() const { return U16(1199); }
  /// Sets FileGroup (the field that FileGroup() reads).
  /// @param v the new value
  void SetFileGroup(uint16_t v) { SetU16(1199, v); }
  /// Sex: a byte, at offset 1202.
  /// @return the field as the record holds it.
  uint8_t Sex() const { return U8(1202); }
  /// MessageGroup: a 16-bit unsigned number, at offset 1207.
  /// @return the field as the record holds it.
  uint16_t MessageGroup() const { return U16(1207); }
  /// Sets MessageGroup (the field that MessageGroup() reads).
  /// @param v the new value
  void SetMessageGroup(uint16_t v) { SetU16(1207, v); }
  /// EventStatus: a byte, at offset 1257.
  /// @return the field as the record holds it.
  uint8_t EventStatus() const { return U8(1257); }
  /// Sets EventStatus (the field that EventStatus() reads).
  /// @param v the new value
  void SetEventStatus(uint8_t v) { SetU8(1257, v); }
  /// EventStartTime: a counted string of up to 5 characters, at offset 1258.
  /// @return the field as the record holds it.
  std::string EventStartTime() const { return Str(1258, 5); }
  /// Sets EventStartTime (the field that EventStartTime() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetEventStartTime(std::string_view v) { SetStr(1258, 5, v); }
  /// EventErrorLevel: a byte, at offset 1264.
  /// @return the field as the record holds it.
  uint8_t EventErrorLevel() const { return U8(1264); }
  /// TimeLeft: a 16-bit unsigned number, at offset 1293.
  /// @return the field as the record holds it.
  uint16_t TimeLeft() const { return U16(1293); }
  /// Sets TimeLeft (the field that TimeLeft() reads).
  /// @param v the new value
  void SetTimeLeft(uint16_t v) { SetU16(1293, v); }
  /// UserRecordNumber: a 16-bit signed number, at offset 1299.
  /// @return the field as the record holds it.
  int16_t UserRecordNumber() const { return I16(1299); }
  /// Sets UserRecordNumber (the field that UserRecordNumber() reads).
  /// @param v the new value
  void SetUserRecordNumber(int16_t v) { SetI16(1299, v); }
  /// NumberOfPages: a 16-bit unsigned number, at offset 1303.
  /// @return the field as the record holds it.
  uint16_t NumberOfPages() const { return U16(1303); }
  /// DownloadLimitKb: a 16-bit unsigned number, at offset 1305.
  /// @return the field as the record holds it.
  uint16_t DownloadLimitKb() const { return U16(1305); }
  /// Sets DownloadLimitKb (the field that DownloadLimitKb() reads).
  /// @param v the new value
  void SetDownloadLimitKb(uint16_t v) { SetU16(1305, v); }
  /// TimeOfCreation: a counted string of up to 5 characters, at offset 1307.
  /// @return the field as the record holds it.
  std::string TimeOfCreation() const { return Str(1307, 5); }
  /// Sets TimeOfCreation (the field that TimeOfCreation() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetTimeOfCreation(std::string_view v) { SetStr(1307, 5, v); }
  /// WantsChat: a flag byte (nonzero: true), at offset 1317.
  /// @return the field as the record holds it.
  bool WantsChat() const { return Bool(1317); }
  /// Sets WantsChat (the field that WantsChat() reads).
  /// @param v the new value
  void SetWantsChat(bool v) { SetBool(1317, v); }
  /// ErrorFreeConnect: a flag byte (nonzero: true), at offset 1971.
  /// @return the field as the record holds it.
  bool ErrorFreeConnect() const { return Bool(1971); }
  /// Sets ErrorFreeConnect (the field that ErrorFreeConnect() reads).
  /// @param v the new value
  void SetErrorFreeConnect(bool v) { SetBool(1971, v); }
  /// SysopNext: a flag byte (nonzero: true), at offset 1972.
  /// @return the field as the record holds it.
  bool SysopNext() const { return Bool(1972); }
  /// Sets SysopNext (the field that SysopNext() reads).
  /// @param v the new value
  void SetSysopNext(bool v) { SetBool(1972, v); }
  /// EmsiSession: a flag byte (nonzero: true), at offset 1973.
  /// @return the field as the record holds it.
  bool EmsiSession() const { return Bool(1973); }
  /// Sets EmsiSession (the field that EmsiSession() reads).
  /// @param v the new value
  void SetEmsiSession(bool v) { SetBool(1973, v); }
  /// EmsiRequests: a counted string of up to 40 characters, at offset 2097.
  /// @return the field as the record holds it.
  std::string EmsiRequests() const { return Str(2097, 40); }
  /// Sets EmsiRequests (the field that EmsiRequests() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetEmsiRequests(std::string_view v) { SetStr(2097, 40, v); }
  /// EmsiSoftware: a counted string of up to 40 characters, at offset 2138.
  /// @return the field as the record holds it.
  std::string EmsiSoftware() const { return Str(2138, 40); }
  /// Sets EmsiSoftware (the field that EmsiSoftware() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetEmsiSoftware(std::string_view v) { SetStr(2138, 40, v); }
  /// StatusLinePage: a byte, at offset 2263.
  /// @return the field as the record holds it.
  uint8_t StatusLinePage() const { return U8(2263); }
  /// Sets StatusLinePage (the field that StatusLinePage() reads).
  /// @param v the new value
  void SetStatusLinePage(uint8_t v) { SetU8(2263, v); }
  /// RipMode: a flag byte (nonzero: true), at offset 2276.
  /// @return the field as the record holds it.
  bool RipMode() const { return Bool(2276); }
  /// Sets RipMode (the field that RipMode() reads).
  /// @param v the new value
  void SetRipMode(bool v) { SetBool(2276, v); }
};

/// One USERON.BBS entry: 214 bytes.
struct UserOnRecord : RecordBlock<214> {
  /// Name: a counted string of up to 35 characters, at offset 0.
  /// @return the field as the record holds it.
  std::string Name() const { return Str(0, 35); }
  /// Sets Name (the field that Name() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetName(std::string_view v) { SetStr(0, 35, v); }
  /// Handle: a counted string of up to 35 characters, at offset 36.
  /// @return the field as the record holds it.
  std::string Handle() const { return Str(36, 35); }
  /// Sets Handle (the field that Handle() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetHandle(std::string_view v) { SetStr(36, 35, v); }
  /// Line: a byte, at offset 72.
  /// @return the field as the record holds it.
  uint8_t Line() const { return U8(72); }
  /// Sets Line (the field that Line() reads).
  /// @param v the new value
  void SetLine(uint8_t v) { SetU8(72, v); }
  /// City: a counted string of up to 25 characters, at offset 75.
  /// @return the field as the record holds it.
  std::string City() const { return Str(75, 25); }
  /// Sets City (the field that City() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetCity(std::string_view v) { SetStr(75, 25, v); }
  /// Status: a byte, at offset 101.
  /// @return the field as the record holds it.
  uint8_t Status() const { return U8(101); }
  /// Sets Status (the field that Status() reads).
  /// @param v the new value
  void SetStatus(uint8_t v) { SetU8(101, v); }
  /// StatusText: a counted string of up to 10 characters, at offset 103.
  /// @return the field as the record holds it.
  std::string StatusText() const { return Str(103, 10); }
  /// Sets StatusText (the field that StatusText() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetStatusText(std::string_view v) { SetStr(103, 10, v); }
};

/// CONFIG.RA: 6331 bytes.
struct ConfigRecord : RecordBlock<6331> {
  /// VersionId: a 16-bit unsigned number, at offset 0.
  /// @return the field as the record holds it.
  uint16_t VersionId() const { return U16(0); }
  /// Sets VersionId (the field that VersionId() reads).
  /// @param v the new value
  void SetVersionId(uint16_t v) { SetU16(0, v); }
  /// Paging hours of weekday 0 (Sunday) .. 6.
  /// PagingHoursStart: a counted string of up to 5 characters, at offset 595 + 6 * day.
  /// @param day which one (see above)
  /// @return the field as the record holds it.
  std::string PagingHoursStart(int day) const { return Str(595 + 6 * static_cast<size_t>(day), 5); }
  /// PagingHoursEnd: a counted string of up to 5 characters, at offset 637 + 6 * day.
  /// @param day which one (see above)
  /// @return the field as the record holds it.
  std::string PagingHoursEnd(int day) const { return Str(637 + 6 * static_cast<size_t>(day), 5); }
  /// Sets PagingHoursStart (the field that PagingHoursStart() reads).
  /// @param day which one, as for PagingHoursStart()
  /// @param v the new value (cut to the field's capacity)
  void SetPagingHoursStart(int day, std::string_view v) { SetStr(595 + 6 * static_cast<size_t>(day), 5, v); }
  /// Sets PagingHoursEnd (the field that PagingHoursEnd() reads).
  /// @param day which one, as for PagingHoursEnd()
  /// @param v the new value (cut to the field's capacity)
  void SetPagingHoursEnd(int day, std::string_view v) { SetStr(637 + 6 * static_cast<size_t>(day), 5, v); }
  /// TextFilePath: a counted string (its length byte as it stands), at offset 812.
  /// @return the field as the record holds it.
  std::string TextFilePath() const { return OpenStr(812); }
  /// MessageBasePath: a counted string (its length byte as it stands), at offset 995.
  /// @return the field as the record holds it.
  std::string MessageBasePath() const { return OpenStr(995); }
  /// SystemPath: a counted string (its length byte as it stands), at offset 1056.
  /// @return the field as the record holds it.
  std::string SystemPath() const { return OpenStr(1056); }
  /// RemoteAccess keeps its paths in 60 characters; the setters cut to that.
  static constexpr size_t kPathCapacity = 60;
  /// Sets TextFilePath (the field that TextFilePath() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetTextFilePath(std::string_view v) { SetStr(812, kPathCapacity, v); }
  /// Sets MessageBasePath (the field that MessageBasePath() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetMessageBasePath(std::string_view v) { SetStr(995, kPathCapacity, v); }
  /// Sets SystemPath (the field that SystemPath() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetSystemPath(std::string_view v) { SetStr(1056, kPathCapacity, v); }
  /// LogFileName: a counted string of up to 60 characters, at offset 1410.
  /// @return the field as the record holds it.
  std::string LogFileName() const { return Str(1410, 60); }
  /// Sets LogFileName (the field that LogFileName() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetLogFileName(std::string_view v) { SetStr(1410, 60, v); }
  /// DirectVideo: a flag byte (nonzero: true), at offset 1475.
  /// @return the field as the record holds it.
  bool DirectVideo() const { return Bool(1475); }
  /// SnowCheck: a flag byte (nonzero: true), at offset 1476.
  /// @return the field as the record holds it.
  bool SnowCheck() const { return Bool(1476); }
  /// TextRunCodes: a flag byte (nonzero: true), at offset 1496.
  /// @return the field as the record holds it.
  bool TextRunCodes() const { return Bool(1496); }
  /// Sets DirectVideo (the field that DirectVideo() reads).
  /// @param v the new value
  void SetDirectVideo(bool v) { SetBool(1475, v); }
  /// Sets SnowCheck (the field that SnowCheck() reads).
  /// @param v the new value
  void SetSnowCheck(bool v) { SetBool(1476, v); }
  /// Sets TextRunCodes (the field that TextRunCodes() reads).
  /// @param v the new value
  void SetTextRunCodes(bool v) { SetBool(1496, v); }
  /// StatusLineForeground: a byte, at offset 1524.
  /// @return the field as the record holds it.
  uint8_t StatusLineForeground() const { return U8(1524); }
  /// Sets StatusLineForeground (the field that StatusLineForeground() reads).
  /// @param v the new value
  void SetStatusLineForeground(uint8_t v) { SetU8(1524, v); }
  /// StatusLineBackground: a byte, at offset 1525.
  /// @return the field as the record holds it.
  uint8_t StatusLineBackground() const { return U8(1525); }
  /// Sets StatusLineBackground (the field that StatusLineBackground() reads).
  /// @param v the new value
  void SetStatusLineBackground(uint8_t v) { SetU8(1525, v); }
  /// ChatRequestForeground: a byte, at offset 1528.
  /// @return the field as the record holds it.
  uint8_t ChatRequestForeground() const { return U8(1528); }
  /// Sets ChatRequestForeground (the field that ChatRequestForeground() reads).
  /// @param v the new value
  void SetChatRequestForeground(uint8_t v) { SetU8(1528, v); }
  /// ChatRequestBackground: a byte, at offset 1529.
  /// @return the field as the record holds it.
  uint8_t ChatRequestBackground() const { return U8(1529); }
  /// Sets ChatRequestBackground (the field that ChatRequestBackground() reads).
  /// @param v the new value
  void SetChatRequestBackground(uint8_t v) { SetU8(1529, v); }
  /// MultiNode: a flag byte (nonzero: true), at offset 1538.
  /// @return the field as the record holds it.
  bool MultiNode() const { return Bool(1538); }
  /// Sets MultiNode (the field that MultiNode() reads).
  /// @param v the new value
  void SetMultiNode(bool v) { SetBool(1538, v); }
  /// LogStyle: a byte, at offset 1547.
  /// @return the field as the record holds it.
  uint8_t LogStyle() const { return U8(1547); }
  /// Sets LogStyle (the field that LogStyle() reads).
  /// @param v the new value
  void SetLogStyle(uint8_t v) { SetU8(1547, v); }
  /// Command of Alt-F1 .. Alt-F10 (k = 1..10).
  /// SysopKeyCommand: a counted string of up to 60 characters, at offset 1552 + 61 * (k - 1).
  /// @param k which one (see above)
  /// @return the field as the record holds it.
  std::string SysopKeyCommand(int k) const { return Str(1552 + 61 * static_cast<size_t>(k - 1), 60); }
  /// Sets SysopKeyCommand (the field that SysopKeyCommand() reads).
  /// @param k which one, as for SysopKeyCommand()
  /// @param v the new value (cut to the field's capacity)
  void SetSysopKeyCommand(int k, std::string_view v) { SetStr(1552 + 61 * static_cast<size_t>(k - 1), 60, v); }
  /// ShellUseExecHook: a flag byte (nonzero: true), at offset 3026.
  /// @return the field as the record holds it.
  bool ShellUseExecHook() const { return Bool(3026); }
  /// Sets ShellUseExecHook (the field that ShellUseExecHook() reads).
  /// @param v the new value
  void SetShellUseExecHook(bool v) { SetBool(3026, v); }
  /// SemaphorePath: a counted string (its length byte as it stands), at offset 3027.
  /// @return the field as the record holds it.
  std::string SemaphorePath() const { return OpenStr(3027); }
  /// Sets SemaphorePath (the field that SemaphorePath() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetSemaphorePath(std::string_view v) { SetStr(3027, kPathCapacity, v); }
};

/// MODEM.RA: 1159 bytes.
struct ModemRecord : RecordBlock<1159> {
  /// SendBreak: a flag byte (nonzero: true), at offset 10.
  /// @return the field as the record holds it.
  bool SendBreak() const { return Bool(10); }
  /// Sets SendBreak (the field that SendBreak() reads).
  /// @param v the new value
  void SetSendBreak(bool v) { SetBool(10, v); }
  /// ErrorFreeSuffix: a counted string (its length byte as it stands), at offset 843.
  /// @return the field as the record holds it.
  std::string ErrorFreeSuffix() const { return OpenStr(843); }
  /// Sets ErrorFreeSuffix (the field that ErrorFreeSuffix() reads).
  /// @param v the new value (cut to the field's capacity)
  void SetErrorFreeSuffix(std::string_view v) { SetStr(843, 15, v); }
};

/// One LIMITS.RA entry: 80 bytes.
struct LimitsRecord : RecordBlock<80> {
  /// Security: a 16-bit unsigned number, at offset 0.
  /// @return the field as the record holds it.
  uint16_t Security() const { return U16(0); }
  /// Sets Security (the field that Security() reads).
  /// @param v the new value
  void SetSecurity(uint16_t v) { SetU16(0, v); }
  /// DailyMinutes: a 16-bit unsigned number, at offset 2.
  /// @return the field as the record holds it.
  uint16_t DailyMinutes() const { return U16(2); }
  /// Sets DailyMinutes (the field that DailyMinutes() reads).
  /// @param v the new value
  void SetDailyMinutes(uint16_t v) { SetU16(2, v); }
  /// Offset of the download-limit column for a connection speed (0: local;
  /// a speed not in the table: the "any other speed" column).
  /// @param baud the connection speed in bits per second, 0 for a local call
  /// @return the column's byte offset in the entry.
  static size_t DownloadLimitOffset(uint16_t baud) {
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
  /// Download limit in kilobytes for a connection speed (0: local).
  /// DownloadLimitFor: a 16-bit unsigned number, at offset DownloadLimitOffset(baud).
  /// @param baud which one (see above)
  /// @return the field as the record holds it.
  uint16_t DownloadLimitFor(uint16_t baud) const { return U16(DownloadLimitOffset(baud)); }
  /// Sets the download limit for a connection speed.
  /// @param baud the speed, as for DownloadLimitFor()
  /// @param kb the limit in kilobytes
  void SetDownloadLimitFor(uint16_t baud, uint16_t kb) { SetU16(DownloadLimitOffset(baud), kb); }
};

}  // namespace vesk
