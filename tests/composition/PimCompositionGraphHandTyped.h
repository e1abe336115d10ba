/*
 * Holds an image pipeline as constant tables that generic code walks. Live audio is mixed into a
 * loudness and compared with the AudioGain input; the outcome selects the numbers that size and
 * place a rectangle, a text and the image effects, and the result is resized and drawn to a
 * window. The window's new dimensions return on their own event and wait in the HoldValue nodes
 * until a display refresh or reload passes them on. The tables cross-refer by position, so a node
 * number must mean the same node in rows, cables, lock lists and schedules.
 */
#pragma once
// The composition's graph as constant data: nodes, ports with their types and stored texts,
// input event roles, cables, triggers with their lock lists, chain schedules and downstream sets.
//
//   const Port &p = port(MakeList3, 2);                  // {"MakeList3:2", "2", in, T::PimReal, "145"}
//   for (const Cable &c : cablesFrom(SelectInput, 4)) ...  // MakeList3:1, Divide2:a, SummarizeValue:value
//
// Everything else of the compiled composition is generic code driven by these tables; the
// derived tables (lock lists, schedules, downstream sets) are checked against the cables by tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace pim::composition::handTyped {

// These counts are array bounds. A surplus row fails to compile, but a row too few leaves a zeroed
// entry. A zeroed cable would run from port 0 of node 0 to itself, and since that port is an
// input, the static_assert on cable directions rejects it.
inline constexpr std::size_t nodeCount = 50;
inline constexpr std::size_t portCount = 232;
inline constexpr std::size_t cableCount = 70;
// Doubles as the "no such trigger" result of triggerAt, and the build checks that exactly this
// many ports have the direction `trigger`.
inline constexpr std::size_t triggerCount = 8;

// The number by which a port's value type is registered with the runtime core.
enum class Type : uint8_t {
  // The values are implicit, so a type inserted in the middle renumbers all that follow. New types
  // with data go before `event`, and typeCount grows with them.
  PimReal, PimLayer, PimList_PimLayer, PimList_PimReal, PimBoolean, PimText, PimColor,
  PimHorizontalAlignment, PimFont, PimPoint2d, PimAudioSamples, PimImage, PimBlendMode, PimTransform2d,
  PimInteger, PimImageColorDepth, PimWindowDescription, PimCoordinateUnit, PimRenderedLayers, PimAnchor,
  PimSizingMode, PimMultisample, PimAudioInputDevice, PimList_PimAudioSamples,
  event,  // carries events and no data
};
using T = Type;
// Equal to the value of T::event, because `event` comes last: PimReal is 0,
// PimList_PimAudioSamples is 23 and event is 24. A type has data exactly when its number is below
// this count.
inline constexpr std::size_t typeCount = 24;  // the types with data

// Node indices: the registration order.
enum NodeIndex : uint8_t {
  // Each value is the row of that node in `nodes`. Cables, downstream sets and lock lists write
  // the same values as bare numbers, so moving or inserting a node means renumbering all of those
  // too.
  FireOnDisplayRefresh_Driver,
  // Shares its class with node 0 but starts a separate event. All eight cables from this node
  // carry events only, whereas node 0 also sends its value to ScrambleImage:time and updates the
  // HoldValue nodes that keep the window size.
  FireOnDisplayRefresh,
  ReceiveLiveAudio2,
  // No cable leaves its spunOff port. That its event continues at PublishedInputs is recorded only
  // in publishedInputSchedule and in the trigger's lock list, so this link can't be derived from
  // `cables`.
  PublishedInputsTrigger,
  FireOnLiveEditingReload_Driver,
  // The four HoldValue nodes differ in which dimension they keep and which event releases it.
  // HoldValue_Driver (width) and HoldValue_Driver3 (height) are updated by a reload;
  // HoldValue_Driver2 (width) and HoldValue_Driver4 (height) by node 0's display refresh.
  HoldValue_Driver,
  PublishedInputs,
  // The stored bounds give 0 to 1 here and about -0.7 to 0.7 for MakeRandomValue2. Only the event
  // of FireOnDisplayRefresh runs these two; the other schedules leave them out, so SelectInput and
  // SelectInput2 then work with the random values that arrived earlier.
  MakeRandomValue,
  MakeRandomValue2,
  MixAudioChannels6,
  CalculateLoudness,
  // Gets the gain as data from PublishedInputs, but only an event from the display refresh. Its
  // own output reaches IsGreaterThan:b as an event without data, so it can make the comparison run
  // again but can't change the threshold.
  AllowFirstValue_Driver,
  // Compares the loudness at `a` with the threshold at `b`, which is stored as 0.46 and is also
  // fed by AudioGainOut. Its result goes to the `which` ports of both SelectInput nodes, so its
  // downstream set is large: 21 nodes.
  IsGreaterThan,
  Divide,
  Divide2,
  HoldValue_Driver2,
  AllowChanges_Driver,
  // Chooses the render width, while SelectLatest_Driver chooses the height. On both nodes option1
  // comes from the display refresh through an AllowChanges node and option2 directly from the
  // HoldValue node that a reload updates. Each result feeds RenderLayersToImage and ResizeImage.
  SelectLatest_Driver2,
  HoldValue_Driver3,
  HoldValue_Driver4,
  AllowChanges_Driver2,
  SelectLatest_Driver,
  Make2DPoint,
  AddAnalogImageDistortion,
  MakeList3,
  Multiply2,
  MakeFont,
  MakeRectangleLayer,
  MakeList,
  MakeTextLayer,
  MakeList4,
  RenderLayersToImage2,
  BlendImages,
  ResizeImage,
  // Plays two parts. It runs as an ordinary node in the schedules that draw, and its updatedWindow
  // port starts a new event with its own trigger row. Downstream sets of the drawing nodes
  // therefore stop here and don't go on to GetWindowDimensions_Driver.
  RenderImageToWindow_Driver,
  FireOnStart_Driver,
  ManuallyFirableTrigger,
  ChangeWindowSize_Driver,
  GetWindowDimensions_Driver,
  // The suffixes don't pair with those of the HoldValue nodes. Round_Driver feeds
  // HoldValue_Driver2 and Round_Driver2 feeds HoldValue_Driver, both with the width; Round_Driver3
  // feeds HoldValue_Driver4 and Round_Driver4 feeds HoldValue_Driver3, both with the height.
  Round_Driver,
  Round_Driver2,
  Round_Driver3,
  Round_Driver4,
  // No cable leads here. Schedules place it as their last chain, and the lock lists of the
  // triggers that have chains name it explicitly, since following cables would not find it.
  PublishedOutputs,
  // Passes on 0 or the random number. With 0.5, MakeList3 and Multiply2 give 0.5 * 145 = 72.5 as
  // the font size, and Divide2 gives 0.5 / 2 = 0.25 as the rectangle's width. With the false
  // option both become 0.
  SelectInput,
  // Passes on 0.1 or the random number. With 0.1, Make2DPoint gets x = 0.1, and Divide sends 0.1 /
  // 2 = 0.05 both to the distortion's bearding and to the scramble's square size.
  SelectInput2,
  RenderLayersToImage,
  BlendImageWithFeedback,
  SummarizeValue,
  ScrambleImage,
};

// A `trigger` port is an output that starts an event of its own instead of passing on the one that
// ran the node. Cables may leave from `out` and `trigger` ports and must arrive at `in` ports; the
// last static_assert enforces this.
enum Direction : uint8_t { in, out, trigger };

// What an event arriving at an input does to the node's outputs.
enum Role : uint8_t {
  passThrough,  // reaches every output
  // SelectInput shows the difference: `which` is passThrough, while falseOption and trueOption are
  // doors, so a new option value alone need not send an event onwards. The schedules still list
  // the nodes behind a door, because the event may reach them.
  door,         // reaches the outputs only where the node class sets their events
  // The rounded window size enters the HoldValue nodes at a blocking port, so the updatedWindow
  // event ends there, and the size moves on only when an event arrives at `update`. Were that port
  // passThrough, a window update would lead into the next render and from there back to the
  // window.
  blocking,     // makes the node run, never reaches an output by itself
};

// One row of `nodes`. The row's position is the node's index, so the struct holds no number of its
// own.
struct Node {
  const char *identifier;
  const char *nodeClass;
  // Nodes marked true are the ones listed in instanceOrder. Changing the flag means changing that
  // list and the stateful count of 19 asserted near the end.
  bool hasInstanceData;
  // Counts refresh, the other inputs and the outputs together. The sums of these counts locate
  // every later node's ports, so a wrong count shifts all nodes after it.
  uint8_t portCount;
};

// Rows carry no node number; a port belongs to a node purely by its place in `ports`. The port
// index used in cables and triggers is the position within the node, with refresh as 0.
struct Port {
  const char *identifier;  // "node:port", as the runtime core and its telemetry name it
  const char *name;
  Direction direction;
  Type type;
  // The text follows the type: a real is written as 145 or Infinity, texts and named choices keep
  // their own inner quotes as in "\"center\"", and structured values are written as objects.
  const char *initialValue;  // the stored string form; "" gives the type's default
  // Comes last so that rows can leave it out, and only doors and blocking inputs spell it out.
  // Outputs and triggers also get the default, though a role describes arriving events and so
  // means nothing for them.
  Role role = passThrough;
};

// Names a port by node index and position within the node. Eight bits are enough: there are 50
// nodes, and the largest, AddAnalogImageDistortion, has 14 ports.
struct PortRef {
  uint8_t node;
  uint8_t port;
  // Equal when node and port both match. cablesFrom and triggerAt rely on this to find their rows.
  constexpr bool operator==(const PortRef &) const = default;
};

