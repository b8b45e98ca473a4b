// directory_reader.cpp: reading one page's directory entries into a DirectoryRecord.
#include "fax/format/directory_reader.h"

#include "fax/common/limits.h"
#include "fax/common/message_slot.h"
#include "fax/format/directory_tags.h"
#include "fax/format/reader_io.h"
#include "fax/format/value_table.h"
#include "platform/platform.h"

namespace {

// Takes the bytes that a table of `count` values of `type` reads from the budget; false when they
// no longer fit, which the caller treats as a table that cannot be read.
bool take_table_budget(uint64_t *budget, uint32_t count, uint32_t type) {
    uint64_t bytes = uint64_t{count} * (type == kTypeLong ? 4 : 2);
    if (bytes > *budget) return false;
    *budget -= bytes;
    return true;
}

struct DirectoryEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
    uint32_t low16() const { return value & 0xFFFFu; }
};

// Reads the 12-byte entry at *position and advances it past the entry. Every entry is reached by a
// seek of its own, so table reads between entries cannot disturb the walk.
uint32_t read_entry(uint32_t file, const FileProcs *procs, uint32_t *position, DirectoryEntry *entry) {
    seek_to(file, procs, *position);
    uint8_t raw[12];
    if (!read_complete(file, procs, raw, sizeof raw)) return fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
    entry->tag = load_u16(raw);
    entry->type = load_u16(raw + 2);
    entry->count = load_u32(raw + 4);
    entry->value = load_u32(raw + 8);
    *position += 12;
    return FAX_OK;
}

// Reads a short table of `count` values into `values` and frees it again; false when it cannot be had.
bool read_values(uint32_t file, const FileProcs *procs, uint32_t position, uint32_t count, uint32_t type,
                 uint32_t *values) {
    uint32_t table = read_table(file, procs, position, count, type);
    if (table == 0) return false;
    const auto *entries = static_cast<const uint32_t *>(platform_block_lock(table));
    if (entries != nullptr) {
        for (uint32_t i = 0; i < count; ++i) values[i] = entries[i];
        platform_block_unlock(table);
    }
    platform_block_free(table);
    return entries != nullptr;
}

// A strip table entry (StripOffsets, StripByteCounts): a single value, or a table that replaces and
// frees any table an earlier entry of the same tag set.
uint32_t apply_strip_table(uint32_t file, const FileProcs *procs, const DirectoryEntry &entry, uint32_t baseOffset,
                           uint64_t *budget, uint32_t *single, uint32_t singleValue, uint32_t *handle,
                           uint32_t *entries) {
    release_table(handle, entries);
    if (entry.count == 1) {
        *single = singleValue;
        return FAX_OK;
    }
    if (!take_table_budget(budget, entry.count, entry.type)) return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    *handle = read_table(file, procs, baseOffset + entry.value, entry.count, entry.type);
    if (*handle == 0) return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    *entries = entry.count;
    return FAX_OK;
}

uint32_t apply_bits_per_sample(uint32_t file, const FileProcs *procs, const DirectoryEntry &entry, uint32_t baseOffset,
                               DirectoryRecord *dir) {
    if (entry.count <= 1) {
        dir->bitsPerSample = entry.low16();
        return FAX_OK;
    }
    if (entry.count != 3) return fail(FAX_MSG_BITS_PER_SAMPLE, FAX_RESULT_UNSUPPORTED);
    uint32_t bits[3];
    if (!read_values(file, procs, baseOffset + entry.value, 3, entry.type, bits))
        return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    if (bits[0] != bits[1] || bits[1] != bits[2]) return fail(FAX_MSG_BITS_PER_SAMPLE, FAX_RESULT_UNSUPPORTED);
    dir->bitsPerSample = bits[0];
    return FAX_OK;
}

// XResolution, YResolution: numerator and denominator, 8 bytes whatever the entry's type and count.
uint32_t apply_resolution(uint32_t file, const FileProcs *procs, const DirectoryEntry &entry, uint32_t baseOffset,
                          uint32_t *numerator, uint32_t *denominator) {
    uint32_t fraction[2];
    if (!read_values(file, procs, baseOffset + entry.value, 2, kTypeLong, fraction))
        return fail(FAX_MSG_NO_MEMORY, FAX_RESULT_NO_MEMORY);
    *numerator = fraction[0];
    *denominator = fraction[1] != 0 ? fraction[1] : 1;
    return FAX_OK;
}

// ColorMap: 3 x 2^bitsPerSample SHORTs, whatever the entry's type and count. A map that cannot be
// read, or a bitsPerSample of 0 or above 16, leaves no table and is no failure.
void apply_color_map(uint32_t file, const FileProcs *procs, const DirectoryEntry &entry, uint32_t baseOffset,
                     uint64_t *budget, DirectoryRecord *dir, TableLengths *lengths) {
    release_table(&dir->colorMap, &lengths->colorMapEntries);
    if (dir->bitsPerSample == 0 || dir->bitsPerSample > 16) return;
    uint32_t count = 3u << dir->bitsPerSample;
    if (!take_table_budget(budget, count, kTypeShort)) return;
    dir->colorMap = read_table(file, procs, baseOffset + entry.value, count, kTypeShort);
    if (dir->colorMap != 0) lengths->colorMapEntries = count;
}

bool is_known_compression(uint32_t compression) {
    return (compression >= kCompressionFirstKnown && compression <= kCompressionLastKnown) ||
           compression == kCompressionPackBits;
}

