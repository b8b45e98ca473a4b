// fax.dll as a host loads it: its export table, its string table, the load steps and the
// per-thread message slot.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fax/fax.h"
#include "tests/win32/fax_dll.h"
#include "tests/win32/windows_file.h"

namespace win32_host {
namespace {

// Loads the fax DLL as a host process does and checks what shows from outside: exports by name and
// by ordinal, who cleans the stack, the string table, the error text kept per thread, and the
// thread-local slot the load needs. One ordinal list serves the lookup tests and the raw directory
// check, so a changed export has to be entered there. The tests load the module through their own
// FaxDll, except the last, which calls LoadLibraryA itself and needs the DLL to be absent when it
// starts.
struct ExportName {
    WORD ordinal;
    const char *name;
};

// The export table a host relies on.
constexpr ExportName kExports[] = {
    {2, "OVDLset_ext"},     {3, "OVDLinit_image"},   {4, "OVDLclose_image"},   {5, "OVDLopen"},
    {6, "OVDLclose_keep"},  {7, "OVDLread_rows"},    {8, "OVDLset_row"},       {9, "OVDLbuildDIBhead"},
    {11, "OVDLprint"},      {13, "OVDLrender"},      {14, "OVDLerror_string"}, {15, "OVDLget_ver"},
    {16, "OVDLimg_name"},   {18, "OVDLescape"},      {20, "OVDLset_page"},     {21, "OVDLget_page"},
    {22, "OVDLverify_img"}, {97, "GetRawStripData"}, {98, "GetTiffHeader"},    {100, "WEP"},
};

// MAKEINTRESOURCEA leaves the high word of the pointer zero, which is how GetProcAddress tells an
// ordinal from the address of a name.
FARPROC by_ordinal(HMODULE module, WORD ordinal) { return GetProcAddress(module, MAKEINTRESOURCEA(ordinal)); }

// Name -> ordinal, and the number of function slots that hold an address, from the loaded image's
// export directory.
struct ExportDirectory {
    std::map<std::string, DWORD> ordinals;
    DWORD functions = 0;
};

// HMODULE is the address the image is mapped at, and the table positions in its headers are
// offsets from it, so base is added before each access. The handle must be that of a loaded 32-bit
// image with an export directory, because nothing is checked here.
ExportDirectory read_export_directory(HMODULE module) {
    auto base = reinterpret_cast<const uint8_t *>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    // names and nameOrdinals run in parallel: names[i] belongs to nameOrdinals[i], which is an
    // index into functions and not yet an ordinal. With a Base of 2, index 9 is ordinal 11.
    auto names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    auto nameOrdinals = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    auto functions = reinterpret_cast<const DWORD *>(base + exports->AddressOfFunctions);
    ExportDirectory directory;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        directory.ordinals[reinterpret_cast<const char *>(base + names[i])] = exports->Base + nameOrdinals[i];
    // The array has a slot for each ordinal in its range, so gaps are zero entries. Ordinals 2 to
    // 100 span 99 slots, of which the listed exports fill 20; NumberOfFunctions alone would count
    // the gaps too.
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) directory.functions += functions[i] != 0;
    return directory;
}

TEST(FaxDllExports, EveryExportByNameIsTheOneAtItsOrdinal) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr) << "LoadLibrary failed with error " << GetLastError();
    for (const ExportName &e : kExports) {
        FARPROC byName = GetProcAddress(dll.module(), e.name);
        // Without this check, a name and an ordinal that are both missing would compare equal as
        // two nulls.
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(by_ordinal(dll.module(), e.ordinal), byName) << e.name << " at ordinal " << e.ordinal;
    }
}

TEST(FaxDllExports, FreeOrdinalsCarryNoFunction) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    std::set<WORD> used;
    for (const ExportName &e : kExports) used.insert(e.ordinal);
    for (WORD ordinal = 1; ordinal <= 120; ++ordinal) {
        if (used.count(ordinal) != 0) continue;
        EXPECT_EQ(by_ordinal(dll.module(), ordinal), nullptr) << "ordinal " << ordinal;
    }
}