// Can't be derived from the port types. requestedFrame and AllowFirstValue_Driver:value are both
// PimReal, yet that cable is eventOnly, which keeps the frame's value from replacing the gain. In
// other places eventOnly joins types that don't match, such as requestedFrame to the text port
// MakeFont:fontName.
enum Carries : uint8_t { data, eventOnly };

struct Cable {
  // `from` must be an output or trigger port and `to` an input. Several cables may end at one
  // input: AddAnalogImageDistortion:image gets its image from BlendImageWithFeedback and a bare
  // event from FireOnDisplayRefresh.
  PortRef from, to;
  Carries carries;
};

// A short list of node or chain indices held in place, so that tables nest as constants.
template <std::size_t Capacity>
struct IndexList {
  // Unused places stay 0, which is also the valid index of node 0 or chain 0. Readers must
  // therefore stop at `count` and not look for an end marker.
  unsigned long items[Capacity]{};
  std::size_t count = 0;
  // Chosen for an empty `{}`, which is how the schedules write a chain with no upstream chains.
  constexpr IndexList() = default;
  // Not explicit, so tables can write plain braces. There is no check against Capacity at run
  // time; in a constant table, an item too many writes outside the array during constant
  // evaluation and so stops the build.
  constexpr IndexList(std::initializer_list<unsigned long> list) {
    for (unsigned long item : list) items[count++] = item;
  }
  constexpr const unsigned long *begin() const { return items; }
  // Ends after the filled items, not after Capacity, so range loops skip the zero padding and an
  // empty list gives no iterations.
  constexpr const unsigned long *end() const { return items + count; }
  constexpr std::size_t size() const { return count; }
  // Unchecked. An index from count up to Capacity - 1 yields a padding 0 that looks like a real
  // index, so callers keep `i` below size().
  constexpr unsigned long operator[](std::size_t i) const { return items[i]; }
  constexpr bool contains(unsigned long item) const {
    // Scans the filled part only, so contains(0) is false for a list that merely has zero padding.
    for (unsigned long i : *this)
      if (i == item) return true;
    return false;
  }
  // The runtime core's lock calls take the list as a mutable array, which they only read.
  unsigned long *data() const { return const_cast<unsigned long *>(items); }
};
using NodeList = IndexList<nodeCount>;

// Row n must describe the node whose NodeIndex is n, because lookups use the number directly.
// Nodes of the same class, such as the four HoldValue rows, differ only in their identifier and in
// their ports' stored texts and cables.
inline constexpr Node nodes[nodeCount] = {
    {"FireOnDisplayRefresh_Driver", "pim.event.fireOnDisplayRefresh", true, 2},  // 0
    {"FireOnDisplayRefresh", "pim.event.fireOnDisplayRefresh", true, 2},  // 1
    {"ReceiveLiveAudio2", "pim.audio.receive", true, 3},  // 2
    {"PublishedInputsTrigger", "pim.event.spinOffEvent2", false, 3},  // 3
    {"FireOnLiveEditingReload_Driver", "pim.event.fireOnReload", true, 2},  // 4
    {"HoldValue_Driver", "pim.data.hold2.PimInteger", false, 4},  // 5
    {"PublishedInputs", "pim.in.1.AudioGain.PimReal", false, 3},  // 6
    {"MakeRandomValue", "pim.noise.random.PimReal", false, 4},  // 7
    {"MakeRandomValue2", "pim.noise.random.PimReal", false, 4},  // 8
    {"MixAudioChannels6", "pim.audio.mix", false, 3},  // 9
    {"CalculateLoudness", "pim.audio.analyze.loudness", false, 3},  // 10
    {"AllowFirstValue_Driver", "pim.event.allowFirstValue.PimReal", true, 4},  // 11
    {"IsGreaterThan", "pim.data.isGreaterThan.PimReal", false, 4},  // 12
    {"Divide", "pim.math.divide.PimReal", false, 4},  // 13
    {"Divide2", "pim.math.divide.PimReal", false, 4},  // 14
    {"HoldValue_Driver2", "pim.data.hold2.PimInteger", false, 4},  // 15
    {"AllowChanges_Driver", "pim.event.allowChanges2.PimInteger", true, 3},  // 16
    {"SelectLatest_Driver2", "pim.select.latest.2.PimInteger", false, 4},  // 17
    {"HoldValue_Driver3", "pim.data.hold2.PimInteger", false, 4},  // 18
    {"HoldValue_Driver4", "pim.data.hold2.PimInteger", false, 4},  // 19
    {"AllowChanges_Driver2", "pim.event.allowChanges2.PimInteger", true, 3},  // 20
    {"SelectLatest_Driver", "pim.select.latest.2.PimInteger", false, 4},  // 21
    {"Make2DPoint", "pim.point.make.PimPoint2d", false, 4},  // 22
    {"AddAnalogImageDistortion", "pim.image.analogDistortion", true, 14},  // 23
    {"MakeList3", "pim.list.make.2.PimReal", false, 4},  // 24
    {"Multiply2", "pim.math.multiply.PimReal", false, 3},  // 25
    {"MakeFont", "pim.font.make", false, 9},  // 26
    {"MakeRectangleLayer", "pim.layer.make.rect", true, 11},  // 27
    {"MakeList", "pim.list.make.1.PimLayer", false, 3},  // 28
    {"MakeTextLayer", "pim.layer.make.text2", true, 9},  // 29
    {"MakeList4", "pim.list.make.2.PimLayer", false, 4},  // 30
    {"RenderLayersToImage2", "pim.layer.render.image2", true, 7},  // 31
    {"BlendImages", "pim.image.blend", true, 7},  // 32
    {"ResizeImage", "pim.image.resize", true, 6},  // 33
    {"RenderImageToWindow_Driver", "pim.image.render.window2", true, 4},  // 34
    {"FireOnStart_Driver", "pim.event.fireOnStart", true, 2},  // 35
    {"ManuallyFirableTrigger", "pim.event.spinOffEvent2", false, 3},  // 36
    {"ChangeWindowSize_Driver", "pim.window.size2", false, 6},  // 37
    {"GetWindowDimensions_Driver", "pim.window.get.dimensions3", true, 8},  // 38
    {"Round_Driver", "pim.math.round", false, 3},  // 39
    {"Round_Driver2", "pim.math.round", false, 3},  // 40
    {"Round_Driver3", "pim.math.round", false, 3},  // 41
    {"Round_Driver4", "pim.math.round", false, 3},  // 42
    {"PublishedOutputs", "pim.out.0", false, 2},  // 43
    {"SelectInput", "pim.select.in.boolean.PimReal", false, 5},  // 44
    {"SelectInput2", "pim.select.in.boolean.PimReal", false, 5},  // 45
    {"RenderLayersToImage", "pim.layer.render.image2", true, 7},  // 46
    {"BlendImageWithFeedback", "pim.image.feedback", true, 12},  // 47
    {"SummarizeValue", "pim.data.summarize.PimReal", false, 3},  // 48
    {"ScrambleImage", "pim.image.scramble", true, 7},  // 49
};

