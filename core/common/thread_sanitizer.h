// BRISKO_THREAD_SANITIZER: 1 in a build instrumented by ThreadSanitizer (GCC or clang),
// else 0, for the few places that must act differently under it.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define BRISKO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISKO_THREAD_SANITIZER 1
#endif
#endif
#ifndef BRISKO_THREAD_SANITIZER
#define BRISKO_THREAD_SANITIZER 0
#endif
