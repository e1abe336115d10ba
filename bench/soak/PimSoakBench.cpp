// The program under a loud tone for a set time: how fast its resident size and the heap's live
// count grow once it has warmed up. It brings its own X server and PulseAudio server.
//
//   bench_soak --soak-seconds=600 --warmup-seconds=60 [--sample-seconds=5] [--program=PATH]
//
// Growth is the least-squares slope over the samples after the warm-up, per minute; the floor is
// the resident size when the warm-up ends, so rss_growth_pct_per_min reads the same on a fast
// machine and a loaded one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PimDisplayNumber.h"

// Runs the program against a private display and sound server and works out how fast its memory
// grows. Soak builds the fixtures in the order they depend on each other, and their destructors
// take them down in reverse on each return. While the program runs, the sampling loop polls its
// resident size and a reader thread picks heap counts and frame rates out of its standard error,
// all timed from one start. What lies past the warm-up is then reduced to floors, slopes and
// averages.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string program = PIM_COMPOSITION_PROGRAM;
double soakSeconds = 300;
double warmupSeconds = 60;
// Both the polling period of the resident size and, through PIM_HEAP_REPORT, the value handed to
// the program for its heap reports.
double sampleSeconds = 5;

// One reading: seconds since the program's launch, and a value in megabytes, live values or frames
// per second depending on the series.
struct Sample {
  double seconds;
  double value;
};

// The slope of value over time, per minute.
double slopePerMinute(const std::vector<Sample> &samples) {
  if (samples.size() < 2) return NAN;
  double n = double(samples.size()), st = 0, sv = 0, stt = 0, stv = 0;
  for (const Sample &s : samples) {
    st += s.seconds;
    sv += s.value;
    stt += s.seconds * s.seconds;
    stv += s.seconds * s.value;
  }
  // Zero when all samples share one time, where no slope exists. For (0 s, 100), (60 s, 101), (120
  // s, 102), d is 3 * 18000 - 180 * 180 = 21600 and the numerator 54900 - 54540 = 360, so 1/60 per
  // second, or 1 per minute.
  double d = n * stt - st * st;
  return d == 0 ? NAN : (n * stv - st * sv) / d * 60;
}

