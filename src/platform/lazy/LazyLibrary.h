// Libraries opened on their first call instead of when the program starts.
//
// The HTTP client and the streaming-server client bring a long tail of
// libraries of their own (TLS, Kerberos, LDAP and more); loading and
// relocating them at start cost as much as all of the toolkit. The program
// links small libraries instead that define the functions it uses and pass
// each call on to the real library, which is opened the first time one of
// them is called.
#pragma once

#include <cstring>

namespace vlt::lazy {

// The library of that soname, opened once for the whole run on first use.
// Null when it cannot be opened; that is said once on standard error.
void* Open(const char* soname);

// The function name of library, or null (said once on standard error).
void* Symbol(void* library, const char* name);

// Function f of library as a pointer of its declared type F.
template <typename F>
F* Function(void* library, const char* name)
{
    void* symbol = library ? Symbol(library, name) : nullptr;
    F* function = nullptr;
    static_assert(sizeof function == sizeof symbol, "function and object pointers differ in size");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

} // namespace vlt::lazy

// The real function of that name in the library that libraryCall returns,
// looked up once.
#define VLT_LAZY_REAL(libraryCall, name)                                                             \
    ([] {                                                                                            \
        static auto* const function = vlt::lazy::Function<decltype(name)>(libraryCall, #name);       \
        return function;                                                                             \
    }())