// Ports of every node in order: refresh, the other inputs, the outputs.
inline constexpr Port ports[portCount] = {
    // 0 FireOnDisplayRefresh_Driver
    {"FireOnDisplayRefresh_Driver:refresh", "refresh", in, T::event, ""},
    {"FireOnDisplayRefresh_Driver:requestedFrame", "requestedFrame", trigger, T::PimReal, ""},
    // 1 FireOnDisplayRefresh
    {"FireOnDisplayRefresh:refresh", "refresh", in, T::event, ""},
    {"FireOnDisplayRefresh:requestedFrame", "requestedFrame", trigger, T::PimReal, ""},
    // 2 ReceiveLiveAudio2
    {"ReceiveLiveAudio2:refresh", "refresh", in, T::event, ""},
    {"ReceiveLiveAudio2:device", "device", in, T::PimAudioInputDevice, "{\"modelUid\":\"Digital Mic\",\"name\":\"Apple Inc.: MacBook Pro Microphone\"}"},
    {"ReceiveLiveAudio2:receivedChannels", "receivedChannels", trigger, T::PimList_PimAudioSamples, ""},
    // 3 PublishedInputsTrigger
    {"PublishedInputsTrigger:refresh", "refresh", in, T::event, ""},
    {"PublishedInputsTrigger:fire", "fire", in, T::event, ""},
    {"PublishedInputsTrigger:spunOff", "spunOff", trigger, T::event, ""},
    // 4 FireOnLiveEditingReload_Driver
    {"FireOnLiveEditingReload_Driver:refresh", "refresh", in, T::event, ""},
    {"FireOnLiveEditingReload_Driver:reloaded", "reloaded", trigger, T::event, ""},
    // 5 HoldValue_Driver
    {"HoldValue_Driver:refresh", "refresh", in, T::event, ""},
    {"HoldValue_Driver:update", "update", in, T::event, ""},
    {"HoldValue_Driver:value", "value", in, T::PimInteger, "", blocking},
    {"HoldValue_Driver:heldValue", "heldValue", out, T::PimInteger, ""},
    // 6 PublishedInputs
    {"PublishedInputs:refresh", "refresh", in, T::event, ""},
    {"PublishedInputs:AudioGain", "AudioGain", in, T::PimReal, "", door},
    {"PublishedInputs:AudioGainOut", "AudioGainOut", out, T::PimReal, ""},
    // 7 MakeRandomValue
    {"MakeRandomValue:refresh", "refresh", in, T::event, ""},
    {"MakeRandomValue:minimum", "minimum", in, T::PimReal, "0"},
    {"MakeRandomValue:maximum", "maximum", in, T::PimReal, "1"},
    {"MakeRandomValue:value", "value", out, T::PimReal, ""},
    // 8 MakeRandomValue2
    {"MakeRandomValue2:refresh", "refresh", in, T::event, ""},
    {"MakeRandomValue2:minimum", "minimum", in, T::PimReal, "-0.69999999999999996"},
    {"MakeRandomValue2:maximum", "maximum", in, T::PimReal, "0.69999999999999996"},
    {"MakeRandomValue2:value", "value", out, T::PimReal, ""},
    // 9 MixAudioChannels6
    {"MixAudioChannels6:refresh", "refresh", in, T::event, ""},
    {"MixAudioChannels6:samples", "samples", in, T::PimList_PimAudioSamples, ""},
    {"MixAudioChannels6:mixedSamples", "mixedSamples", out, T::PimAudioSamples, ""},
    // 10 CalculateLoudness
    {"CalculateLoudness:refresh", "refresh", in, T::event, ""},
    {"CalculateLoudness:samples", "samples", in, T::PimAudioSamples, ""},
    {"CalculateLoudness:loudness", "loudness", out, T::PimReal, ""},
    // 11 AllowFirstValue_Driver
    {"AllowFirstValue_Driver:refresh", "refresh", in, T::event, ""},
    {"AllowFirstValue_Driver:value", "value", in, T::PimReal, "", door},
    {"AllowFirstValue_Driver:reset", "reset", in, T::event, "", blocking},
    {"AllowFirstValue_Driver:firstValue", "firstValue", out, T::PimReal, ""},
    // 12 IsGreaterThan
    {"IsGreaterThan:refresh", "refresh", in, T::event, ""},
    {"IsGreaterThan:a", "a", in, T::PimReal, ""},
    {"IsGreaterThan:b", "b", in, T::PimReal, "0.46000000000000002"},
    {"IsGreaterThan:greaterThan", "greaterThan", out, T::PimBoolean, ""},
    // 13 Divide
    {"Divide:refresh", "refresh", in, T::event, ""},
    {"Divide:a", "a", in, T::PimReal, "0.0"},
    {"Divide:b", "b", in, T::PimReal, "2"},
    {"Divide:quotient", "quotient", out, T::PimReal, ""},
    // 14 Divide2
    {"Divide2:refresh", "refresh", in, T::event, ""},
    {"Divide2:a", "a", in, T::PimReal, "0.0"},
    {"Divide2:b", "b", in, T::PimReal, "2"},
    {"Divide2:quotient", "quotient", out, T::PimReal, ""},
    // 15 HoldValue_Driver2
    {"HoldValue_Driver2:refresh", "refresh", in, T::event, ""},
    {"HoldValue_Driver2:update", "update", in, T::event, ""},
    {"HoldValue_Driver2:value", "value", in, T::PimInteger, "", blocking},
    {"HoldValue_Driver2:heldValue", "heldValue", out, T::PimInteger, ""},
    // 16 AllowChanges_Driver
    {"AllowChanges_Driver:refresh", "refresh", in, T::event, ""},
    {"AllowChanges_Driver:value", "value", in, T::PimInteger, "", door},
    {"AllowChanges_Driver:changedValue", "changedValue", out, T::PimInteger, ""},
    // 17 SelectLatest_Driver2
    {"SelectLatest_Driver2:refresh", "refresh", in, T::event, ""},
    {"SelectLatest_Driver2:option1", "option1", in, T::PimInteger, ""},
    {"SelectLatest_Driver2:option2", "option2", in, T::PimInteger, ""},
    {"SelectLatest_Driver2:latest", "latest", out, T::PimInteger, ""},
    // 18 HoldValue_Driver3
    {"HoldValue_Driver3:refresh", "refresh", in, T::event, ""},
    {"HoldValue_Driver3:update", "update", in, T::event, ""},
    {"HoldValue_Driver3:value", "value", in, T::PimInteger, "", blocking},
    {"HoldValue_Driver3:heldValue", "heldValue", out, T::PimInteger, ""},
    // 19 HoldValue_Driver4
    {"HoldValue_Driver4:refresh", "refresh", in, T::event, ""},
    {"HoldValue_Driver4:update", "update", in, T::event, ""},
    {"HoldValue_Driver4:value", "value", in, T::PimInteger, "", blocking},
    {"HoldValue_Driver4:heldValue", "heldValue", out, T::PimInteger, ""},
    // 20 AllowChanges_Driver2
    {"AllowChanges_Driver2:refresh", "refresh", in, T::event, ""},
    {"AllowChanges_Driver2:value", "value", in, T::PimInteger, "", door},
    {"AllowChanges_Driver2:changedValue", "changedValue", out, T::PimInteger, ""},
    // 21 SelectLatest_Driver
    {"SelectLatest_Driver:refresh", "refresh", in, T::event, ""},
    {"SelectLatest_Driver:option1", "option1", in, T::PimInteger, ""},
    {"SelectLatest_Driver:option2", "option2", in, T::PimInteger, ""},
    {"SelectLatest_Driver:latest", "latest", out, T::PimInteger, ""},
    // 22 Make2DPoint
    {"Make2DPoint:refresh", "refresh", in, T::event, ""},
    {"Make2DPoint:x", "x", in, T::PimReal, "0.0"},
    {"Make2DPoint:y", "y", in, T::PimReal, "0.0"},
    {"Make2DPoint:point", "point", out, T::PimPoint2d, ""},
    // 23 AddAnalogImageDistortion
    {"AddAnalogImageDistortion:refresh", "refresh", in, T::event, ""},
    {"AddAnalogImageDistortion:image", "image", in, T::PimImage, ""},
    {"AddAnalogImageDistortion:flagging", "flagging", in, T::PimReal, "1"},
    {"AddAnalogImageDistortion:tearing", "tearing", in, T::PimReal, "1"},
    {"AddAnalogImageDistortion:edgeBlanking", "edgeBlanking", in, T::PimReal, "0"},
    {"AddAnalogImageDistortion:bearding", "bearding", in, T::PimReal, "0.1"},
    {"AddAnalogImageDistortion:beardingDistance", "beardingDistance", in, T::PimReal, "-0.10000000000000001"},
    {"AddAnalogImageDistortion:ghosting", "ghosting", in, T::PimReal, "0"},
    {"AddAnalogImageDistortion:ghostingDistance", "ghostingDistance", in, T::PimReal, "0.10000000000000001"},
    {"AddAnalogImageDistortion:ringing", "ringing", in, T::PimReal, "0"},
    {"AddAnalogImageDistortion:noiseAmount", "noiseAmount", in, T::PimReal, "1"},
    {"AddAnalogImageDistortion:noiseScale", "noiseScale", in, T::PimReal, "0"},
    {"AddAnalogImageDistortion:verticalOffset", "verticalOffset", in, T::PimReal, "0.020000000000000018"},
    {"AddAnalogImageDistortion:distortedImage", "distortedImage", out, T::PimImage, ""},
    // 24 MakeList3
    {"MakeList3:refresh", "refresh", in, T::event, ""},
    {"MakeList3:1", "1", in, T::PimReal, ""},
    {"MakeList3:2", "2", in, T::PimReal, "145"},
    {"MakeList3:list", "list", out, T::PimList_PimReal, ""},
    // 25 Multiply2
    {"Multiply2:refresh", "refresh", in, T::event, ""},
    {"Multiply2:values", "values", in, T::PimList_PimReal, ""},
    {"Multiply2:product", "product", out, T::PimReal, ""},
    // 26 MakeFont
    {"MakeFont:refresh", "refresh", in, T::event, ""},
    {"MakeFont:fontName", "fontName", in, T::PimText, "\"Avenir-Medium\""},
    {"MakeFont:pointSize", "pointSize", in, T::PimReal, "24."},
    {"MakeFont:underlined", "underlined", in, T::PimBoolean, "false"},
    {"MakeFont:color", "color", in, T::PimColor, "{\"r\":1,\"g\":1,\"b\":1,\"a\":1}"},
    {"MakeFont:horizontalAlignment", "horizontalAlignment", in, T::PimHorizontalAlignment, "\"center\""},
    {"MakeFont:characterSpacing", "characterSpacing", in, T::PimReal, "1."},
    {"MakeFont:lineSpacing", "lineSpacing", in, T::PimReal, "1."},
    {"MakeFont:font", "font", out, T::PimFont, ""},
    // 27 MakeRectangleLayer
    {"MakeRectangleLayer:refresh", "refresh", in, T::event, ""},
    {"MakeRectangleLayer:color", "color", in, T::PimColor, "{\"r\":1,\"g\":0.999969482421875,\"b\":0.9999847412109375,\"a\":1}"},
    {"MakeRectangleLayer:anchor", "anchor", in, T::PimAnchor, "{\"horizontalAlignment\":\"center\",\"verticalAlignment\":\"center\"}"},
    {"MakeRectangleLayer:center", "center", in, T::PimPoint2d, "{\"x\":0.0,\"y\":0.0}"},
    {"MakeRectangleLayer:rotation", "rotation", in, T::PimReal, "90"},
    {"MakeRectangleLayer:width", "width", in, T::PimReal, "2.0"},
    {"MakeRectangleLayer:height", "height", in, T::PimReal, "2.0171486577098952"},
    {"MakeRectangleLayer:sharpness", "sharpness", in, T::PimReal, "1.0"},
    {"MakeRectangleLayer:roundness", "roundness", in, T::PimReal, "0.0"},
    {"MakeRectangleLayer:opacity", "opacity", in, T::PimReal, "1"},
    {"MakeRectangleLayer:layer", "layer", out, T::PimLayer, ""},
    // 28 MakeList
    {"MakeList:refresh", "refresh", in, T::event, ""},
    {"MakeList:1", "1", in, T::PimLayer, ""},
    {"MakeList:list", "list", out, T::PimList_PimLayer, ""},
    // 29 MakeTextLayer
    {"MakeTextLayer:refresh", "refresh", in, T::event, ""},
    {"MakeTextLayer:text", "text", in, T::PimText, "\"Hello World!\""},
    {"MakeTextLayer:font", "font", in, T::PimFont, "{\"fontName\":\"Avenir-Medium\",\"pointSize\":24}"},
    {"MakeTextLayer:anchor", "anchor", in, T::PimAnchor, "{\"horizontalAlignment\":\"center\",\"verticalAlignment\":\"center\"}"},
    {"MakeTextLayer:center", "center", in, T::PimPoint2d, "{\"x\":0.0,\"y\":0.0}"},
    {"MakeTextLayer:rotation", "rotation", in, T::PimReal, ""},
    {"MakeTextLayer:wrapWidth", "wrapWidth", in, T::PimReal, "Infinity"},
    {"MakeTextLayer:opacity", "opacity", in, T::PimReal, "1.0"},
    {"MakeTextLayer:layer", "layer", out, T::PimLayer, ""},
    // 30 MakeList4
    {"MakeList4:refresh", "refresh", in, T::event, ""},
    {"MakeList4:1", "1", in, T::PimLayer, ""},
    {"MakeList4:2", "2", in, T::PimLayer, ""},
    {"MakeList4:list", "list", out, T::PimList_PimLayer, ""},
    // 31 RenderLayersToImage2
    {"RenderLayersToImage2:refresh", "refresh", in, T::event, ""},
    {"RenderLayersToImage2:layers", "layers", in, T::PimList_PimLayer, ""},
    {"RenderLayersToImage2:width", "width", in, T::PimInteger, "1024"},
    {"RenderLayersToImage2:height", "height", in, T::PimInteger, "768"},
    {"RenderLayersToImage2:colorDepth", "colorDepth", in, T::PimImageColorDepth, "\"8bpc\""},
    {"RenderLayersToImage2:multisampling", "multisampling", in, T::PimMultisample, "\"4\""},
    {"RenderLayersToImage2:image", "image", out, T::PimImage, ""},
    // 32 BlendImages
    {"BlendImages:refresh", "refresh", in, T::event, ""},
    {"BlendImages:background", "background", in, T::PimImage, ""},
    {"BlendImages:foreground", "foreground", in, T::PimImage, ""},
    {"BlendImages:blendMode", "blendMode", in, T::PimBlendMode, "\"lighter-color\""},
    {"BlendImages:foregroundOpacity", "foregroundOpacity", in, T::PimReal, "1"},
    {"BlendImages:replaceOpacity", "replaceOpacity", in, T::PimBoolean, "true"},
    {"BlendImages:blended", "blended", out, T::PimImage, ""},
    // 33 ResizeImage
    {"ResizeImage:refresh", "refresh", in, T::event, ""},
    {"ResizeImage:image", "image", in, T::PimImage, ""},
    {"ResizeImage:sizingMode", "sizingMode", in, T::PimSizingMode, "\"proportional\""},
    {"ResizeImage:width", "width", in, T::PimInteger, ""},
    {"ResizeImage:height", "height", in, T::PimInteger, ""},
    {"ResizeImage:resizedImage", "resizedImage", out, T::PimImage, ""},
    // 34 RenderImageToWindow_Driver
    {"RenderImageToWindow_Driver:refresh", "refresh", in, T::event, ""},
    {"RenderImageToWindow_Driver:image", "image", in, T::PimImage, ""},
    {"RenderImageToWindow_Driver:setWindowDescription", "setWindowDescription", in, T::PimWindowDescription, ""},
    {"RenderImageToWindow_Driver:updatedWindow", "updatedWindow", trigger, T::PimRenderedLayers, ""},
    // 35 FireOnStart_Driver
    {"FireOnStart_Driver:refresh", "refresh", in, T::event, ""},
    {"FireOnStart_Driver:started", "started", trigger, T::event, ""},
    // 36 ManuallyFirableTrigger
    {"ManuallyFirableTrigger:refresh", "refresh", in, T::event, ""},
    {"ManuallyFirableTrigger:fire", "fire", in, T::event, ""},
    {"ManuallyFirableTrigger:spunOff", "spunOff", trigger, T::event, ""},
    // 37 ChangeWindowSize_Driver
    {"ChangeWindowSize_Driver:refresh", "refresh", in, T::event, ""},
    {"ChangeWindowSize_Driver:windowDescription", "windowDescription", in, T::PimWindowDescription, ""},
    {"ChangeWindowSize_Driver:width", "width", in, T::PimInteger, "1024"},
    {"ChangeWindowSize_Driver:height", "height", in, T::PimInteger, "768"},
    {"ChangeWindowSize_Driver:unit", "unit", in, T::PimCoordinateUnit, "\"points\""},
    {"ChangeWindowSize_Driver:changedWindowDescription", "changedWindowDescription", out, T::PimWindowDescription, ""},
    // 38 GetWindowDimensions_Driver
    {"GetWindowDimensions_Driver:refresh", "refresh", in, T::event, ""},
    {"GetWindowDimensions_Driver:window", "window", in, T::PimRenderedLayers, "", door},
    {"GetWindowDimensions_Driver:unit", "unit", in, T::PimCoordinateUnit, "\"pixels\"", blocking},
    {"GetWindowDimensions_Driver:topLeft", "topLeft", out, T::PimPoint2d, ""},
    {"GetWindowDimensions_Driver:bottomRight", "bottomRight", out, T::PimPoint2d, ""},
    {"GetWindowDimensions_Driver:width", "width", out, T::PimReal, ""},
    {"GetWindowDimensions_Driver:height", "height", out, T::PimReal, ""},
    {"GetWindowDimensions_Driver:aspectRatio", "aspectRatio", out, T::PimReal, ""},
    // 39 Round_Driver
    {"Round_Driver:refresh", "refresh", in, T::event, ""},
    {"Round_Driver:real", "real", in, T::PimReal, "0.0"},
    {"Round_Driver:rounded", "rounded", out, T::PimInteger, ""},
    // 40 Round_Driver2
    {"Round_Driver2:refresh", "refresh", in, T::event, ""},
    {"Round_Driver2:real", "real", in, T::PimReal, "0.0"},
    {"Round_Driver2:rounded", "rounded", out, T::PimInteger, ""},
    // 41 Round_Driver3
    {"Round_Driver3:refresh", "refresh", in, T::event, ""},
    {"Round_Driver3:real", "real", in, T::PimReal, "0.0"},
    {"Round_Driver3:rounded", "rounded", out, T::PimInteger, ""},
    // 42 Round_Driver4
    {"Round_Driver4:refresh", "refresh", in, T::event, ""},
    {"Round_Driver4:real", "real", in, T::PimReal, "0.0"},
    {"Round_Driver4:rounded", "rounded", out, T::PimInteger, ""},
    // 43 PublishedOutputs
    {"PublishedOutputs:refresh", "refresh", in, T::event, ""},
    {"PublishedOutputs:gather", "gather", in, T::event, ""},
    // 44 SelectInput
    {"SelectInput:refresh", "refresh", in, T::event, ""},
    {"SelectInput:which", "which", in, T::PimBoolean, "false"},
    {"SelectInput:falseOption", "falseOption", in, T::PimReal, "0", door},
    {"SelectInput:trueOption", "trueOption", in, T::PimReal, "", door},
    {"SelectInput:out", "out", out, T::PimReal, ""},
    // 45 SelectInput2
    {"SelectInput2:refresh", "refresh", in, T::event, ""},
    {"SelectInput2:which", "which", in, T::PimBoolean, "false"},
    {"SelectInput2:falseOption", "falseOption", in, T::PimReal, "0.10000000000000001", door},
    {"SelectInput2:trueOption", "trueOption", in, T::PimReal, "", door},
    {"SelectInput2:out", "out", out, T::PimReal, ""},
    // 46 RenderLayersToImage
    {"RenderLayersToImage:refresh", "refresh", in, T::event, ""},
    {"RenderLayersToImage:layers", "layers", in, T::PimList_PimLayer, ""},
    {"RenderLayersToImage:width", "width", in, T::PimInteger, ""},
    {"RenderLayersToImage:height", "height", in, T::PimInteger, ""},
    {"RenderLayersToImage:colorDepth", "colorDepth", in, T::PimImageColorDepth, "\"8bpc\""},
    {"RenderLayersToImage:multisampling", "multisampling", in, T::PimMultisample, "\"4\""},
    {"RenderLayersToImage:image", "image", out, T::PimImage, ""},
    // 47 BlendImageWithFeedback
    {"BlendImageWithFeedback:refresh", "refresh", in, T::event, ""},
    {"BlendImageWithFeedback:image", "image", in, T::PimImage, ""},
    {"BlendImageWithFeedback:imageTransform", "imageTransform", in, T::PimTransform2d, "\"identity\""},
    {"BlendImageWithFeedback:feedbackTransform", "feedbackTransform", in, T::PimTransform2d, "{\"translation\":[0.41999998688697815,0],\"rotation\":0,\"scale\":[1,1]}"},
    {"BlendImageWithFeedback:feedbackOpacity", "feedbackOpacity", in, T::PimReal, "0.64000000000000001"},
    {"BlendImageWithFeedback:feedbackBlendMode", "feedbackBlendMode", in, T::PimBlendMode, "\"normal\""},
    {"BlendImageWithFeedback:pixelAligned", "pixelAligned", in, T::PimBoolean, "false"},
    {"BlendImageWithFeedback:imageInForeground", "imageInForeground", in, T::PimBoolean, "true"},
    {"BlendImageWithFeedback:width", "width", in, T::PimInteger, "0"},
    {"BlendImageWithFeedback:height", "height", in, T::PimInteger, "0"},
    {"BlendImageWithFeedback:colorDepth", "colorDepth", in, T::PimImageColorDepth, "\"8bpc\""},
    {"BlendImageWithFeedback:feedbackImage", "feedbackImage", out, T::PimImage, ""},
    // 48 SummarizeValue
    {"SummarizeValue:refresh", "refresh", in, T::event, ""},
    {"SummarizeValue:value", "value", in, T::PimReal, ""},
    {"SummarizeValue:summary", "summary", out, T::PimText, ""},
    // 49 ScrambleImage
    {"ScrambleImage:refresh", "refresh", in, T::event, ""},
    {"ScrambleImage:image", "image", in, T::PimImage, ""},
    {"ScrambleImage:squareSize", "squareSize", in, T::PimReal, "0.1"},
    {"ScrambleImage:center", "center", in, T::PimPoint2d, "{\"x\":0.0,\"y\":0.0}"},
    {"ScrambleImage:chaos", "chaos", in, T::PimReal, "0.10000000000000001"},
    {"ScrambleImage:time", "time", in, T::PimReal, ""},
    {"ScrambleImage:scrambledImage", "scrambledImage", out, T::PimImage, ""},
};

