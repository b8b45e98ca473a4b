/* module_instance.h: for POSIX hosts: the instance of a module loaded with dlopen, as the module itself
 * sees it at load, for reading the module's string table with platform_load_string. */
#ifndef FAX_PLATFORM_POSIX_MODULE_INSTANCE_H
#define FAX_PLATFORM_POSIX_MODULE_INSTANCE_H

#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

PLATFORM_API const void *platform_module_instance(void *dlopenHandle);

#ifdef __cplusplus
}
#endif

#endif