TEST(FaxDllExports, ExportDirectoryHoldsTheTwentyNamesAndNothingElse) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    ExportDirectory have = read_export_directory(dll.module());
    std::map<std::string, DWORD> want;
    for (const ExportName &e : kExports) want[e.name] = e.ordinal;
    // Comparing whole maps also reports a name too many, such as a decorated duplicate. The slot
    // count below catches a function exported by ordinal alone, which does not show up in the name
    // table.
    EXPECT_EQ(have.ordinals, want) << "undecorated names, each at its ordinal";
    EXPECT_EQ(have.functions, 20u);
}

// Pushes `arguments` right to left and calls `function`, as a caller of either convention does.
// Returns the function's result; `leftover` receives the argument bytes still on the stack when it
// returned: 0 when the function removed its arguments itself.
uint32_t call_pushing(FARPROC function, const std::vector<uint32_t> &arguments, uint32_t *leftover) {
    uint32_t result;
    // One past the last argument: the loop steps back 4 bytes before each push, so the last
    // argument goes first and the first ends on top of the stack.
    const uint32_t *cursor = arguments.data() + arguments.size();
    uint32_t count = static_cast<uint32_t>(arguments.size());
    // ESI keeps the stack pointer from before the pushes, since both conventions preserve it
    // across the call. Afterwards ESI minus ESP replaces the cursor: four arguments left in place
    // give 16, and a function that removes them gives 0. ESP is then reset, so the stack balances
    // either way. The operands sit in registers, because the pushes would shift an ESP-relative
    // one.
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "subl $4, %%edx\n\t"
        "pushl (%%edx)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %%esp, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "+d"(cursor), "+c"(count)
        : "b"(function)
        : "esi", "memory", "cc");
    *leftover = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor));
    return result;
}

