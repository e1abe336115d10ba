// The program's frame: the compiled composition with the real node classes, started as the
// program starts it, driven one display refresh at a time (unpaced) through every chain to the
// window's last draw, and the floor of the GL passes that frame is made of, in the same run.
//
//   build/bench/frame/bench_frame                 # 4 and 8 rasteriser threads, each in a child
//   LP_NUM_THREADS=8 build/bench/frame/bench_frame --benchmark_filter=Frame
//   env -u DISPLAY build/bench/frame/bench_frame  # headless EGL: no window, so no size for the layers
//
// llvmpipe reads LP_NUM_THREADS once per process, so without it set the benchmark runs itself
// once with 4 and once with 8. With a DISPLAY (Xvfb) the window is resized by the benchmark to
// 1024x768 and to 1920x1080; headless there is no window, so the frame ends at the window node
// and the layers, sized by the window, are empty.
//
// Compare ratios, not times: "floor_ratio" is the frame's median wall time over the summed
// floor, whose passes are timed between the frames, under the same load.
// The summed floor counts the passes the composition's design asks for, each at its size. A
// refresh fires two triggers: the first event runs every chain, the second (which carries the
// scramble's time) runs the scramble and what follows it again. The layers are rendered at the
// window's pixel size (1024x768 until it is resized), the scramble always at 1024x768. So:
//   2 layer renders with 4x multisampling and resolve (rectangles, text), at the window's size;
//   3 full-screen textured passes at the window's size: feedback, analog distortion, blend;
//   2 scrambles at 1024x768;
//   twice 3 full-screen textured passes at the window's size: the resize to the window's pixels
//     (none when the sizes are equal: the image passes through), the window node's render of its
//     quad into the layer's surface, and the layer's triangle that puts the surface on screen.
// A floor pass is one textured full-screen triangle into a texture of the same size, finished.
//
// Counters: wall time per frame (the benchmark's own time), "cpu_ms" (CPU time of every thread
// of the process per frame, the rasteriser's included), "cores" (cpu over wall). The NodeTimes
// benchmark ends every GL block with a finish and reports each node's time per frame in ms:
// llvmpipe's timer queries time only the context that issued them, while a node's work crosses
// pooled contexts, so the finish is the honest measure (and it is only done here). WindowQuad
// times the window node's render of its quad alone, against a floor pass of its size: in the
// frame the same render takes longer, because llvmpipe runs the work of every context on one
// set of rasteriser threads, one context's batch at a time. EffectPasses times the analog
// distortion and the scramble alone, in floor passes: the part of the frame its GLSL decides.
// RasteriserBusy runs unpaced frames like Frame and reports "llvmpipe_busy_share": the CPU time
// of the rasteriser's threads ("llvmpipe-N") over the wall time times their number, so 1 when
// every one of them ran all the time; where the frame waits on something else (a transfer to the
// X server in the GL turn), it falls.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/PimDisplayRefresh.h"
#include "library/PimSceneRenderer.h"
#include "node/pim.image/pim.image.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "runtime/PimRuntime.h"
#include "type/PimMesh.h"
#include "type/PimSceneObject.h"
#include "type/PimShader.h"
#include "type/PimTransform.h"

extern "C" __attribute__((visibility("default"))) const pthread_t PimApp_mainThread = pthread_self();

