// input_source.h: where a fax file named on the command line is read from: a file, or standard
// input held in memory, with the byte at which its fax header starts.
#ifndef FAXTOOL_INPUT_SOURCE_H
#define FAXTOOL_INPUT_SOURCE_H

#include <cstdint>
#include <string>

namespace faxtool {

// Standard input is read into memory up to this many bytes; a longer stream is refused.
constexpr uint64_t kMaxStdinBytes = uint64_t{1} << 30;

struct InputSource {
    std::string name;     // how messages name it: the operand, or "standard input" for -
    std::string path;     // what the disk FileProcs open (for -, a memory file of this process)
    uint32_t offset = 0;  // the fax header's first byte
};

// Makes the source for the operand `operand` ("-" for standard input, which can be read only once).
bool open_input_source(const std::string &operand, uint32_t offset, InputSource *source, std::string *error);

}  // namespace faxtool

#endif
