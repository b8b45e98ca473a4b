/* read_fax.c: a host outside this source tree, built against an installed fax module. It writes
 * every page of a fax file as a PBM image, the rows exactly as coded, through the module's exports
 * and the platform library alone. The same source builds as C11 (the pkg-config consumer) and as
 * C++ (the CMake consumer), so both languages are checked against the installed headers.
 *
 *   read_fax FILE.tqx OUTPUT-PREFIX     writes OUTPUT-PREFIX-001.pbm, -002.pbm, ...
 */
#include <fax/fax.h>
#include <fax/platform.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* FileProcs over stdio: a handle is an index into this table plus 1. */
static FILE *open_files[8];

static uint32_t FAX_FILECALL open_file(const void *fileSpec, uint32_t mode, uint32_t *handle) {
    (void)mode;
    for (uint32_t i = 0; i < 8; ++i) {
        if (open_files[i] != NULL) continue;
        open_files[i] = fopen((const char *)fileSpec, "rb");
        if (open_files[i] == NULL) return 0;
        *handle = i + 1;
        return 1;
    }
    return 0;
}

static void FAX_FILECALL close_file(uint32_t handle) {
    if (handle == 0 || open_files[handle - 1] == NULL) return;
    fclose(open_files[handle - 1]);
    open_files[handle - 1] = NULL;
}

static uint32_t FAX_FILECALL read_file(uint32_t handle, void *dest, uint32_t count) {
    if (handle == 0 || open_files[handle - 1] == NULL) return 0xFFFFFFFFu;
    size_t n = fread(dest, 1, count, open_files[handle - 1]);
    return n == 0 && ferror(open_files[handle - 1]) ? 0xFFFFFFFFu : (uint32_t)n;
}

static uint32_t FAX_FILECALL seek_file(uint32_t handle, uint32_t offset, uint32_t origin) {
    if (handle == 0 || open_files[handle - 1] == NULL) return 0xFFFFFFFFu;
    FILE *f = open_files[handle - 1];
    if (fseek(f, (long)offset, origin == 1 ? SEEK_CUR : SEEK_SET) != 0) return 0xFFFFFFFFu;
    return (uint32_t)ftell(f);
}

static const FileProcs procs = {open_file, close_file, read_file, NULL, seek_file};

static int fail(const char *what) {
    char message[256];
    OVDLerror_string(message, (int32_t)sizeof message);
    fprintf(stderr, "read_fax: %s: %s\n", what, message);
    return 1;
}

/* Writes the current page as PBM (1 is black). The module delivers the rows bottom-up. */
static int write_page(uint32_t image, const char *name) {
    DibInfo info;
    memset(&info, 0, sizeof info);
    if (OVDLbuildDIBhead(image, &info) != FAX_OK) return fail("describing the page");
    const RgbQuad *colours = info.bitmap->bmiColors;
    int zeroIsBlack = colours[0].rgbRed + colours[0].rgbGreen + colours[0].rgbBlue <
                      colours[1].rgbRed + colours[1].rgbGreen + colours[1].rgbBlue;
    uint32_t block = platform_block_from_address(info.bitmap);
    platform_block_unlock(block);
    platform_block_free(block);

    const uint32_t rowBytes = (info.width + 7) / 8;
    const uint8_t lastMask = (uint8_t)(0xFF << (rowBytes * 8 - info.width));
    uint8_t *rows = (uint8_t *)malloc((size_t)rowBytes * info.height);
    if (rows == NULL) return fail("allocating the rows");
    ProgressBlock progress;
    memset(&progress, 0, sizeof progress);
    if (OVDLread_rows(image, rows, info.height, rowBytes, 0, &progress) != FAX_OK) {
        free(rows);
        return fail("reading the rows");
    }
    FILE *out = fopen(name, "wb");
    if (out == NULL) {
        free(rows);
        perror(name);
        return 1;
    }
    fprintf(out, "P4\n%u %u\n", (unsigned)info.width, (unsigned)info.height);
    for (uint32_t k = info.height; k-- > 0;) {
        uint8_t *row = rows + (size_t)k * rowBytes;
        for (uint32_t i = 0; i < rowBytes; ++i) row[i] = zeroIsBlack ? (uint8_t)~row[i] : row[i];
        row[rowBytes - 1] &= lastMask;
        fwrite(row, 1, rowBytes, out);
    }
    free(rows);
    return fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: read_fax FILE.tqx OUTPUT-PREFIX\n");
        return 2;
    }
    uint32_t file = 0;
    if (!open_file(argv[1], 0, &file)) {
        perror(argv[1]);
        return 1;
    }
    uint32_t image = 0;
    if (OVDLinit_image(argv[1], &image, file, 0, 0, &procs) != FAX_OK) return fail(argv[1]);
    DirectoryRecord record;
    if (GetTiffHeader(image, &record) != FAX_OK) return fail("reading the directory");
    int status = 0;
    for (uint32_t page = 0; page < record.pageCount && status == 0; ++page) {
        char name[4096];
        snprintf(name, sizeof name, "%s-%03u.pbm", argv[2], (unsigned)page + 1);
        if (OVDLset_page(image, (int32_t)page) != FAX_OK || OVDLset_row(image, 0) != FAX_OK)
            status = fail("going to the page");
        else
            status = write_page(image, name);
    }
    printf("%s: %u pages\n", argv[1], (unsigned)record.pageCount);
    OVDLclose_image(image);
    return status;
}