namespace {

using Clock = std::chrono::steady_clock;

// ---- what the wrapped runtime and GL calls count

std::mutex countsMutex;
std::condition_variable countsChanged;
uint64_t eventsFinished = 0, eventsDropped = 0, windowDraws = 0;

template <typename F>
bool waitFor(F condition, double seconds = 10) {
  std::unique_lock lock(countsMutex);
  return countsChanged.wait_for(lock, std::chrono::duration<double>(seconds), condition);
}
uint64_t counted(const uint64_t &count) {
  std::lock_guard lock(countsMutex);
  return count;
}

// The display refreshes the node classes and the window's layer enabled; the benchmark fires
// them itself. A layer's context trigger presents the latest image; only the plain triggers
// start events.
struct Refresh {
  PimDisplayRefresh refresh;
  void *context;
  PimDisplayRefresh_RequestedFrame requestedFrame;
  PimDisplayRefresh_RequestedFrameWithContext requestedFrameWithContext;
};
std::mutex refreshesMutex;
std::vector<Refresh> refreshes;
std::map<PimDisplayRefresh, void *> refreshContexts;  // as made

void fireRefreshes(double seconds) {
  std::vector<Refresh> now;
  {
    std::lock_guard lock(refreshesMutex);
    now = refreshes;
  }
  for (const Refresh &r : now) {
    if (r.requestedFrame) r.requestedFrame(seconds);
    if (r.requestedFrameWithContext) r.requestedFrameWithContext(r.context, seconds);
  }
}

// Per-node times, taken only while finishing every GL block.
std::atomic<bool> finishEachBlock{false};
thread_local int blockDepth = 0;
thread_local Clock::time_point nodeStarted;
thread_local const char *runningNode = nullptr;
std::mutex nodeTimesMutex;
std::map<std::string, std::pair<double, uint64_t>> nodeTimes;  // seconds, executions

void addNodeTime(const std::string &name, Clock::time_point start) {
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::lock_guard lock(nodeTimesMutex);
  auto &t = nodeTimes[name];
  t.first += seconds;
  ++t.second;
}

// A draw of the window layer: timed when each block is finished, and counted.
void countWindowLayerDraw(Clock::time_point start) {
  if (finishEachBlock) addNodeTime("WindowLayerDraw", start);
  {
    std::lock_guard lock(countsMutex);
    ++windowDraws;
  }
  countsChanged.notify_all();
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ---- the program, started as its main starts it

bool haveWindow() {
  const char *display = std::getenv("DISPLAY");
  return display && *display;
}

// Runs on the bench thread while the main thread serves the event loop.
void drainMainQueue() {
  // The window's redraw request posts once and its display once more.
  for (int i = 0; i < 2; ++i) dispatch::sync(dispatch::mainQueue(), [] {});
}

std::atomic<bool> started{false};

// One display refresh through every chain; false when the frame didn't finish.
bool frame(double &seconds) {
  uint64_t before = counted(eventsFinished);
  std::size_t triggers = 0;
  {
    std::lock_guard lock(refreshesMutex);
    for (const Refresh &r : refreshes) triggers += r.requestedFrame != nullptr;
  }
  seconds += 1.0 / 60;
  fireRefreshes(seconds);
  if (!waitFor([&] { return eventsFinished >= before + triggers; })) return false;
  if (haveWindow()) drainMainQueue();
  return true;
}

// The composition's window, found as the only top-level window that is mapped.
Window findWindow(Display *x) {
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.width > 1)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Resizes the window as a user would and gives it a few frames to follow.
bool resizeWindow(int width, int height, double &seconds) {
  if (!haveWindow()) return true;
  Display *x = XOpenDisplay(nullptr);
  if (!x) return false;
  Window window = findWindow(x);
  if (window) {
    XResizeWindow(x, window, unsigned(width), unsigned(height));
    XSync(x, False);
  }
  bool ok = window != 0;
  for (int i = 0; ok && i < 30; ++i) {
    ok = frame(seconds);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, window, &attributes);
    if (i > 10 && attributes.width == width && attributes.height == height) break;
  }
  XCloseDisplay(x);
  return ok;
}

// ---- the floor: one textured full-screen pass, one 4x-multisampled draw with its resolve

struct FloorGl {
  GLuint program = 0, source = 0, target = 0, framebuffer = 0, resolveFramebuffer = 0, multisampled = 0, array = 0,
         buffer = 0;
  int width = 0, height = 0;

