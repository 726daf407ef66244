#include "LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace vlt::lazy {

void* Open(const char* soname)
{
    // Local: the functions of the program's own stand-ins stay the ones the
    // program calls; the library resolves its own calls within itself.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) fprintf(stderr, "veltamo: cannot load %s: %s\n", soname, dlerror());
    return library;
}

void* Symbol(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol) fprintf(stderr, "veltamo: no %s in its library: %s\n", name, dlerror());
    return symbol;
}

} // namespace vlt::lazy