// Each vector's length is the argument count the export is held to. An export that removes 16
// bytes when 12 were pushed leaves ESP 4 too high, so leftover becomes 0xFFFFFFFC and the check
// fails for removing too much as well as too little.
TEST(FaxDllExports, ExportsRemoveTheirOwnArguments) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    static const uint8_t mark[2] = {'F', 'F'};
    static const char text[] = "tqx";
    char buffer[256];
    uint32_t value = 0;
    // A file too short for the header: the opening fails after reading, and the module closes it.
    TemporaryFile shortFile({'F', 'F', 0});
    ASSERT_FALSE(shortFile.path().empty());
    uint32_t file = open_windows_file(shortFile.path());
    ASSERT_NE(file, 0u);
    auto address = [](const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    struct Case {
        const char *name;
        std::vector<uint32_t> arguments;
        std::optional<uint32_t> want;  // none: the export gives no result
    } cases[] = {
        {"OVDLset_ext", {7, address(text)}, FAX_OK},
        {"OVDLinit_image",
         {address(shortFile.path().c_str()), address(&value), file, 0, 0, address(windows_file_procs())},
         FAX_RESULT_READ_ERROR},
        {"OVDLclose_image", {0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLopen", {0, 0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLclose_keep", {0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLread_rows", {0, address(buffer), 1, 8, 0, 0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLset_row", {0, 0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLbuildDIBhead", {0, address(buffer)}, FAX_RESULT_BAD_HANDLE},
        {"OVDLprint", {1, 2, 3, 4}, FAX_RESULT_PRINT_REFUSED},
        {"OVDLrender", {1, 2, 3, 4}, FAX_RESULT_RENDER},
        {"OVDLerror_string", {address(buffer), sizeof buffer}, 1},
        {"OVDLget_ver", {}, std::nullopt},
        {"OVDLimg_name", {0, 0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLescape", {1, 2, 3, 4}, FAX_RESULT_UNSUPPORTED},
        {"OVDLset_page", {0, 0}, FAX_RESULT_BAD_HANDLE},
        {"OVDLget_page", {0, address(&value)}, FAX_RESULT_BAD_HANDLE},
        {"OVDLverify_img", {address(mark), 0, 0}, 1},
        {"GetRawStripData", {0, address(&value)}, 0},
        {"GetTiffHeader", {0, address(buffer)}, FAX_RESULT_BAD_HANDLE},
        {"WEP", {0}, std::nullopt},
    };
    for (const Case &c : cases) {
        FARPROC function = GetProcAddress(dll.module(), c.name);
        ASSERT_NE(function, nullptr) << c.name;
        uint32_t leftover = 0xFFFFFFFFu;
        uint32_t result = call_pushing(function, c.arguments, &leftover);
        // Tests whether a result is expected, not whether it is nonzero: GetRawStripData wants 0
        // and is still compared. For an export without a result, EAX means nothing.
        if (c.want) {
            EXPECT_EQ(result, *c.want) << c.name << ": have result " << result << ", want " << *c.want;
        }
        EXPECT_EQ(leftover, 0u) << c.name << " left " << leftover << " bytes of arguments on the stack";
    }
}

// Matched exactly, punctuation included. The texts of ids 4 and 6 appear again as literals in the
// message slot test, so a changed wording has to be entered in both places.
constexpr struct {
    UINT id;
    const char *text;
} kStrings[] = {
    {1, "Cannot open file."},
    {2, "Error reading from file."},
    {3, "Unable to allocate memory for image."},
    {4, "Invalid image handle."},
    {5, "Unexpected End of File reached."},
    {6, "Quenmark Internal Error: Tried to print FAX file from DLL."},
    {7, "Invalid FAX header information."},
    {8, "Invalid FAX Header Info (Byte Order)."},
    {9, "Error processing FAX Image Lines."},
    {10, "Unsupported FAX Option (Bits/Sample)."},
    {11, "Unsupported FAX Option (Compression)."},
    {12, "Unsupported FAX Option (Photometric Interpretation)."},
    {13, "Unsupported FAX Option (Planar Configuration)."},
    {14, "Unsupported FAX Option (LZW Predictor)."},
    {15, "Seek to non-existent page."},
    {1000, "Telquist Fax Images~*.tqx~"},
};

std::string load_string(HMODULE module, UINT id) {
    char text[256] = "unset";
    int length = LoadStringA(module, id, text, sizeof text);
    return length > 0 ? std::string(text, length) : std::string();
}

TEST(FaxDllStrings, LoadStringFindsEveryTextInTheDllsOwnTable) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    for (const auto &s : kStrings) EXPECT_EQ(load_string(dll.module(), s.id), s.text) << "id " << s.id;
    // Neighbours of the used ids. Windows stores strings in blocks of 16, so 0, 999 and 1001 share
    // a block with a listed text, while 16 starts the block after ids 0 to 15.
    for (UINT id : {0u, 16u, 999u, 1001u}) EXPECT_EQ(load_string(dll.module(), id), "") << "id " << id;
}

std::string message_of(const FaxDll &dll) {
    char text[128];
    // With the buffer full of 'x', an empty result can only mean that the call wrote a terminator
    // at the start.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(dll.get<decltype(&OVDLerror_string)>("OVDLerror_string")(text, sizeof text), FAX_OK);
    return text;
}

// Threads that fail each in its own way, and one that starts after both have failed.
struct SlotThreads {
    const FaxDll *dll = nullptr;
    HANDLE printFailed = nullptr, handleFailed = nullptr;
    std::string printSeen, handleSeen, laterSeen;
};

// Fails, signals, then waits for the other failure before reading. Both failures therefore precede
// both reads, and with a slot shared between the threads the two would read the same text, so one
// expectation would fail.
DWORD WINAPI fail_printing(LPVOID context) {
    auto &t = *static_cast<SlotThreads *>(context);
    t.dll->get<decltype(&OVDLprint)>("OVDLprint")(0, 0, 0, 0);
    SetEvent(t.printFailed);
    WaitForSingleObject(t.handleFailed, INFINITE);  // the other thread's failure comes before this read
    t.printSeen = message_of(*t.dll);
    return 0;
}

DWORD WINAPI fail_on_handle(LPVOID context) {
    auto &t = *static_cast<SlotThreads *>(context);
    t.dll->get<decltype(&OVDLimg_name)>("OVDLimg_name")(0, 0);
    SetEvent(t.handleFailed);
    WaitForSingleObject(t.printFailed, INFINITE);
    t.handleSeen = message_of(*t.dll);
    return 0;
}

DWORD WINAPI read_only(LPVOID context) {
    auto &t = *static_cast<SlotThreads *>(context);
    t.laterSeen = message_of(*t.dll);
    return 0;
}

void run_thread(LPTHREAD_START_ROUTINE body, SlotThreads *threads, HANDLE *handle) {
    *handle = CreateThread(nullptr, 0, body, threads, 0, nullptr);
    ASSERT_NE(*handle, nullptr);
}

TEST(FaxDllMessageSlot, EachWindowsThreadSeesOnlyItsOwnFailure) {
    FaxDll dll;
    ASSERT_NE(dll.module(), nullptr);
    SlotThreads threads;
    threads.dll = &dll;
    threads.printFailed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    threads.handleFailed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE first = nullptr, second = nullptr, later = nullptr;
    run_thread(fail_printing, &threads, &first);
    run_thread(fail_on_handle, &threads, &second);
    HANDLE both[2] = {first, second};
    WaitForMultipleObjects(2, both, TRUE, INFINITE);
    run_thread(read_only, &threads, &later);
    WaitForSingleObject(later, INFINITE);
    for (HANDLE h : {first, second, later, threads.printFailed, threads.handleFailed}) CloseHandle(h);

    EXPECT_EQ(threads.printSeen, "Quenmark Internal Error: Tried to print FAX file from DLL.");
    EXPECT_EQ(threads.handleSeen, "Invalid image handle.");
    EXPECT_EQ(threads.laterSeen, "") << "a thread started after other threads' failures sees an empty text";
    EXPECT_EQ(message_of(dll), "") << "nothing failed on the main thread";
}

// Takes every thread-local storage index that is left.
std::vector<DWORD> take_all_tls_indexes() {
    std::vector<DWORD> taken;
    for (DWORD index; taken.size() < 100000 && (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    return taken;
}

TEST(FaxDllLoad, LoadIsRefusedWithoutAThreadSlotAndTheSlotIsReleasedAtUnload) {
    // If the DLL were already loaded, LoadLibraryA would only raise its reference count and the
    // load step under test would not run.
    ASSERT_EQ(GetModuleHandleA(kFaxDll), nullptr) << "no other test keeps the DLL loaded";
    std::vector<DWORD> taken = take_all_tls_indexes();
    ASSERT_FALSE(taken.empty());

    HMODULE refused = LoadLibraryA(kFaxDll);
    TlsFree(taken.back());  // exactly one index for the DLL's load step
    // The freed index may now go to the DLL, so the cleanup below must not free it as well.
    taken.pop_back();
    HMODULE loaded = LoadLibraryA(kFaxDll);
    // Fails if the DLL took the one free index; the same call after the unload succeeds if the DLL
    // gave it back.
    DWORD whileLoaded = TlsAlloc();
    if (loaded != nullptr) FreeLibrary(loaded);
    DWORD afterUnload = TlsAlloc();

    // All results are collected and the indexes returned before the first expectation; an ASSERT
    // in between would leave the test early with the process out of slots.
    if (whileLoaded != TLS_OUT_OF_INDEXES) TlsFree(whileLoaded);
    if (afterUnload != TLS_OUT_OF_INDEXES) TlsFree(afterUnload);
    for (DWORD index : taken) TlsFree(index);
    if (refused != nullptr) FreeLibrary(refused);

    EXPECT_EQ(refused, nullptr) << "the load must be refused when no slot is left";
    EXPECT_NE(loaded, nullptr) << "one free slot is all the load needs";
    EXPECT_EQ(whileLoaded, TLS_OUT_OF_INDEXES) << "the loaded DLL holds the slot";
    EXPECT_NE(afterUnload, TLS_OUT_OF_INDEXES) << "the unload releases the slot";
    EXPECT_EQ(GetModuleHandleA(kFaxDll), nullptr);
}

}  // namespace
}  // namespace win32_host