  static GLuint compile(GLenum type, const char *text) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
  }
  void make(int w, int h) {
    width = w;
    height = h;
    const char *vertex =
        "#version 120\nattribute vec2 position; varying vec2 tc;\n"
        "void main() { tc = position * .5 + .5; gl_Position = vec4(position, 0., 1.); }\n";
    const char *fragment =
        "#version 120\nuniform sampler2D t; varying vec2 tc;\nvoid main() { gl_FragColor = texture2D(t, tc); }\n";
    program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    std::vector<unsigned char> pixels(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + i / 4093);
    for (GLuint *texture : {&source, &target}) {
      glGenTextures(1, texture);
      glBindTexture(GL_TEXTURE_2D, *texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glGenRenderbuffers(1, &multisampled);
    glBindRenderbuffer(GL_RENDERBUFFER, multisampled);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, w, h);
    glGenFramebuffers(1, &resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, multisampled);
    const GLfloat triangle[] = {-1, -1, 3, -1, -1, 3};
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void drawInto(GLuint drawFramebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, source);
    glBindVertexArray(array);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
  }
  void pass() {
    drawInto(framebuffer);
    glFinish();
  }
  void multisampledPass() {
    drawInto(resolveFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFinish();
  }
  void destroy() {
    glDeleteProgram(program);
    glDeleteTextures(1, &source);
    glDeleteTextures(1, &target);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteFramebuffers(1, &resolveFramebuffer);
    glDeleteRenderbuffers(1, &multisampled);
    glDeleteVertexArrays(1, &array);
    glDeleteBuffers(1, &buffer);
  }
};

double median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Seconds per pass, the median of several rounds; each round's time is added to samples too.
double measureFloor(int width, int height, bool multisampled, int rounds = 40, int warmUp = 5,
                    std::vector<double> *samples = nullptr) {
  std::vector<double> times;
  PimGlContext_perform([&](PimGlContextRef) {
    FloorGl gl;
    gl.make(width, height);
    for (int i = 0; i < rounds + warmUp; ++i) {
      auto start = Clock::now();
      multisampled ? gl.multisampledPass() : gl.pass();
      if (i >= warmUp) times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    gl.destroy();
  });
  if (samples) samples->insert(samples->end(), times.begin(), times.end());
  return median(times);
}

constexpr int layerWidth = 1024, layerHeight = 768;

// The floor of one frame, with the window at width x height.
struct Floor {
  double pass = 0, multisampled = 0, windowPass = 0, summed = 0;
};

// Rounds of the three floor passes, taken a few at a time between frames so that the floor
// and the frame see the same load on a shared machine.
struct FloorRounds {
  std::vector<double> pass, multisampled, windowPass;
  void take(int width, int height, int rounds) {
    measureFloor(layerWidth, layerHeight, false, rounds, 2, &pass);
    measureFloor(width, height, true, rounds, 2, &multisampled);
    measureFloor(width, height, false, rounds, 2, &windowPass);
  }
  Floor floor(int width, int height) const {
    Floor f{median(pass), median(multisampled), median(windowPass), 0};
    // Headless there is no window, so no window size: the layers, which take it, render nothing,
    // and the frame is the runtime's and the effects' work on empty images. It has no floor.
    const bool resized = width != layerWidth || height != layerHeight;
    f.summed = haveWindow() ? 2 * f.multisampled + 3 * f.windowPass + 2 * f.pass +
                                  2 * (resized ? 3 : 2) * f.windowPass
                            : 0;
    return f;
  }
};

void reportFloor(benchmark::State &state, const Floor &f) {
  state.counters["floor_pass_ms"] = f.pass * 1e3;
  state.counters["floor_window_msaa_ms"] = f.multisampled * 1e3;
  state.counters["floor_window_pass_ms"] = f.windowPass * 1e3;
  state.counters["floor_sum_ms"] = f.summed * 1e3;
}

double videoSeconds = 0;

// ---- benchmarks

void Floor_Pass(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  for (auto _ : state) state.SetIterationTime(measureFloor(w, h, false, 10));
}

void Floor_Multisampled(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  for (auto _ : state) state.SetIterationTime(measureFloor(w, h, true, 10));
}

// The CPU seconds each rasteriser thread of this process has run so far, by thread id.
std::map<std::string, double> rasteriserSeconds() {
  std::map<std::string, double> seconds;
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks) return seconds;
  while (dirent *entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    char name[64] = {};
    if (FILE *f = std::fopen((task + "/comm").c_str(), "r")) {
      if (!std::fgets(name, sizeof name, f)) name[0] = 0;
      std::fclose(f);
    }
    if (std::strncmp(name, "llvmpipe-", 9) != 0) continue;
    // schedstat's first field is the time on a CPU in nanoseconds: finer than stat's ticks.
    unsigned long long ns = 0;
    if (FILE *f = std::fopen((task + "/schedstat").c_str(), "r")) {
      if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
      std::fclose(f);
    }
    seconds[entry->d_name] = double(ns) / 1e9;
  }
  closedir(tasks);
  return seconds;
}

// Unpaced frames as in Frame, with the rasteriser threads' busy share over the run.
void RasteriserBusy(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (!started.load()) return state.SkipWithError("The composition didn't start.");
  if (!resizeWindow(w, h, videoSeconds)) return state.SkipWithError("The window couldn't be resized.");
  for (int i = 0; i < 5; ++i) frame(videoSeconds);
  const std::map<std::string, double> before = rasteriserSeconds();
  const double cpu0 = cpuSeconds();
  const auto start = Clock::now();
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto frameStart = Clock::now();
    if (!frame(videoSeconds)) return state.SkipWithError("A frame didn't finish within 10 s.");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - frameStart).count());
    ++frames;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const std::map<std::string, double> after = rasteriserSeconds();
  double busy = 0;
  for (const auto &[thread, seconds] : after) {
    auto was = before.find(thread);
    busy += seconds - (was == before.end() ? 0 : was->second);
  }
  state.counters["llvmpipe_threads"] = double(after.size());
  state.counters["llvmpipe_busy_share"] = after.empty() ? 0 : busy / (wall * double(after.size()));
  state.counters["cpu_ms"] = (cpuSeconds() - cpu0) / double(frames) * 1e3;
  state.counters["fps"] = double(frames) / wall;
}

