// lumacut-job-timer: streams a G-code job to a controller on a serial device and reports how long
// the machine took, from the first byte sent to the status report that says Idle after the last
// reply. It compares the emulator with real firmware: run it against both with the same job.
//   lumacut-job-timer --port PATH [--job raster|vector|FILE] [--mode line|count] [--print]
// "line" sends a line once the one before it is answered; "count" keeps as many lines in flight
// as fit in the controller's 127 free bytes of its receive buffer (character counting).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::fabs(value) < 5e-4 ? 0.0 : value);
  return text;
}

// A raster of 50 rows, 0.1 mm apart, each 1.4 mm wide in seven burning runs that change power
// (as a dithered image gives), back and forth: 400 lines.
std::vector<std::string> RasterJob() {
  std::vector<std::string> job;
  for (int row = 0; row < 50; ++row) {
    job.push_back("G0 Y" + Number(row * 0.1) + " F3000");
    for (int run = 1; run <= 7; ++run) {
      const double x = row % 2 == 0 ? run * 0.2 : 1.4 - run * 0.2;
      job.push_back("G1 X" + Number(x) + " F1500 S" + std::to_string(run % 2 ? 50 : 20));
    }
  }
  return job;
}

// Vector work: circles of 36 segments and zigzags of short segments.
std::vector<std::string> VectorJob() {
  std::vector<std::string> job;
  for (int circle = 0; circle < 6; ++circle) {
    const double cx = 3.0 + circle * 5.0;
    const double r = 1.0 + 0.5 * circle;
    job.push_back("G0 X" + Number(cx + r) + " Y3.000 F3000");
    for (int i = 1; i <= 36; ++i) {
      const double a = i * 2.0 * M_PI / 36.0;
      job.push_back("G1 X" + Number(cx + r * std::cos(a)) + " Y" + Number(3.0 + r * std::sin(a)) +
                    " F600");
    }
  }
  job.push_back("G0 X0.000 Y10.000 F3000");
  for (int i = 1; i <= 60; ++i) {
    job.push_back("G1 X" + Number(i * 0.5) + " Y" + Number(i % 2 ? 10.8 : 10.0) + " F600");
  }
  return job;
}

class Port {
 public:
  bool Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::cfsetspeed(&tio, B115200);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
    return true;
  }
  void Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }
  // The next whole line, without its line end, waiting at most until `deadline`.
  std::optional<std::string> ReadLine(Clock::time_point deadline) {
    while (true) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

bool WaitFor(Port& port, const std::string& head, std::chrono::milliseconds within,
             std::string* seen = nullptr) {
  const auto deadline = Clock::now() + within;
  while (auto line = port.ReadLine(deadline)) {
    if (seen) *seen += *line + "\n";
    if (line->rfind(head, 0) == 0) return true;
  }
  return false;
}

bool WaitIdle(Port& port, std::chrono::milliseconds every, std::chrono::seconds within) {
  const auto deadline = Clock::now() + within;
  while (Clock::now() < deadline) {
    port.Write("?");
    const auto ask_again = Clock::now() + every;
    while (auto line = port.ReadLine(ask_again)) {
      if (line->rfind("<Idle", 0) == 0) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, job_name = "raster", mode = "line";
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--print") {
      print = true;
    } else if (i + 1 < argc && option == "--port") {
      path = argv[++i];
    } else if (i + 1 < argc && option == "--job") {
      job_name = argv[++i];
    } else if (i + 1 < argc && option == "--mode") {
      mode = argv[++i];
    } else {
      std::cerr << "usage: lumacut-job-timer --port PATH [--job raster|vector|FILE] "
                   "[--mode line|count] [--print]\n";
      return 2;
    }
  }
  std::vector<std::string> job;
  if (job_name == "raster") {
    job = RasterJob();
  } else if (job_name == "vector") {
    job = VectorJob();
  } else {
    std::ifstream in(job_name);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) job.push_back(line);
    }
  }
  if (print) {
    for (const std::string& line : job) std::cout << line << "\n";
    return 0;
  }
  Port port;
  if (path.empty() || !port.Open(path)) {
    std::cerr << "lumacut-job-timer: cannot open " << path << "\n";
    return 1;
  }
  // A fresh start at the origin, outside the timed part.
  port.Write("\x18");
  std::string seen;
  if (!WaitFor(port, "Grbl", std::chrono::seconds(5), &seen)) {
    std::cerr << "no banner after reset\n";
    return 1;
  }
  if (seen.find("ALARM") != std::string::npos) {
    WaitFor(port, "[", std::chrono::milliseconds(300));
    port.Write("$X\n");
    WaitFor(port, "ok", std::chrono::seconds(2));
  }
  for (const char* line : {"G21 G90\n", "G0 X0 Y0\n"}) {
    port.Write(line);
    WaitFor(port, "ok", std::chrono::seconds(5));
  }
  WaitIdle(port, std::chrono::milliseconds(50), std::chrono::seconds(60));

  const auto start = Clock::now();
  std::deque<std::size_t> in_flight;  // lengths of the lines not answered yet
  std::size_t bytes_in_flight = 0, next = 0, errors = 0;
  const std::size_t window = mode == "count" ? 127 : 1;
  while (next < job.size() || !in_flight.empty()) {
    while (next < job.size()) {
      const std::size_t size = job[next].size() + 1;
      const bool fits = mode == "count" ? bytes_in_flight + size <= window : in_flight.empty();
      if (!fits) break;
      port.Write(job[next] + "\n");
      in_flight.push_back(size);
      bytes_in_flight += size;
      ++next;
    }
    const auto line = port.ReadLine(Clock::now() + std::chrono::seconds(30));
    if (!line) {
      std::cerr << "no reply for 30 s after line " << next << "\n";
      return 1;
    }
    const bool answer = *line == "ok" || line->rfind("error", 0) == 0;
    if (line->rfind("error", 0) == 0 || line->rfind("ALARM", 0) == 0) {
      ++errors;
      std::cerr << "after line " << next << ": " << *line << "\n";
    }
    if (answer && !in_flight.empty()) {
      bytes_in_flight -= in_flight.front();
      in_flight.pop_front();
    }
  }
  const auto answered = Clock::now();
  WaitIdle(port, std::chrono::milliseconds(10), std::chrono::seconds(600));
  const auto done = Clock::now();
  auto seconds = [&](Clock::time_point t) {
    return std::chrono::duration<double>(t - start).count();
  };
  std::printf("job=%s mode=%s lines=%zu errors=%zu answered=%.3f s idle=%.3f s\n", job_name.c_str(),
              mode.c_str(), job.size(), errors, seconds(answered), seconds(done));
  return errors == 0 ? 0 : 3;
}
