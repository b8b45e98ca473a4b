/* fax.h: the public interface of the fax format module, for hosts that load it.
 *
 * Plain C, usable from C11 and C++. Every export is reached by name and, on Windows, by ordinal.
 * Integers keep the widths given here on every target; memory-block handles are 32-bit values.
 * On 32-bit targets every structure offset is exactly the one written beside the field. On 64-bit
 * targets the pointers in ProgressBlock and DibInfo are 8 bytes at their natural alignment and the
 * fields after them move accordingly; DirectoryRecord is the same 160 bytes everywhere.
 */
#ifndef FAX_FAX_H
#define FAX_FAX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions: FAX_CALL for the exports and the progress callback (the callee removes the
 * arguments), FAX_FILECALL for the host's file procedures (the caller removes them). Both are empty
 * where the platform has a single convention. */
#if defined(_WIN32) && defined(__i386__)
#define FAX_CALL __attribute__((stdcall))
#define FAX_FILECALL __attribute__((cdecl))
#elif defined(_WIN32) && defined(_M_IX86)
#define FAX_CALL __stdcall
#define FAX_FILECALL __cdecl
#else
#define FAX_CALL
#define FAX_FILECALL
#endif

/* Marks the module's own definitions of the exports; hosts see plain declarations. */
#if defined(FAX_BUILDING_MODULE) && !defined(_WIN32)
#define FAX_EXPORT __attribute__((visibility("default")))
#else
#define FAX_EXPORT
#endif

/* Result codes: 1 is success. */
enum {
    FAX_OK = 1,
    FAX_RESULT_BAD_MARK = 2,      /* the header does not start with "FF" */
    FAX_RESULT_READ_ERROR = 3,    /* the header, a directory, an entry or a chain link could not be read */
    FAX_RESULT_OPEN_FAILED = 4,   /* the host's open procedure failed on reopening */
    FAX_RESULT_PRINT_REFUSED = 5, /* OVDLprint */
    FAX_RESULT_NO_MEMORY = 6,     /* a memory block could not be had, or a value table not read in full */
    FAX_RESULT_BAD_HANDLE = 8,    /* the image handle cannot be locked */
    FAX_RESULT_UNSUPPORTED = 9,   /* a directory option that is not supported; also OVDLescape */
    FAX_RESULT_NO_SUCH_PAGE = 16, /* OVDLset_page with an index out of range */
    FAX_RESULT_CANCELLED = 23,    /* the progress callback cancelled OVDLread_rows */
    FAX_RESULT_RENDER = 0         /* OVDLrender */
};

/* Message ids: the string-table ids of the texts that OVDLerror_string hands out. */
enum {
    FAX_MSG_NONE = 0,
    FAX_MSG_CANNOT_OPEN = 1,      /* "Cannot open file." */
    FAX_MSG_READ_ERROR = 2,       /* "Error reading from file." */
    FAX_MSG_NO_MEMORY = 3,        /* "Unable to allocate memory for image." */
    FAX_MSG_BAD_HANDLE = 4,       /* "Invalid image handle." */
    FAX_MSG_UNEXPECTED_EOF = 5,   /* "Unexpected End of File reached." (stored by nothing) */
    FAX_MSG_PRINT = 6,            /* "Quenmark Internal Error: Tried to print FAX file from DLL." */
    FAX_MSG_BAD_HEADER = 7,       /* "Invalid FAX header information." (stored by nothing) */
    FAX_MSG_BAD_BYTE_ORDER = 8,   /* "Invalid FAX Header Info (Byte Order)." */
    FAX_MSG_BAD_LINES = 9,        /* "Error processing FAX Image Lines." (stored by nothing) */
    FAX_MSG_BITS_PER_SAMPLE = 10, /* "Unsupported FAX Option (Bits/Sample)." */
    FAX_MSG_COMPRESSION = 11,     /* "Unsupported FAX Option (Compression)." */
    FAX_MSG_PHOTOMETRIC = 12,     /* "Unsupported FAX Option (Photometric Interpretation)." */
    FAX_MSG_PLANAR_CONFIG = 13,   /* "Unsupported FAX Option (Planar Configuration)." */
    FAX_MSG_PREDICTOR = 14,       /* "Unsupported FAX Option (LZW Predictor)." */
    FAX_MSG_NO_SUCH_PAGE = 15,    /* "Seek to non-existent page." */
    FAX_STRING_FILE_FILTER = 1000 /* the host's file-dialog filter: description~pattern~ */
};

/* Memory-block allocation flags of the platform's global memory. */
enum { FAX_MEM_MOVABLE = 0x0002, FAX_MEM_ZEROINIT = 0x0040, FAX_MEM_SHARE = 0x2000 };

