// fax_stream_writer.h: writes a fax file page by page, so that only the page being added is held
// in memory; each page is laid out by the project's writer and moved to its place in the file.
#ifndef FAXTOOL_FAX_STREAM_WRITER_H
#define FAXTOOL_FAX_STREAM_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "writer/fax_file.h"

namespace faxtool {

class FaxStreamWriter {
  public:
    // `file` must be seekable: each page's directory is linked from the one before it.
    explicit FaxStreamWriter(FILE *file) : file_(file) {}

    // Appends `page` after the pages added so far.
    bool add_page(const fax_writer::Page &page, std::string *error);
    uint32_t pages() const { return pages_; }
    uint64_t bytes() const { return end_; }

  private:
    bool write_at(uint64_t position, const uint8_t *data, size_t size, std::string *error);

    FILE *file_;
    uint64_t end_ = 0;        // bytes written so far
    uint64_t linkField_ = 4;  // where the offset of the next directory goes: the header's, then each directory's
    uint32_t pages_ = 0;
};

}  // namespace faxtool

#endif
