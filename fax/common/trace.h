// trace.h: the debug trace hook. Operations report their arguments here; this module writes nothing.
#ifndef FAX_COMMON_TRACE_H
#define FAX_COMMON_TRACE_H

#include <cstdint>

// The module's source name, the first "%s" of every trace format.
constexpr const char *kSourceName = "fax";

// Trace levels: 4 for entry and per-row lines, 32 for the per-row debug call.
constexpr uint32_t kTraceEntry = 4;
constexpr uint32_t kTraceDebug = 32;

// Takes a level, a printf-style format and its arguments. The per-row debug call passes the address
// of the remaining-row count in place of a format. The body is empty and cannot fail.
inline void trace(uint32_t, const void *, ...) {}

#endif