// A child with its standard streams redirected: -1 keeps ours, -2 is /dev/null.
pid_t spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &environment, int in = -2,
            int out = -2, int err = -1, int keep = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto redirect = [&](int from, int to) {
    if (from == -2)
      posix_spawn_file_actions_addopen(&actions, to, "/dev/null", to == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (from >= 0)
      posix_spawn_file_actions_adddup2(&actions, from, to);
  };
  redirect(in, 0);
  redirect(out, 1);
  redirect(err, 2);
  if (keep >= 0) posix_spawn_file_actions_adddup2(&actions, keep, keep);  // clears close-on-exec
  std::vector<char *> argv, envp;
  for (const auto &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> merged = environment;
  // Our own variables follow the given ones, except those given anew. Names are compared with
  // their '=' included, so DISPLAY= doesn't displace a longer name that merely starts with
  // DISPLAY.
  for (char **e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool overridden = false;
    for (const auto &m : environment)
      if (entry.substr(0, entry.find('=') + 1) == std::string_view(m).substr(0, m.find('=') + 1)) overridden = true;
    if (!overridden) merged.emplace_back(entry);
  }
  // The pointers are taken only now that merged has stopped growing: a reallocation would move the
  // strings and leave earlier pointers dangling.
  for (const auto &e : merged) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Asks the child to end, polls every 50 ms, and kills it once the grace period is over; either way
// it is reaped. The child must not have been reaped before, or waitpid would keep failing until
// the grace period runs out.
void stopChild(pid_t pid, int signal = SIGTERM, double graceSeconds = 20) {
  // kill treats 0 and negative numbers as process groups or as every process we may signal, so a
  // failed spawn's -1 must stop here.
  if (pid <= 0) return;
  kill(pid, signal);
  auto deadline = Clock::now() + std::chrono::duration<double>(graceSeconds);
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs a shell command and returns its output without trailing line ends. The exit status is
// dropped and a failed popen gives an empty string, so callers judge by the text.
std::string run(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The kernel gives VmRSS in kB: a line with 204800 kB returns 200. Nothing is returned when the
// process is gone or has no such line.
std::optional<double> residentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return std::nullopt;
}

// A private X server; its display number, or -1.
struct XServer {
  pid_t pid = -1;
  int display = -1;
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset"},
                {}, -2, -2, -2, fds[1]);
    // Our copy of the write end has to go before reading; otherwise the pipe would never reach its
    // end if Xvfb died without writing a number.
    close(fds[1]);
    const std::string number = pid > 0 ? pim::test::readDisplayNumber(fds[0]) : "";
    close(fds[0]);
    if (!number.empty()) display = std::atoi(number.c_str());
  }
  ~XServer() { stopChild(pid); }
};

// The project's PulseAudio fixture, plus a source described like the composition's stored
// input device, so that the program records the tone whichever device it asks for.
struct AudioServer {
  // An empty folder means there is nothing to clean up, while an empty server means the start
  // failed. After a failed start the folder stays set, so the destructor still stops the fixture
  // and removes its files.
  std::filesystem::path folder;
  std::string server;
  AudioServer() {
    char pattern[] = "/tmp/pim-soak-pulse-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    server = run(std::string(PIM_SOURCE_DIR) + "/tests/fixtures/pulseaudio-fixture start " + folder.string());
    if (server.rfind("unix:", 0) != 0) {
      server.clear();
      return;
    }
    pid_t pactl = spawn({"pactl", "load-module", "module-remap-source", "source_name=pim_soak_mic",
                         "master=pim_test_sink.monitor", "channels=2", "channel_map=front-left,front-right",
                         "master_channel_map=front-left,front-right", "remix=no",
                         "source_properties=\"device.description='Apple Inc.: MacBook Pro Microphone' "
                         "device.product.name='Digital Mic'\""},
                        environment());
    // Waits for pactl to finish, so the source exists before the program is launched. A failure
    // only warns, and the soak goes on.
    int status = -1;
    if (pactl <= 0 || waitpid(pactl, &status, 0) != pactl || status != 0)
      std::fprintf(stderr, "Warning: no source like the stored input device; the program may hear nothing.\n");
  }
  std::vector<std::string> environment() const {
    return {"PULSE_SERVER=" + server, "PULSE_CLIENTCONFIG=" + (folder / "client.conf").string()};
  }
  ~AudioServer() {
    if (folder.empty()) return;
    run(std::string(PIM_SOURCE_DIR) + "/tests/fixtures/pulseaudio-fixture stop " + folder.string());
    std::filesystem::remove_all(folder);
  }
};

// A loud 440 Hz tone into the fixture's sink, for as long as this lives.
struct Tone {
  pid_t pid = -1;
  int pipe_ = -1;
  std::atomic<bool> stopping{false};
  std::thread writer;
  explicit Tone(const AudioServer &audio) {
    int fds[2];
    // Close-on-exec keeps the write end out of pacat and of the program spawned later. The copy of
    // the read end made on pacat's standard input doesn't carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid = spawn({"pacat", "--playback", "--raw", "--device=pim_test_sink", "--format=float32le", "--rate=48000",
                 "--channels=2", "--latency-msec=100"},
                audio.environment(), fds[0]);
    // With our read end closed, pacat's exit leaves the pipe without a reader, which is what makes
    // the writer's next write fail.
    close(fds[0]);
    pipe_ = fds[1];
    writer = std::thread([this] {
      // Once pacat is gone a write fails with EPIPE instead of ending this process.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      // The mask covers this thread alone, so children spawned from the main thread don't inherit
      // a blocked SIGPIPE.
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      constexpr int rate = 48000;
      // One second of stereo holds exactly 440 whole cycles, so writing it over and over joins
      // without a click.
      std::vector<float> second(2 * rate);
      for (int i = 0; i < rate; ++i)
        second[2 * i] = second[2 * i + 1] = 0.9f * float(std::sin(2 * std::numbers::pi * 440 * i / rate));
      // pacat paces the writes: the pipe fills and write blocks.
      while (!stopping) {
        const char *bytes = reinterpret_cast<const char *>(second.data());
        std::size_t left = second.size() * sizeof(float);
        while (left && !stopping) {
          // A write may take only part of the 384000 bytes; the rest follows from where it
          // stopped, which keeps samples and channels aligned.
          ssize_t n = write(pipe_, bytes, left);
          if (n <= 0) return;
          bytes += n;
          left -= std::size_t(n);
        }
      }
    });
  }
  ~Tone() {
    // The order matters: the flag ends the loops, stopping pacat frees a blocked write, and the
    // pipe is closed only after the join, so the writer can't write to a reused descriptor.
    stopping = true;
    stopChild(pid, SIGTERM, 5);  // a blocked write fails once the reader is gone
    if (writer.joinable()) writer.join();
    if (pipe_ >= 0) close(pipe_);
  }
};

