// image_record.cpp: locking an image record for the duration of one export call.
#include "fax/interface/image_record.h"

#include "fax/common/message_slot.h"
#include "platform/platform.h"

ImageRecord *lock_image(uint32_t hImage) {
    auto *record = static_cast<ImageRecord *>(platform_block_lock(hImage));
    if (record == nullptr) {
        store_message(FAX_MSG_BAD_HANDLE);
        return nullptr;
    }
    // A block that cannot hold a record with its buffer is not an image handle.
    uint64_t size = platform_block_size(hImage);
    if (size < sizeof(ImageRecord) || record->bufSize < 0 ||
        size < sizeof(ImageRecord) + static_cast<uint64_t>(record->bufSize)) {
        platform_block_unlock(hImage);
        store_message(FAX_MSG_BAD_HANDLE);
        return nullptr;
    }
    return record;
}

void unlock_image(uint32_t hImage) { platform_block_unlock(hImage); }
