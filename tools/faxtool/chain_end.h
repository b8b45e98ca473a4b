// chain_end.h: tells whether a fax file's chain of page directories goes on past the end of the
// file, that is whether the file was cut short after the pages the module counted.
#ifndef FAXTOOL_CHAIN_END_H
#define FAXTOOL_CHAIN_END_H

#include <cstdint>

#include "tools/faxtool/input_source.h"

namespace faxtool {

// Walks `pageCount` directories from the header and looks at the link after the last: true when it
// names a directory that does not lie wholly within the `fileSize` bytes after the header.
bool chain_runs_past_end(const InputSource &source, uint32_t pageCount, uint64_t fileSize);

}  // namespace faxtool

#endif
