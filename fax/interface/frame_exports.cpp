// frame_exports.cpp: the exports that need no open image, the message text and the handle check.
#include "fax/common/message_slot.h"
#include "fax/common/trace.h"
#include "fax/fax.h"
#include "fax/format/reader_io.h"
#include "fax/interface/image_record.h"
#include "fax/interface/module_frame.h"
#include "platform/platform.h"

namespace {
constexpr char kVersionText[] = "FAX File Reader V1.0";
}  // namespace

extern "C" {

FAX_EXPORT uint32_t FAX_CALL OVDLset_ext(int32_t value, const char *text) {
    trace(kTraceEntry, "\t%s-->set_ext(%d,%s)", kSourceName, value, text);
    return FAX_OK;
}

FAX_EXPORT uint32_t FAX_CALL OVDLprint(uint32_t, uint32_t, uint32_t, uint32_t) {
    return fail(FAX_MSG_PRINT, FAX_RESULT_PRINT_REFUSED);
}

FAX_EXPORT uint32_t FAX_CALL OVDLrender(uint32_t, uint32_t, uint32_t, uint32_t) { return FAX_RESULT_RENDER; }

FAX_EXPORT uint32_t FAX_CALL OVDLescape(uint32_t, uint32_t, uint32_t, uint32_t) { return FAX_RESULT_UNSUPPORTED; }

FAX_EXPORT uint32_t FAX_CALL OVDLerror_string(char *buffer, int32_t capacity) {
    // A capacity of 0 or less leaves no room even for the NUL, so nothing is written.
    if (buffer != nullptr && capacity > 0) platform_load_string(module_instance(), current_message(), buffer, capacity);
    return FAX_OK;
}

FAX_EXPORT const char *FAX_CALL OVDLget_ver(void) { return kVersionText; }

FAX_EXPORT uint32_t FAX_CALL OVDLimg_name(uint32_t hImage, uint32_t) {
    if (lock_image(hImage) == nullptr) return FAX_RESULT_BAD_HANDLE;
    unlock_image(hImage);
    return FAX_OK;
}

FAX_EXPORT uint32_t FAX_CALL OVDLverify_img(const uint8_t *firstBytes, uint32_t, uint32_t) {
    if (firstBytes == nullptr) return 0;
    return load_u16(firstBytes) == kFaxMark ? 1 : 0;
}

FAX_EXPORT void FAX_CALL WEP(uint32_t) {}

}  // extern "C"