/* The host's file-access procedures. A file handle of 0 means that no file is open. */
typedef uint32_t(FAX_FILECALL *FaxOpenProc)(const void *fileSpec, uint32_t mode, uint32_t *handle); /* 1: opened */
typedef void(FAX_FILECALL *FaxCloseProc)(uint32_t handle);
typedef uint32_t(FAX_FILECALL *FaxReadProc)(uint32_t handle, void *dest,
                                            uint32_t count); /* bytes read; 0xFFFFFFFF: error */
typedef void(FAX_FILECALL *FaxUnusedProc)(void);             /* never called by the module */
typedef uint32_t(FAX_FILECALL *FaxSeekProc)(uint32_t handle, uint32_t offset,
                                            uint32_t origin); /* origin 0 start, 1 current */

typedef struct FileProcs {
    FaxOpenProc open;
    FaxCloseProc close;
    FaxReadProc read;
    FaxUnusedProc unused;
    FaxSeekProc seek;
} FileProcs;

/* Progress callback: (ctx, percent, user); returns 0 to cancel the read, anything else to go on. */
typedef uint32_t(FAX_CALL *FaxProgressProc)(uint32_t ctx, uint32_t percent, uint32_t user);

/* Caller-owned progress state of OVDLread_rows (28 bytes on 32-bit targets). The module adds to
 * `done` and `pending` and never resets them. */
typedef struct ProgressBlock {
    FaxProgressProc callback; /* 0; null for none */
    uint32_t step;            /* 4; the callback runs when pending exceeds this */
    uint32_t total;           /* 8; the amount that stands for 100 percent */
    uint32_t done;            /* 12 */
    uint32_t pending;         /* 16; bytes delivered since the last callback */
    uint32_t user;            /* 20; the callback's third argument */
    uint32_t ctx;             /* 24; the callback's first argument */
} ProgressBlock;

/* The bitmap block's header, byte for byte the platform's device-independent bitmap header. */
typedef struct BitmapInfoHeader {
    uint32_t biSize;         /* 0; 40 */
    int32_t biWidth;         /* 4 */
    int32_t biHeight;        /* 8; positive: rows bottom-up */
    uint16_t biPlanes;       /* 12; 1 */
    uint16_t biBitCount;     /* 14 */
    uint32_t biCompression;  /* 16; 0, uncompressed */
    uint32_t biSizeImage;    /* 20; row bytes x height, wrapping at 32 bits as the platform's field does */
    int32_t biXPelsPerMeter; /* 24 */
    int32_t biYPelsPerMeter; /* 28 */
    uint32_t biClrUsed;      /* 32 */
    uint32_t biClrImportant; /* 36; 0 */
} BitmapInfoHeader;

typedef struct RgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} RgbQuad;

/* The bitmap block: the header followed by biClrUsed colour entries. */
typedef struct BitmapInfo {
    BitmapInfoHeader bmiHeader;
    RgbQuad bmiColors[1];
} BitmapInfo;

/* Host-owned description block (at least 84 bytes on 32-bit targets); OVDLbuildDIBhead writes only
 * bitmap, cleared, width, height and pageCount, and leaves every other byte as it was. */
typedef struct DibInfo {
    uint32_t reserved0;     /* 0 */
    BitmapInfo *bitmap;     /* 4; the locked bitmap block, written last and only on success */
    uint32_t cleared;       /* 8; set to 0 */
    uint32_t width;         /* 12 */
    uint32_t height;        /* 16 */
    uint8_t reserved20[60]; /* 20 */
    uint32_t pageCount;     /* 80 */
} DibInfo;

/* One page's directory values, as GetTiffHeader copies them out: 160 bytes, little-endian. */
typedef struct DirectoryRecord {
    uint16_t byteOrder;       /* 0; the header's first two bytes */
    uint8_t reserved2[2];     /* 2 */
    uint32_t subfileType;     /* 4 */
    uint32_t imageWidth;      /* 8 */
    uint32_t imageLength;     /* 12 */
    uint32_t bitsPerSample;   /* 16 */
    uint32_t compression;     /* 20 */
    uint32_t stripsPerImage;  /* 24 */
    uint32_t stripOffset;     /* 28 */
    uint32_t stripOffsets;    /* 32; table handle */
    uint32_t rowsPerStrip;    /* 36 */
    uint32_t stripByteCount;  /* 40 */
    uint32_t stripByteCounts; /* 44; table handle */
    uint32_t photometric;     /* 48 */
    uint32_t minSampleValue;  /* 52 */
    uint32_t maxSampleValue;  /* 56 */
    uint16_t threshholding;   /* 60 */
    uint8_t reserved62[10];   /* 62 */
    uint32_t fillOrder;       /* 72 */
    uint32_t xResNumerator;   /* 76 */
    uint32_t xResDenominator; /* 80 */
    uint32_t yResNumerator;   /* 84 */
    uint32_t yResDenominator; /* 88 */
    uint32_t reserved92;      /* 92 */
    uint32_t reserved96;      /* 96 */
    uint32_t colorMap;        /* 100; table handle */
    uint32_t reserved104;     /* 104 */
    uint32_t reserved108;     /* 108 */
    uint32_t reserved112;     /* 112 */
    uint32_t samplesPerPixel; /* 116 */
    uint32_t planarConfig;    /* 120 */
    uint32_t reserved124;     /* 124 */
    uint32_t reserved128;     /* 128 */
    uint32_t bytesPerRow;     /* 132 */
    uint32_t resolutionUnit;  /* 136 */
    uint32_t reserved140;     /* 140 */
    uint32_t pageCount;       /* 144 */
    uint32_t group3Options;   /* 148 */
    uint32_t group4Options;   /* 152 */
    uint32_t predictor;       /* 156 */
} DirectoryRecord;

