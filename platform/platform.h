/* platform.h: the platform services the module uses: memory blocks, the thread slot and string tables.
 *
 * On POSIX these are the stand-in library's functions, shared by the module and its hosts as the
 * kernel is shared on Windows; on Windows they forward to the kernel and user-interface libraries.
 */
#ifndef FAX_PLATFORM_H
#define FAX_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || !defined(FAX_BUILDING_PLATFORM)
#define PLATFORM_API
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif

/* Memory blocks. A handle is a 32-bit value; 0 is never valid. Flags as FAX_MEM_* in fax.h. */
PLATFORM_API uint32_t platform_block_alloc(uint32_t flags, uint32_t size); /* 0 on failure */
PLATFORM_API void *platform_block_lock(uint32_t block);                    /* null if the handle names no live block */
PLATFORM_API int platform_block_unlock(uint32_t block);                    /* nonzero while the block stays locked */
PLATFORM_API uint32_t platform_block_free(uint32_t block);                 /* 0 when freed, else the handle */
PLATFORM_API uint32_t platform_block_from_address(const void *address);    /* 0 if no locked block starts there */
PLATFORM_API uint32_t platform_block_size(uint32_t block);                 /* 0 for a handle that names no block */

/* The thread slot: one 32-bit value per thread, 0 in every thread until it is set there. */
#define PLATFORM_NO_SLOT 0xFFFFFFFFu
PLATFORM_API uint32_t platform_slot_alloc(void);                   /* PLATFORM_NO_SLOT when none is left */
PLATFORM_API int platform_slot_set(uint32_t slot, uint32_t value); /* nonzero on success */
PLATFORM_API uint32_t platform_slot_get(uint32_t slot);
PLATFORM_API void platform_slot_free(uint32_t slot);

/* Copies string `id` of the module's string table into `buffer`: at most capacity - 1 characters and a
 * NUL. Returns the number of characters copied; 0 (with an empty text) when the id has no text.
 * `module` is the module's instance: its load address, as the platform gives it at load. */
PLATFORM_API int platform_load_string(const void *module, uint32_t id, char *buffer, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