// Unpaced frames: each display refresh fires once the previous frame has been drawn. The
// floor's rounds are taken between frames (and not timed as frame time); "floor_ratio" is the
// median frame over the summed medians of the floor passes.
void Frame(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (!started.load()) return state.SkipWithError("The composition didn't start.");
  if (!resizeWindow(w, h, videoSeconds)) return state.SkipWithError("The window couldn't be resized.");
  for (int i = 0; i < 5; ++i) frame(videoSeconds);
  FloorRounds rounds;
  rounds.take(w, h, 5);
  std::vector<double> frames;
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    if (!frame(videoSeconds)) return state.SkipWithError("A frame didn't finish within 10 s.");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu += cpuSeconds() - cpu0;
    state.SetIterationTime(seconds);
    frames.push_back(seconds);
    if (frames.size() % 4 == 0) rounds.take(w, h, 2);
  }
  double wall = 0;
  for (double seconds : frames) wall += seconds;
  const double n = double(frames.size());
  const Floor f = rounds.floor(w, h);
  state.counters["cpu_ms"] = cpu / n * 1e3;
  state.counters["cores"] = cpu / wall;
  state.counters["fps"] = n / wall;
  reportFloor(state, f);
  state.counters["floor_ratio"] = f.summed > 0 ? median(frames) / f.summed : 0;
}

