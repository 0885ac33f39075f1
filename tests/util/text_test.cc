// The text utilities that fix the widths of the status bar, the log and the
// inline-code fields.
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace vesk {
namespace {

using namespace std::string_literals;

// A negative value gives "0" instead of a signed text. INT32_MIN is among the cases because its
// negation does not fit an int32_t, so code that flips the sign first would overflow on it.
TEST(NumberTextTest, PlainDecimalAndZeroForNegatives) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {-5, "0"}, {INT32_MIN, "0"}, {1, "1"}, {100, "100"}, {2147483647, "2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

// The width is a minimum: "123" padded to 2 comes back whole, so a caller with a fixed column has
// to cut longer text itself.
TEST(PaddingTest, FillsToWidthButNeverCuts) {
  EXPECT_EQ(PadLeft("7", 2, '0'), "07");
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("", 3, '*'), "***");
  EXPECT_EQ(PadLeftSpaces("ab", 4), "  ab");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadRight("abcde", 4, '.'), "abcde");
  EXPECT_EQ(PadRightSpaces("ab", 3), "ab ");
  EXPECT_EQ(CharString('-', 0), "");
  EXPECT_EQ(CharString('-', 3), "---");
  EXPECT_EQ(CharString('x', 255).size(), 255u);
}

TEST(LastCharTest, NulForEmpty) {
  EXPECT_EQ(LastChar(""), '\0');
  EXPECT_EQ(LastChar("C:\\"), '\\');
}

TEST(TrimTest, RemovesTheFourBlankBytesAtBothEndsOnly) {
  // The s suffix keeps all four bytes. As a plain C string this text would end at its leading NUL
  // and the checks below would run with no blanks at all.
  const std::string blanks = "\0\t \xFF"s;
  EXPECT_EQ(Trim(blanks + "a \t\0\xFF b"s + blanks), "a \t\0\xFF b"s);
  EXPECT_EQ(TrimLeft(blanks + "x" + blanks), "x" + blanks);
  EXPECT_EQ(TrimRight(blanks + "x" + blanks), blanks + "x");
  EXPECT_EQ(Trim(blanks), "");
  // Other control bytes are not blank.
  EXPECT_EQ(Trim("\r\nx\x1A"), "\r\nx\x1A");
  // Where char is signed, values from 0x80 up reach IsBlank as negative numbers; b = 255 fails
  // here if the function compares a plain char with 0xFF.
  for (int b = 0; b < 256; ++b) {
    const bool blank = b == 0x00 || b == 0x09 || b == 0x20 || b == 0xFF;
    EXPECT_EQ(IsBlank(static_cast<char>(b)), blank) << b;
  }
}

// The cut at the first NUL has to come before the trimming. NUL is itself a blank, so trimming
// first would strip it from the front of the last case and give "C:\RA\" instead of an empty text.
// A bare drive such as "C:" gets no backslash, which would turn the drive's current directory into
// its root.
TEST(AddBackslashTest, Table) {
  struct Case {
    // Held as std::string because some cases contain NULs; their explicit lengths count the bytes
    // after the NUL too.
    std::string in;
    const char* out;
  } cases[] = {
      {"C:", "C:"},          {"C:\\RA", "C:\\RA\\"}, {"C:\\RA\\", "C:\\RA\\"},
      {"  ", ""},            {"", ""},               {" C:\\RA\t", "C:\\RA\\"},
      {"/tmp/dir", "/tmp/dir\\"},
      // A directory ends at its first NUL: the names made in it are never the bytes before it.
      {std::string("DorInfo1.Def\0   C:\\R", 20), "DorInfo1.Def\\"},
      {std::string("C:\\RA\0\0", 7), "C:\\RA\\"},
      {std::string("\0C:\\RA", 6), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(UpperTextTest, AsciiAndTheEightCodePageLetters) {
  // The literals are split because a hex escape takes in every hex digit after it: 'b' and 'e'
  // would otherwise become part of \x81.
  EXPECT_EQ(UpperText("\x81" "ber"), "\x9A" "BER");
  EXPECT_EQ(UpperText("az AZ 09 {}`@"), "AZ AZ 09 {}`@");
  const std::pair<uint8_t, uint8_t> table[] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                                {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  // Every byte outside a-z and the table must come back unchanged, capitals such as 0x9A included.
  for (int b = 0; b < 256; ++b) {
    uint8_t expected = static_cast<uint8_t>(b);
    if (b >= 'a' && b <= 'z') expected = static_cast<uint8_t>(b - 32);
    for (auto [from, to] : table) {
      if (b == from) expected = to;
    }
    EXPECT_EQ(static_cast<uint8_t>(UpCaseChar(static_cast<char>(b))), expected) << b;
  }
}

// Decimal numbers are checked against the signed range, hex ones against 32 bits: $FFFFFFFF is the
// bit pattern of -1, while $100000000 needs a 33rd bit and fails. Leading zeros do not count
// towards that limit, as the nine digits of $000000001 show.
TEST(ParseNumberTest, Table) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},
      {"   42", true, 42},
      {" 42 ", false, 0},  // trailing space
      {"\t42", false, 0},  // only spaces are skipped
      {"", false, 0},
      {"   ", false, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"-", false, 0},
      {"+-1", false, 0},
      {"4x", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"$", false, 0},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"$000000001", true, 1},
      {"$100000000", false, 0},
      {"$1G", false, 0},
      {"1$", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    const ParsedNumber n = ParseNumber(c.text);
    EXPECT_EQ(n.ok, c.ok) << '"' << c.text << '"';
    // The zeros in the failing rows are only fillers; what value holds after a failure is left
    // open here.
    if (c.ok) {
      EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
    }
  }
}

// A tab or 0xFF at the ends is accepted here, though ParseNumber alone refuses the tab. Failure
// and a real zero look the same, so code that must tell them apart needs ParseNumber.
TEST(TextToNumberTest, TrimsThenParsesAndGivesZeroOnFailure) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {" 42 ", 42}, {"\t42\xFF", 42}, {"4x", 0}, {"$1F", 31}, {"", 0}, {"-12", -12}, {"1 2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

// There is no failure result: characters that are not hex digits add nothing, and only the low
// byte remains, so "123" gives 0x23.
TEST(HexToNumberTest, Table) {
  struct Case {
    const char* text;
    uint8_t value;
  } cases[] = {
      {"1F", 31}, {"1f", 31}, {"g1", 1}, {"1FF", 255}, {"", 0}, {"$FE", 254},
      {"123", 0x23}, {"zz", 0}, {"0A", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToNumber(c.text), c.value) << '"' << c.text << '"';
}

// The lowest bit stands leftmost, the reverse of written binary: 5 is bits 0 and 2, hence X in the
// first and third places.
TEST(FlagsTextTest, Table) {
  EXPECT_EQ(FlagsText(0), "--------");
  EXPECT_EQ(FlagsText(5), "X-X-----");
  EXPECT_EQ(FlagsText(128), "-------X");
  EXPECT_EQ(FlagsText(255), "XXXXXXXX");
}

TEST(FindFileOnEnvPathTest, FindsTheBareNameOrTheNameInTheVariablesDirectory) {
  testing::TempDir dir;
  // The file exists only below sub, so the bare name can be found through the variable alone, as
  // long as the working directory has no TOOL.EXE.
  dir.Write("sub/TOOL.EXE", "x");
  dir.Write("HERE.TXT", "x");
  ::setenv("VESK_TEST_PATH", (dir.path() + "/sub").c_str(), 1);
  ::unsetenv("VESK_TEST_UNSET");
  ::setenv("VESK_TEST_EMPTY", "", 1);
  EXPECT_TRUE(FindFileOnEnvPath("TOOL.EXE", "VESK_TEST_PATH"));
  EXPECT_FALSE(FindFileOnEnvPath("NONE.EXE", "VESK_TEST_PATH"));
  EXPECT_TRUE(FindFileOnEnvPath(dir / "HERE.TXT", "VESK_TEST_UNSET"));
  EXPECT_FALSE(FindFileOnEnvPath("TOOL.EXE", "VESK_TEST_UNSET"));
  EXPECT_FALSE(FindFileOnEnvPath("TOOL.EXE", "VESK_TEST_EMPTY"));
}

}  // namespace
}  // namespace vesk