// Listed by source node, and for one source in the order its transmission handles them.
inline constexpr Cable cables[cableCount] = {
    {{0, 1}, {15, 1}, eventOnly},  // 1 FireOnDisplayRefresh_Driver:requestedFrame -> HoldValue_Driver2:update
    {{0, 1}, {19, 1}, eventOnly},  // 2 FireOnDisplayRefresh_Driver:requestedFrame -> HoldValue_Driver4:update
    {{0, 1}, {11, 1}, eventOnly},  // 3 FireOnDisplayRefresh_Driver:requestedFrame -> AllowFirstValue_Driver:value
    {{0, 1}, {49, 5}, data},  // 4 FireOnDisplayRefresh_Driver:requestedFrame -> ScrambleImage:time
    {{1, 1}, {48, 1}, eventOnly},  // 5 FireOnDisplayRefresh:requestedFrame -> SummarizeValue:value
    {{1, 1}, {23, 1}, eventOnly},  // 6 FireOnDisplayRefresh:requestedFrame -> AddAnalogImageDistortion:image
    {{1, 1}, {47, 1}, eventOnly},  // 7 FireOnDisplayRefresh:requestedFrame -> BlendImageWithFeedback:image
    {{1, 1}, {26, 1}, eventOnly},  // 8 FireOnDisplayRefresh:requestedFrame -> MakeFont:fontName
    {{1, 1}, {7, 1}, eventOnly},  // 9 FireOnDisplayRefresh:requestedFrame -> MakeRandomValue:minimum
    {{1, 1}, {9, 1}, eventOnly},  // 10 FireOnDisplayRefresh:requestedFrame -> MixAudioChannels6:samples
    {{1, 1}, {27, 1}, eventOnly},  // 11 FireOnDisplayRefresh:requestedFrame -> MakeRectangleLayer:color
    {{1, 1}, {8, 1}, eventOnly},  // 12 FireOnDisplayRefresh:requestedFrame -> MakeRandomValue2:minimum
    {{2, 2}, {9, 1}, data},  // 13 ReceiveLiveAudio2:receivedChannels -> MixAudioChannels6:samples
    {{4, 1}, {18, 1}, eventOnly},  // 14 FireOnLiveEditingReload_Driver:reloaded -> HoldValue_Driver3:update
    {{4, 1}, {5, 1}, eventOnly},  // 15 FireOnLiveEditingReload_Driver:reloaded -> HoldValue_Driver:update
    {{5, 3}, {17, 2}, data},  // 16 HoldValue_Driver:heldValue -> SelectLatest_Driver2:option2
    {{6, 2}, {12, 2}, data},  // 17 PublishedInputs:AudioGainOut -> IsGreaterThan:b
    {{6, 2}, {11, 1}, data},  // 18 PublishedInputs:AudioGainOut -> AllowFirstValue_Driver:value
    {{7, 3}, {44, 3}, data},  // 19 MakeRandomValue:value -> SelectInput:trueOption
    {{8, 3}, {45, 3}, data},  // 20 MakeRandomValue2:value -> SelectInput2:trueOption
    {{9, 2}, {10, 1}, data},  // 21 MixAudioChannels6:mixedSamples -> CalculateLoudness:samples
    {{10, 2}, {12, 1}, data},  // 22 CalculateLoudness:loudness -> IsGreaterThan:a
    {{11, 3}, {12, 2}, eventOnly},  // 23 AllowFirstValue_Driver:firstValue -> IsGreaterThan:b
    {{12, 3}, {44, 1}, data},  // 24 IsGreaterThan:greaterThan -> SelectInput:which
    {{12, 3}, {45, 1}, data},  // 25 IsGreaterThan:greaterThan -> SelectInput2:which
    {{13, 3}, {23, 5}, data},  // 26 Divide:quotient -> AddAnalogImageDistortion:bearding
    {{13, 3}, {49, 2}, data},  // 27 Divide:quotient -> ScrambleImage:squareSize
    {{14, 3}, {27, 5}, data},  // 28 Divide2:quotient -> MakeRectangleLayer:width
    {{15, 3}, {16, 1}, data},  // 29 HoldValue_Driver2:heldValue -> AllowChanges_Driver:value
    {{16, 2}, {17, 1}, data},  // 30 AllowChanges_Driver:changedValue -> SelectLatest_Driver2:option1
    {{17, 3}, {46, 2}, data},  // 31 SelectLatest_Driver2:latest -> RenderLayersToImage:width
    {{17, 3}, {33, 3}, data},  // 32 SelectLatest_Driver2:latest -> ResizeImage:width
    {{18, 3}, {21, 2}, data},  // 33 HoldValue_Driver3:heldValue -> SelectLatest_Driver:option2
    {{19, 3}, {20, 1}, data},  // 34 HoldValue_Driver4:heldValue -> AllowChanges_Driver2:value
    {{20, 2}, {21, 1}, data},  // 35 AllowChanges_Driver2:changedValue -> SelectLatest_Driver:option1
    {{21, 3}, {46, 3}, data},  // 36 SelectLatest_Driver:latest -> RenderLayersToImage:height
    {{21, 3}, {33, 4}, data},  // 37 SelectLatest_Driver:latest -> ResizeImage:height
    {{22, 3}, {27, 3}, data},  // 38 Make2DPoint:point -> MakeRectangleLayer:center
    {{22, 3}, {49, 3}, data},  // 39 Make2DPoint:point -> ScrambleImage:center
    {{23, 13}, {32, 2}, data},  // 40 AddAnalogImageDistortion:distortedImage -> BlendImages:foreground
    {{24, 3}, {25, 1}, data},  // 41 MakeList3:list -> Multiply2:values
    {{25, 2}, {26, 2}, data},  // 42 Multiply2:product -> MakeFont:pointSize
    {{26, 8}, {29, 2}, data},  // 43 MakeFont:font -> MakeTextLayer:font
    {{27, 10}, {28, 1}, data},  // 44 MakeRectangleLayer:layer -> MakeList:1
    {{28, 2}, {46, 1}, data},  // 45 MakeList:list -> RenderLayersToImage:layers
    {{29, 8}, {30, 1}, data},  // 46 MakeTextLayer:layer -> MakeList4:1
    {{30, 3}, {31, 1}, data},  // 47 MakeList4:list -> RenderLayersToImage2:layers
    {{31, 6}, {32, 1}, data},  // 48 RenderLayersToImage2:image -> BlendImages:background
    {{32, 6}, {49, 1}, data},  // 49 BlendImages:blended -> ScrambleImage:image
    {{33, 5}, {34, 1}, data},  // 50 ResizeImage:resizedImage -> RenderImageToWindow_Driver:image
    {{34, 3}, {38, 1}, data},  // 51 RenderImageToWindow_Driver:updatedWindow -> GetWindowDimensions_Driver:window
    {{35, 1}, {37, 1}, eventOnly},  // 52 FireOnStart_Driver:started -> ChangeWindowSize_Driver:windowDescription
    {{37, 5}, {34, 2}, data},  // 53 ChangeWindowSize_Driver:changedWindowDescription -> RenderImageToWindow_Driver:setWindowDescription
    {{38, 5}, {39, 1}, data},  // 54 GetWindowDimensions_Driver:width -> Round_Driver:real
    {{38, 5}, {40, 1}, data},  // 55 GetWindowDimensions_Driver:width -> Round_Driver2:real
    {{38, 6}, {41, 1}, data},  // 56 GetWindowDimensions_Driver:height -> Round_Driver3:real
    {{38, 6}, {42, 1}, data},  // 57 GetWindowDimensions_Driver:height -> Round_Driver4:real
    {{39, 2}, {15, 2}, data},  // 58 Round_Driver:rounded -> HoldValue_Driver2:value
    {{40, 2}, {5, 2}, data},  // 59 Round_Driver2:rounded -> HoldValue_Driver:value
    {{41, 2}, {19, 2}, data},  // 60 Round_Driver3:rounded -> HoldValue_Driver4:value
    {{42, 2}, {18, 2}, data},  // 61 Round_Driver4:rounded -> HoldValue_Driver3:value
    {{44, 4}, {24, 1}, data},  // 62 SelectInput:out -> MakeList3:1
    {{44, 4}, {14, 1}, data},  // 63 SelectInput:out -> Divide2:a
    {{44, 4}, {48, 1}, data},  // 64 SelectInput:out -> SummarizeValue:value
    {{45, 4}, {22, 1}, data},  // 65 SelectInput2:out -> Make2DPoint:x
    {{45, 4}, {13, 1}, data},  // 66 SelectInput2:out -> Divide:a
    {{46, 6}, {47, 1}, data},  // 67 RenderLayersToImage:image -> BlendImageWithFeedback:image
    {{47, 11}, {23, 1}, data},  // 68 BlendImageWithFeedback:feedbackImage -> AddAnalogImageDistortion:image
    {{48, 2}, {29, 1}, data},  // 69 SummarizeValue:summary -> MakeTextLayer:text
    {{49, 6}, {33, 1}, data},  // 70 ScrambleImage:scrambledImage -> ResizeImage:image
};