// The window node's render of its quad alone, as it renders it (an unlit image quad into a
// pooled surface), between frames: "pass_ratio" is its time over the floor pass at its size.
void WindowQuad(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (!started.load()) return state.SkipWithError("The composition didn't start.");
  const double floorPass = measureFloor(w, h, false);
  PimImage image = PimImage_makeColorImage(PimColor{.3f, .5f, .7f, 1}, uint64_t(w), uint64_t(h));
  PimRetain(image);
  PimSceneRenderer renderer = PimSceneRenderer_make(1);
  PimRetain(renderer);
  PimSceneObject quad = PimSceneObject_makeMesh(PimMesh_makeQuadWithoutNormals(),
                                                PimShader_makeUnlitImageShader(image, 1), PimTransform_makeIdentity());
  PimSceneObject_retain(quad);
  PimSceneObject_setScale(quad, PimPoint3d{2.f, float(2. * h / w), 1.f});
  PimSceneRenderer_setRootSceneObject(renderer, quad);
  PimSceneRenderer_regenerateProjectionMatrix(renderer, uint32_t(w), uint32_t(h));
  auto start = Clock::now();
  for (auto _ : state) {
    PimIoSurface surface =
        PimSceneRenderer_renderToIOSurface(renderer, PimImageColorDepth_8, PimMultisample_Off, false);
    if (!surface) {
      state.SkipWithError("The quad didn't render.");
      break;
    }
    PimIoSurfacePool_disuse(surface, false);
  }
  state.counters["floor_pass_ms"] = floorPass * 1e3;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
  state.counters["pass_ratio"] = floorPass > 0 ? seconds / floorPass : 0;
  PimSceneObject_release(quad);
  PimRelease(renderer);
  PimRelease(image);
}

// The two effects whose GLSL the composition's design fixes, each alone at the layers' size with
// the composition's parameters (a mid bearding for the loudness that drives it), every GL block
// finished: on llvmpipe each costs several floor passes, and together they are more than the
// summed floor's 1.2 times, whatever the rest of the frame costs.
void EffectPasses(benchmark::State &state) {
  if (!started.load()) return state.SkipWithError("The composition didn't start.");
  const double floorPass = measureFloor(layerWidth, layerHeight, false);
  PimImage image = PimImage_makeColorImage(PimColor{.3f, .5f, .7f, 1}, layerWidth, layerHeight);
  PimRetain(image);
  void *distortion = pim_image_analogDistortion__nodeInstanceInit();
  void *scramble = pim_image_scramble__nodeInstanceInit();
  PimRetain(distortion);
  PimRetain(scramble);
  std::vector<double> distorting, scrambling;
  finishEachBlock = true;
  int frameIndex = 0;
  for (auto _ : state) {
    PimImage distorted = nullptr, scrambled = nullptr;
    bool event = false;
    auto start = Clock::now();
    pim_image_analogDistortion__nodeInstanceEvent(&distortion, image, true, 1, false, 1, false, 0, false, .1, false,
                                                  -.1, false, 0, false, .1, false, 0, false, 1, false, 0, false, .02,
                                                  false, &distorted, &event);
    auto distortedAt = Clock::now();
    pim_image_scramble__nodeInstanceEvent(&scramble, image, .1, PimPoint2d{0, 0}, .1, ++frameIndex / 60., &scrambled);
    auto scrambledAt = Clock::now();
    if (!distorted || !scrambled) {
      state.SkipWithError("An effect rendered nothing.");
      break;
    }
    // Outputs are unowned: a retain and release frees them.
    PimRetain(distorted);
    PimRelease(distorted);
    PimRetain(scrambled);
    PimRelease(scrambled);
    distorting.push_back(std::chrono::duration<double>(distortedAt - start).count());
    scrambling.push_back(std::chrono::duration<double>(scrambledAt - distortedAt).count());
  }
  finishEachBlock = false;
  const double distortion_s = median(distorting), scramble_s = median(scrambling);
  state.counters["floor_pass_ms"] = floorPass * 1e3;
  state.counters["analog_distortion_ms"] = distortion_s * 1e3;
  state.counters["scramble_ms"] = scramble_s * 1e3;
  state.counters["analog_distortion_passes"] = floorPass > 0 ? distortion_s / floorPass : 0;
  state.counters["scramble_passes"] = floorPass > 0 ? scramble_s / floorPass : 0;
  pim_image_scramble__nodeInstanceFini(&scramble);
  PimRelease(scramble);
  PimRelease(distortion);
  PimRelease(image);
}

