// Byte -> Unicode tables of the one-byte character sets and the process-wide cache of their
// reverse (Unicode -> byte) tables.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "base/qv_defs.h"

namespace qv {

// Code point of each byte value; 0 where the byte has no character.
using CharSetTable = std::array<uint32_t, 256>;

// The byte -> Unicode table of a one-byte code (CharSets). Codes without a table of their
// own (0, UTF-8, UTF-16 and any unknown number) get LATIN1's.
const CharSetTable& ByteToUnicodeTable(int code);

// Windows-1252, the 8-bit code page LATIN1 text goes through on its way to UTF-16. Its five
// unassigned bytes map to the C1 controls of the same value, so no byte is lost.
const CharSetTable& Windows1252Table();

// Fills `reverse` (65,536 entries indexed by a UTF-16 unit) from `table`: every entry is '?'
// except the code points of the table, which get their byte; of several bytes with one code
// point the highest wins.
void BuildReverseTable(const CharSetTable& table, unsigned char* reverse);

// Access to the reverse table of one code in the process-wide five-slot cache. The cache's
// lock is held for the lifetime of the object, so no other thread can rebuild the slot while
// the table is in use: keep the object only for the length of one conversion.
class ReverseTableLease {
 public:
  explicit ReverseTableLease(int code);
  ReverseTableLease(const ReverseTableLease&) = delete;
  ReverseTableLease& operator=(const ReverseTableLease&) = delete;

  // The byte of a UTF-16 unit in the leased code; '?' when the code has none.
  unsigned char operator[](char16_t unit) const { return table_[unit]; }

 private:
  std::unique_lock<std::mutex> lock_;
  const unsigned char* table_;
};

// Number of reverse tables built so far by the cache (to observe slot reuse).
uint64_t ReverseTableBuildCount();

}  // namespace qv
