// lumacut-grbl-sim: a GRBL controller on a pseudo-terminal, to try the program without a machine.
// It prints the device path the program should open, serves until SIGINT or SIGTERM, and removes
// its link on the way out.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim/pty_emulator_server_unix.h"
#include "sim/stop_signal_unix.h"

namespace {

constexpr const char* kUsage =
    "usage: lumacut-grbl-sim [--dialect 0.9|1.1] [--speed FACTOR] [--link PATH] [--baud RATE]\n"
    "  --dialect  firmware to play: 0.9 (Grbl 0.9j) or 1.1 (Grbl 1.1h, the default)\n"
    "  --speed    motion runs FACTOR times faster than real time (default 1)\n"
    "  --link     make PATH a symbolic link to the device while serving\n"
    "  --baud     pace both directions like a serial line of RATE baud (default: unpaced)\n";

int Usage(const std::string& complaint) {
  if (!complaint.empty()) std::cerr << "lumacut-grbl-sim: " << complaint << "\n";
  std::cerr << kUsage;
  return 2;
}

bool ParsePositive(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  lumacut::sim::PtyServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (option != "--dialect" && option != "--speed" && option != "--link" && option != "--baud") {
      return Usage("unknown option " + option);
    }
    if (i + 1 >= argc) return Usage(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--dialect") {
      if (value == "0.9") {
        options.emulator.dialect = lumacut::sim::Dialect::kGrbl09;
      } else if (value == "1.1") {
        options.emulator.dialect = lumacut::sim::Dialect::kGrbl11;
      } else {
        return Usage("--dialect takes 0.9 or 1.1");
      }
    } else if (option == "--speed") {
      if (!ParsePositive(value, options.emulator.speed_factor)) {
        return Usage("--speed takes a number above 0");
      }
    } else if (option == "--baud") {
      double baud = 0;
      if (!ParsePositive(value, baud)) return Usage("--baud takes a number above 0");
      options.bytes_per_second = baud / 10.0;  // 8N1: ten bits a byte
    } else {
      options.link_path = value;
    }
  }

  lumacut::sim::BlockStopSignals();  // before the server's thread starts, so it inherits the mask
  lumacut::sim::PtyEmulatorServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "lumacut-grbl-sim: " << error << "\n";
    return 1;
  }
  std::cout << server.DevicePath() << std::endl;
  lumacut::sim::WaitForStopSignal();
  server.Stop();
  return 0;
}