// Each node's time per frame with every GL block finished before it returns.
void NodeTimes(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (!started.load()) return state.SkipWithError("The composition didn't start.");
  if (!resizeWindow(w, h, videoSeconds)) return state.SkipWithError("The window couldn't be resized.");
  finishEachBlock = true;
  for (int i = 0; i < 3; ++i) frame(videoSeconds);
  {
    std::lock_guard lock(nodeTimesMutex);
    nodeTimes.clear();
  }
  for (auto _ : state)
    if (!frame(videoSeconds)) break;
  finishEachBlock = false;
  const double n = double(state.iterations());
  std::lock_guard lock(nodeTimesMutex);
  for (const auto &[name, time] : nodeTimes) {
    if (time.first / n < 0.05e-3) continue;  // the nodes without GL work
    state.counters[name + "_ms"] = time.first / n * 1e3;
    if (time.second != uint64_t(n)) state.counters[name + "_runs"] = double(time.second) / n;
  }
}

// Paced like the program: the refreshes come at 60 Hz from their own thread, and one that comes
// while the previous event is still busy is dropped. Reports events, drops, the window's
// presents and the CPU per present, memory and the heap's live count from the start to the end
// of the run.
void Paced60Hz(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const double runSeconds = double(state.range(2));
  if (!started.load()) return state.SkipWithError("The composition didn't start.");
  if (!resizeWindow(w, h, videoSeconds)) return state.SkipWithError("The window couldn't be resized.");
  auto residentKB = [] {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024;
  };
  for (auto _ : state) {
    uint64_t dropped0 = counted(eventsDropped), events0 = counted(eventsFinished), draws0 = counted(windowDraws);
    const double rss0 = residentKB(), live0 = double(PimHeap_getLiveCount()), cpu0 = cpuSeconds();
    auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::duration<double>(runSeconds)) {
      next += std::chrono::nanoseconds(16666667);
      videoSeconds += 1.0 / 60;
      fireRefreshes(videoSeconds);
      std::this_thread::sleep_until(next);
    }
    waitFor([] { return false; }, 0.5);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(wall);
    const double events = double(counted(eventsFinished) - events0);
    state.counters["events_per_s"] = events / wall;
    state.counters["dropped_per_s"] = double(counted(eventsDropped) - dropped0) / wall;
    const double cpu = cpuSeconds() - cpu0, presents = double(counted(windowDraws) - draws0);
    state.counters["cores"] = cpu / wall;
    state.counters["presents_per_s"] = presents / wall;
    state.counters["cpu_ms_per_present"] = presents > 0 ? cpu / presents * 1e3 : 0;
    state.counters["rss_growth_kB"] = residentKB() - rss0;
    state.counters["heap_live_growth"] = double(PimHeap_getLiveCount()) - live0;
  }
}

