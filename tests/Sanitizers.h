#pragma once
// Which sanitizer a test binary is built with (GCC and clang say it apart).

#if defined(__SANITIZE_ADDRESS__)
#define DENSIMAP_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define DENSIMAP_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(DENSIMAP_ADDRESS_SANITIZER)
#define DENSIMAP_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(DENSIMAP_THREAD_SANITIZER)
#define DENSIMAP_THREAD_SANITIZER 1
#endif
#endif
#ifndef DENSIMAP_ADDRESS_SANITIZER
#define DENSIMAP_ADDRESS_SANITIZER 0
#endif
#ifndef DENSIMAP_THREAD_SANITIZER
#define DENSIMAP_THREAD_SANITIZER 0
#endif
