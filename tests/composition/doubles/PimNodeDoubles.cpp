// Test doubles of the node classes of graphics, windows and audio, and of display-refresh timing.
// They make small counted values so that reference counting shows, record what tests ask about,
// and keep the trigger functions they are handed so that tests can fire them.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/base/PimHeap.h"
#include "tests/composition/doubles/PimDoubles.h"
#include "tests/composition/doubles/library/PimDisplayRefresh.h"
#include "tests/composition/doubles/node/pim.audio/pim.audio.h"
#include "tests/composition/doubles/node/pim.font/pim.font.h"
#include "tests/composition/doubles/node/pim.image/pim.image.h"
#include "tests/composition/doubles/node/pim.layer/pim.layer.h"
#include "tests/composition/doubles/node/pim.window/pim.window.h"

namespace {

// What node calls and lifecycle steps leave behind for tests. The two atomics are read without the
// mutex; the three containers below it are touched only while it is held.
struct Probe {
  std::atomic<int64_t> jitterMicroseconds{0};
  std::atomic<std::size_t> overlaps{0};
  std::mutex mutex;  // guards the maps
  std::map<std::string, std::size_t> calls;
  // Calls now running per node, keyed by the node's address. NodeCall raises the number on entry
  // and lowers it on exit, so a second call that finds 1 here is an overlap.
  std::map<const void *, int> busy;
  std::vector<std::string> lifecycle;
};
// A function-local static is constructed on first use, even when several threads arrive at once,
// so a double can record a step however early it is called.
Probe &probe() {
  static Probe p;
  return p;
}

// Steps from several threads are listed in the order in which they get the mutex.
void note(const std::string &step) {
  std::lock_guard guard(probe().mutex);
  probe().lifecycle.push_back(step);
}

void sleepAWhile() {
  int64_t longest = probe().jitterMicroseconds.load(std::memory_order_relaxed);
  if (longest <= 0) return;
  // One generator per thread, seeded from the thread's id, needs no lock and gives threads
  // different sleep patterns.
  thread_local std::minstd_rand random(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  // The remainder by longest + 1 includes the upper end: with a jitter of 200, the sleep is 0 to
  // 200 µs.
  std::this_thread::sleep_for(std::chrono::microseconds(random() % (longest + 1)));
}

// Each trigger-firing double keeps the function it was handed; a call under the mutex never
// overlaps with disabling it.
template <class Function>
struct TriggerSlot {
  std::mutex mutex;
  Function function = nullptr;

  // Waits for a running fire to return. After set(nullptr) no call through this slot is in
  // progress and later ones return false. The mutex isn't recursive, so a trigger fired from the
  // slot must not set the same slot itself.
  void set(Function f) {
    std::lock_guard guard(mutex);
    function = f;
  }
  template <class... Args>
  bool fire(Args... args) {
    std::lock_guard guard(mutex);
    // Null means that the trigger was not started yet or has been stopped; the caller learns that
    // nothing fired.
    if (!function) return false;
    function(args...);
    return true;
  }
};

// ---- instance records (zero-filled, registered with free unless said otherwise)

template <class Record>
Record *makeRecord() {
  // Zero-filling stands in for construction, so pointers start null and flags false. Use this only
  // for plain records: one that holds a mutex or a TriggerSlot needs new and a free function with
  // delete.
  auto *record = static_cast<Record *>(std::calloc(1, sizeof(Record)));
  PimRegister(record, free);
  return record;
}

// Holds one reference to the image made last, or null before the first one. The event function
// swaps it and the fini function drops it, since plain free would not.
struct FeedbackRecord {
  PimImage previous;
};

struct WindowRecord {
  TriggerSlot<void (*)(PimRenderedLayers)> updatedWindow;
};

// Holds a reference to the device's texts from init to fini; an update to a different device
// exchanges it.
struct AudioRecord {
  PimAudioInputDevice device;
  TriggerSlot<void (*)(PimList_PimAudioSamples)> receivedChannels;
};

// Finds the live instances for the test functions. The pointers hold no references: each free
// function removes its record under this mutex before deleting it, so a pointer found here while
// the mutex is held has not been deleted yet.
struct Registry {
  std::mutex mutex;
  std::vector<PimDisplayRefresh> displayRefreshes;
  // The window and audio pointers name the instance made last; making another one replaces them.
  WindowRecord *window = nullptr;
  AudioRecord *audio = nullptr;
  std::string audioDevice;
  std::size_t audioSwitches = 0;
  pim::doubles::WindowState windowState;
};
Registry &registry() {
  static Registry r;
  return r;
}

std::atomic<bool> fireDisplayRefreshOnEnable{false};

}  // namespace

// Defined outside the unnamed namespace because PimDisplayRefresh, the handle type that the
// composition passes around, points to it.
struct PimDisplayRefreshDouble {
  TriggerSlot<void (*)(PimReal)> requestedFrame;
};

namespace {

// Leaves the list before the memory goes, so that fireDisplayRefresh can't pick up a deleted
// record. Later entries move down: once entry 0 is freed, the former entry 1 is reached as 0.
void freeDisplayRefresh(void *pointer) {
  auto *displayRefresh = static_cast<PimDisplayRefresh>(pointer);
  {
    std::lock_guard guard(registry().mutex);
    std::erase(registry().displayRefreshes, displayRefresh);
  }
  delete displayRefresh;
}

void freeWindow(void *pointer) {
  auto *window = static_cast<WindowRecord *>(pointer);
  {
    std::lock_guard guard(registry().mutex);
    // A newer window may have taken the place already, and freeing the older one must not
    // unregister it.
    if (registry().window == window) registry().window = nullptr;
  }
  delete window;
}

void freeAudio(void *pointer) {
  auto *audio = static_cast<AudioRecord *>(pointer);
  {
    std::lock_guard guard(registry().mutex);
    // As with the window, only the record that is still the current one clears the pointer.
    if (registry().audio == audio) registry().audio = nullptr;
  }
  delete audio;
}

// Takes the registry mutex itself, so callers must not hold it.
void noteAudioDevice(const PimAudioInputDevice &device, bool switched) {
  std::lock_guard guard(registry().mutex);
  // Copied into a std::string, so tests can read the name after the device's text is released. A
  // null name becomes an empty one, as std::string can't be built from null.
  registry().audioDevice = device.name ? device.name : "";
  // The flag counts as 0 or 1: init passes false, and an update to another device passes true.
  registry().audioSwitches += switched;
}

}  // namespace

// ---- what tests see

namespace pim::doubles {

void setJitter(std::chrono::microseconds longest) { probe().jitterMicroseconds = longest.count(); }

void setFireDisplayRefreshOnEnable(bool on) { fireDisplayRefreshOnEnable = on; }

// Looks up and retains under the registry mutex, then fires without it, so that the trigger may
// run composition code that makes or frees instances.
bool fireDisplayRefresh(std::size_t which, double seconds) {
  PimDisplayRefresh displayRefresh = nullptr;
  {
    std::lock_guard guard(registry().mutex);
    if (which >= registry().displayRefreshes.size()) return false;
    displayRefresh = registry().displayRefreshes[which];
    // Keeps the record alive while firing, whoever finishes the instance meanwhile.
    if (!PimHeap_retainIfLive(displayRefresh)) return false;
  }
  bool fired = displayRefresh->requestedFrame.fire(seconds);
  // This may be the last reference and then runs freeDisplayRefresh, which locks the registry
  // mutex. It therefore has to come after the block above has let go of that mutex.
  PimRelease(displayRefresh);
  return fired;
}

// Follows the same steps as fireDisplayRefresh: find and retain under the mutex, fire and release
// outside it. Zero channels fire an empty list.
bool fireAudio(std::size_t channels, double value) {
  AudioRecord *audio = nullptr;
  {
    std::lock_guard guard(registry().mutex);
    audio = registry().audio;
    if (!audio || !PimHeap_retainIfLive(audio)) return false;
  }
  PimList_PimAudioSamples list = PimListCreate_PimAudioSamples();
  for (std::size_t c = 0; c < channels; ++c)
    PimListAppendValue_PimAudioSamples(list, PimAudioSamples_make(PimAudioSamples_bufferSize, value));
  // The firing thread's own reference: a dropped block is freed once it lets go.
  PimList_PimAudioSamples_retain(list);
  bool fired = audio->receivedChannels.fire(list);
  PimList_PimAudioSamples_release(list);
  PimRelease(audio);
  return fired;
}

bool fireWindow(uint64_t pixelsWide, uint64_t pixelsHigh) {
  WindowRecord *window = nullptr;
  {
    std::lock_guard guard(registry().mutex);
    window = registry().window;
    if (!window || !PimHeap_retainIfLive(window)) return false;
  }
  PimRenderedLayers layers = PimRenderedLayers_make(pixelsWide, pixelsHigh);
  // Holds the rendering for the whole call, so that it outlives any retain and release that the
  // trigger does on it.
  PimRenderedLayers_retain(layers);
  bool fired = window->updatedWindow.fire(layers);
  PimRenderedLayers_release(layers);
  PimRelease(window);
  return fired;
}

std::size_t calls(const std::string &nodeClass) {
  std::lock_guard guard(probe().mutex);
  // Uses find, since the index operator would add an entry for each class that a test merely asks
  // about.
  auto found = probe().calls.find(nodeClass);
  return found == probe().calls.end() ? 0 : found->second;
}

std::size_t overlaps() { return probe().overlaps.load(); }

std::vector<std::string> lifecycle() {
  std::lock_guard guard(probe().mutex);
  return probe().lifecycle;
}

// Leaves the busy numbers alone, because calls still running will lower them when they end. The
// window state and the audio device counts belong to the registry and are kept too.
void resetCounts() {
  std::lock_guard guard(probe().mutex);
  probe().lifecycle.clear();
  probe().calls.clear();
  probe().overlaps = 0;
}

WindowState windowState() {
  std::lock_guard guard(registry().mutex);
  return registry().windowState;
}

std::string audioDeviceName() {
  std::lock_guard guard(registry().mutex);
  return registry().audioDevice;
}

std::size_t audioDeviceSwitches() {
  std::lock_guard guard(registry().mutex);
  return registry().audioSwitches;
}

NodeCall::NodeCall(const char *nodeClass, const void *node) : node_(node) {
  {
    std::lock_guard guard(probe().mutex);
    ++probe().calls[nodeClass];
    // The old number decides: 0 means the node was idle, anything higher means another call is
    // still inside. With three calls at once, the second and the third each add one overlap.
    if (probe().busy[node]++ > 0) ++probe().overlaps;
  }
  // Sleeps after the mutex is released but while the node is marked busy. This widens the time in
  // which another thread's call on the same node would be noticed, without holding up calls of
  // other nodes.
  sleepAWhile();
}

NodeCall::~NodeCall() {
  std::lock_guard guard(probe().mutex);
  --probe().busy[node_];
}

}  // namespace pim::doubles

using pim::doubles::NodeCall;

// ---- display refresh

PimDisplayRefresh PimDisplayRefresh_make(void *context) {
  note("init display refresh");
  auto *displayRefresh = new PimDisplayRefreshDouble;
  // Registered with the heap before it is listed, because fireDisplayRefresh asks the heap whether
  // a listed entry is live.
  PimRegister(displayRefresh, freeDisplayRefresh);
  std::lock_guard guard(registry().mutex);
  registry().displayRefreshes.push_back(displayRefresh);
  return displayRefresh;
}

void PimDisplayRefresh_enableTriggers(PimDisplayRefresh displayRefresh, void (*requestedFrame)(PimReal),
                                      void (*requestedFrameWithContext)(void *, PimReal)) {
  note("start display refresh");
  displayRefresh->requestedFrame.set(requestedFrame);
  // Calls the function directly, after set has released the slot's mutex, so the immediate tick
  // may itself lead to this display refresh being disabled without a deadlock.
  if (fireDisplayRefreshOnEnable && requestedFrame) requestedFrame(0);
}

void PimDisplayRefresh_disableTriggers(PimDisplayRefresh displayRefresh) {
  note("stop display refresh");
  displayRefresh->requestedFrame.set(nullptr);
}

// ---- images

void *pim_image_blend__nodeInstanceInit(void) {
  note("init pim.image.blend");
  // The record carries no state; its address tells the instances apart for NodeCall.
  return makeRecord<int64_t>();
}
void pim_image_blend__nodeInstanceEvent(void **instance, PimImage background, PimImage foreground, PimBlendMode,
                                        PimReal, PimBoolean, PimImage *blended) {
  NodeCall call("pim.image.blend", *instance);
  // The background decides the size: 640×480 over 100×100 gives 640×480. The foreground counts
  // only without a background, and with neither the result is null.
  PimImage size = background ? background : foreground;
  *blended = size ? PimImage_make(size->pixelsWide, size->pixelsHigh) : nullptr;
}
void pim_image_blend__nodeInstanceFini(void **instance) { note("fini pim.image.blend"); }

void *pim_image_feedback__nodeInstanceInit(void) {
  note("init pim.image.feedback");
  return makeRecord<FeedbackRecord>();
}
void pim_image_feedback__nodeInstanceEvent(void **instance, PimImage image, PimTransform2d, PimTransform2d, PimReal,
                                           PimBlendMode, PimBoolean, PimBoolean, PimInteger, PimInteger,
                                           PimImageColorDepth, PimImage *feedbackImage) {
  NodeCall call("pim.image.feedback", *instance);
  auto *record = static_cast<FeedbackRecord *>(*instance);
  // Without an input image the last result's size carries on, so feedback keeps producing new
  // images. Until a first image has arrived there is nothing to go by and the output is null.
  PimImage size = image ? image : record->previous;
  if (!size) {
    *feedbackImage = nullptr;
    return;
  }
  PimImage made = PimImage_make(size->pixelsWide, size->pixelsHigh);
  // The record's own reference, apart from any that the receiver of the output takes. It keeps the
  // image alive until the next event replaces it.
  PimImage_retain(made);
  PimImage_release(record->previous);
  record->previous = made;
  *feedbackImage = made;
}
void pim_image_feedback__nodeInstanceFini(void **instance) {
  note("fini pim.image.feedback");
  auto *record = static_cast<FeedbackRecord *>(*instance);
  PimImage_release(record->previous);
  // Cleared after the release so that the record doesn't keep a pointer it no longer has a
  // reference for.
  record->previous = nullptr;
}

void *pim_image_analogDistortion__nodeInstanceInit(void) {
  note("init pim.image.analogDistortion");
  return makeRecord<int64_t>();
}
void pim_image_analogDistortion__nodeInstanceEvent(void **instance, PimImage image, bool, PimReal, bool, PimReal,
                                                   bool, PimReal, bool, PimReal, bool, PimReal, bool, PimReal, bool,
                                                   PimReal, bool, PimReal, bool, PimReal, bool, PimReal, bool,
                                                   PimReal, bool, PimImage *distortedImage,
                                                   bool *distortedImageEvent) {
  NodeCall call("pim.image.analogDistortion", *instance);
  *distortedImage = image ? PimImage_make(image->pixelsWide, image->pixelsHigh) : nullptr;
  *distortedImageEvent = false;  // the composition decides
}

void *pim_image_scramble__nodeInstanceInit(void) {
  note("init pim.image.scramble");
  return makeRecord<int64_t>();
}
void pim_image_scramble__nodeInstanceEvent(void **instance, PimImage image, PimReal, PimPoint2d, PimReal, PimReal,
                                           PimImage *scrambledImage) {
  NodeCall call("pim.image.scramble", *instance);
  *scrambledImage = image ? PimImage_make(image->pixelsWide, image->pixelsHigh) : nullptr;
}
void pim_image_scramble__nodeInstanceFini(void **instance) { note("fini pim.image.scramble"); }

void *pim_image_resize__nodeInstanceInit(void) {
  note("init pim.image.resize");
  return makeRecord<int64_t>();
}
void pim_image_resize__nodeInstanceEvent(void **instance, PimImage image, PimSizingMode, PimInteger width,
                                         PimInteger height, PimImage *resizedImage) {
  NodeCall call("pim.image.resize", *instance);
  // Three cases: no image gives null; an image already of the asked size is passed on as the same
  // object, so no new one is counted; any other size gives a new image of width × height.
  if (!image) *resizedImage = nullptr;
  else if (static_cast<PimInteger>(image->pixelsWide) == width && static_cast<PimInteger>(image->pixelsHigh) == height)
    *resizedImage = image;
  else *resizedImage = PimImage_make(width, height);
}
void pim_image_resize__nodeInstanceFini(void **instance) { note("fini pim.image.resize"); }

void *pim_image_render_window2__nodeInstanceInit(void) {
  note("init pim.image.render.window2");
  // Made with new, unlike the plain records, because the slot's mutex has to be constructed.
  auto *window = new WindowRecord;
  PimRegister(window, freeWindow);
  std::lock_guard guard(registry().mutex);
  registry().window = window;
  registry().windowState = {};  // a new window has shown nothing yet
  return window;
}
void pim_image_render_window2__nodeInstanceTriggerStart(void **instance, void (*updatedWindow)(PimRenderedLayers)) {
  note("start pim.image.render.window2");
  static_cast<WindowRecord *>(*instance)->updatedWindow.set(updatedWindow);
}
void pim_image_render_window2__nodeInstanceEvent(void **instance, PimImage image,
                                                 PimWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent, void (*)(PimRenderedLayers)) {
  NodeCall call("pim.image.render.window2", *instance);
  // Taken after NodeCall has slept, so jitter doesn't block the registry. It is also destroyed
  // first, so the registry mutex is free again when NodeCall's destructor locks the probe's.
  std::lock_guard guard(registry().mutex);
  pim::doubles::WindowState &state = registry().windowState;
  // Checked before this event's own sizes are added, so an image that comes together with the very
  // first size setting still counts as shown before it.
  if (image && state.sizeSettings == 0) ++state.imagesBeforeSize;
  if (image) {
    state.imageWide = image->pixelsWide;
    state.imageHigh = image->pixelsHigh;
  }
  if (setWindowDescriptionEvent && setWindowDescription) {
    // Adds every setting of the description, not one per event: a description that passed through
    // two pim.window.size2 nodes adds 2. The last entry is the one remembered.
    state.sizeSettings += setWindowDescription->sizes.size();
    if (!setWindowDescription->sizes.empty()) {
      state.lastWidth = setWindowDescription->sizes.back().width;
      state.lastHeight = setWindowDescription->sizes.back().height;
    }
  }
}
void pim_image_render_window2__nodeInstanceTriggerStop(void **instance) {
  note("stop pim.image.render.window2");
  static_cast<WindowRecord *>(*instance)->updatedWindow.set(nullptr);
}
void pim_image_render_window2__nodeInstanceFini(void **instance) { note("fini pim.image.render.window2"); }

// ---- layers

namespace {
// Shared by rectangle and text layers, so ids are unique across both kinds. They start at 1, and
// the atomic keeps them distinct when instances are made on several threads.
std::atomic<uint64_t> nextLayerId{1};
}

// The instance is the id itself rather than a pointer to a record, so there is nothing to register
// or free.
uint64_t pim_layer_make_rect__nodeInstanceInit(void) {
  note("init pim.layer.make.rect");
  return nextLayerId++;
}
void pim_layer_make_rect__nodeInstanceEvent(uint64_t *instance, PimColor, PimAnchor, PimPoint2d, PimReal, PimReal,
                                            PimReal, PimReal, PimReal, PimReal, PimLayer *layer) {
  // Passes the address where the composition stores the id, as there is no record whose address
  // could identify the node.
  NodeCall call("pim.layer.make.rect", instance);
  *layer = PimLayer_make(*instance);
}

uint64_t pim_layer_make_text2__nodeInstanceInit(void) {
  note("init pim.layer.make.text2");
  return nextLayerId++;
}
void pim_layer_make_text2__nodeInstanceEvent(uint64_t *instance, PimText, PimFont, PimAnchor, PimPoint2d, PimReal,
                                             PimReal, PimReal, PimLayer *layer) {
  NodeCall call("pim.layer.make.text2", instance);
  *layer = PimLayer_make(*instance);
}

void *pim_layer_render_image2__nodeInstanceInit(void) {
  note("init pim.layer.render.image2");
  return makeRecord<int64_t>();
}
// Draws no layers: the image just has the asked size, with negative sides taken as 0, so -5 × 480
// gives 0 × 480.
void pim_layer_render_image2__nodeInstanceEvent(void **instance, PimList_PimLayer, PimInteger width,
                                                PimInteger height, PimImageColorDepth, PimMultisample,
                                                PimImage *image) {
  NodeCall call("pim.layer.render.image2", *instance);
  *image = PimImage_make(width > 0 ? width : 0, height > 0 ? height : 0);
}
void pim_layer_render_image2__nodeInstanceFini(void **instance) { note("fini pim.layer.render.image2"); }

// ---- font

void pim_font_make__nodeEvent(PimText fontName, PimReal pointSize, PimBoolean underlined, PimColor color,
                              PimHorizontalAlignment horizontalAlignment, PimReal characterSpacing,
                              PimReal lineSpacing, PimFont *font) {
  // This node has no instance, so the address of a static stands for it. All uses of the class
  // share that address, and two of them running at once count as an overlap.
  static int node;
  NodeCall call("pim.font.make", &node);
  *font = {fontName, pointSize, underlined != 0, color, horizontalAlignment, characterSpacing, lineSpacing};
}

// ---- windows

namespace {
// What the last event reported, to tell whether the next one brings a change. It holds a reference
// to the window.
struct DimensionsRecord {
  PimRenderedLayers window;
  PimCoordinateUnit unit;
  bool known;
};
}  // namespace

void *pim_window_get_dimensions3__nodeInstanceInit(void) {
  note("init pim.window.get.dimensions3");
  auto *record = makeRecord<DimensionsRecord>();
  record->window = PimRenderedLayers_make(0, 0);
  PimRenderedLayers_retain(record->window);
  return record;
}
// Writes the outputs and sets their events only when the size or unit differs from the last
// report. An 800×600 window gives an aspect ratio of about 1.33, and a height of 0 gives 0 instead
// of a division by zero. The values are pixels whichever unit is asked for.
void pim_window_get_dimensions3__nodeInstanceEvent(void **instance, PimRenderedLayers window, bool,
                                                   PimCoordinateUnit unit, bool, PimPoint2d *topLeft,
                                                   bool *topLeftEvent, PimPoint2d *bottomRight, bool *bottomRightEvent,
                                                   PimReal *width, bool *widthEvent, PimReal *height,
                                                   bool *heightEvent, PimReal *aspectRatio, bool *aspectRatioEvent) {
  auto *record = static_cast<DimensionsRecord *>(*instance);
  NodeCall call("pim.window.get.dimensions3", record);
  if (!window) return;
  bool changed = !record->known || record->unit != unit || window->pixelsWide != record->window->pixelsWide ||
                 window->pixelsHigh != record->window->pixelsHigh;
  // Retained before the old one is released, because both may be the same object, which could
  // otherwise be freed in between.
  PimRenderedLayers_retain(window);
  PimRenderedLayers_release(record->window);
  record->window = window;
  // The newer window object is kept even so, but outputs and event flags stay as the caller set
  // them.
  if (!changed) return;
  record->known = true;
  record->unit = unit;
  *width = static_cast<PimReal>(window->pixelsWide);
  *height = static_cast<PimReal>(window->pixelsHigh);
  *aspectRatio = window->pixelsHigh ? *width / *height : 0;
  *topLeft = {0, 0};
  *bottomRight = {static_cast<float>(*width), static_cast<float>(*height)};
  *topLeftEvent = *bottomRightEvent = *widthEvent = *heightEvent = *aspectRatioEvent = true;
}
void pim_window_get_dimensions3__nodeInstanceFini(void **instance) {
  note("fini pim.window.get.dimensions3");
  auto *record = static_cast<DimensionsRecord *>(*instance);
  PimRenderedLayers_release(record->window);
  record->window = nullptr;
}

void pim_window_size2__nodeEvent(PimWindowDescription windowDescription, PimInteger width, PimInteger height,
                                 PimCoordinateUnit unit, PimWindowDescription *changedWindowDescription) {
  static int node;
  NodeCall call("pim.window.size2", &node);
  PimWindowDescription made = PimWindowDescription_make();
  // Copies the settings into a new description, so that others who hold the incoming one don't see
  // it change. The new size goes last, and the window double takes the last as the current one.
  if (windowDescription) made->sizes = windowDescription->sizes;
  made->sizes.push_back({width, height, unit});
  *changedWindowDescription = made;
}

// ---- audio

void *pim_audio_receive__nodeInstanceInit(PimAudioInputDevice device) {
  note("init pim.audio.receive");
  auto *audio = new AudioRecord;
  audio->device = device;
  PimAudioInputDevice_retain(device);
  PimRegister(audio, freeAudio);
  // Has to come before the lock below: noteAudioDevice locks the same mutex, which isn't
  // recursive.
  noteAudioDevice(device, false);
  std::lock_guard guard(registry().mutex);
  registry().audio = audio;
  return audio;
}
void pim_audio_receive__nodeInstanceTriggerStart(void **instance, void (*receivedChannels)(PimList_PimAudioSamples)) {
  note("start pim.audio.receive");
  static_cast<AudioRecord *>(*instance)->receivedChannels.set(receivedChannels);
}
// Changes the device while the trigger stays started. The slot keeps the function it got at the
// start, and the one passed here isn't used.
void pim_audio_receive__nodeInstanceTriggerUpdate(void **instance,
                                                  void (*receivedChannels)(PimList_PimAudioSamples),
                                                  PimAudioInputDevice device) {
  auto *audio = static_cast<AudioRecord *>(*instance);
  // An equal device is no switch, so repeated updates with the same values leave the count as it
  // is.
  if (PimAudioInputDevice_areEqual(audio->device, device)) return;
  // The two devices may share a text, so the new one is retained before the old one is released.
  PimAudioInputDevice_retain(device);
  PimAudioInputDevice_release(audio->device);
  audio->device = device;
  noteAudioDevice(device, true);
}
void pim_audio_receive__nodeInstanceTriggerStop(void **instance, void (*)(PimList_PimAudioSamples)) {
  note("stop pim.audio.receive");
  static_cast<AudioRecord *>(*instance)->receivedChannels.set(nullptr);
}
void pim_audio_receive__nodeInstanceFini(void **instance) {
  note("fini pim.audio.receive");
  auto *audio = static_cast<AudioRecord *>(*instance);
  PimAudioInputDevice_release(audio->device);
  // Leaves a device without texts, so the record holds no pointers to what was just released;
  // freeAudio deletes the record without releasing a device.
  audio->device = {-1, nullptr, nullptr, 0};
}

void pim_audio_mix__nodeEvent(PimList_PimAudioSamples samples, PimAudioSamples *mixedSamples) {
  static int node;
  NodeCall call("pim.audio.mix", &node);
  // Starts from silence of the full buffer size, which is also the result for an empty list.
  PimAudioSamples mixed = PimAudioSamples_make(PimAudioSamples_bufferSize, 0);
  // List positions count from 1 to the count inclusive.
  for (uint64_t c = 1; c <= PimListGetCount_PimAudioSamples(samples); ++c) {
    PimAudioSamples channel = PimListGetValue_PimAudioSamples(samples, c);
    // Stops at the shorter of the two buffers. Channels are summed without scaling or clipping:
    // two channels at 0.25 give 0.5, and two at 0.75 give 1.5.
    for (int64_t i = 0; i < channel.sampleCount && i < mixed.sampleCount; ++i) mixed.samples[i] += channel.samples[i];
  }
  *mixedSamples = mixed;
}

void pim_audio_analyze_loudness__nodeEvent(PimAudioSamples samples, PimReal *loudness) {
  static int node;
  NodeCall call("pim.audio.analyze.loudness", &node);
  // Without samples there is no mean to take, and dividing by the count would be a division by
  // zero.
  if (samples.sampleCount <= 0) {
    *loudness = 0;
    return;
  }
  // Summed in float. The three square roots below take the eighth root of the mean square: samples
  // all at 0.5 have a mean square of 0.25 and give about 0.84, while samples at 1 give 1.
  float sum = 0;
  for (int64_t i = 0; i < samples.sampleCount; ++i) sum += static_cast<float>(samples.samples[i] * samples.samples[i]);
  *loudness = std::sqrt(std::sqrt(std::sqrt(sum / samples.sampleCount)));
}
