#pragma once

namespace TestSupport {

enum class Sanitizer { none, address, thread };

// The sanitizer this build (and so the programs it runs) runs under: GCC
// says so with a macro, Clang with __has_feature.
constexpr Sanitizer buildSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return Sanitizer::address;
#elif defined(__SANITIZE_THREAD__)
    return Sanitizer::thread;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return Sanitizer::address;
#elif __has_feature(thread_sanitizer)
    return Sanitizer::thread;
#else
    return Sanitizer::none;
#endif
#else
    return Sanitizer::none;
#endif
}

} // namespace TestSupport
