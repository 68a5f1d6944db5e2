/*
 * Checks the one-byte character-set tables and the conversions built on them. The expected tables
 * come from glibc's iconv, read one byte at a time and cached by name, with explicit exceptions
 * listed per set where the product's table differs. The conversion tests then take those tables as
 * given and check both directions: bytes to Unicode, and code points back to bytes, where several
 * bytes may share one code point. The last test runs conversions from several threads against
 * results worked out beforehand on one thread.
 */
#include "core/char_set_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/variant.h"

namespace {

// Code point of one byte in a glibc character set; 0 when glibc has no character for it.
// Empty when glibc does not know the set.
std::vector<uint32_t> GlibcTable(const char* name) {
  // iconv_open takes the target first and the source second. Naming the byte order keeps iconv
  // from writing a byte-order mark, which would otherwise add four bytes to the output and fail
  // the length check below.
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::vector<uint32_t> table(256, 0);
  for (unsigned b = 0; b < 256; ++b) {
    // Returns the converter to its initial state, so a byte that failed or left something pending
    // cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // Exactly one code point must come out: 4 of the 8 output bytes left means 4 were written. A
    // failed conversion, no output or two code points leave the entry at 0, the value for no
    // character.
    if (iconv(cd, &ip, &inLeft, &op, &outLeft) != static_cast<size_t>(-1) && outLeft == 4) {
      std::memcpy(&table[b], out, 4);
    }
  }
  iconv_close(cd);
  return table;
}

const std::vector<uint32_t>& Glibc(const char* name) {
  // References handed out stay valid as the cache grows, because inserting into a std::map does
  // not move its elements. There is no lock, so call this from the test's main thread only. An
  // unknown name is cached too, as an empty table.
  static std::map<std::string, std::vector<uint32_t>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, GlibcTable(name)).first;
  return it->second;
}

// Bytes first..last are expected as glibc's `reference` gives them (nullptr: no character).
struct Segment {
  // Both ends are inclusive. Where segments overlap, the first one in the list that holds the byte
  // is used.
  unsigned first;
  unsigned last;
  const char* reference;
};

// An exception for one byte. It takes precedence over any segment that covers the same byte, and
// the first entry for a byte counts if there are several.
struct Stated {
  unsigned byte;
  uint32_t codePoint;  // 0: no character
};

// One set to check. Segments and stated bytes together must cover all 256 bytes; a byte found in
// neither fails the case.
struct TableCase {
  const char* label;
  int code;
  std::vector<Segment> segments;
  // Bytes whose value is given explicitly instead of by the reference.
  std::vector<Stated> stated;
};

std::vector<Stated> NoCharacter(std::initializer_list<unsigned> bytes) {
  std::vector<Stated> out;
  for (unsigned b : bytes) out.push_back({b, 0});
  return out;
}