void registerAll() {
  const std::vector<std::pair<int, int>> sizes =
      haveWindow() ? std::vector<std::pair<int, int>>{{1024, 768}, {1920, 1080}}
                   : std::vector<std::pair<int, int>>{{1024, 768}};
  for (auto [w, h] : sizes) {
    benchmark::RegisterBenchmark("Floor_Pass", Floor_Pass)->Args({w, h})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Floor_Multisampled", Floor_Multisampled)->Args({w, h})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  for (auto [w, h] : sizes)
    benchmark::RegisterBenchmark("WindowQuad", WindowQuad)->Args({w, h})->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
  benchmark::RegisterBenchmark("EffectPasses", EffectPasses)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);
  for (auto [w, h] : sizes)
    benchmark::RegisterBenchmark("Frame", Frame)->Args({w, h})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
  benchmark::RegisterBenchmark("RasteriserBusy", RasteriserBusy)->Args({layerWidth, layerHeight})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
  for (auto [w, h] : sizes)
    benchmark::RegisterBenchmark("NodeTimes", NodeTimes)->Args({w, h})->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(60);
  const int pacedSeconds = std::getenv("PIM_BENCH_PACED_SECONDS") ? std::atoi(std::getenv("PIM_BENCH_PACED_SECONDS")) : 10;
  for (auto [w, h] : sizes)
    benchmark::RegisterBenchmark("Paced60Hz", Paced60Hz)->Args({w, h, pacedSeconds})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// Without LP_NUM_THREADS: this program again with 4 and with 8 rasteriser threads.
int runForEachThreadCount(int argc, char **argv) {
  int status = 0;
  for (const char *threads : {"4", "8"}) {
    std::printf("=== LP_NUM_THREADS=%s\n", threads);
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      setenv("LP_NUM_THREADS", threads, 1);
      execv("/proc/self/exe", argv);
      _exit(127);
    }
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
  }
  (void)argc;
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("LP_NUM_THREADS")) return runForEachThreadCount(argc, argv);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("LP_NUM_THREADS", std::getenv("LP_NUM_THREADS"));
  benchmark::AddCustomContext("window", haveWindow() ? "Xvfb" : "none (headless EGL)");
  registerAll();

  // As the program's main: the runtime starts the composition while this thread serves the loop.
  void *handle = dlopen(nullptr, RTLD_NOW);
  pimInitInProcess(nullptr, nullptr, nullptr, false, 0, -1, true, "", handle, nullptr, true);
  std::atomic<bool> done{false};
  std::thread bench([&] {
    // Started: the start and reload events have finished.
    started = waitFor([] { return eventsFinished >= 2; }, 30);
    if (started) {
      double s = 0;
      for (int i = 0; i < 10; ++i) frame(s);
      videoSeconds = s;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    done = true;
    dispatch::async(dispatch::mainQueue(), [] {});
  });
  while (!done) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  bench.join();
  std::fflush(stdout);
  _exit(0);  // the composition's teardown isn't what is measured
}

// ---- the wrapped calls