// The heap's live count from the program's "Heap: N live values" report lines, and the frame
// rate from its "N fps" debug lines: growth means more where more frames were drawn.
struct HeapReports {
  // Guards both vectors while the reader runs; after joining the reader they can be read without
  // it.
  std::mutex mutex;
  std::vector<Sample> samples, frameRates;
  std::thread reader;
  HeapReports(int fd, Clock::time_point start) {
    reader = std::thread([this, fd, start] {
      // The stream takes over the descriptor and fclose closes it. The loop ends when the last
      // write end of the pipe is closed.
      FILE *in = fdopen(fd, "r");
      char line[8192];
      while (in && std::fgets(line, sizeof line, in)) {
        double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (const char *fps = std::strstr(line, " fps\n"); fps && std::strstr(line, "display: ")) {
          double rate = std::strtod(std::strstr(line, "display: ") + 9, nullptr);
          std::lock_guard lock(mutex);
          frameRates.push_back({t, rate});
          continue;
        }
        const char *report = std::strstr(line, "Heap: ");
        if (!report) continue;
        char *end = nullptr;
        double count = std::strtod(report + 6, &end);
        // Skips lines with no number after "Heap: " or with other words behind it. "Heap: 1234
        // live values" gives 1234.
        if (end == report + 6 || std::strncmp(end, " live values", 12) != 0) continue;
        std::lock_guard lock(mutex);
        samples.push_back({t, count});
      }
      if (in) std::fclose(in);
    });
  }
  // Blocks until the pipe's write ends are closed, so the program must have ended by then. Soak
  // joins earlier, which makes this a no-op there.
  ~HeapReports() {
    if (reader.joinable()) reader.join();
  }
};

std::vector<Sample> after(const std::vector<Sample> &samples, double seconds) {
  std::vector<Sample> kept;
  for (const Sample &s : samples)
    if (s.seconds >= seconds) kept.push_back(s);
  return kept;
}