#ifdef __cplusplus
#define FAX_STATIC_ASSERT static_assert
#else
#define FAX_STATIC_ASSERT _Static_assert
#endif
FAX_STATIC_ASSERT(sizeof(DirectoryRecord) == 160, "DirectoryRecord is 160 bytes");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, threshholding) == 60, "threshholding at 60");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, fillOrder) == 72, "fillOrder at 72");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, colorMap) == 100, "colorMap at 100");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, samplesPerPixel) == 116, "samplesPerPixel at 116");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, bytesPerRow) == 132, "bytesPerRow at 132");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, pageCount) == 144, "pageCount at 144");
FAX_STATIC_ASSERT(offsetof(DirectoryRecord, predictor) == 156, "predictor at 156");
FAX_STATIC_ASSERT(sizeof(BitmapInfoHeader) == 40, "the bitmap header is 40 bytes");
FAX_STATIC_ASSERT(sizeof(RgbQuad) == 4, "a colour entry is 4 bytes");

/* The exports, in ordinal order. */
FAX_EXPORT uint32_t FAX_CALL OVDLset_ext(int32_t value, const char *text); /* 2 */
FAX_EXPORT uint32_t FAX_CALL OVDLinit_image(const void *fileSpec, uint32_t *hImage, uint32_t file, uint32_t baseOffset,
                                            uint32_t unused, const FileProcs *procs); /* 3 */
FAX_EXPORT uint32_t FAX_CALL OVDLclose_image(uint32_t hImage);                        /* 4 */
FAX_EXPORT uint32_t FAX_CALL OVDLopen(uint32_t hImage, uint32_t unused);              /* 5 */
FAX_EXPORT uint32_t FAX_CALL OVDLclose_keep(uint32_t hImage);                         /* 6 */
FAX_EXPORT uint32_t FAX_CALL OVDLread_rows(uint32_t hImage, uint8_t *dest, uint32_t rows, uint32_t stride,
                                           uint32_t xOffset, ProgressBlock *progress);                      /* 7 */
FAX_EXPORT uint32_t FAX_CALL OVDLset_row(uint32_t hImage, uint32_t row);                                    /* 8 */
FAX_EXPORT uint32_t FAX_CALL OVDLbuildDIBhead(uint32_t hImage, DibInfo *info);                              /* 9 */
FAX_EXPORT uint32_t FAX_CALL OVDLprint(uint32_t a, uint32_t b, uint32_t c, uint32_t d);                     /* 11 */
FAX_EXPORT uint32_t FAX_CALL OVDLrender(uint32_t a, uint32_t b, uint32_t c, uint32_t d);                    /* 13 */
FAX_EXPORT uint32_t FAX_CALL OVDLerror_string(char *buffer, int32_t capacity);                              /* 14 */
FAX_EXPORT const char *FAX_CALL OVDLget_ver(void);                                                          /* 15 */
FAX_EXPORT uint32_t FAX_CALL OVDLimg_name(uint32_t hImage, uint32_t unused);                                /* 16 */
FAX_EXPORT uint32_t FAX_CALL OVDLescape(uint32_t a, uint32_t b, uint32_t c, uint32_t d);                    /* 18 */
FAX_EXPORT uint32_t FAX_CALL OVDLset_page(uint32_t hImage, int32_t page);                                   /* 20 */
FAX_EXPORT uint32_t FAX_CALL OVDLget_page(uint32_t hImage, uint32_t *page);                                 /* 21 */
FAX_EXPORT uint32_t FAX_CALL OVDLverify_img(const uint8_t *firstBytes, uint32_t unused1, uint32_t unused2); /* 22 */
FAX_EXPORT uint32_t FAX_CALL GetRawStripData(uint32_t hImage, uint32_t *size);                              /* 97 */
FAX_EXPORT uint32_t FAX_CALL GetTiffHeader(uint32_t hImage, DirectoryRecord *record);                       /* 98 */
FAX_EXPORT void FAX_CALL WEP(uint32_t unused);                                                              /* 100 */

#ifdef __cplusplus
}
#endif

#endif