// Joins lists of exceptions. A bare braced list cannot be an operand of +, which is why the cases
// below spell out std::vector<Stated> on the left.
std::vector<Stated> operator+(std::vector<Stated> a, const std::vector<Stated>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives every byte from first to last, both included, the same code point; with the default 0 they
// have no character. Range(0x7f, 0xff) yields 129 entries.
std::vector<Stated> Range(unsigned first, unsigned last, uint32_t codePoint = 0) {
  std::vector<Stated> out;
  for (unsigned b = first; b <= last; ++b) out.push_back({b, codePoint});
  return out;
}

std::vector<TableCase> TableCases() {
  const std::vector<Segment> none;
  // Segments may leave gaps as long as stated bytes fill them. KEYBCS2, for example, takes 0-0x7f
  // and 0xb0-0xff from references and states each of 0x80-0xaf; GEOSTD8 stops its references at
  // 0xe5 and states 0xe6-0xff.
  return {
      {"LATIN1", CharSetLATIN1, {{0, 255, "ISO-8859-1"}}, {}},
      {"LATIN2", CharSetLATIN2, {{0, 255, "ISO-8859-2"}}, {}},
      {"LATIN5", CharSetLATIN5, {{0, 255, "ISO-8859-9"}}, {}},
      {"LATIN7", CharSetLATIN7, {{0, 255, "ISO-8859-13"}}, {}},
      {"ARMSCII8",
       CharSetARMSCII8,
       {{0, 255, "ARMSCII-8"}},
       {{0xa1, 0x2741},
        {0xa2, 0x00a7},
        {0xa3, 0x0589},
        {0xa4, 0x0029},
        {0xa5, 0x0028},
        {0xa6, 0x00bb},
        {0xa7, 0x00ab},
        {0xa8, 0x2014},
        {0xa9, 0x002e},
        {0xaa, 0x055d},
        {0xab, 0x002c},
        {0xac, 0x002d},
        {0xad, 0x055f},
        {0xae, 0x2026},
        {0xaf, 0x055c},
        {0xb0, 0x055b},
        {0xb1, 0x055e},
        {0xfe, 0x2019},
        {0xff, 0x0027}}},
      {"ASCII", CharSetASCII, {{0, 0x7e, "ANSI_X3.4-1968"}}, Range(0x7f, 0xff)},
      {"CP1250", CharSetCP1250, {{0, 255, "CP1250"}}, {}},
      {"CP1251", CharSetCP1251, {{0, 255, "CP1251"}}, NoCharacter({0x88})},
      {"CP1256", CharSetCP1256, {{0, 255, "CP1256"}}, NoCharacter({0x8a, 0x8f, 0x98, 0x9a, 0x9f, 0xaa, 0xc0, 0xff})},
      {"CP1257", CharSetCP1257, {{0, 255, "CP1257"}}, {}},
      {"CP850", CharSetCP850, {{0, 255, "IBM850"}}, {}},
      {"CP852", CharSetCP852, {{0, 255, "IBM852"}}, {}},
      {"CP866", CharSetCP866, {{0, 255, "IBM866"}}, {{0xfc, 0x207f}, {0xfd, 0x00b2}}},
      {"DEC8",
       CharSetDEC8,
       {{0, 255, "ISO-8859-1"}},
       std::vector<Stated>{{0xa8, 0x00a4}, {0xd7, 0x0152}, {0xdd, 0x0178}, {0xf7, 0x0153}, {0xfd, 0x00ff}} +
           NoCharacter({0xa4, 0xa6, 0xac, 0xad, 0xae, 0xaf, 0xb4, 0xb8, 0xbe, 0xd0, 0xde, 0xf0, 0xfe, 0xff})},
      // glibc's GEORGIAN-PS has the same letter order from 0xc0; the punctuation follows
      // Windows-1252 and the rest Latin-1.
      {"GEOSTD8",
       CharSetGEOSTD8,
       {{0, 0x7f, "ISO-8859-1"}, {0x80, 0x9f, "CP1252"}, {0xa0, 0xbf, "ISO-8859-1"}, {0xc0, 0xe5, "GEORGIAN-PS"}},
       NoCharacter({0x81, 0x83, 0x88, 0x8a, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x98, 0x99, 0x9a, 0x9c, 0x9d, 0x9e, 0x9f,
                    0xfe, 0xff}) +
           Range(0xe6, 0xfc) + std::vector<Stated>{{0xfd, 0x2116}}},
      {"GREEK",
       CharSetGREEK,
       {{0, 255, "ISO-8859-7"}},
       std::vector<Stated>{{0xa1, 0x02bd}, {0xa2, 0x02bc}} + NoCharacter({0xa4, 0xa5, 0xaa})},
      {"HEBREW",
       CharSetHEBREW,
       {{0, 255, "ISO-8859-8"}},
       std::vector<Stated>{{0xaf, 0x203e}} + NoCharacter({0xfd, 0xfe})},
      {"HP8", CharSetHP8, {{0, 255, "HP-ROMAN8"}}, {}},
      {"KEYBCS2",
       CharSetKEYBCS2,
       {{0, 0x7f, "ANSI_X3.4-1968"}, {0xb0, 0xff, "IBM437"}},
       {{0x80, 0x010c}, {0x81, 0x00fc}, {0x82, 0x00e9}, {0x83, 0x010f}, {0x84, 0x00e4}, {0x85, 0x010e}, {0x86, 0x0164},
        {0x87, 0x010d}, {0x88, 0x011b}, {0x89, 0x011a}, {0x8a, 0x0139}, {0x8b, 0x00cd}, {0x8c, 0x013e}, {0x8d, 0x013a},
        {0x8e, 0x00c4}, {0x8f, 0x00c1}, {0x90, 0x00c9}, {0x91, 0x017e}, {0x92, 0x017d}, {0x93, 0x00f4}, {0x94, 0x00f6},
        {0x95, 0x00d3}, {0x96, 0x016f}, {0x97, 0x00da}, {0x98, 0x00fd}, {0x99, 0x00d6}, {0x9a, 0x00dc}, {0x9b, 0x0160},
        {0x9c, 0x013d}, {0x9d, 0x00dd}, {0x9e, 0x0158}, {0x9f, 0x0165}, {0xa0, 0x00e1}, {0xa1, 0x00ed}, {0xa2, 0x00f3},
        {0xa3, 0x00fa}, {0xa4, 0x0148}, {0xa5, 0x0147}, {0xa6, 0x016e}, {0xa7, 0x00d4}, {0xa8, 0x0161}, {0xa9, 0x0159},
        {0xaa, 0x0155}, {0xab, 0x0154}, {0xac, 0x00bc}, {0xad, 0x00a1}, {0xae, 0x00ab}, {0xaf, 0x00bb}}},
      {"KOI8R", CharSetKOI8R, {{0, 255, "KOI8-R"}}, {}},
      {"KOI8U", CharSetKOI8U, {{0, 255, "KOI8-U"}}, {}},
      {"MACCE", CharSetMACCE, {{0, 255, "MAC-CENTRALEUROPE"}}, {}},
      // glibc puts the Apple logo at U+E01E; Apple's own table has U+F8FF.
      {"MACROMAN", CharSetMACROMAN, {{0, 255, "MACINTOSH"}}, {{0xf0, 0xf8ff}}},
      // ISO 646-SE2 as glibc has it, but with the dollar sign kept and no DEL.
      {"SWE7", CharSetSWE7, {{0, 0x7e, "ISO646-SE2"}}, std::vector<Stated>{{0x24, 0x0024}} + Range(0x7f, 0xff)},
      {"TIS620", CharSetTIS620, {{0, 255, "TIS-620"}}, Range(0x7f, 0x9f)},
  };
}

// Compares all 256 entries of a table. The function returns void because ASSERT_ macros need that;
// a failed one leaves only this function, so the caller still goes on to its next set.
void ExpectTable(const char* label, const qv::CharSetTable& table, const std::vector<Segment>& segments,
                 const std::vector<Stated>& stated) {
  for (unsigned b = 0; b < 256; ++b) {
    // Stated bytes are looked up first, so they override the reference and need no segment.
    auto s = std::find_if(stated.begin(), stated.end(), [b](const Stated& e) { return e.byte == b; });
    if (s != stated.end()) {
      EXPECT_EQ(table[b], s->codePoint) << label << " byte 0x" << std::hex << b << " (stated)";
      continue;
    }
    auto seg =
        std::find_if(segments.begin(), segments.end(), [b](const Segment& g) { return b >= g.first && b <= g.last; });
    // Must stop here on failure, since the next line dereferences seg.
    ASSERT_NE(seg, segments.end()) << label << ": byte 0x" << std::hex << b << " not covered by the case";
    const std::vector<uint32_t>& reference = Glibc(seg->reference);
    // A set glibc does not know has an empty table, and reading reference[b] from it would run out
    // of bounds.
    ASSERT_EQ(reference.size(), 256u) << "glibc does not know " << seg->reference;
    EXPECT_EQ(table[b], reference[b]) << label << " byte 0x" << std::hex << b << " against " << seg->reference;
  }
}

}  // namespace

