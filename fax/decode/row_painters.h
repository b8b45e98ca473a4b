// row_painters.h: how the row decoder paints its runs: the places where the colour changes, noted in a list, then
// marked in a line and stored as the row.
#ifndef FAX_DECODE_ROW_PAINTERS_H
#define FAX_DECODE_ROW_PAINTERS_H

#include <cstddef>
#include <cstdint>

#include "fax/decode/mark_store.h"

// Notes each place where the colour changes: the end of every run, and pixel 0 when white is the
// painted colour. A pixel is painted when an odd number of changes lie at or before it. Runs are
// decoded left to right, so the places come in order; a run of 0 notes its place twice, which
// cancels out. Noting a place is one store, whatever the run's length or colour; the places are
// turned into marks only when the list is full or the row is stored.
struct MarkPainter {
    MarkLine *line;
    uint32_t count;     // places in the list
    uint32_t lastMark;  // the last place noted, 0 while none has been
    bool marked;        // whether any place has been noted

    void note(uint32_t place) {
        if (count == kPlaceList) flush();
        line->places[count++] = static_cast<uint16_t>(place);
    }

    // The last place noted, where the current run began; 0 before any.
    uint32_t last_place() const { return count != 0 ? line->places[count - 1] : lastMark; }

    // Marks the places listed and empties the list.
    void flush() {
        if (count == 0) return;
        lastMark = line->places[count - 1];
        marked = true;
        mark_places(line->words, line->places, count);
        count = 0;
    }

    // Writes the row: painted pixels 0, the others and the bits past the width 1.
    void store(uint8_t *row, size_t rowBytes) {
        flush();
        store_marks(line->words, marked ? lastMark / 64 + 1 : 0, row, rowBytes);
    }
};

#endif