// Reads the entry at *position and applies it. Every value is stored before it is tested, so a
// rejected value stays in the record.
//
// Entries apply in file order. Most set only their own field, but three read a field that another
// entry sets, and see it as it stands when they apply (its initial value if its entry comes later):
// RowsPerStrip is cut to imageLength, and PlanarConfiguration and ColorMap depend on bitsPerSample.
uint32_t parse_entry(uint32_t file, const FileProcs *procs, DirectoryRecord *dir, TableLengths *lengths,
                     uint32_t *position, uint32_t baseOffset, uint64_t *budget) {
    DirectoryEntry entry;
    uint32_t result = read_entry(file, procs, position, &entry);
    if (result != FAX_OK) return result;

    switch (entry.tag) {
        case tag::kSubfileType:
            dir->subfileType = entry.low16();
            break;
        case tag::kImageWidth:
            dir->imageWidth = entry.low16();
            break;
        case tag::kImageLength:
            dir->imageLength = entry.low16();
            break;
        case tag::kBitsPerSample:
            return apply_bits_per_sample(file, procs, entry, baseOffset, dir);
        case tag::kCompression:
            dir->compression = entry.low16();
            if (!is_known_compression(dir->compression)) return fail(FAX_MSG_COMPRESSION, FAX_RESULT_UNSUPPORTED);
            break;
        case tag::kPhotometric:
            dir->photometric = entry.low16();
            if (dir->photometric > 3) return fail(FAX_MSG_PHOTOMETRIC, FAX_RESULT_UNSUPPORTED);
            break;
        case tag::kThreshholding:
            dir->threshholding = static_cast<uint16_t>(entry.low16());
            break;
        case tag::kFillOrder:
            dir->fillOrder = entry.low16();
            break;
        // The two strip tables are read independently of each other and of RowsPerStrip (the lookups
        // bound every index by the entries really read), so their order among the entries does not
        // matter; a repeated entry replaces the earlier one's table.
        case tag::kStripOffsets:
            return apply_strip_table(file, procs, entry, baseOffset, budget, &dir->stripOffset,
                                     entry.type == kTypeLong ? entry.value : entry.low16(), &dir->stripOffsets,
                                     &lengths->stripOffsetEntries);
        case tag::kSamplesPerPixel:
            dir->samplesPerPixel = entry.low16();
            break;
        case tag::kRowsPerStrip:
            // Cut to the imageLength applied so far: an ImageLength entry after this one leaves a
            // rowsPerStrip cut to the initial 100 rows, or to an earlier entry's length.
            dir->rowsPerStrip = entry.type == kTypeLong ? entry.value : entry.low16();
            if (dir->rowsPerStrip > dir->imageLength) dir->rowsPerStrip = dir->imageLength;
            break;
        case tag::kStripByteCounts:
            return apply_strip_table(file, procs, entry, baseOffset, budget, &dir->stripByteCount, entry.value,
                                     &dir->stripByteCounts, &lengths->stripByteCountEntries);
        case tag::kMinSampleValue:
            dir->minSampleValue = entry.low16();
            break;
        case tag::kMaxSampleValue:
            dir->maxSampleValue = entry.low16();
            break;
        case tag::kXResolution:
            return apply_resolution(file, procs, entry, baseOffset, &dir->xResNumerator, &dir->xResDenominator);
        case tag::kYResolution:
            return apply_resolution(file, procs, entry, baseOffset, &dir->yResNumerator, &dir->yResDenominator);
        case tag::kPlanarConfiguration:
            // Only samples of more than one bit have planes; a BitsPerSample entry after this one has
            // not raised bitsPerSample yet, so the entry is then ignored.
            if (dir->bitsPerSample <= 1) break;
            dir->planarConfig = entry.low16();
            if (dir->planarConfig != 1 && dir->planarConfig != 2)
                return fail(FAX_MSG_PLANAR_CONFIG, FAX_RESULT_UNSUPPORTED);
            break;
        case tag::kT4Options:
            dir->group3Options = entry.value;
            break;
        case tag::kT6Options:
            dir->group4Options = entry.value;
            break;
        case tag::kResolutionUnit:
            dir->resolutionUnit = entry.low16();
            break;
        case tag::kPredictor:
            dir->predictor = entry.low16();
            if (dir->predictor != 1 && dir->predictor != 2) return fail(FAX_MSG_PREDICTOR, FAX_RESULT_UNSUPPORTED);
            break;
        case tag::kColorMap:
            // The map's length comes from the bitsPerSample applied so far.
            apply_color_map(file, procs, entry, baseOffset, budget, dir, lengths);
            break;
        default:
            break;  // NewSubfileType and every tag not listed are ignored
    }
    return FAX_OK;
}

}  // namespace

uint32_t read_directory(uint32_t file, const FileProcs *procs, DirectoryRecord *dir, TableLengths *lengths,
                        uint32_t baseOffset) {
    set_defaults(dir);
    uint32_t position = ask_position(file, procs);
    uint8_t count[2];
    if (!read_complete(file, procs, count, sizeof count)) return fail(FAX_MSG_READ_ERROR, FAX_RESULT_READ_ERROR);
    position += 2;
    uint64_t budget = kDirectoryTableBudget;
    for (uint32_t i = 0, n = load_u16(count); i < n; ++i) {
        uint32_t result = parse_entry(file, procs, dir, lengths, &position, baseOffset, &budget);
        if (result != FAX_OK) return result;
    }
    set_derived_fields(dir);
    return FAX_OK;
}