void Soak(benchmark::State &state) {
  for (auto _ : state) {
    XServer x;
    if (x.display < 0) {
      state.SkipWithError("Xvfb didn't start");
      return;
    }
    AudioServer audio;
    if (audio.server.empty()) {
      state.SkipWithError("the PulseAudio fixture didn't start");
      return;
    }
    Tone tone(audio);

    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    std::vector<std::string> environment = audio.environment();
    environment.push_back("DISPLAY=:" + std::to_string(x.display));
    environment.push_back("PIM_HEAP_REPORT=" + std::to_string(sampleSeconds));
    environment.push_back("PIM_DEBUG=1");
    // These are defaults only: spawn lets given variables win over inherited ones, so a name the
    // caller has already set must not be added.
    for (const char *name : {"LP_NUM_THREADS=8", "GALLIUM_DRIVER=llvmpipe"})
      if (!std::getenv(std::string(name).substr(0, std::strchr(name, '=') - name).c_str()))
        environment.emplace_back(name);
    // Taken before the spawn, so the warm-up includes the program's own start.
    auto start = Clock::now();
    pid_t child = spawn({program}, environment, -2, -2, err[1]);
    // The program must hold the only write end; with ours open the reader would never see the end
    // and the join below would hang.
    close(err[1]);
    if (child <= 0) {
      close(err[0]);
      state.SkipWithError("the program didn't start");
      return;
    }
    std::vector<Sample> resident, live, frameRates;
    bool died = false;
    {
      HeapReports heap(err[0], start);
      auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
      while (elapsed() < soakSeconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(sampleSeconds));
        // This check also reaps the child. Its number may then be reused, so after a death it is
        // neither sampled nor stopped again.
        if (waitpid(child, nullptr, WNOHANG) == child) {
          died = true;
          break;
        }
        if (auto mb = residentMegabytes(child)) {
          resident.push_back({elapsed(), *mb});
          std::lock_guard lock(heap.mutex);
          std::fprintf(stderr, "%6.0f s  %8.1f MB  %8.0f live\n", resident.back().seconds, *mb,
                       heap.samples.empty() ? NAN : heap.samples.back().value);
        }
      }
      if (!died) stopChild(child);
      // Comes after the program's end and before the copies, so that its last lines are included
      // and no lock is needed.
      heap.reader.join();  // the program's standard error is closed now
      live = heap.samples;
      frameRates = heap.frameRates;
    }
    if (died) {
      state.SkipWithError("the program ended during the soak");
      return;
    }
    auto warmResident = after(resident, warmupSeconds);
    auto warmLive = after(live, warmupSeconds);
    if (warmResident.size() < 2) {
      state.SkipWithError("too few samples after the warm-up: give a longer --soak-seconds");
      return;
    }
    double floor = warmResident.front().value;
    double growth = slopePerMinute(warmResident);
    state.counters["rss_floor_MB"] = floor;
    state.counters["rss_end_MB"] = warmResident.back().value;
    state.counters["rss_MB_per_min"] = growth;
    // Growth of 0.5 MB per minute over a floor of 200 MB reads 0.25.
    state.counters["rss_growth_pct_per_min"] = growth / floor * 100;
    state.counters["live_floor"] = warmLive.empty() ? NAN : warmLive.front().value;
    state.counters["live_end"] = warmLive.empty() ? NAN : warmLive.back().value;
    state.counters["live_per_min"] = slopePerMinute(warmLive);
    auto warmRates = after(frameRates, warmupSeconds);
    double rateSum = 0;
    for (const Sample &r : warmRates) rateSum += r.value;
    state.counters["fps"] = warmRates.empty() ? NAN : rateSum / double(warmRates.size());
    // Megabytes per minute become kilobytes, divided by the frames drawn in a minute: 1 MB per
    // minute at 60 fps is 1024 / 3600 * 1000, about 284 KB.
    state.counters["rss_KB_per_1000_frames"] =
        warmRates.empty() || rateSum == 0 ? NAN : growth * 1024 / (rateSum / double(warmRates.size()) * 60) * 1000;
    // The span the slope really covers, from the first to the last sample kept, not the requested
    // length.
    state.counters["soak_min"] = (warmResident.back().seconds - warmResident.front().seconds) / 60;
  }
}

}  // namespace

// Soak results are counters of one long run, so the run is registered by hand.
int main(int argc, char **argv) {
  // Our own flags are taken out and the rest, the program name included, goes on to the benchmark
  // library, which parses its own.
  std::vector<char *> kept;
  for (int i = 0; i < argc; ++i) {
    std::string_view a(argv[i]);
    auto value = [&](std::string_view flag) -> std::optional<double> {
      if (a.rfind(flag, 0) != 0) return std::nullopt;
      return std::strtod(argv[i] + flag.size(), nullptr);
    };
    if (auto v = value("--soak-seconds="))
      soakSeconds = *v;
    else if (auto v = value("--warmup-seconds="))
      warmupSeconds = *v;
    else if (auto v = value("--sample-seconds="))
      sampleSeconds = *v;
    else if (a.rfind("--program=", 0) == 0)
      program = argv[i] + std::strlen("--program=");
    else
      kept.push_back(argv[i]);
  }
  int keptCount = int(kept.size());
  // Ends the array as argv ends, without being counted in keptCount.
  kept.push_back(nullptr);
  benchmark::Initialize(&keptCount, kept.data());
  // One iteration, because the library would otherwise choose the count itself and could repeat
  // the whole soak.
  benchmark::RegisterBenchmark("Soak", Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
