// The BBS records in file layout: sizes, field offsets, counted-string
// capacities, and that a field write touches nothing but its own bytes.
#include "core/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/ra_files.h"

namespace vesk {
namespace {

static_assert(sizeof(ExitInfoRecord) == 2363);
static_assert(sizeof(UserOnRecord) == 214);
static_assert(sizeof(ConfigRecord) == 6331);
static_assert(sizeof(ModemRecord) == 1159);
static_assert(sizeof(LimitsRecord) == 80);

template <size_t N>
void FillRandom(RecordBlock<N>& r, unsigned seed) {
  std::mt19937 random(seed);
  for (uint8_t& b : r.bytes) b = static_cast<uint8_t>(random());
}

// A counted-string field: where it is, its capacity, and its accessors on a
// record of type R.
template <typename R>
struct StringField {
  const char* name;
  size_t offset;
  size_t capacity;
  std::function<void(R&, std::string_view)> set;
  std::function<std::string(const R&)> get;
  // What a read takes at most when the layout leaves the capacity open (a
  // path whose length byte is taken as it stands); 0: the capacity.
  size_t read_capacity = 0;
};

// Writing a text longer than the capacity keeps the first `capacity`
// characters, sets the length byte to match, and changes no byte outside
// the field; reading a length byte above the capacity gives `capacity`
// characters.
template <typename R>
void CheckStringFields(const std::vector<StringField<R>>& fields) {
  for (const StringField<R>& f : fields) {
    SCOPED_TRACE(f.name);
    R r;
    FillRandom(r, 11);
    const R before = r;
    std::string long_text(f.capacity + 10, '\0');
    for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('A' + i % 26);
    f.set(r, long_text);
    EXPECT_EQ(f.get(r), long_text.substr(0, f.capacity));
    EXPECT_EQ(r.bytes[f.offset], f.capacity);
    for (size_t i = 0; i < R::kSize; ++i) {
      if (i >= f.offset && i <= f.offset + f.capacity) continue;
      ASSERT_EQ(r.bytes[i], before.bytes[i]) << "byte " << i << " outside the field changed";
    }

    // A short text: only the length byte and its characters change.
    R s = before;
    f.set(s, "ab");
    EXPECT_EQ(f.get(s), "ab");
    EXPECT_EQ(s.bytes[f.offset], 2);
    EXPECT_EQ(s.bytes[f.offset + 3], before.bytes[f.offset + 3]);

    // A damaged length byte cannot reach past the capacity.
    R d;
    d.bytes[f.offset] = 255;
    const size_t read_capacity = f.read_capacity != 0 ? f.read_capacity : f.capacity;
    EXPECT_EQ(f.get(d).size(), std::min<size_t>(read_capacity, R::kSize - f.offset - 1));
  }
}

TEST(RecordsTest, ExitInfoStringCapacities) {
  using R = ExitInfoRecord;
  CheckStringFields<R>({
      {"LastCallerName", 6, 35, &R::SetLastCallerName, &R::LastCallerName},
      {"UserName", 241, 35, &R::SetUserName, &R::UserName},
      {"UserLocation", 277, 25, &R::SetUserLocation, &R::UserLocation},
      {"UserAddress1", 354, 50, &R::SetUserAddress1, &R::UserAddress1},
      {"UserHandle", 507, 35, &R::SetUserHandle, &R::UserHandle},
      {"UserComment", 543, 80, &R::SetUserComment, &R::UserComment},
      {"DataPhone", 628, 15, &R::SetDataPhone, &R::DataPhone},
      {"VoicePhone", 644, 15, &R::SetVoicePhone, &R::VoicePhone},
      {"LastCallTime", 660, 5, &R::SetLastCallTime, &R::LastCallTime},
      {"LastCallDate", 666, 8, &R::SetLastCallDate, &R::LastCallDate},
      {"FirstCallDate", 1128, 8, &R::SetFirstCallDate, &R::FirstCallDate},
      {"BirthDate", 1137, 8, &R::SetBirthDate, &R::BirthDate},
      {"SubscriptionDate", 1146, 8, &R::SetSubscriptionDate, &R::SubscriptionDate},
      {"EventStartTime", 1258, 5, &R::SetEventStartTime, &R::EventStartTime},
      {"TimeOfCreation", 1307, 5, &R::SetTimeOfCreation, &R::TimeOfCreation},
      {"EmsiSoftware", 2138, 40, &R::SetEmsiSoftware, &R::EmsiSoftware},
  });
}

TEST(RecordsTest, UserOnStringCapacities) {
  using R = UserOnRecord;
  CheckStringFields<R>({
      {"Name", 0, 35, &R::SetName, &R::Name},
      {"Handle", 36, 35, &R::SetHandle, &R::Handle},
      {"City", 75, 25, &R::SetCity, &R::City},
      {"StatusText", 103, 10, &R::SetStatusText, &R::StatusText},
  });
}

TEST(RecordsTest, ConfigStringCapacities) {
  using R = ConfigRecord;
  CheckStringFields<R>({
      {"TextFilePath", 812, 60, &R::SetTextFilePath, &R::TextFilePath, 255},
      {"MessageBasePath", 995, 60, &R::SetMessageBasePath, &R::MessageBasePath, 255},
      {"SystemPath", 1056, 60, &R::SetSystemPath, &R::SystemPath, 255},
      {"LogFileName", 1410, 60, &R::SetLogFileName, &R::LogFileName},
      {"SemaphorePath", 3027, 60, &R::SetSemaphorePath, &R::SemaphorePath, 255},
      {"SysopKeyCommand 1", 1552, 60, [](R& r, std::string_view v) { r.SetSysopKeyCommand(1, v); },
       [](const R& r) { return r.SysopKeyCommand(1); }},
      {"SysopKeyCommand 10", 1552 + 9 * 61, 60, [](R& r, std::string_view v) { r.SetSysopKeyCommand(10, v); },
       [](const R& r) { return r.SysopKeyCommand(10); }},
      {"PagingHoursStart Sunday", 595, 5, [](R& r, std::string_view v) { r.SetPagingHoursStart(0, v); },
       [](const R& r) { return r.PagingHoursStart(0); }},
      {"PagingHoursEnd Saturday", 637 + 36, 5, [](R& r, std::string_view v) { r.SetPagingHoursEnd(6, v); },
       [](const R& r) { return r.PagingHoursEnd(6); }},
  });
}

// Numbers sit little-endian at their offsets.
TEST(RecordsTest, ExitInfoNumbersAtTheirOffsets) {
  ExitInfoRecord r;
  r.SetBaudRate(0x1234);
  r.SetSecurityLevel(0xBEEF);
  r.SetTimeLeft(0x0102);
  r.SetMinutesUsedToday(-2);
  r.SetDownloadLimitKb(0x0A0B);
  r.SetStatusLinePage(4);
  r.SetUserAttributes(0x08);
  r.SetUserAttributes2(0x02);
  r.SetScreenLength(24);
  r.SetLanguageNumber(3);
  r.SetDateFormat(2);
  r.SetWantsChat(true);
  r.SetSysopNext(true);
  r.SetRipMode(true);
  r.SetUserRecordNumber(-1);
  const std::pair<size_t, uint8_t> bytes[] = {
      {0, 0x34},    {1, 0x12},    {691, 0xEF},  {692, 0xBE},  {1293, 0x02}, {1294, 0x01},
      {721, 0xFE},  {722, 0xFF},  {1305, 0x0B}, {1306, 0x0A}, {2263, 4},    {675, 0x08},
      {676, 0x02},  {723, 24},    {724, 0},     {1156, 3},    {1157, 2},    {1317, 1},
      {1972, 1},    {2276, 1},    {1299, 0xFF}, {1300, 0xFF},
  };
  for (auto [off, value] : bytes) EXPECT_EQ(r.bytes[off], value) << "offset " << off;
  EXPECT_EQ(r.MinutesUsedToday(), -2);
  EXPECT_EQ(r.UserRecordNumber(), -1);
}

TEST(RecordsTest, ConfigFlagsAtTheirOffsets) {
  ConfigRecord c;
  c.SetVersionId(0x0200);
  c.SetMultiNode(true);
  c.SetLogStyle(1);
  c.SetTextRunCodes(true);
  c.SetDirectVideo(true);
  c.SetSnowCheck(true);
  c.SetShellUseExecHook(true);
  c.SetStatusLineForeground(14);
  c.SetStatusLineBackground(1);
  c.SetChatRequestForeground(15);
  c.SetChatRequestBackground(4);
  const std::pair<size_t, uint8_t> bytes[] = {{0, 0x00}, {1, 0x02},  {1538, 1},  {1547, 1},  {1496, 1},
                                              {1475, 1}, {1476, 1},  {3026, 1},  {1524, 14}, {1525, 1},
                                              {1528, 15}, {1529, 4}};
  for (auto [off, value] : bytes) EXPECT_EQ(c.bytes[off], value) << "offset " << off;
}

TEST(RecordsTest, LimitsColumnsBySpeed) {
  LimitsRecord r;
  const std::pair<uint16_t, size_t> columns[] = {
      {0, 26},     {300, 4},    {1200, 6},   {2400, 8},   {4800, 10},  {7200, 12}, {9600, 14},
      {12000, 16}, {14400, 18}, {16800, 20}, {19200, 22}, {38400, 24}, {1, 24}};
  for (auto [baud, off] : columns) {
    r.Clear();
    r.SetDownloadLimitFor(baud, 0x1234);
    EXPECT_EQ(r.U16(off), 0x1234) << "baud " << baud;
    EXPECT_EQ(r.DownloadLimitFor(baud), 0x1234);
  }
}

// The .RAL positions the builder stores come back as the file offsets the
// door computes (W - W div 256), across the 256-byte steps.
TEST(RecordsTest, RalStoredPositionsGiveTheOffsets) {
  std::vector<testing::RalPrompt> prompts;
  for (int k = 0; k < 300; ++k) prompts.push_back({static_cast<uint8_t>(k % 16), std::string(k % 7, 'a' + k % 26)});
  const std::string bytes = testing::RalBytes(prompts);
  auto u16 = [&bytes](size_t off) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[off]) | static_cast<uint8_t>(bytes[off + 1]) << 8);
  };
  ASSERT_EQ(u16(0), 300);
  size_t expected = 2 + 2 * 300;
  for (size_t k = 1; k <= 300; ++k) {
    const uint16_t w = u16(2 * k);
    const uint16_t p = static_cast<uint16_t>(w - w / 256);
    ASSERT_EQ(p, expected) << "prompt " << k;
    EXPECT_EQ(static_cast<uint8_t>(bytes[p]), prompts[k - 1].colour);
    EXPECT_EQ(bytes.substr(p + 1, prompts[k - 1].text.size()), prompts[k - 1].text);
    expected += 1 + prompts[k - 1].text.size();
  }
  EXPECT_EQ(expected, bytes.size());
}

}  // namespace
}  // namespace vesk

namespace {

// A record built in a function of its own and handed on as bytes, the way the
// drop-file writers make theirs. Kept out of line so that the compiler
// optimises it as it would there: built with GCC 12 at -O2, a byte loop in
// SetStr let the length byte of the second string vanish from the copy.
__attribute__((noinline)) std::string LanguageRecordBytes(const std::string& ral) {
  vesk::RecordBlock<466> r;
  r.SetStr(0, 20, "English");
  r.SetStr(22, 60, ral);
  r.SetStr(144, 60, ral);
  return std::string(reinterpret_cast<const char*>(r.data()), r.kSize);
}

}  // namespace

TEST(RecordsTest, AStringSetInALocalRecordKeepsItsLengthInTheCopy) {
  const std::string bytes = LanguageRecordBytes("C:\\ENGLISH.RAL");
  EXPECT_EQ(7, static_cast<uint8_t>(bytes[0]));
  EXPECT_EQ(14, static_cast<uint8_t>(bytes[22]));
  EXPECT_EQ(14, static_cast<uint8_t>(bytes[144]));
  EXPECT_EQ("C:\\ENGLISH.RAL", bytes.substr(23, 14));
}
