/* platform_testing.h: test controls of the platform layer: live-block count and allocation failures. */
#ifndef FAX_PLATFORM_TESTING_H
#define FAX_PLATFORM_TESTING_H

#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks allocated and not yet freed, in this process. */
PLATFORM_API uint32_t platform_test_live_blocks(void);
/* Lets the nth allocation from now fail (1: the next one); 0 cancels a pending failure. */
PLATFORM_API void platform_test_fail_allocation(uint32_t nth);
#ifdef __cplusplus
}
#endif

#endif
