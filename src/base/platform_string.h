// The operating system and architecture this program was built for, in the
// names release feeds, user agents and upload metadata use ("linux_amd64").
#pragma once

#include <string_view>

#if defined(__linux__)
#define ZS_PLATFORM_OS "linux"
#elif defined(__APPLE__)
#define ZS_PLATFORM_OS "darwin"
#elif defined(_WIN32)
#define ZS_PLATFORM_OS "windows"
#else
#error "unknown target operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define ZS_PLATFORM_ARCH "amd64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define ZS_PLATFORM_ARCH "arm64"
#elif defined(__i386__) || defined(_M_IX86)
#define ZS_PLATFORM_ARCH "386"
#elif defined(__arm__)
#define ZS_PLATFORM_ARCH "arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define ZS_PLATFORM_ARCH "riscv64"
#else
#error "unknown target architecture"
#endif

namespace base {

inline constexpr std::string_view kPlatformOs = ZS_PLATFORM_OS;
inline constexpr std::string_view kPlatformArch = ZS_PLATFORM_ARCH;
inline constexpr std::string_view kPlatformString = ZS_PLATFORM_OS "_" ZS_PLATFORM_ARCH;

}  // namespace base

#undef ZS_PLATFORM_OS
#undef ZS_PLATFORM_ARCH