extern "C" {
void __real_pimSendEventFinished(PimCompositionState *, uint64_t);
void __wrap_pimSendEventFinished(PimCompositionState *state, uint64_t eventId) {
  __real_pimSendEventFinished(state, eventId);
  {
    std::lock_guard lock(countsMutex);
    ++eventsFinished;
  }
  countsChanged.notify_all();
}

void __real_pimSendEventDropped(PimCompositionState *, const char *);
void __wrap_pimSendEventDropped(PimCompositionState *state, const char *port) {
  __real_pimSendEventDropped(state, port);
  std::lock_guard lock(countsMutex);
  ++eventsDropped;
}

void __real_pimSendNodeExecutionStarted(PimCompositionState *, const char *);
void __wrap_pimSendNodeExecutionStarted(PimCompositionState *state, const char *node) {
  nodeStarted = Clock::now();
  runningNode = node;
  __real_pimSendNodeExecutionStarted(state, node);
}

void __real_pimSendNodeExecutionFinished(PimCompositionState *, const char *);
void __wrap_pimSendNodeExecutionFinished(PimCompositionState *state, const char *node) {
  runningNode = nullptr;
  if (finishEachBlock) addNodeTime(node, nodeStarted);
  __real_pimSendNodeExecutionFinished(state, node);
}

void __real__Z32PimDisplayRefresh_enableTriggersP24PimDisplayRefresh_structPFvdEPFvPvdE(
    PimDisplayRefresh, PimDisplayRefresh_RequestedFrame, PimDisplayRefresh_RequestedFrameWithContext);
void __wrap__Z32PimDisplayRefresh_enableTriggersP24PimDisplayRefresh_structPFvdEPFvPvdE(
    PimDisplayRefresh refresh, PimDisplayRefresh_RequestedFrame requestedFrame,
    PimDisplayRefresh_RequestedFrameWithContext requestedFrameWithContext) {
  if (!refresh) return;
  std::lock_guard lock(refreshesMutex);
  for (Refresh &r : refreshes)
    if (r.refresh == refresh) {
      r.requestedFrame = requestedFrame;
      r.requestedFrameWithContext = requestedFrameWithContext;
      return;
    }
  auto context = refreshContexts.find(refresh);
  refreshes.push_back(
      {refresh, context == refreshContexts.end() ? nullptr : context->second, requestedFrame, requestedFrameWithContext});
}

PimDisplayRefresh __real__Z22PimDisplayRefresh_makePv(void *);
PimDisplayRefresh __wrap__Z22PimDisplayRefresh_makePv(void *context) {
  PimDisplayRefresh refresh = __real__Z22PimDisplayRefresh_makePv(context);
  std::lock_guard lock(refreshesMutex);
  refreshContexts[refresh] = context;
  return refresh;
}

void __real__Z33PimDisplayRefresh_disableTriggersP24PimDisplayRefresh_struct(PimDisplayRefresh);
void __wrap__Z33PimDisplayRefresh_disableTriggersP24PimDisplayRefresh_struct(PimDisplayRefresh refresh) {
  std::lock_guard lock(refreshesMutex);
  for (auto i = refreshes.begin(); i != refreshes.end(); ++i)
    if (i->refresh == refresh) {
      refreshes.erase(i);
      return;
    }
}

bool __real__Z20PimGlContext_performRKSt8functionIFvP19PimGlContext_structEE(
    const std::function<void(PimGlContextRef)> &);
bool __wrap__Z20PimGlContext_performRKSt8functionIFvP19PimGlContext_structEE(
    const std::function<void(PimGlContextRef)> &block) {
  if (!finishEachBlock || blockDepth > 0) {
    ++blockDepth;
    bool ran = __real__Z20PimGlContext_performRKSt8functionIFvP19PimGlContext_structEE(block);
    --blockDepth;
    return ran;
  }
  ++blockDepth;
  auto start = Clock::now();
  bool ran = __real__Z20PimGlContext_performRKSt8functionIFvP19PimGlContext_structEE(
      [&](PimGlContextRef context) {
        block(context);
        glFinish();
      });
  --blockDepth;
  // Outside any node: the window node's render of its quad, on the layer's draw queue.
  if (!runningNode) addNodeTime("WindowNodeDraw", start);
  return ran;
}

bool __real__Z26PimGlWindowSurface_performP25PimGlWindowSurface_structRKSt8functionIFvvEE(
    PimGlWindowSurfaceRef, const std::function<void()> &);
bool __wrap__Z26PimGlWindowSurface_performP25PimGlWindowSurface_structRKSt8functionIFvvEE(
    PimGlWindowSurfaceRef surface, const std::function<void()> &block) {
  auto start = Clock::now();
  bool ran = __real__Z26PimGlWindowSurface_performP25PimGlWindowSurface_structRKSt8functionIFvvEE(surface, block);
  countWindowLayerDraw(start);
  return ran;
}

// Weak: a tree without the texture present has nothing to wrap.
bool __real__Z33PimGlWindowSurface_presentTextureP25PimGlWindowSurface_structjiiiiii(PimGlWindowSurfaceRef, uint32_t,
                                                                                     int, int, int, int, int, int)
    __attribute__((weak));
bool __wrap__Z33PimGlWindowSurface_presentTextureP25PimGlWindowSurface_structjiiiiii(
    PimGlWindowSurfaceRef surface, uint32_t texture, int textureWidth, int textureHeight, int x, int y, int width,
    int height) {
  auto start = Clock::now();
  bool shown = __real__Z33PimGlWindowSurface_presentTextureP25PimGlWindowSurface_structjiiiiii(
      surface, texture, textureWidth, textureHeight, x, y, width, height);
  if (!shown) return false;
  countWindowLayerDraw(start);
  return shown;
}
}