// ---- downstream sets and chains

// Every node an event leaving the node can reach along cables, ascending, without PublishedOutputs.
struct DownstreamSet {
  // Nodes listed here are those whose output fans out to more than one cable and which end a chain
  // in some schedule. A node with a single destination needs no row, since its chain locks that
  // one node by name.
  NodeIndex node;
  // A set ends where events end: at RenderImageToWindow_Driver, whose output starts a new event,
  // or at a blocking input. GetWindowDimensions_Driver therefore reaches the four Round and the
  // four HoldValue nodes but not the AllowChanges or SelectLatest nodes behind them.
  NodeList nodes;
};
// Example for Divide: its cables lead to AddAnalogImageDistortion (23) and ScrambleImage (49).
// From 23 the path runs through BlendImages (32) to 49, then ResizeImage (33) and
// RenderImageToWindow_Driver (34), which gives {23, 32, 33, 34, 49}. A new cable can enlarge the
// set of every listed node upstream of it.
inline constexpr DownstreamSet downstreamSets[] = {
    {IsGreaterThan, {13, 14, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 44, 45, 46, 47, 48, 49}},
    {SelectInput, {14, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 46, 47, 48, 49}},
    {SelectInput2, {13, 22, 23, 27, 28, 32, 33, 34, 46, 47, 49}},
    {Make2DPoint, {23, 27, 28, 32, 33, 34, 46, 47, 49}},
    {Divide, {23, 32, 33, 34, 49}},
    {SelectLatest_Driver2, {23, 32, 33, 34, 46, 47, 49}},
    {SelectLatest_Driver, {23, 32, 33, 34, 46, 47, 49}},
    {PublishedInputs, {11, 12, 13, 14, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 44, 45, 46, 47, 48, 49}},
    {GetWindowDimensions_Driver, {5, 15, 18, 19, 39, 40, 41, 42}},
};

