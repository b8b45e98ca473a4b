// string_table.cpp: strings from the STRINGTABLE resource of the module whose instance is given.
#include "platform/platform.h"

#include <windows.h>

extern "C" {

int platform_load_string(const void *module, uint32_t id, char *buffer, int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    auto instance = static_cast<HINSTANCE>(const_cast<void *>(module));
    int count = module != nullptr ? LoadStringA(instance, id, buffer, capacity) : 0;
    // A missing id leaves the buffer as it was; the interface promises an empty text then.
    if (count <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return count;
}

}  // extern "C"
