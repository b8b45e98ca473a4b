// The module's decoder against the plain one on many streams, well-formed and corrupt, narrow and
// up to 65535 pixels wide: the same rows, the same bit reader state in the record after every row,
// the same reads of the file.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "fax/decode/row_decoder.h"
#include "testing/checks.h"
#include "testing/hand_image.h"
#include "tests/decode/reference_decoder.h"
#include "writer/mh_encoder.h"

namespace {

using fax_host::FileCall;
using fax_testing::hex;

std::vector<uint8_t> stream(std::mt19937 &random, int kind, uint32_t width, uint32_t rows) {
    fax_writer::EncodeOptions options;
    options.eolBeforeEachRow = random() % 4 != 0;
    options.fillBits = random() % 2 == 0;
    options.rtc = random() % 2 == 0;
    switch (kind) {
        case 0:
            return fax_writer::encode_rows(fax_writer::random_bitmap(width, rows, random(), (random() % 100) / 100.0),
                                           0, rows, options);
        case 1:
            return fax_writer::encode_rows(fax_writer::text_like_bitmap(width, rows, random()), 0, rows, options);
        default: {
            // Noise with runs of zero bytes, so that EOL searches, make-up codes and stray EOLs all occur.
            std::vector<uint8_t> bytes(200 + random() % 3000);
            for (uint8_t &b : bytes) b = random() % 5 == 0 ? 0 : static_cast<uint8_t>(random());
            return bytes;
        }
    }
}

TEST(RowDecoder, MatchesThePlainDecoderStateByState) {
    std::mt19937 random(7);
    const int32_t bufSizes[] = {4, 8, 12, 16, 20, 24, 32, 64, 4096};
    for (int c = 0; c < 1000; ++c) {
        const int kind = c % 3;
        // Every fifth case is wide: 65535 pixels, or any width between the narrow ones and that, so
        // that the decoder's paths for long rows are compared as well.
        const bool wide = c % 5 == 4;
        uint32_t width = 1 + random() % (kind == 2 ? 400 : 3000);
        if (wide) width = c / 5 % 3 == 0 ? 65535 : 3001 + random() % 62534;
        const uint32_t photometric = random() % 3;
        const uint32_t fillOrder = 1 + random() % 2;
        const int32_t bufSize = bufSizes[random() % std::size(bufSizes)];
        const uint32_t rows = 1 + random() % (wide ? 6 : 40);
        const std::vector<uint8_t> data = stream(random, kind, width, rows);
        // Every fourth case has a short read somewhere.
        const uint32_t shortRead = c % 4 == 0 ? random() % 6 : 0xFFFFFFFFu;
        const uint32_t shortCount = random() % 4;
        SCOPED_TRACE("case " + std::to_string(c) + ": width " + std::to_string(width) + ", photometric " +
                     std::to_string(photometric) + ", fill order " + std::to_string(fillOrder) + ", block " +
                     std::to_string(bufSize) + ", " + std::to_string(data.size()) + " bytes");

        fax_testing::HandRecord hand(data, width, photometric, fillOrder, bufSize);
        fax_host::MemoryFile referenceFile(data);
        if (shortRead != 0xFFFFFFFFu) {
            hand.file.fail_read_at_call(shortRead, shortCount);
            referenceFile.fail_read_at_call(shortRead, shortCount);
        }
        decode_test::ReferenceDecoder reference(fax_host::MemoryFile::procs(), referenceFile.handle(), width,
                                                photometric, fillOrder, bufSize);
        for (uint32_t row = 0; row < rows + 3; ++row) {
            const std::vector<uint8_t> want = reference.next_row();
            const std::vector<uint8_t> have = hand.next_row();
            ASSERT_EQ(have, want) << "row " << row << ":\nhave " << hex(have) << "\nwant " << hex(want);
            ASSERT_EQ(hand.record->lCodes, reference.lCodes) << "lCodes after row " << row;
            ASSERT_EQ(hand.record->bitCount, reference.bitCount) << "bitCount after row " << row;
            ASSERT_EQ(hand.record->bufPos, reference.bufPos) << "bufPos after row " << row;
            ASSERT_EQ(hand.record->dir.photometric, reference.photometric);
        }
        std::vector<uint32_t> haveReads, wantReads;
        for (const FileCall &call : hand.file.calls_of(FileCall::read)) haveReads.push_back(call.position);
        for (const FileCall &call : referenceFile.calls_of(FileCall::read)) wantReads.push_back(call.position);
        ASSERT_EQ(haveReads, wantReads) << "the positions of the reads";
    }
}

}  // namespace
