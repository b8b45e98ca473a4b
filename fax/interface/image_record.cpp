// image_record.cpp: telling a live image record from any other block, and locking it for one export call.
#include "fax/interface/image_record.h"

#include "fax/common/message_slot.h"
#include "platform/platform.h"

namespace {
// "FAXR", written with the block's own handle when a record is made. A zero-filled block never holds
// it, and a block filled from a file (a value table, raw strips) holds it only if the file foresaw
// the handle that block would get.
constexpr uint32_t kImageSignature = 0x52584146;

bool is_live_record(uint32_t hImage, const ImageRecord *record) {
    uint64_t size = platform_block_size(hImage);
    if (size < sizeof(ImageRecord)) return false;
    if (record->signature != kImageSignature || record->self != hImage) return false;
    return record->bufSize >= 0 && size >= sizeof(ImageRecord) + static_cast<uint64_t>(record->bufSize);
}
}  // namespace

void mark_record_live(ImageRecord *record, uint32_t hImage) {
    record->signature = kImageSignature;
    record->self = hImage;
}

void mark_record_dead(ImageRecord *record) {
    record->signature = 0;
    record->self = 0;
}

ImageRecord *lock_image(uint32_t hImage) {
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    if (record == nullptr) {
        store_message(FAX_MSG_BAD_HANDLE);
        return nullptr;
    }
    if (!is_live_record(hImage, record)) {
        platform_block_unlock(hImage);
        store_message(FAX_MSG_BAD_HANDLE);
        return nullptr;
    }
    return record;
}

void unlock_image(uint32_t hImage) { platform_block_unlock(hImage); }
