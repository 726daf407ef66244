// The functions of libcurl the program calls, passed on to the library
// opened on the first call (LazyLibrary.h). Without the library every call
// fails the way libcurl reports a failed start.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "LazyLibrary.h"

namespace {

void* Curl()
{
    static void* const library = vlt::lazy::Open(VELTAMO_CURL_SONAME);
    return library;
}

} // namespace

#define REAL(name) VLT_LAZY_REAL(Curl(), name)

extern "C" {

CURLcode curl_global_init(long flags)
{
    auto* real = REAL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    auto* real = REAL(curl_easy_init);
    return real ? real() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    auto* real = REAL(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    // The one argument after the option has the type that the option's
    // number range names; it is read as libcurl itself reads it.
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = real(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(curl, option, va_arg(args, curl_off_t));
    else
        result = real(curl, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    auto* real = REAL(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    // Every kind of information is written through a pointer.
    va_list args;
    va_start(args, info);
    const CURLcode result = real(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl)
{
    auto* real = REAL(curl_easy_perform);
    return real ? real(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl)
{
    if (auto* real = REAL(curl_easy_cleanup)) real(curl);
}

const char* curl_easy_strerror(CURLcode code)
{
    auto* real = REAL(curl_easy_strerror);
    return real ? real(code) : "libcurl could not be loaded";
}

CURLcode curl_easy_send(CURL* curl, const void* buffer, size_t length, size_t* sent)
{
    auto* real = REAL(curl_easy_send);
    return real ? real(curl, buffer, length, sent) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_recv(CURL* curl, void* buffer, size_t length, size_t* received)
{
    auto* real = REAL(curl_easy_recv);
    return real ? real(curl, buffer, length, received) : CURLE_FAILED_INIT;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text)
{
    auto* real = REAL(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list)
{
    if (auto* real = REAL(curl_slist_free_all)) real(list);
}

CURLU* curl_url(void)
{
    auto* real = REAL(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url)
{
    if (auto* real = REAL(curl_url_cleanup)) real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags)
{
    auto* real = REAL(curl_url_set);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags)
{
    auto* real = REAL(curl_url_get);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* pointer)
{
    if (auto* real = REAL(curl_free)) real(pointer);
}

} // extern "C"