// What a chain locks after its last node ran and before that node transmits.
struct EndLock {
  // `one` fits a last node whose event goes to a single node, `downstreamSet` a last node with
  // several cables. Branches that split can meet again, as the three from SelectInput do at
  // BlendImages, so the set covers whole branches and not just their first nodes. `none` is for
  // PublishedOutputs, which sends nothing on.
  enum Kind : uint8_t { one, downstreamSet, none } kind;
  NodeIndex node;  // the node itself, or the node whose downstream set
};
// Lets a schedule row read as what it locks. The argument is the node to be locked, not the one
// that just ran: the chain of Divide2 ends with node(MakeRectangleLayer).
constexpr EndLock node(NodeIndex n) { return {EndLock::one, n}; }
// Here the argument is the chain's own last node, and it must have a row in downstreamSets.
constexpr EndLock downstreamSetOf(NodeIndex n) { return {EndLock::downstreamSet, n}; }
// With the kind `none` the node names no lock; PublishedOutputs only fills the field.
inline constexpr EndLock nothing{EndLock::none, PublishedOutputs};

// Negative, so it can't be mistaken for a chain index, which starts at 0.
inline constexpr int byTriggerWorker = -1;

// A run of nodes executed one after the other. A new chain begins where an event splits or where
// branches meet. MakeFont shows this: after live audio it follows Multiply2 in one chain, but in
// displayRefreshSchedule it has its own, because that trigger also has a cable straight into it.
struct Chain {
  // Five places fit the longest run, the reload chain from RenderLayersToImage to ScrambleImage. A
  // longer one needs a larger capacity.
  IndexList<5> nodes;     // in the order the chain runs them
  // Positions within the same schedule, each lower than the chain's own, so the rows are already
  // in a workable order. They name the chains that feed this one directly: ScrambleImage waits in
  // displayRefreshSchedule for 5 (its center), 11 (its square size) and 15 (its image).
  // PublishedOutputs waits for the chains that end the event's paths.
  IndexList<4> upstream;  // chains that finish for the event before this one starts
  // For a chain that the trigger worker doesn't schedule, this is one of its upstream chains, so
  // it is scheduled once per event however many chains feed it. The others must still be waited
  // for: chain 8 of displayRefreshSchedule is scheduled by 6 but also needs 5.
  int scheduledBy;        // the chain whose end schedules this one, or byTriggerWorker
  // Chains that meet name the same node. In displayRefreshSchedule both 12 and 14 lock BlendImages
  // before sending to it, one its background and the other its foreground. Chains that end in
  // RenderImageToWindow_Driver or a HoldValue node lock PublishedOutputs, the next step without a
  // cable.
  EndLock endLock;
};

// FireOnDisplayRefresh:requestedFrame
inline constexpr Chain displayRefreshSchedule[] = {
    {{MixAudioChannels6, CalculateLoudness, IsGreaterThan}, {}, byTriggerWorker, downstreamSetOf(IsGreaterThan)},  // 0
    {{MakeRandomValue}, {}, byTriggerWorker, node(SelectInput)},  // 1
    {{SelectInput}, {0, 1}, 0, downstreamSetOf(SelectInput)},  // 2
    {{MakeRandomValue2}, {}, byTriggerWorker, node(SelectInput2)},  // 3
    {{SelectInput2}, {0, 3}, 0, downstreamSetOf(SelectInput2)},  // 4
    {{Make2DPoint}, {4}, 4, downstreamSetOf(Make2DPoint)},  // 5
    {{Divide2}, {2}, 2, node(MakeRectangleLayer)},  // 6
    {{MakeList3, Multiply2}, {2}, 2, node(MakeFont)},  // 7
    {{MakeRectangleLayer, MakeList, RenderLayersToImage}, {5, 6}, 6, node(BlendImageWithFeedback)},  // 8
    {{SummarizeValue}, {2}, 2, node(MakeTextLayer)},  // 9
    {{MakeFont}, {7}, 7, node(MakeTextLayer)},  // 10
    {{Divide}, {4}, 4, downstreamSetOf(Divide)},  // 11
    {{MakeTextLayer, MakeList4, RenderLayersToImage2}, {9, 10}, 10, node(BlendImages)},  // 12
    {{BlendImageWithFeedback}, {8}, 8, node(AddAnalogImageDistortion)},  // 13
    {{AddAnalogImageDistortion}, {11, 13}, 13, node(BlendImages)},  // 14
    {{BlendImages}, {12, 14}, 14, node(ScrambleImage)},  // 15
    {{ScrambleImage, ResizeImage, RenderImageToWindow_Driver}, {5, 11, 15}, 15, node(PublishedOutputs)},  // 16
    {{PublishedOutputs}, {16}, 16, nothing},  // 17
};

// ReceiveLiveAudio2:receivedChannels
inline constexpr Chain liveAudioSchedule[] = {
    {{MixAudioChannels6, CalculateLoudness, IsGreaterThan}, {}, byTriggerWorker, downstreamSetOf(IsGreaterThan)},  // 0
    {{SelectInput}, {0}, 0, downstreamSetOf(SelectInput)},  // 1
    {{SelectInput2}, {0}, 0, downstreamSetOf(SelectInput2)},  // 2
    {{Make2DPoint}, {2}, 2, downstreamSetOf(Make2DPoint)},  // 3
    {{Divide2}, {1}, 1, node(MakeRectangleLayer)},  // 4
    {{MakeList3, Multiply2, MakeFont}, {1}, 1, node(MakeTextLayer)},  // 5
    {{MakeRectangleLayer, MakeList, RenderLayersToImage, BlendImageWithFeedback}, {3, 4}, 4, node(AddAnalogImageDistortion)},  // 6
    {{SummarizeValue}, {1}, 1, node(MakeTextLayer)},  // 7
    {{Divide}, {2}, 2, downstreamSetOf(Divide)},  // 8
    {{MakeTextLayer, MakeList4, RenderLayersToImage2}, {5, 7}, 5, node(BlendImages)},  // 9
    {{AddAnalogImageDistortion}, {6, 8}, 6, node(BlendImages)},  // 10
    {{BlendImages}, {9, 10}, 10, node(ScrambleImage)},  // 11
    {{ScrambleImage, ResizeImage, RenderImageToWindow_Driver}, {3, 8, 11}, 11, node(PublishedOutputs)},  // 12
    {{PublishedOutputs}, {12}, 12, nothing},  // 13
};

