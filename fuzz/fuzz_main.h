#pragma once
// The entry points every fuzz target shares: a Qt application object for the code that wants
// one, and a check whose failure stops the fuzzer with its reason.

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace lumacut::fuzz {

// For a target fed the bytes of a file: adds "-max_len=<bytes>" to the fuzzer's arguments unless
// one is given, so that inputs may grow to the size limit of that file (left alone, libFuzzer
// stops at 4096 bytes or at the largest seed), and drops Qt's debug and warning messages: the
// image reader warns about nearly every malformed file, which halves the runs a second.
inline void SetUpFileTarget(int* argc, char*** argv, std::int64_t max_len) {
  static QtMessageHandler fallback = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if ((type == QtCriticalMsg || type == QtFatalMsg) && fallback)
          fallback(type, context, text);
      });
  for (int i = 1; i < *argc; ++i) {
    if (std::string_view((*argv)[i]).starts_with("-max_len=")) return;
  }
  static std::string flag = "-max_len=" + std::to_string(max_len);
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(flag.data());
  args.push_back(nullptr);
  ++*argc;
  *argv = args.data();
}

}  // namespace lumacut::fuzz

// Defines the libFuzzer entry points around `check`, a function of the input bytes that returns
// the empty text when all is well.
#define LUMACUT_FUZZ_TARGET(check) LUMACUT_FUZZ_ENTRY_POINTS(check, (void)0)
// The same for the bytes of a file of at most `max_len` bytes (SetUpFileTarget).
#define LUMACUT_FILE_FUZZ_TARGET(check, max_len) \
  LUMACUT_FUZZ_ENTRY_POINTS(check, lumacut::fuzz::SetUpFileTarget(argc, argv, max_len))

#define LUMACUT_FUZZ_ENTRY_POINTS(check, set_up)                                                  \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                                  \
    set_up;                                                                                       \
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
