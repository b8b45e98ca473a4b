// directory_tags.h: the tag numbers of the directory entries the reader acts on, and compression values.
#ifndef FAX_FORMAT_DIRECTORY_TAGS_H
#define FAX_FORMAT_DIRECTORY_TAGS_H

#include <cstdint>

namespace tag {
constexpr uint16_t kNewSubfileType = 254;  // ignored
constexpr uint16_t kSubfileType = 255;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kThreshholding = 263;
constexpr uint16_t kFillOrder = 266;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kMinSampleValue = 280;
constexpr uint16_t kMaxSampleValue = 281;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kT4Options = 292;
constexpr uint16_t kT6Options = 293;
constexpr uint16_t kResolutionUnit = 296;
constexpr uint16_t kPredictor = 317;
constexpr uint16_t kColorMap = 320;
}  // namespace tag

// Compression values the reader accepts: 1 to 5, and run-length packing, which also sizes the read
// buffer of wide pages.
constexpr uint32_t kCompressionFirstKnown = 1;
constexpr uint32_t kCompressionLastKnown = 5;
constexpr uint32_t kCompressionPackBits = 32773;

#endif