TEST(CharSetTables, MatchGlibcExceptWhereStated) {
  for (const TableCase& c : TableCases()) {
    SCOPED_TRACE(c.label);
    ExpectTable(c.label, qv::ByteToUnicodeTable(c.code), c.segments, c.stated);
  }
}

TEST(CharSetTables, CodesWithoutATableUseLatin1) {
  // Addresses are compared, not contents: these codes must yield the very same table object as
  // LATIN1.
  for (int code : {0, int(CharSetUTF8), 27, -1, 999, int(CharSetUTF16)}) {
    EXPECT_EQ(&qv::ByteToUnicodeTable(code), &qv::ByteToUnicodeTable(CharSetLATIN1)) << code;
  }
}

TEST(CharSetTables, Windows1252KeepsItsUnassignedBytes) {
  // glibc has no character for these five bytes, so its table holds 0 there; the product's table
  // maps each to the code point of equal value.
  ExpectTable("Windows-1252", qv::Windows1252Table(), {{0, 255, "CP1252"}},
              {{0x81, 0x81}, {0x8d, 0x8d}, {0x8f, 0x8f}, {0x90, 0x90}, {0x9d, 0x9d}});
}

// Every code: bytes to UTF-16 through its table ('?' for no character), and every code point
// back to the highest byte that has it.
TEST(CharSetConversion, EveryCodeToUtf16AndBackThroughItsTables) {
  std::string allBytes;
  // Byte 0 is left out because it would end the input string. Byte b therefore sits at index b - 1
  // in the results.
  for (unsigned b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  for (int code = CharSetLATIN1; code <= CharSetTIS620; ++code) {
    SCOPED_TRACE(code);
    // LATIN1 is read into UTF-16 as Windows-1252, so byte 0x80 is expected as U+20AC here and not
    // as the U+0080 of its own table.
    const qv::CharSetTable& table = code == CharSetLATIN1 ? qv::Windows1252Table() : qv::ByteToUnicodeTable(code);
    auto wide = qv::ConvertCharSetUnique(allBytes.c_str(), code, CharSetUTF16);
    const auto* units = reinterpret_cast<const char16_t*>(wide.get());
    // One unit per byte, with '?' rather than a zero unit for a missing character; a zero would
    // cut the text short. Stopping here also keeps the indexing below within the buffer.
    ASSERT_EQ(qv::Length16(units), 255u);
    for (unsigned b = 1; b < 256; ++b) {
      const char16_t expected = table[b] ? static_cast<char16_t>(table[b]) : u'?';
      EXPECT_EQ(units[b - 1], expected) << "byte 0x" << std::hex << b;
    }

    // The way back is checked with the code's own table, for LATIN1 as well. Bytes without a
    // character are skipped, since a zero unit would end the text.
    const qv::CharSetTable& own = qv::ByteToUnicodeTable(code);
    std::u16string points;
    for (unsigned b = 1; b < 256; ++b)
      if (own[b]) points.push_back(static_cast<char16_t>(own[b]));
    points += u"\u4e2d";  // in no one-byte set
    auto bytes = qv::ConvertCharSetUnique(reinterpret_cast<const char*>(points.c_str()), CharSetUTF16, code);
    ASSERT_EQ(std::strlen(bytes.get()), points.size());
    // Leaves out the last unit, the Chinese character, which is checked on its own after the loop.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      // The bytes are tried in rising order, so the last match stays. In ARMSCII-8 the code point
      // 0x29 belongs to bytes 0x29 and 0xa4, and 0xa4 is expected.
      unsigned highest = 0;
      for (unsigned b = 1; b < 256; ++b)
        if (own[b] == points[i]) highest = b;
      EXPECT_EQ(static_cast<unsigned char>(bytes[i]), highest) << "U+" << std::hex << unsigned(points[i]);
    }
    EXPECT_EQ(bytes[points.size() - 1], '?');
  }
}

