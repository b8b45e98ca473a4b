// module_entry.cpp: runs the module's load, thread-start and unload steps on the kernel's notifications.
//
// In fax.dll the loader calls DllMain, whose answer can refuse the load. A program that links the
// module's objects in directly (the test programs) gets no DllMain call for its own image; there the
// image's TLS callback, which the loader calls with the same notifications, runs the same steps.
#include "fax/interface/module_frame.h"

#include <windows.h>

namespace {

BOOL run_step(HINSTANCE instance, DWORD reason) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return module_attach(instance) ? TRUE : FALSE;
        case DLL_THREAD_ATTACH:
            module_thread_start();
            return TRUE;
        case DLL_PROCESS_DETACH:
            module_detach();
            return TRUE;
        default:
            return TRUE;
    }
}

void NTAPI on_program_notification(PVOID image, DWORD reason, PVOID) {
    if (image == GetModuleHandleW(nullptr)) run_step(static_cast<HINSTANCE>(image), reason);
}

// The loader calls every callback listed between the C runtime's TLS section markers.
__attribute__((section(".CRT$XLF"), used)) PIMAGE_TLS_CALLBACK gProgramTlsCallback = on_program_notification;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { return run_step(instance, reason); }