// FireOnDisplayRefresh_Driver:requestedFrame
inline constexpr Chain displayRefreshDriverSchedule[] = {
    {{AllowFirstValue_Driver, IsGreaterThan}, {}, byTriggerWorker, downstreamSetOf(IsGreaterThan)},  // 0
    {{SelectInput}, {0}, 0, downstreamSetOf(SelectInput)},  // 1
    {{SelectInput2}, {0}, 0, downstreamSetOf(SelectInput2)},  // 2
    {{HoldValue_Driver4, AllowChanges_Driver2, SelectLatest_Driver}, {}, byTriggerWorker, downstreamSetOf(SelectLatest_Driver)},  // 3
    {{HoldValue_Driver2, AllowChanges_Driver, SelectLatest_Driver2}, {}, byTriggerWorker, downstreamSetOf(SelectLatest_Driver2)},  // 4
    {{Make2DPoint}, {2}, 2, downstreamSetOf(Make2DPoint)},  // 5
    {{Divide2}, {1}, 1, node(MakeRectangleLayer)},  // 6
    {{MakeList3, Multiply2, MakeFont}, {1}, 1, node(MakeTextLayer)},  // 7
    {{MakeRectangleLayer, MakeList}, {5, 6}, 6, node(RenderLayersToImage)},  // 8
    {{SummarizeValue}, {1}, 1, node(MakeTextLayer)},  // 9
    {{Divide}, {2}, 2, downstreamSetOf(Divide)},  // 10
    {{MakeTextLayer, MakeList4, RenderLayersToImage2}, {7, 9}, 7, node(BlendImages)},  // 11
    {{RenderLayersToImage, BlendImageWithFeedback}, {3, 4, 8}, 8, node(AddAnalogImageDistortion)},  // 12
    {{AddAnalogImageDistortion}, {10, 12}, 12, node(BlendImages)},  // 13
    {{BlendImages}, {11, 13}, 13, node(ScrambleImage)},  // 14
    {{ScrambleImage}, {5, 10, 14}, 14, node(ResizeImage)},  // 15
    {{ResizeImage, RenderImageToWindow_Driver}, {3, 4, 15}, 15, node(PublishedOutputs)},  // 16
    {{PublishedOutputs}, {16}, 16, nothing},  // 17
};

// FireOnLiveEditingReload_Driver:reloaded
inline constexpr Chain reloadSchedule[] = {
    {{HoldValue_Driver3, SelectLatest_Driver}, {}, byTriggerWorker, downstreamSetOf(SelectLatest_Driver)},  // 0
    {{HoldValue_Driver, SelectLatest_Driver2}, {}, byTriggerWorker, downstreamSetOf(SelectLatest_Driver2)},  // 1
    {{RenderLayersToImage, BlendImageWithFeedback, AddAnalogImageDistortion, BlendImages, ScrambleImage}, {0, 1}, 0, node(ResizeImage)},  // 2
    {{ResizeImage, RenderImageToWindow_Driver}, {0, 1, 2}, 0, node(PublishedOutputs)},  // 3
    {{PublishedOutputs}, {3}, 3, nothing},  // 4
};

// FireOnStart_Driver:started
inline constexpr Chain startSchedule[] = {
    {{ChangeWindowSize_Driver, RenderImageToWindow_Driver}, {}, byTriggerWorker, node(PublishedOutputs)},  // 0
    {{PublishedOutputs}, {0}, 0, nothing},  // 1
};

// RenderImageToWindow_Driver:updatedWindow
inline constexpr Chain updatedWindowSchedule[] = {
    {{GetWindowDimensions_Driver}, {}, byTriggerWorker, downstreamSetOf(GetWindowDimensions_Driver)},  // 0
    {{Round_Driver4, HoldValue_Driver3}, {0}, 0, node(PublishedOutputs)},  // 1
    {{Round_Driver3, HoldValue_Driver4}, {0}, 0, node(PublishedOutputs)},  // 2
    {{Round_Driver2, HoldValue_Driver}, {0}, 0, node(PublishedOutputs)},  // 3
    {{Round_Driver, HoldValue_Driver2}, {0}, 0, node(PublishedOutputs)},  // 4
    {{PublishedOutputs}, {1, 2, 3, 4}, 1, nothing},  // 5
};

// PublishedInputsTrigger:spunOff
inline constexpr Chain publishedInputSchedule[] = {
    {{PublishedInputs}, {}, byTriggerWorker, downstreamSetOf(PublishedInputs)},  // 0
    {{AllowFirstValue_Driver}, {0}, 0, node(IsGreaterThan)},  // 1
    {{IsGreaterThan}, {0, 1}, 0, downstreamSetOf(IsGreaterThan)},  // 2
    {{SelectInput}, {2}, 2, downstreamSetOf(SelectInput)},  // 3
    {{SelectInput2}, {2}, 2, downstreamSetOf(SelectInput2)},  // 4
    {{Make2DPoint}, {4}, 4, downstreamSetOf(Make2DPoint)},  // 5
    {{Divide2}, {3}, 3, node(MakeRectangleLayer)},  // 6
    {{MakeList3, Multiply2, MakeFont}, {3}, 3, node(MakeTextLayer)},  // 7
    {{MakeRectangleLayer, MakeList, RenderLayersToImage, BlendImageWithFeedback}, {5, 6}, 6, node(AddAnalogImageDistortion)},  // 8
    {{SummarizeValue}, {3}, 3, node(MakeTextLayer)},  // 9
    {{Divide}, {4}, 4, downstreamSetOf(Divide)},  // 10
    {{MakeTextLayer, MakeList4, RenderLayersToImage2}, {7, 9}, 7, node(BlendImages)},  // 11
    {{AddAnalogImageDistortion}, {8, 10}, 8, node(BlendImages)},  // 12
    {{BlendImages}, {11, 12}, 12, node(ScrambleImage)},  // 13
    {{ScrambleImage, ResizeImage, RenderImageToWindow_Driver}, {5, 10, 13}, 13, node(PublishedOutputs)},  // 14
    {{PublishedOutputs}, {14}, 14, nothing},  // 15
};


// ---- triggers

enum TriggerIndex : uint8_t {
  // These values index `triggers`, so the order here and the order of its rows must change
  // together. This event starts with three independent chains: 0 for the audio, and 1 and 3 for
  // the two random numbers. SelectInput then needs 0 and 1, SelectInput2 needs 0 and 3.
  displayRefresh,        // FireOnDisplayRefresh:requestedFrame
  // Runs the same path as displayRefresh without the random numbers. Everything hangs on chain 0,
  // which mixes, measures and compares before the two SelectInput chains can start.
  liveAudio,             // ReceiveLiveAudio2:receivedChannels
  // Also brings in the window size: chains 3 and 4 release the held height and width.
  // RenderLayersToImage starts a chain of its own here because it must wait for both of them as
  // well as for the layer list from chain 8.
  displayRefreshDriver,  // FireOnDisplayRefresh_Driver:requestedFrame
  // Releases the height and width held for reloads, then renders again from RenderLayersToImage
  // onwards. The layers aren't rebuilt, so the existing layer list is used. ResizeImage waits for
  // chains 0 and 1 as well as 2, since it takes the size directly.
  reload,                // FireOnLiveEditingReload_Driver:reloaded
  // The shortest path to the window: ChangeWindowSize_Driver makes a window description, and
  // RenderImageToWindow_Driver takes it at setWindowDescription. No image is rendered for it.
  start,                 // FireOnStart_Driver:started
  // Splits after the dimensions are read into four chains, each rounding a number and storing it
  // in a HoldValue node. PublishedOutputs is scheduled by chain 1 but waits for all four.
  updatedWindow,         // RenderImageToWindow_Driver:updatedWindow
  // IsGreaterThan gets the new gain straight from PublishedInputs and a bare event through
  // AllowFirstValue_Driver. It therefore waits for chains 0 and 1, so that both paths are finished
  // before the comparison runs.
  publishedInput,        // PublishedInputsTrigger:spunOff
  // No cable leaves this port, so the event has no chains and concerns only its own node.
  manual,                // ManuallyFirableTrigger:spunOff
};

// Joins a trigger port with everything needed to run its event: how it is queued, how its locks
// are taken, which nodes they cover and in what order the chains run.
struct Trigger {
  PortRef port;
  // True for the two display refresh triggers and the live audio, which fire repeatedly. The
  // events that report a single change, such as a reload or a new window size, are queued so that
  // none is lost.
  bool drops;  // busy events are dropped rather than queued
  int maxThreads;
  // Belongs together with `locks`: PublishedInputsTrigger keeps the executing event's id because
  // its caller holds the nodes under that id. A fresh id there would not match the locks already
  // held.
  enum EventId : uint8_t { fresh, executing, spunOff } eventId;
  // `heldByCaller` means that the list describes what is locked already and must not be locked
  // again by the trigger. With `triggerNodeOnly` the list names just the trigger node.
  enum Locks : uint8_t { wholeList, triggerNodeOnly, heldByCaller } locks;
  // Ascending in each row. It stops at blocking inputs like the downstream sets: the updatedWindow
  // list has the HoldValue nodes 5, 15, 18 and 19 but not 16, 17, 20 or 21.
  NodeList lockList;  // the trigger node, every node its event can reach and PublishedOutputs
  // A view of one of the schedule arrays above, not a copy. Those arrays are namespace constants
  // and live as long as the program, so the view stays valid.
  std::span<const Chain> chains;
};

// Rows follow TriggerIndex. A lock list must agree with its schedule: the nodes in the chains plus
// the trigger node. For `start` that is 37, 34 and 43 from the chains plus 35. Adding a node to a
// chain means adding it here and to each downstream set that leads to it.
inline constexpr Trigger triggers[triggerCount] = {
    {{FireOnDisplayRefresh, 1}, true, 10, Trigger::fresh, Trigger::wholeList,
     {1, 7, 8, 9, 10, 12, 13, 14, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 43, 44, 45, 46, 47, 48, 49},
     displayRefreshSchedule},
    {{ReceiveLiveAudio2, 2}, true, 5, Trigger::fresh, Trigger::wholeList,
     {2, 9, 10, 12, 13, 14, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 43, 44, 45, 46, 47, 48, 49},
     liveAudioSchedule},
    {{FireOnDisplayRefresh_Driver, 1}, true, 7, Trigger::fresh, Trigger::wholeList,
     {0, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 43, 44, 45, 46,
      47, 48, 49},
     displayRefreshDriverSchedule},
    {{FireOnLiveEditingReload_Driver, 1}, false, 2, Trigger::fresh, Trigger::wholeList,
     {4, 5, 17, 18, 21, 23, 32, 33, 34, 43, 46, 47, 49}, reloadSchedule},
    {{FireOnStart_Driver, 1}, false, 1, Trigger::fresh, Trigger::wholeList, {34, 35, 37, 43}, startSchedule},
    {{RenderImageToWindow_Driver, 3}, false, 4, Trigger::fresh, Trigger::wholeList,
     {5, 15, 18, 19, 34, 38, 39, 40, 41, 42, 43}, updatedWindowSchedule},
    // The published-input call has locked these under the event's id before it fires.
    {{PublishedInputsTrigger, 2}, false, 5, Trigger::executing, Trigger::heldByCaller,
     {3, 6, 11, 12, 13, 14, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 43, 44, 45, 46, 47, 48, 49},
     publishedInputSchedule},
    {{ManuallyFirableTrigger, 2}, false, 1, Trigger::spunOff, Trigger::triggerNodeOnly, {36}, {}},
};