TEST(CharSetConversion, HighestByteWinsForSharedCodePoints) {
  // ARMSCII-8 repeats ASCII punctuation in its upper half.
  auto bytes = qv::ConvertCharSetUnique(reinterpret_cast<const char*>(u"(),-.'"), CharSetUTF16, CharSetARMSCII8);
  EXPECT_EQ(std::string(bytes.get()), "\xa5\xa4\xab\xac\xa9\xff");
}

TEST(CharSetConversion, BetweenOneByteCodes) {
  struct Case {
    const char* in;
    int from;
    int to;
    const char* out;
  };
  // Each byte goes through a code point: 0xa9 in LATIN2 is U+0160, which CP1250 has at 0x8a. The
  // last row shows that LATIN1 uses its own table between one-byte codes: 0x80 is U+0080, which
  // LATIN2 also has at 0x80, whereas the euro sign of Windows-1252 would give '?'.
  const Case cases[] = {
      {"\xa9\xb1", CharSetLATIN2, CharSetCP1250, "\x8a\xb9"},  // S caron, a ogonek
      {"a\x85z", CharSetLATIN2, CharSetCP1250, "a?z"},         // NEL has no CP1250 byte
      {"\xc1\xe1", CharSetKOI8R, CharSetCP1251, "\xe0\xc0"},   // a, A
      {"\xe9", CharSetLATIN1, CharSetCP866, "?"},
      {"\xa1", CharSetTIS620, CharSetLATIN1, "?"},
      {"\xff", CharSetCP1256, CharSetLATIN1, "?"},  // no character in CP1256
      {"\x80", CharSetLATIN1, CharSetLATIN2, "\x80"},
  };
  for (const Case& c : cases) {
    auto out = qv::ConvertCharSetUnique(c.in, c.from, c.to);
    EXPECT_EQ(std::string(out.get()), c.out) << c.in << " " << c.from << "->" << c.to;
  }
}

