// leak_suppressions.cpp: allocations that the libraries under test keep until the process ends (type
// registrations, loaded modules, caches), which LeakSanitizer would otherwise report. Only frames of
// those libraries' one-time set-up are named, so a pixbuf, image or block the tests or plug-ins fail to
// release is still reported.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:g_type_register\n"
           "leak:g_module_open\n";
}
