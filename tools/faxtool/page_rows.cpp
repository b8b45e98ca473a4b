// page_rows.cpp: rows are read in chunks of about a megabyte. The module delivers each chunk
// bottom-up (the first row read lands at the chunk's end), so a chunk is walked from its end.
#include "tools/faxtool/page_rows.h"

#include <algorithm>
#include <vector>

namespace faxtool {

bool copy_page_rows(FaxImage *image, const BitmapFormat &format, const PageReadOptions &options,
                    ProgressBlock *progress, PageSink *sink, std::string *error) {
    const uint32_t rowBytes = (format.width + 7) / 8;
    const uint32_t chunkRows = std::clamp<uint32_t>((1u << 20) / rowBytes, 1, format.height);
    const uint32_t spareBits = rowBytes * 8 - format.width;
    const uint8_t lastByteMask = static_cast<uint8_t>(0xFF << spareBits);
    std::vector<uint8_t> chunk(static_cast<size_t>(chunkRows) * rowBytes);
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t done = 0; done < format.height;) {
        uint32_t rows = std::min(chunkRows, format.height - done);
        if (!image->read_rows(chunk.data(), rows, rowBytes, progress, error)) return false;
        for (uint32_t k = 0; k < rows; ++k) {
            const uint8_t *decoded = chunk.data() + static_cast<size_t>(rows - 1 - k) * rowBytes;
            if (options.blackIsZero != options.invert) {
                for (uint32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~decoded[i]);
            } else {
                std::copy(decoded, decoded + rowBytes, row.begin());
            }
            row[rowBytes - 1] &= lastByteMask;
            if (!sink->write_row(row.data(), error)) return false;
            if (options.doubleRows && !sink->write_row(row.data(), error)) return false;
        }
        done += rows;
    }
    return true;
}

}  // namespace faxtool
