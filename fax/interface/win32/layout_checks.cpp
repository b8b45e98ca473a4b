// layout_checks.cpp: the public structures have their documented 32-bit layout on this target, and the
// bitmap header and memory flags are the platform's own.
#include "fax/fax.h"

#include <windows.h>

#include <cstddef>

// Each check runs at compile time and adds no code to the module, so a changed field, type or
// packing stops the build before it can shift data shared with a host. The pointer size is checked
// first because the fixed offsets below hold only with 4-byte pointers.
static_assert(sizeof(void *) == 4, "this target is 32-bit");

// Only the total is pinned: swapping two fields of equal size would still pass.
static_assert(sizeof(DirectoryRecord) == 160, "DirectoryRecord is 160 bytes");

// The offsets step by 4 from 0 to 24, and 24 + 4 = 28 leaves no tail padding. The size alone would
// miss a reordering.
static_assert(sizeof(ProgressBlock) == 28, "ProgressBlock is 28 bytes");
static_assert(offsetof(ProgressBlock, callback) == 0, "ProgressBlock.callback at 0");
static_assert(offsetof(ProgressBlock, step) == 4, "ProgressBlock.step at 4");
static_assert(offsetof(ProgressBlock, total) == 8, "ProgressBlock.total at 8");
static_assert(offsetof(ProgressBlock, done) == 12, "ProgressBlock.done at 12");
static_assert(offsetof(ProgressBlock, pending) == 16, "ProgressBlock.pending at 16");
static_assert(offsetof(ProgressBlock, user) == 20, "ProgressBlock.user at 20");
static_assert(offsetof(ProgressBlock, ctx) == 24, "ProgressBlock.ctx at 24");

// The struct's size is not checked, so growth after pageCount passes, while growth before it
// fails.
static_assert(offsetof(DibInfo, bitmap) == 4, "DibInfo.bitmap at 4");
static_assert(offsetof(DibInfo, cleared) == 8, "DibInfo.cleared at 8");
static_assert(offsetof(DibInfo, width) == 12, "DibInfo.width at 12");
static_assert(offsetof(DibInfo, height) == 16, "DibInfo.height at 16");
static_assert(offsetof(DibInfo, pageCount) == 80, "DibInfo.pageCount at 80");

// Offsets and size say nothing about signedness, so a change from signed to unsigned biHeight
// would compile.
static_assert(sizeof(BitmapInfoHeader) == 40, "the bitmap header is 40 bytes");
static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "the platform's header size");
static_assert(offsetof(BitmapInfoHeader, biWidth) == offsetof(BITMAPINFOHEADER, biWidth), "biWidth");
static_assert(offsetof(BitmapInfoHeader, biHeight) == offsetof(BITMAPINFOHEADER, biHeight), "biHeight");
static_assert(offsetof(BitmapInfoHeader, biPlanes) == offsetof(BITMAPINFOHEADER, biPlanes), "biPlanes");
static_assert(offsetof(BitmapInfoHeader, biBitCount) == offsetof(BITMAPINFOHEADER, biBitCount), "biBitCount");
static_assert(offsetof(BitmapInfoHeader, biCompression) == offsetof(BITMAPINFOHEADER, biCompression), "biCompression");
static_assert(offsetof(BitmapInfoHeader, biSizeImage) == offsetof(BITMAPINFOHEADER, biSizeImage), "biSizeImage");
static_assert(offsetof(BitmapInfoHeader, biXPelsPerMeter) == offsetof(BITMAPINFOHEADER, biXPelsPerMeter),
              "biXPelsPerMeter");
static_assert(offsetof(BitmapInfoHeader, biYPelsPerMeter) == offsetof(BITMAPINFOHEADER, biYPelsPerMeter),
              "biYPelsPerMeter");
static_assert(offsetof(BitmapInfoHeader, biClrUsed) == offsetof(BITMAPINFOHEADER, biClrUsed), "biClrUsed");
static_assert(offsetof(BitmapInfoHeader, biClrImportant) == offsetof(BITMAPINFOHEADER, biClrImportant),
              "biClrImportant");
// With 4-byte entries after the 40-byte header, colour 1 lies at 40 + 4 = 44.
static_assert(sizeof(RgbQuad) == sizeof(RGBQUAD), "a colour entry is the platform's RGBQUAD");
static_assert(offsetof(BitmapInfo, bmiColors) == offsetof(BITMAPINFO, bmiColors), "colours follow the header");

// Equal values let a flags word reach GlobalAlloc untranslated.
static_assert(FAX_MEM_MOVABLE == GMEM_MOVEABLE && FAX_MEM_ZEROINIT == GMEM_ZEROINIT && FAX_MEM_SHARE == GMEM_SHARE,
              "the block flags are the kernel's global-memory flags");
