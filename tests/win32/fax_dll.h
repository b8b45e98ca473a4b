// fax_dll.h: fax.dll loaded with LoadLibrary for the length of a test, and its exports found by name.
#ifndef FAX_TESTS_WIN32_FAX_DLL_H
#define FAX_TESTS_WIN32_FAX_DLL_H

#include <windows.h>

namespace win32_host {

constexpr const char *kFaxDll = "fax.dll";  // beside the test program, where the loader looks first

class FaxDll {
  public:
    FaxDll() : module_(LoadLibraryA(kFaxDll)) {}
    ~FaxDll() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    FaxDll(const FaxDll &) = delete;
    FaxDll &operator=(const FaxDll &) = delete;

    HMODULE module() const { return module_; }

    // The export `name` as a pointer of the type the public header declares for it.
    template <typename Function>
    Function get(const char *name) const {
        return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }

  private:
    HMODULE module_;
};

}  // namespace win32_host

#endif
