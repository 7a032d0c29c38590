#pragma once
// The entry points every fuzz target shares: a Qt application object for the code that wants
// one, and a check whose failure stops the fuzzer with its reason.

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Defines the libFuzzer entry points around `check`, a function of the input bytes that returns
// the empty text when all is well.
#define LUMACUT_FUZZ_TARGET(check)                                                                \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                                  \
    static QCoreApplication app(*argc, *argv);                                                    \
    return 0;                                                                                     \
  }                                                                                               \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {             \
    const std::string wrong = check(std::string_view(reinterpret_cast<const char*>(data), size)); \
    if (!wrong.empty()) {                                                                         \
      std::fprintf(stderr, "check failed: %s\n", wrong.c_str());                                  \
      std::abort();                                                                               \
    }                                                                                             \
    return 0;                                                                                     \
  }