TEST(CharSetConversion, Latin1ReachesUtf16ThroughWindows1252ButUtf8ThroughItsTable) {
  auto wide = qv::ConvertCharSetUnique("\x80\xe9", CharSetLATIN1, CharSetUTF16);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.get())), u"\u20ac\u00e9");
  // The same byte 0x80 gives U+0080 here, encoded as c2 80, and not the euro sign.
  auto utf8 = qv::ConvertCharSetUnique("\x80\xe9", CharSetLATIN1, CharSetUTF8);
  EXPECT_EQ(std::string(utf8.get()), "\xc2\x80\xc3\xa9");
}

// A latin1 value read into UTF-16 and written back must keep every byte: the euro sign and
// the other Windows-1252 characters of 0x80-0x9f go back to their bytes, and so do the
// ISO 8859-1 control characters they replace.
TEST(CharSetConversion, Latin1BytesSurviveTheTripThroughUtf16) {
  std::string allBytes;
  for (unsigned b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  auto wide = qv::ConvertCharSetUnique(allBytes.c_str(), CharSetLATIN1, CharSetUTF16);
  auto back = qv::ConvertCharSetUnique(wide.get(), CharSetUTF16, CharSetLATIN1);
  EXPECT_EQ(std::string(back.get()), allBytes);
  // Two code points share a byte on the way back: U+0080 and U+20AC both become 0x80.
  auto c1 = qv::ConvertCharSetUnique(reinterpret_cast<const char*>(u"\u0080\u009f\u20ac"), CharSetUTF16, CharSetLATIN1);
  EXPECT_EQ(std::string(c1.get()), "\x80\x9f\x80");
}

TEST(CharSetConversion, Utf8InAndOut) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // Covers sequences of two, three and four bytes, including U+0080 and U+0800, the smallest code
  // points needing two and three. U+1F600 becomes a surrogate pair in UTF-16 and must return as a
  // single four-byte sequence.
  const Case both[] = {
      {"\xc3\xa9", u"\u00e9"},
      {"\xc2\x80", u"\u0080"},
      {"\xe0\xa0\x80", u"\u0800"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"a\xf0\x9f\x98\x80z", u"a\U0001F600z"},
  };
  for (const Case& c : both) {
    auto wide = qv::ConvertCharSetUnique(c.utf8.c_str(), CharSetUTF8, CharSetUTF16);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.get())), c.utf16) << c.utf8;
    auto narrow = qv::ConvertCharSetUnique(reinterpret_cast<const char*>(c.utf16.c_str()), CharSetUTF16, CharSetUTF8);
    EXPECT_EQ(std::string(narrow.get()), c.utf8);
  }
  // A byte of no character is kept as U+DC00 + byte, and comes back as that byte.
  auto lone = qv::ConvertCharSetUnique("\xa9", CharSetUTF8, CharSetUTF16);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(lone.get())), u"\xdca9");
  auto back = qv::ConvertCharSetUnique(lone.get(), CharSetUTF16, CharSetUTF8);
  EXPECT_EQ(std::string(back.get()), "\xa9");
}

TEST(CharSetConversion, CharactersBeyondOneByteSetsBecomeOneQuestionMark) {
  auto fromUtf8 = qv::ConvertCharSetUnique("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80!", CharSetUTF8, CharSetLATIN1);
  EXPECT_EQ(std::string(fromUtf8.get()),
            "\xe9?"
            "?!");
  auto fromUtf16 =
      qv::ConvertCharSetUnique(reinterpret_cast<const char*>(u"\U0001F600\u20ac"), CharSetUTF16, CharSetCP1250);
  // The surrogate pair counts as one character and gives a single '?', while the euro sign has
  // byte 0x80 in CP1250.
  EXPECT_EQ(std::string(fromUtf16.get()), "?\x80");
  // A lone surrogate is one unit without a byte.
  auto lone = qv::ConvertCharSetUnique(reinterpret_cast<const char*>(u"\xd800x"), CharSetUTF16, CharSetLATIN1);
  // The x after the lone surrogate must survive; it is not taken for the second half of a pair.
  EXPECT_EQ(std::string(lone.get()), "?x");
}

