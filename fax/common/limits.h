// limits.h: every bound the module sets on what a file or host can make it allocate or read.
//
// Each bound is far above what a real fax page needs, so only a damaged or hostile file reaches it;
// past it the stage answers as for a value it cannot read (see each stage for the result).
#ifndef FAX_COMMON_LIMITS_H
#define FAX_COMMON_LIMITS_H

#include <cstdint>

// File positions are 32-bit: no table or strip is read past 4 GiB.
constexpr uint64_t kFileLimit = uint64_t{1} << 32;

// The most pages count_pages reports; a longer chain is counted as this many. It also bounds the
// visited-directory set to 2^17 slots (512 KiB).
constexpr uint32_t kMaxPages = 65535;

// The longest value table kept, in entries: a colour map of 16-bit samples (3 x 65536). That is
// also more than three planes of the most strips a page can have (ImageLength is at most 65535
// rows), so no lookup can use an entry past it.
constexpr uint32_t kMaxTableEntries = 3u << 16;

// Bytes of strip tables and colour maps that one directory may read in all. A page needs at most
// about 1.2 MiB (two strip tables of 65535 LONGs and a 16-bit colour map); the budget stops a
// directory of thousands of entries that all name one large table from reading it again and again.
constexpr uint64_t kDirectoryTableBudget = uint64_t{8} << 20;

// The image record's read buffer: this many bytes, except for run-length packed pages wider than
// 2048 pixels, which get twice the width (below 2 x 65535 + 3, since imageWidth is 16 bits).
constexpr int32_t kDefaultBufSize = 4096;

// The raw export's piece buffer: the size of its largest single read.
constexpr uint32_t kRawPieceBytes = 4096;
// The most coded bytes one raw export hands over. A real fax page's strips are far smaller; a larger
// total is refused, which bounds both the block and the read loop whatever the directory claims.
constexpr uint64_t kMaxRawBytes = uint64_t{64} << 20;

// The most zero bytes one EOL search crosses. Zeros before an EOL are skipped however many there
// are, up to this many: enough for any zero-filled stretch of a damaged file, while a host whose
// reads claim data they do not deliver (which reads as zeros for ever) still lets each call return.
constexpr int32_t kLongestZeroRun = 8 << 20;

#endif
