#pragma once

// KADRO_SANITIZER_BUILD is 1 when this file is compiled with AddressSanitizer
// or ThreadSanitizer, which stand in front of the allocator and the lock
// functions themselves. GCC says so with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KADRO_SANITIZER_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KADRO_SANITIZER_BUILD 1
 #endif
#endif

#ifndef KADRO_SANITIZER_BUILD
 #define KADRO_SANITIZER_BUILD 0
#endif