TEST(CharSetConversion, RawBufferIsFreedWithDeleteArrayAndNullGivesNull) {
  char* out = ConvertCharSet("abc", CharSetLATIN1, CharSetUTF8);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "abc");
  // The raw function passes ownership of an array to the caller, so plain delete or free would be
  // wrong here.
  delete[] out;
  EXPECT_EQ(ConvertCharSet(nullptr, CharSetLATIN1, CharSetUTF8), nullptr);
  // Equal codes copy the text.
  auto same = qv::ConvertCharSetUnique("\xfe\x81", CharSetCP1256, CharSetCP1256);
  EXPECT_STREQ(same.get(), "\xfe\x81");
}

// Eight threads convert into more codes than the cache has slots, so slots are rebuilt while
// other threads are converting; every result must still be exact.
TEST(CharSetConversion, ReverseTablesFromManyThreads) {
  // LATIN1 does not belong in this list: it also accepts Windows-1252 characters on the way back,
  // so U+20AC, which CP1250 adds to the text, would give 0x80, a result its own table cannot
  // predict.
  const int codes[] = {CharSetLATIN2, CharSetLATIN5, CharSetARMSCII8, CharSetCP1250, CharSetCP1251,
                       CharSetCP866,  CharSetGREEK,  CharSetKOI8R,    CharSetMACCE,  CharSetTIS620};
  constexpr int kCodes = sizeof codes / sizeof codes[0];

  // Text: every code point of every table, so each slot's whole table is read.
  std::u16string text;
  for (int code : codes)
    for (unsigned b = 0x20; b < 256; ++b)
      if (uint32_t cp = qv::ByteToUnicodeTable(code)[b]) text.push_back(static_cast<char16_t>(cp));
  std::string expected[kCodes];
  std::string expectedFromLatin2[kCodes];
  std::string latin2;
  for (unsigned b = 0x20; b < 256; ++b) latin2.push_back(static_cast<char>(b));
  {
    // One entry for every possible UTF-16 unit, so any unit of the text is a valid index. The
    // buffer is reused for each code, so the expected values rely on BuildReverseTable setting the
    // whole table on each call.
    std::vector<unsigned char> reverse(65536);
    const qv::CharSetTable& l2 = qv::ByteToUnicodeTable(CharSetLATIN2);
    for (int i = 0; i < kCodes; ++i) {
      qv::BuildReverseTable(qv::ByteToUnicodeTable(codes[i]), reverse.data());
      for (char16_t u : text) expected[i].push_back(static_cast<char>(reverse[u]));
      for (char c : latin2) {
        const uint32_t cp = l2[static_cast<unsigned char>(c)];
        // A code point of 0 means no character and must not be looked up, since entry 0 belongs to
        // U+0000.
        expectedFromLatin2[i].push_back(cp ? static_cast<char>(reverse[cp]) : '?');
      }
    }
  }

  // Taken after the expected values are ready and compared as a difference, because earlier tests
  // may have built tables too.
  const uint64_t buildsBefore = qv::ReverseTableBuildCount();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value since the loop changes it while the thread runs. Everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // The threads start at different codes (0, 3, 6, 9, 2, 5, 8, 1) and step through all ten,
        // so at any moment they tend to want different tables. Forty rounds bring each thread to
        // every code four times.
        const int i = (t * 3 + round) % kCodes;
        auto out = qv::ConvertCharSetUnique(reinterpret_cast<const char*>(text.c_str()), CharSetUTF16, codes[i]);
        if (expected[i] != out.get()) ++mismatches;
        // Equal codes only copy the text, so this pair would not exercise a reverse table.
        if (codes[i] == CharSetLATIN2) continue;
        auto moved = qv::ConvertCharSetUnique(latin2.c_str(), CharSetLATIN2, codes[i]);
        if (expectedFromLatin2[i] != moved.get()) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Ten builds would be enough if each table were built once and kept. More than ten shows that
  // slots were really rebuilt during the run, without which the test would not cover what it is
  // for.
  EXPECT_GT(qv::ReverseTableBuildCount() - buildsBefore, static_cast<uint64_t>(kCodes));
}
