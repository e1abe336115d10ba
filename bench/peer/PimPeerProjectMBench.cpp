// The peer visualizer users pick instead, as a yardstick for the frame: projectM renders one
// heavy preset headless (EGL pbuffer on the surfaceless platform, llvmpipe), unpaced, fed a
// generated tone, each frame finished. Prints frames per second and CPU per frame (every thread
// of the process, the rasteriser's included), to compare with bench_frame's "fps" and "cpu_ms"
// under the same load.
//
//   LP_NUM_THREADS=8 build/bench/peer/bench_peer_projectm [width height seconds [preset file]]

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <libprojectM/PCM.hpp>
#include <libprojectM/projectM.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const defaultPreset = "/usr/share/projectM/presets/presets_milkdrop_200/Benski - Atom Smasher.milk";

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A current desktop GL 3.3 context with a pbuffer of the size: projectM draws its last pass
// into the default framebuffer.
bool makeContext(int width, int height) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return false;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return false;
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) return false;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return false;
  return eglMakeCurrent(display, surface, surface, context);
}

}  // namespace

int main(int argc, char **argv) {
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  const int width = argc > 2 ? std::atoi(argv[1]) : 1024, height = argc > 2 ? std::atoi(argv[2]) : 768;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
  const std::string preset = argc > 4 ? argv[4] : defaultPreset;
  if (width <= 0 || height <= 0 || !(seconds > 0)) {
    std::fprintf(stderr, "Error: Usage: %s [width height seconds [preset file]]\n", argv[0]);
    return 2;
  }
  if (!makeContext(width, height)) {
    std::fprintf(stderr, "Error: Couldn't make a GL 3.3 context on EGL (0x%x).\n", eglGetError());
    return 1;
  }

  // The packaged configuration's mesh; no playlist of the preset folder, the one preset locked.
  projectM::Settings settings;
  settings.meshX = 220;
  settings.meshY = 125;
  settings.fps = 60;
  settings.textureSize = 1024;
  settings.windowWidth = width;
  settings.windowHeight = height;
  settings.datadir = "/usr/share/projectM";
  settings.presetURL = "/usr/share/projectM/presets";
  settings.presetDuration = 1 << 20;
  settings.smoothPresetDuration = 0;
  settings.hardcutEnabled = false;
  settings.shuffleEnabled = false;
  std::unique_ptr<projectM> peer;
  const int flags = projectM::FLAG_DISABLE_PLAYLIST_LOAD;  // a copy: the library doesn't define the constant
  try {
    peer = std::make_unique<projectM>(settings, flags);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Error: projectM didn't start: %s\n", e.what());
    return 1;
  }
  const unsigned index = peer->addPresetURL(preset, "preset", RatingList{3, 3});  // a rating per kind of cut
  peer->selectPreset(index, true);
  peer->setPresetLock(true);
  peer->projectM_resetGL(width, height);

  // A tone with beats, one video frame's worth of stereo samples at 44.1 kHz per frame.
  std::vector<float> samples(2 * 735);
  uint64_t sampleIndex = 0;
  auto feed = [&] {
    for (std::size_t i = 0; i < samples.size() / 2; ++i, ++sampleIndex) {
      const double t = double(sampleIndex) / 44100;
      const double beat = std::fmod(t, .5) < .1 ? 1 : .3;
      const float v = float(beat * std::sin(2 * M_PI * 110 * t) * .8);
      samples[2 * i] = samples[2 * i + 1] = v;
    }
    peer->pcm()->addPCMfloat_2ch(samples.data(), int(samples.size()));
  };

  for (int i = 0; i < 30; ++i) {  // warm up: shaders compiled, textures made
    feed();
    peer->renderFrame();
    glFinish();
  }
  const double cpu0 = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  uint64_t frames = 0;
  double wall = 0;
  while (wall < seconds) {
    feed();
    peer->renderFrame();
    glFinish();
    ++frames;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double cpu = cpuSeconds() - cpu0;
  const char *threads = std::getenv("LP_NUM_THREADS");
  std::printf("projectM preset \"%s\" %dx%d LP_NUM_THREADS=%s: %.1f fps, %.1f core-ms per frame, %.2f cores\n",
              preset.c_str(), width, height, threads ? threads : "(default)", double(frames) / wall,
              cpu / double(frames) * 1e3, cpu / wall);
  peer.reset();
  return 0;
}
