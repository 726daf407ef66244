// The functions of libshout the program calls, passed on to the library
// opened on the first call (LazyLibrary.h). Without the library no
// connection is made: every call fails and the error text says why.
#include <shout/shout.h>

#include "LazyLibrary.h"

namespace {

// The library is opened once for the whole run by the function-local static; a failed open stays
// null, so every REAL lookup gets null and no open is tried again.
void* Shout()
{
    static void* const library = vlt::lazy::Open(VELTAMO_SHOUT_SONAME);
    return library;
}

} // namespace

// Each use expands to its own lambda with its own static, so each function name is looked up once
// in the handle Shout gives, or found null once and never again.
#define REAL(name) VLT_LAZY_REAL(Shout(), name)

// A setter: passed on, or the error of an unsupported request.
#define SETTER(name, type)                                                                           \
    int name(shout_t* self, type value)                                                              \
    {                                                                                                \
        auto* real = REAL(name);                                                                     \
        return real ? real(self, value) : SHOUTERR_UNSUPPORTED;                                      \
    }

extern "C" {

void shout_init(void)
{
    if (auto* real = REAL(shout_init)) real();
}

// Null when the library is missing, so a caller that checks the handle stops before the other
// calls.
shout_t* shout_new(void)
{
    auto* real = REAL(shout_new);
    return real ? real() : nullptr;
}

void shout_free(shout_t* self)
{
    if (auto* real = REAL(shout_free)) real(self);
}

int shout_open(shout_t* self)
{
    auto* real = REAL(shout_open);
    return real ? real(self) : SHOUTERR_UNSUPPORTED;
}

int shout_close(shout_t* self)
{
    auto* real = REAL(shout_close);
    return real ? real(self) : SHOUTERR_UNCONNECTED;
}

// Without the library this reports SHOUTERR_UNCONNECTED, so the stream never looks connected.
int shout_get_connected(shout_t* self)
{
    auto* real = REAL(shout_get_connected);
    return real ? real(self) : SHOUTERR_UNCONNECTED;
}

// The fallback text names the library itself, so a failed shout_open without it is explained
// through the same error call.
const char* shout_get_error(shout_t* self)
{
    auto* real = REAL(shout_get_error);
    return real ? real(self) : "libshout could not be loaded";
}

int shout_send(shout_t* self, const unsigned char* data, size_t length)
{
    auto* real = REAL(shout_send);
    return real ? real(self, data, length) : SHOUTERR_UNCONNECTED;
}

// -1 stands for an unknown queue length when the library is missing.
ssize_t shout_queuelen(shout_t* self)
{
    auto* real = REAL(shout_queuelen);
    return real ? real(self) : -1;
}

// Each line defines an extern "C" function with libshout's name; its type must be the parameter
// type shout.h declares, since the definition has to match that declaration and REAL takes its
// pointer type from it.
SETTER(shout_set_host, const char*)
SETTER(shout_set_port, unsigned short)
SETTER(shout_set_user, const char*)
SETTER(shout_set_password, const char*)
SETTER(shout_set_mount, const char*)
SETTER(shout_set_agent, const char*)
SETTER(shout_set_protocol, unsigned int)
SETTER(shout_set_tls, int)
SETTER(shout_set_public, unsigned int)
SETTER(shout_set_nonblocking, unsigned int)

int shout_set_meta(shout_t* self, const char* name, const char* value)
{
    auto* real = REAL(shout_set_meta);
    return real ? real(self, name, value) : SHOUTERR_UNSUPPORTED;
}

int shout_set_audio_info(shout_t* self, const char* name, const char* value)
{
    auto* real = REAL(shout_set_audio_info);
    return real ? real(self, name, value) : SHOUTERR_UNSUPPORTED;
}

int shout_set_content_format(shout_t* self, unsigned int format, unsigned int usage, const char* codecs)
{
    auto* real = REAL(shout_set_content_format);
    return real ? real(self, format, usage, codecs) : SHOUTERR_UNSUPPORTED;
}

} // extern "C"