// The nodes whose outputs their triggers' workers send; they have no execute function.
inline constexpr NodeIndex triggerNodes[] = {FireOnDisplayRefresh_Driver, FireOnDisplayRefresh,  ReceiveLiveAudio2,
                                             PublishedInputsTrigger,      FireOnLiveEditingReload_Driver,
                                             FireOnStart_Driver,          ManuallyFirableTrigger};

// ---- lifecycle orders

// Instance init and instance fini visit the stateful nodes in this order.
inline constexpr NodeIndex instanceOrder[] = {
    FireOnDisplayRefresh, AddAnalogImageDistortion, BlendImages, BlendImageWithFeedback, AllowFirstValue_Driver,
    AllowChanges_Driver, AllowChanges_Driver2, FireOnDisplayRefresh_Driver, FireOnLiveEditingReload_Driver,
    FireOnStart_Driver, GetWindowDimensions_Driver, RenderImageToWindow_Driver, MakeRectangleLayer, MakeTextLayer,
    ResizeImage, RenderLayersToImage, ScrambleImage, ReceiveLiveAudio2, RenderLayersToImage2,
};

// Trigger start visits the self-firing trigger nodes in this order, trigger stop the ones that stop.
inline constexpr PortRef triggerStartOrder[] = {
    {FireOnDisplayRefresh, 1},       {FireOnDisplayRefresh_Driver, 1}, {FireOnLiveEditingReload_Driver, 1},
    {FireOnStart_Driver, 1},         {RenderImageToWindow_Driver, 3},  {ReceiveLiveAudio2, 2},
};
// Leaves out the reload and start triggers, which are started but have nothing to stop. The order
// is otherwise that of triggerStartOrder.
inline constexpr PortRef triggerStopOrder[] = {
    {FireOnDisplayRefresh, 1}, {FireOnDisplayRefresh_Driver, 1}, {RenderImageToWindow_Driver, 3}, {ReceiveLiveAudio2, 2}};

// Setup gives the trigger ports their callbacks in this order.
inline constexpr TriggerIndex callbackInstallOrder[] = {displayRefreshDriver, reload, start, manual,
                                                        publishedInput, liveAudio, updatedWindow, displayRefresh};

// ---- data-only transmissions: one node executed and its output carried without events

struct DataOnlyTransmission {
  // Its output must already be computed from stored inputs, because no event brings new ones.
  NodeIndex source;
  // Positions within the source's ports, so they start at 1 after refresh. The capacity of 2 fits
  // the two-item MakeList3 and MakeList4; a source with more marked inputs needs more room.
  IndexList<2> markedInputs;  // ports of the source given an event for the call
  // Also a position within the source's ports: 3 for MakeList3, whose inputs take 0 to 2, but 2
  // for MakeList with its single item.
  uint8_t output;
  // The nodes at the far end of the output's cables and no further, since nothing runs beyond
  // them. For PublishedInputs these are AllowFirstValue_Driver (11) and IsGreaterThan (12), the
  // targets of its two cables.
  NodeList lockedWhenSet;     // destination nodes locked when a set of the source runs it
};
// If a cable of one of these outputs is moved, its last column must follow. Rows are not in setup
// order; dataOnlySetupOrder gives that.
inline constexpr DataOnlyTransmission dataOnlyTransmissions[] = {
    {PublishedInputs, {1}, 2, {11, 12}},
    {MakeList3, {1, 2}, 3, {25}},
    {MakeList, {1}, 2, {46}},
    {MakeList4, {1, 2}, 3, {31}},
};
// Setup runs them in this order.
inline constexpr NodeIndex dataOnlySetupOrder[] = {MakeList4, MakeList3, MakeList, PublishedInputs};

// ---- lookups, all constant

// Where each node's ports begin in `ports`.
inline constexpr auto firstPort = [] {
  // One entry more than there are nodes, so the last one holds the end of the final node's ports.
  // Entry 0 must start at 0, which the empty braces provide.
  std::array<uint16_t, nodeCount + 1> first{};
  // A running sum: the first three nodes have 2, 2 and 3 ports, so the offsets begin 0, 2, 4, 7.
  // Node 24, MakeList3, starts at 93, which makes MakeList3:2 the entry ports[95].
  for (std::size_t n = 0; n < nodeCount; ++n) first[n + 1] = first[n] + nodes[n].portCount;
  return first;
}();
// Compares the totals only. Two nodes' ports in swapped order would still add up to 232, so the
// order within `ports` has to be kept by hand.
static_assert(firstPort[nodeCount] == portCount);

// No check against the node's port count: an index too high lands on a port of the next node.
// Callers keep `index` below nodes[node].portCount.
constexpr const Port &port(std::size_t node, std::size_t index) { return ports[firstPort[node] + index]; }
constexpr const Port &port(PortRef ref) { return port(ref.node, ref.port); }
// Starts with refresh, so position i in the span is the same port index that cables use.
constexpr std::span<const Port> portsOf(std::size_t node) { return {ports + firstPort[node], nodes[node].portCount}; }

// The cables of one output are contiguous in `cables`.
constexpr std::span<const Cable> cablesFrom(PortRef from) {
  // Finds the first cable of the output by a linear scan. An output without cables runs through to
  // cableCount.
  std::size_t first = 0;
  while (first < cableCount && !(cables[first].from == from)) ++first;
  // Extends over the following equal sources and stops at the first different one. A cable of the
  // same output listed further down would not be returned, which is why new cables must join their
  // group.
  std::size_t last = first;
  while (last < cableCount && cables[last].from == from) ++last;
  // For SelectInput:out, first is 61 and last is 64, so the span has the three cables to
  // MakeList3, Divide2 and SummarizeValue. For an output without cables both are 70 and the span
  // is empty.
  return {cables + first, last - first};
}
constexpr std::span<const Cable> cablesFrom(std::size_t node, std::size_t portIndex) {
  // Spelled-out casts are needed because braces don't allow a std::size_t to narrow into the 8-bit
  // fields. Values of 256 or more would wrap around, so both arguments must be real indices.
  return cablesFrom(PortRef{static_cast<uint8_t>(node), static_cast<uint8_t>(portIndex)});
}

constexpr const NodeList &downstreamSet(NodeIndex n) {
  // Meant for locks of the kind `downstreamSet`. For `one`, EndLock::node is itself the node to
  // lock and usually has no row here.
  for (const DownstreamSet &set : downstreamSets)
    if (set.node == n) return set.nodes;
  // Needed because the function returns a reference and so must name some set. A node without a
  // row would get that of IsGreaterThan, so each new downstreamSetOf(...) in a schedule needs its
  // row in the table.
  return downstreamSets[0].nodes;  // never reached: every chain's set is in the table
}

// The trigger whose port this is, or triggerCount.
constexpr std::size_t triggerAt(PortRef ref) {
  // Matches node and port together. {RenderImageToWindow_Driver, 3} gives 5, the value of
  // updatedWindow, while any other port of that node gives triggerCount.
  for (std::size_t t = 0; t < triggerCount; ++t)
    if (triggers[t].port == ref) return t;
  // Not a valid row, so callers compare with triggerCount before indexing `triggers`.
  return triggerCount;
}

// The chain the trigger worker runs itself: the last of the chains with no upstream chain.
constexpr int ownChain(const Trigger &trigger) {
  int own = -1;
  // Later matches overwrite earlier ones. In displayRefreshSchedule the chains 0, 1 and 3 have no
  // upstream, so the result is 3 and the worker has 0 and 1 to hand out; for live audio only 0
  // qualifies.
  for (std::size_t c = 0; c < trigger.chains.size(); ++c)
    if (trigger.chains[c].upstream.size() == 0) own = static_cast<int>(c);
  // Stays -1 for a trigger without chains, which is the case for ManuallyFirableTrigger, so the
  // result must be checked before it is used as an index.
  return own;
}

// The 19 stateful and 8 trigger ports, counted, so that a table typo fails the build.
static_assert([] {
  // Adds up booleans, each true counting as 1. Only totals are compared, so two errors that cancel
  // out would pass.
  std::size_t stateful = 0, triggerPorts = 0;
  for (const Node &n : nodes) stateful += n.hasInstanceData;
  for (const Port &p : ports) triggerPorts += p.direction == trigger;
  return stateful == 19 && triggerPorts == triggerCount;
}());
// Goes through every cable at compile time: the source must not be an input and the destination
// must be one. It catches reversed ends and many wrong port positions, but not a wrong node whose
// port at that position happens to have a fitting direction, nor a mismatch of types.
static_assert([] {
  for (const Cable &c : cables)
    if (port(c.from).direction == in || port(c.to).direction != in) return false;
  return true;
}());

}  // namespace pim::composition::handTyped
