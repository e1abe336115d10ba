/*
 * Describes the whole composition as constant tables and derives from them, during compilation,
 * how each trigger's event travels and which nodes it locks. The hand-written part is the node,
 * port, cable, trigger and chain rows; ports are grouped by node, cables refer to ports by name,
 * and chain rows refer to nodes. From these, Reach follows an event along the cables, chainTable
 * works out what each chain waits for and locks at its end, and the trigger table gathers chains
 * and lock lists. Order carries meaning in almost every list, since indices are positions and
 * lookups expect contiguous groups. The assertions at the end compare the written schedules with
 * what the cables imply, so an edit to one table usually calls for a matching edit in another.
 */
#pragma once
// The composition's graph as constant data: nodes, ports with their types and stored texts,
// input event roles, cables, triggers and their chain schedules, each typed once. The rest is
// worked out from them at compile time: port counts and indices, lock lists, what each chain
// waits for and locks at its end, the downstream sets, and (by the X-macros) the names of the
// nodes' and chains' functions.
//
//   const Port &p = port(MakeList3, 2);                  // {"MakeList3:2", "2", in, T::PimReal, "145"}
//   for (const Cable &c : cablesFrom(SelectInput, 4)) ...  // MakeList3:1, Divide2:a, SummarizeValue:value
//
// Everything else of the compiled composition is generic code driven by these tables; tests
// recompute the worked-out tables from the cables in a way of their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace pim::composition {

// ---- nodes

// In registration order: identifier, node class, whether its context keeps an instance cell, and
// how it runs: `executes` (the chains call its execute and transmit functions), `fires` (a trigger
// node, whose outputs its trigger worker sends) or `publishes` (PublishedOutputs, ending each event).
#define PIM_NODES(X)                                                                      \
  X(FireOnDisplayRefresh_Driver, "pim.event.fireOnDisplayRefresh", true, fires)  /* 0 */  \
  X(FireOnDisplayRefresh, "pim.event.fireOnDisplayRefresh", true, fires)         /* 1 */  \
  X(ReceiveLiveAudio2, "pim.audio.receive", true, fires)                         /* 2 */  \
  X(PublishedInputsTrigger, "pim.event.spinOffEvent2", false, fires)             /* 3 */  \
  X(FireOnLiveEditingReload_Driver, "pim.event.fireOnReload", true, fires)       /* 4 */  \
  X(HoldValue_Driver, "pim.data.hold2.PimInteger", false, executes)              /* 5 */  \
  X(PublishedInputs, "pim.in.1.AudioGain.PimReal", false, executes)              /* 6 */  \
  X(MakeRandomValue, "pim.noise.random.PimReal", false, executes)                /* 7 */  \
  X(MakeRandomValue2, "pim.noise.random.PimReal", false, executes)               /* 8 */  \
  X(MixAudioChannels6, "pim.audio.mix", false, executes)                         /* 9 */  \
  X(CalculateLoudness, "pim.audio.analyze.loudness", false, executes)            /* 10 */ \
  X(AllowFirstValue_Driver, "pim.event.allowFirstValue.PimReal", true, executes) /* 11 */ \
  X(IsGreaterThan, "pim.data.isGreaterThan.PimReal", false, executes)            /* 12 */ \
  X(Divide, "pim.math.divide.PimReal", false, executes)                          /* 13 */ \
  X(Divide2, "pim.math.divide.PimReal", false, executes)                         /* 14 */ \
  X(HoldValue_Driver2, "pim.data.hold2.PimInteger", false, executes)             /* 15 */ \
  X(AllowChanges_Driver, "pim.event.allowChanges2.PimInteger", true, executes)   /* 16 */ \
  X(SelectLatest_Driver2, "pim.select.latest.2.PimInteger", false, executes)     /* 17 */ \
  X(HoldValue_Driver3, "pim.data.hold2.PimInteger", false, executes)             /* 18 */ \
  X(HoldValue_Driver4, "pim.data.hold2.PimInteger", false, executes)             /* 19 */ \
  X(AllowChanges_Driver2, "pim.event.allowChanges2.PimInteger", true, executes)  /* 20 */ \
  X(SelectLatest_Driver, "pim.select.latest.2.PimInteger", false, executes)      /* 21 */ \
  X(Make2DPoint, "pim.point.make.PimPoint2d", false, executes)                   /* 22 */ \
  X(AddAnalogImageDistortion, "pim.image.analogDistortion", true, executes)      /* 23 */ \
  X(MakeList3, "pim.list.make.2.PimReal", false, executes)                       /* 24 */ \
  X(Multiply2, "pim.math.multiply.PimReal", false, executes)                     /* 25 */ \
  X(MakeFont, "pim.font.make", false, executes)                                  /* 26 */ \
  X(MakeRectangleLayer, "pim.layer.make.rect", true, executes)                   /* 27 */ \
  X(MakeList, "pim.list.make.1.PimLayer", false, executes)                       /* 28 */ \
  X(MakeTextLayer, "pim.layer.make.text2", true, executes)                       /* 29 */ \
  X(MakeList4, "pim.list.make.2.PimLayer", false, executes)                      /* 30 */ \
  X(RenderLayersToImage2, "pim.layer.render.image2", true, executes)             /* 31 */ \
  X(BlendImages, "pim.image.blend", true, executes)                              /* 32 */ \
  X(ResizeImage, "pim.image.resize", true, executes)                             /* 33 */ \
  X(RenderImageToWindow_Driver, "pim.image.render.window2", true, executes)      /* 34 */ \
  X(FireOnStart_Driver, "pim.event.fireOnStart", true, fires)                    /* 35 */ \
  X(ManuallyFirableTrigger, "pim.event.spinOffEvent2", false, fires)             /* 36 */ \
  X(ChangeWindowSize_Driver, "pim.window.size2", false, executes)                /* 37 */ \
  X(GetWindowDimensions_Driver, "pim.window.get.dimensions3", true, executes)    /* 38 */ \
  X(Round_Driver, "pim.math.round", false, executes)                             /* 39 */ \
  X(Round_Driver2, "pim.math.round", false, executes)                            /* 40 */ \
  X(Round_Driver3, "pim.math.round", false, executes)                            /* 41 */ \
  X(Round_Driver4, "pim.math.round", false, executes)                            /* 42 */ \
  X(PublishedOutputs, "pim.out.0", false, publishes)                             /* 43 */ \
  X(SelectInput, "pim.select.in.boolean.PimReal", false, executes)               /* 44 */ \
  X(SelectInput2, "pim.select.in.boolean.PimReal", false, executes)              /* 45 */ \
  X(RenderLayersToImage, "pim.layer.render.image2", true, executes)              /* 46 */ \
  X(BlendImageWithFeedback, "pim.image.feedback", true, executes)                /* 47 */ \
  X(SummarizeValue, "pim.data.summarize.PimReal", false, executes)               /* 48 */ \
  X(ScrambleImage, "pim.image.scramble", true, executes)                         /* 49 */

// Helpers of the X-macros: a row counter, and a call whose arguments are expanded first, so that
// a parenthesized row such as (trigger, node, port) can be passed on unpacked.
#define PIM_COUNT_ROW(...) +1
#define PIM_CALL(macro, ...) macro(__VA_ARGS__)
#define PIM_UNPACK(...) __VA_ARGS__

// Node indices: the registration order.
enum NodeIndex : uint8_t {
// Each row contributes its first column as an enumerator, so a node's value is its row position:
// Divide is 13 because thirteen rows precede it. Inserting a row in the middle renumbers all later
// nodes, and the port rows must then be inserted at the same place. The enum is unscoped so that
// the names serve directly as array indices.
#define PIM_NODE_INDEX(node, nodeClass, hasInstanceData, kind) node,
  PIM_NODES(PIM_NODE_INDEX)
#undef PIM_NODE_INDEX
};
// Expands to 0 followed by one +1 per row, which gives 50 for the present table. Node indices are
// stored in uint8_t in PortRef, so the count has to stay within that type.
inline constexpr std::size_t nodeCount = 0 PIM_NODES(PIM_COUNT_ROW);

// PIM_NODES(PIM_NODE_WITH_FUNCTIONS) applies PIM_NODE_FUNCTIONS(node), which the includer
// defines, to each node with an execute and a transmit function.
#define PIM_NODE_WITH_FUNCTIONS(node, nodeClass, hasInstanceData, kind) PIM_NODE_WITH_FUNCTIONS_##kind(node)
// The kind column is pasted onto the macro name, so the row's own word picks one of these three.
// Divide, marked executes, expands to PIM_NODE_FUNCTIONS(Divide), while PublishedOutputs expands
// to nothing. A new kind needs a macro of its own here, or the paste yields an undefined name.
#define PIM_NODE_WITH_FUNCTIONS_executes(node) PIM_NODE_FUNCTIONS(node)
#define PIM_NODE_WITH_FUNCTIONS_fires(node)
#define PIM_NODE_WITH_FUNCTIONS_publishes(node)

// The number by which a port's value type is registered with the runtime core.
enum class Type : uint8_t {
  // The enumerators' positions are the registered numbers, starting with PimReal at 0, so
  // reordering them or inserting one in the middle changes what the runtime core is told. New
  // types with data go just before `event`.
  PimReal, PimLayer, PimList_PimLayer, PimList_PimReal, PimBoolean, PimText, PimColor,
  PimHorizontalAlignment, PimFont, PimPoint2d, PimAudioSamples, PimImage, PimBlendMode, PimTransform2d,
  PimInteger, PimImageColorDepth, PimWindowDescription, PimCoordinateUnit, PimRenderedLayers, PimAnchor,
  PimSizingMode, PimMultisample, PimAudioInputDevice, PimList_PimAudioSamples,
  event,  // carries events and no data
};
using T = Type;
// Equal to the value of `event`, which comes after the 24 types with data at 0 to 23. An array of
// this size can be indexed by each type except `event`.
inline constexpr std::size_t typeCount = 24;  // the types with data

// A port marked `trigger` is neither `in` nor `out`, and much code relies on that: loops that look
// for `out` skip it, so running a node never sends its trigger port. RenderImageToWindow_Driver,
// for example, ends an incoming event, and its updatedWindow port starts a separate one.
enum Direction : uint8_t { in, out, trigger };

// What an event arriving at an input does to the node's outputs.
enum Role : uint8_t {
  // passThrough is the default role in Port, so a row that names no role gets it. The role has
  // meaning for inputs only; on outputs and trigger ports the default value is simply not
  // consulted.
  passThrough,  // reaches every output
  door,         // reaches the outputs only where the node class sets their events
  blocking,     // makes the node run, never reaches an output by itself
};

// Written by hand in the node rows and compared near the end of the file with the kind that the
// chains and ports imply.
enum class NodeKind : uint8_t { executes, fires, publishes };

// One row of the derived node table. The texts come from PIM_NODES and portCount is counted from
// `ports`, so adding a port row needs no edit here.
struct Node {
  const char *identifier;
  const char *nodeClass;
  bool hasInstanceData;
  uint8_t portCount;
  NodeKind kind;
};

struct Port {
  const char *identifier;  // "node:port", as the runtime core and its telemetry name it
  const char *name;
  Direction direction;
  Type type;
  // JSON text for the structured types, which is why a text value such as MakeFont:fontName
  // carries its own inner quotes.
  const char *initialValue;  // the stored string form; "" gives the type's default
  Role role = passThrough;
};

// Both numbers are positions, the port's being its place within its node: MakeList3:list is node
// 24, port 3. Comparing the two is how cables and triggers are looked up.
struct PortRef {
  uint8_t node;
  uint8_t port;
  constexpr bool operator==(const PortRef &) const = default;
};

// A data cable copies the source's value into the destination before setting its event. An
// eventOnly cable leaves the destination's value as it was, which allows the two ends to have
// different types: FireOnDisplayRefresh:requestedFrame is a PimReal, yet it wakes the PimText
// input MakeFont:fontName.
enum Carries : uint8_t { data, eventOnly };

// Leads from an output or trigger port to an input port. One input may have several cables:
// IsGreaterThan:b gets its value from PublishedInputs and a mere event from
// AllowFirstValue_Driver.
struct Cable {
  PortRef from, to;
  Carries carries;
};

// A short list of node or chain indices held in place, so that tables nest as constants.
template <std::size_t Capacity>
struct IndexList {
  // Slots beyond `count` hold 0, which is also a valid node or chain index. Read the list through
  // begin, end and size, never through the bare array, or node 0 seems to be listed.
  unsigned long items[Capacity]{};
  std::size_t count = 0;
  constexpr IndexList() = default;
  // Adds the items one by one, so the list keeps the order in which they are written. For a chain
  // that is the order in which its nodes run.
  constexpr IndexList(std::initializer_list<unsigned long> list) {
    for (unsigned long item : list) add(item);
  }
  // Past the capacity this is no constant expression, so an overfull table fails the build.
  constexpr void add(unsigned long item) { items[count++] = item; }
  // The iterators cover the filled part only, so an empty list gives begin() == end() and a range
  // loop over it does nothing.
  constexpr const unsigned long *begin() const { return items; }
  constexpr const unsigned long *end() const { return items + count; }
  constexpr std::size_t size() const { return count; }
  constexpr unsigned long operator[](std::size_t i) const { return items[i]; }
  // A linear search, which also works for lists that aren't sorted, such as a chain's nodes.
  constexpr bool contains(unsigned long item) const {
    for (unsigned long i : *this)
      if (i == item) return true;
    return false;
  }
  // The runtime core's lock calls take the list as a mutable array, which they only read.
  unsigned long *data() const { return const_cast<unsigned long *>(items); }
};
using NodeList = IndexList<nodeCount>;

// The nodes marked in `marked`, ascending.
constexpr NodeList ascending(const std::array<bool, nodeCount> &marked) {
  // The list can't overflow, because its capacity is nodeCount and each node is added at most
  // once. Walking the indices upwards gives all lists made here the same relative order for the
  // nodes they share, whichever order the nodes were marked in.
  NodeList list;
  for (std::size_t n = 0; n < nodeCount; ++n)
    if (marked[n]) list.add(n);
  return list;
}

// ---- ports

// Ports of every node in order: refresh, the other inputs, the outputs. A row is node, port
// name, direction, type, stored text and, where it isn't passThrough, the input's role.
#define PIM_PORT(node, name, direction, type, ...) Port{#node ":" #name, #name, direction, T::type, __VA_ARGS__}
// PIM_PORT turns the node and port names into strings without looking them up, which is what
// allows ports named 1 and 2. A misspelled node name therefore compiles in this table and is
// caught by portCounts just after it. The last arguments fill initialValue and, if given, role. A
// port's position within its node is its index everywhere else, so it has to match the order in
// which the node's adapter reads its slots.
inline constexpr Port ports[] = {
    // 0 FireOnDisplayRefresh_Driver
    PIM_PORT(FireOnDisplayRefresh_Driver, refresh, in, event, ""),
    PIM_PORT(FireOnDisplayRefresh_Driver, requestedFrame, trigger, PimReal, ""),
    // 1 FireOnDisplayRefresh
    PIM_PORT(FireOnDisplayRefresh, refresh, in, event, ""),
    PIM_PORT(FireOnDisplayRefresh, requestedFrame, trigger, PimReal, ""),
    // 2 ReceiveLiveAudio2
    PIM_PORT(ReceiveLiveAudio2, refresh, in, event, ""),
    PIM_PORT(ReceiveLiveAudio2, device, in, PimAudioInputDevice,
             "{\"modelUid\":\"Digital Mic\",\"name\":\"Apple Inc.: MacBook Pro Microphone\"}"),
    PIM_PORT(ReceiveLiveAudio2, receivedChannels, trigger, PimList_PimAudioSamples, ""),
    // 3 PublishedInputsTrigger
    PIM_PORT(PublishedInputsTrigger, refresh, in, event, ""),
    PIM_PORT(PublishedInputsTrigger, fire, in, event, ""),
    PIM_PORT(PublishedInputsTrigger, spunOff, trigger, event, ""),
    // 4 FireOnLiveEditingReload_Driver
    PIM_PORT(FireOnLiveEditingReload_Driver, refresh, in, event, ""),
    PIM_PORT(FireOnLiveEditingReload_Driver, reloaded, trigger, event, ""),
    // 5 HoldValue_Driver
    PIM_PORT(HoldValue_Driver, refresh, in, event, ""),
    PIM_PORT(HoldValue_Driver, update, in, event, ""),
    PIM_PORT(HoldValue_Driver, value, in, PimInteger, "", blocking),
    PIM_PORT(HoldValue_Driver, heldValue, out, PimInteger, ""),
    // 6 PublishedInputs
    PIM_PORT(PublishedInputs, refresh, in, event, ""),
    PIM_PORT(PublishedInputs, AudioGain, in, PimReal, "", door),
    PIM_PORT(PublishedInputs, AudioGainOut, out, PimReal, ""),
    // 7 MakeRandomValue
    PIM_PORT(MakeRandomValue, refresh, in, event, ""),
    PIM_PORT(MakeRandomValue, minimum, in, PimReal, "0"),
    PIM_PORT(MakeRandomValue, maximum, in, PimReal, "1"),
    PIM_PORT(MakeRandomValue, value, out, PimReal, ""),
    // 8 MakeRandomValue2
    PIM_PORT(MakeRandomValue2, refresh, in, event, ""),
    PIM_PORT(MakeRandomValue2, minimum, in, PimReal, "-0.69999999999999996"),
    PIM_PORT(MakeRandomValue2, maximum, in, PimReal, "0.69999999999999996"),
    PIM_PORT(MakeRandomValue2, value, out, PimReal, ""),
    // 9 MixAudioChannels6
    PIM_PORT(MixAudioChannels6, refresh, in, event, ""),
    PIM_PORT(MixAudioChannels6, samples, in, PimList_PimAudioSamples, ""),
    PIM_PORT(MixAudioChannels6, mixedSamples, out, PimAudioSamples, ""),
    // 10 CalculateLoudness
    PIM_PORT(CalculateLoudness, refresh, in, event, ""),
    PIM_PORT(CalculateLoudness, samples, in, PimAudioSamples, ""),
    PIM_PORT(CalculateLoudness, loudness, out, PimReal, ""),
    // 11 AllowFirstValue_Driver
    PIM_PORT(AllowFirstValue_Driver, refresh, in, event, ""),
    PIM_PORT(AllowFirstValue_Driver, value, in, PimReal, "", door),
    PIM_PORT(AllowFirstValue_Driver, reset, in, event, "", blocking),
    PIM_PORT(AllowFirstValue_Driver, firstValue, out, PimReal, ""),
    // 12 IsGreaterThan
    PIM_PORT(IsGreaterThan, refresh, in, event, ""),
    PIM_PORT(IsGreaterThan, a, in, PimReal, ""),
    PIM_PORT(IsGreaterThan, b, in, PimReal, "0.46000000000000002"),
    PIM_PORT(IsGreaterThan, greaterThan, out, PimBoolean, ""),
    // 13 Divide
    PIM_PORT(Divide, refresh, in, event, ""),
    PIM_PORT(Divide, a, in, PimReal, "0.0"),
    PIM_PORT(Divide, b, in, PimReal, "2"),
    PIM_PORT(Divide, quotient, out, PimReal, ""),
    // 14 Divide2
    PIM_PORT(Divide2, refresh, in, event, ""),
    PIM_PORT(Divide2, a, in, PimReal, "0.0"),
    PIM_PORT(Divide2, b, in, PimReal, "2"),
    PIM_PORT(Divide2, quotient, out, PimReal, ""),
    // 15 HoldValue_Driver2
    PIM_PORT(HoldValue_Driver2, refresh, in, event, ""),
    PIM_PORT(HoldValue_Driver2, update, in, event, ""),
    PIM_PORT(HoldValue_Driver2, value, in, PimInteger, "", blocking),
    PIM_PORT(HoldValue_Driver2, heldValue, out, PimInteger, ""),
    // 16 AllowChanges_Driver
    PIM_PORT(AllowChanges_Driver, refresh, in, event, ""),
    PIM_PORT(AllowChanges_Driver, value, in, PimInteger, "", door),
    PIM_PORT(AllowChanges_Driver, changedValue, out, PimInteger, ""),
    // 17 SelectLatest_Driver2
    PIM_PORT(SelectLatest_Driver2, refresh, in, event, ""),
    PIM_PORT(SelectLatest_Driver2, option1, in, PimInteger, ""),
    PIM_PORT(SelectLatest_Driver2, option2, in, PimInteger, ""),
    PIM_PORT(SelectLatest_Driver2, latest, out, PimInteger, ""),
    // 18 HoldValue_Driver3
    PIM_PORT(HoldValue_Driver3, refresh, in, event, ""),
    PIM_PORT(HoldValue_Driver3, update, in, event, ""),
    PIM_PORT(HoldValue_Driver3, value, in, PimInteger, "", blocking),
    PIM_PORT(HoldValue_Driver3, heldValue, out, PimInteger, ""),
    // 19 HoldValue_Driver4
    PIM_PORT(HoldValue_Driver4, refresh, in, event, ""),
    PIM_PORT(HoldValue_Driver4, update, in, event, ""),
    PIM_PORT(HoldValue_Driver4, value, in, PimInteger, "", blocking),
    PIM_PORT(HoldValue_Driver4, heldValue, out, PimInteger, ""),
    // 20 AllowChanges_Driver2
    PIM_PORT(AllowChanges_Driver2, refresh, in, event, ""),
    PIM_PORT(AllowChanges_Driver2, value, in, PimInteger, "", door),
    PIM_PORT(AllowChanges_Driver2, changedValue, out, PimInteger, ""),
    // 21 SelectLatest_Driver
    PIM_PORT(SelectLatest_Driver, refresh, in, event, ""),
    PIM_PORT(SelectLatest_Driver, option1, in, PimInteger, ""),
    PIM_PORT(SelectLatest_Driver, option2, in, PimInteger, ""),
    PIM_PORT(SelectLatest_Driver, latest, out, PimInteger, ""),
    // 22 Make2DPoint
    PIM_PORT(Make2DPoint, refresh, in, event, ""),
    PIM_PORT(Make2DPoint, x, in, PimReal, "0.0"),
    PIM_PORT(Make2DPoint, y, in, PimReal, "0.0"),
    PIM_PORT(Make2DPoint, point, out, PimPoint2d, ""),
    // 23 AddAnalogImageDistortion
    PIM_PORT(AddAnalogImageDistortion, refresh, in, event, ""),
    PIM_PORT(AddAnalogImageDistortion, image, in, PimImage, ""),
    PIM_PORT(AddAnalogImageDistortion, flagging, in, PimReal, "1"),
    PIM_PORT(AddAnalogImageDistortion, tearing, in, PimReal, "1"),
    PIM_PORT(AddAnalogImageDistortion, edgeBlanking, in, PimReal, "0"),
    PIM_PORT(AddAnalogImageDistortion, bearding, in, PimReal, "0.1"),
    PIM_PORT(AddAnalogImageDistortion, beardingDistance, in, PimReal, "-0.10000000000000001"),
    PIM_PORT(AddAnalogImageDistortion, ghosting, in, PimReal, "0"),
    PIM_PORT(AddAnalogImageDistortion, ghostingDistance, in, PimReal, "0.10000000000000001"),
    PIM_PORT(AddAnalogImageDistortion, ringing, in, PimReal, "0"),
    PIM_PORT(AddAnalogImageDistortion, noiseAmount, in, PimReal, "1"),
    PIM_PORT(AddAnalogImageDistortion, noiseScale, in, PimReal, "0"),
    PIM_PORT(AddAnalogImageDistortion, verticalOffset, in, PimReal, "0.020000000000000018"),
    PIM_PORT(AddAnalogImageDistortion, distortedImage, out, PimImage, ""),
    // 24 MakeList3
    PIM_PORT(MakeList3, refresh, in, event, ""),
    PIM_PORT(MakeList3, 1, in, PimReal, ""),
    PIM_PORT(MakeList3, 2, in, PimReal, "145"),
    PIM_PORT(MakeList3, list, out, PimList_PimReal, ""),
    // 25 Multiply2
    PIM_PORT(Multiply2, refresh, in, event, ""),
    PIM_PORT(Multiply2, values, in, PimList_PimReal, ""),
    PIM_PORT(Multiply2, product, out, PimReal, ""),
    // 26 MakeFont
    PIM_PORT(MakeFont, refresh, in, event, ""),
    PIM_PORT(MakeFont, fontName, in, PimText, "\"Avenir-Medium\""),
    PIM_PORT(MakeFont, pointSize, in, PimReal, "24."),
    PIM_PORT(MakeFont, underlined, in, PimBoolean, "false"),
    PIM_PORT(MakeFont, color, in, PimColor, "{\"r\":1,\"g\":1,\"b\":1,\"a\":1}"),
    PIM_PORT(MakeFont, horizontalAlignment, in, PimHorizontalAlignment, "\"center\""),
    PIM_PORT(MakeFont, characterSpacing, in, PimReal, "1."),
    PIM_PORT(MakeFont, lineSpacing, in, PimReal, "1."),
    PIM_PORT(MakeFont, font, out, PimFont, ""),
    // 27 MakeRectangleLayer
    PIM_PORT(MakeRectangleLayer, refresh, in, event, ""),
    PIM_PORT(MakeRectangleLayer, color, in, PimColor,
             "{\"r\":1,\"g\":0.999969482421875,\"b\":0.9999847412109375,\"a\":1}"),
    PIM_PORT(MakeRectangleLayer, anchor, in, PimAnchor,
             "{\"horizontalAlignment\":\"center\",\"verticalAlignment\":\"center\"}"),
    PIM_PORT(MakeRectangleLayer, center, in, PimPoint2d, "{\"x\":0.0,\"y\":0.0}"),
    PIM_PORT(MakeRectangleLayer, rotation, in, PimReal, "90"),
    PIM_PORT(MakeRectangleLayer, width, in, PimReal, "2.0"),
    PIM_PORT(MakeRectangleLayer, height, in, PimReal, "2.0171486577098952"),
    PIM_PORT(MakeRectangleLayer, sharpness, in, PimReal, "1.0"),
    PIM_PORT(MakeRectangleLayer, roundness, in, PimReal, "0.0"),
    PIM_PORT(MakeRectangleLayer, opacity, in, PimReal, "1"),
    PIM_PORT(MakeRectangleLayer, layer, out, PimLayer, ""),
    // 28 MakeList
    PIM_PORT(MakeList, refresh, in, event, ""),
    PIM_PORT(MakeList, 1, in, PimLayer, ""),
    PIM_PORT(MakeList, list, out, PimList_PimLayer, ""),
    // 29 MakeTextLayer
    PIM_PORT(MakeTextLayer, refresh, in, event, ""),
    PIM_PORT(MakeTextLayer, text, in, PimText, "\"Hello World!\""),
    PIM_PORT(MakeTextLayer, font, in, PimFont, "{\"fontName\":\"Avenir-Medium\",\"pointSize\":24}"),
    PIM_PORT(MakeTextLayer, anchor, in, PimAnchor,
             "{\"horizontalAlignment\":\"center\",\"verticalAlignment\":\"center\"}"),
    PIM_PORT(MakeTextLayer, center, in, PimPoint2d, "{\"x\":0.0,\"y\":0.0}"),
    PIM_PORT(MakeTextLayer, rotation, in, PimReal, ""),
    PIM_PORT(MakeTextLayer, wrapWidth, in, PimReal, "Infinity"),
    PIM_PORT(MakeTextLayer, opacity, in, PimReal, "1.0"),
    PIM_PORT(MakeTextLayer, layer, out, PimLayer, ""),
    // 30 MakeList4
    PIM_PORT(MakeList4, refresh, in, event, ""),
    PIM_PORT(MakeList4, 1, in, PimLayer, ""),
    PIM_PORT(MakeList4, 2, in, PimLayer, ""),
    PIM_PORT(MakeList4, list, out, PimList_PimLayer, ""),
    // 31 RenderLayersToImage2
    PIM_PORT(RenderLayersToImage2, refresh, in, event, ""),
    PIM_PORT(RenderLayersToImage2, layers, in, PimList_PimLayer, ""),
    PIM_PORT(RenderLayersToImage2, width, in, PimInteger, "1024"),
    PIM_PORT(RenderLayersToImage2, height, in, PimInteger, "768"),
    PIM_PORT(RenderLayersToImage2, colorDepth, in, PimImageColorDepth, "\"8bpc\""),
    PIM_PORT(RenderLayersToImage2, multisampling, in, PimMultisample, "\"4\""),
    PIM_PORT(RenderLayersToImage2, image, out, PimImage, ""),
    // 32 BlendImages
    PIM_PORT(BlendImages, refresh, in, event, ""),
    PIM_PORT(BlendImages, background, in, PimImage, ""),
    PIM_PORT(BlendImages, foreground, in, PimImage, ""),
    PIM_PORT(BlendImages, blendMode, in, PimBlendMode, "\"lighter-color\""),
    PIM_PORT(BlendImages, foregroundOpacity, in, PimReal, "1"),
    PIM_PORT(BlendImages, replaceOpacity, in, PimBoolean, "true"),
    PIM_PORT(BlendImages, blended, out, PimImage, ""),
    // 33 ResizeImage
    PIM_PORT(ResizeImage, refresh, in, event, ""),
    PIM_PORT(ResizeImage, image, in, PimImage, ""),
    PIM_PORT(ResizeImage, sizingMode, in, PimSizingMode, "\"proportional\""),
    PIM_PORT(ResizeImage, width, in, PimInteger, ""),
    PIM_PORT(ResizeImage, height, in, PimInteger, ""),
    PIM_PORT(ResizeImage, resizedImage, out, PimImage, ""),
    // 34 RenderImageToWindow_Driver
    PIM_PORT(RenderImageToWindow_Driver, refresh, in, event, ""),
    PIM_PORT(RenderImageToWindow_Driver, image, in, PimImage, ""),
    PIM_PORT(RenderImageToWindow_Driver, setWindowDescription, in, PimWindowDescription, ""),
    PIM_PORT(RenderImageToWindow_Driver, updatedWindow, trigger, PimRenderedLayers, ""),
    // 35 FireOnStart_Driver
    PIM_PORT(FireOnStart_Driver, refresh, in, event, ""),
    PIM_PORT(FireOnStart_Driver, started, trigger, event, ""),
    // 36 ManuallyFirableTrigger
    PIM_PORT(ManuallyFirableTrigger, refresh, in, event, ""),
    PIM_PORT(ManuallyFirableTrigger, fire, in, event, ""),
    PIM_PORT(ManuallyFirableTrigger, spunOff, trigger, event, ""),
    // 37 ChangeWindowSize_Driver
    PIM_PORT(ChangeWindowSize_Driver, refresh, in, event, ""),
    PIM_PORT(ChangeWindowSize_Driver, windowDescription, in, PimWindowDescription, ""),
    PIM_PORT(ChangeWindowSize_Driver, width, in, PimInteger, "1024"),
    PIM_PORT(ChangeWindowSize_Driver, height, in, PimInteger, "768"),
    PIM_PORT(ChangeWindowSize_Driver, unit, in, PimCoordinateUnit, "\"points\""),
    PIM_PORT(ChangeWindowSize_Driver, changedWindowDescription, out, PimWindowDescription, ""),
    // 38 GetWindowDimensions_Driver
    PIM_PORT(GetWindowDimensions_Driver, refresh, in, event, ""),
    PIM_PORT(GetWindowDimensions_Driver, window, in, PimRenderedLayers, "", door),
    PIM_PORT(GetWindowDimensions_Driver, unit, in, PimCoordinateUnit, "\"pixels\"", blocking),
    PIM_PORT(GetWindowDimensions_Driver, topLeft, out, PimPoint2d, ""),
    PIM_PORT(GetWindowDimensions_Driver, bottomRight, out, PimPoint2d, ""),
    PIM_PORT(GetWindowDimensions_Driver, width, out, PimReal, ""),
    PIM_PORT(GetWindowDimensions_Driver, height, out, PimReal, ""),
    PIM_PORT(GetWindowDimensions_Driver, aspectRatio, out, PimReal, ""),
    // 39 Round_Driver
    PIM_PORT(Round_Driver, refresh, in, event, ""),
    PIM_PORT(Round_Driver, real, in, PimReal, "0.0"),
    PIM_PORT(Round_Driver, rounded, out, PimInteger, ""),
    // 40 Round_Driver2
    PIM_PORT(Round_Driver2, refresh, in, event, ""),
    PIM_PORT(Round_Driver2, real, in, PimReal, "0.0"),
    PIM_PORT(Round_Driver2, rounded, out, PimInteger, ""),
    // 41 Round_Driver3
    PIM_PORT(Round_Driver3, refresh, in, event, ""),
    PIM_PORT(Round_Driver3, real, in, PimReal, "0.0"),
    PIM_PORT(Round_Driver3, rounded, out, PimInteger, ""),
    // 42 Round_Driver4
    PIM_PORT(Round_Driver4, refresh, in, event, ""),
    PIM_PORT(Round_Driver4, real, in, PimReal, "0.0"),
    PIM_PORT(Round_Driver4, rounded, out, PimInteger, ""),
    // 43 PublishedOutputs
    PIM_PORT(PublishedOutputs, refresh, in, event, ""),
    PIM_PORT(PublishedOutputs, gather, in, event, ""),
    // 44 SelectInput
    PIM_PORT(SelectInput, refresh, in, event, ""),
    PIM_PORT(SelectInput, which, in, PimBoolean, "false"),
    PIM_PORT(SelectInput, falseOption, in, PimReal, "0", door),
    PIM_PORT(SelectInput, trueOption, in, PimReal, "", door),
    PIM_PORT(SelectInput, out, out, PimReal, ""),
    // 45 SelectInput2
    PIM_PORT(SelectInput2, refresh, in, event, ""),
    PIM_PORT(SelectInput2, which, in, PimBoolean, "false"),
    PIM_PORT(SelectInput2, falseOption, in, PimReal, "0.10000000000000001", door),
    PIM_PORT(SelectInput2, trueOption, in, PimReal, "", door),
    PIM_PORT(SelectInput2, out, out, PimReal, ""),
    // 46 RenderLayersToImage
    PIM_PORT(RenderLayersToImage, refresh, in, event, ""),
    PIM_PORT(RenderLayersToImage, layers, in, PimList_PimLayer, ""),
    PIM_PORT(RenderLayersToImage, width, in, PimInteger, ""),
    PIM_PORT(RenderLayersToImage, height, in, PimInteger, ""),
    PIM_PORT(RenderLayersToImage, colorDepth, in, PimImageColorDepth, "\"8bpc\""),
    PIM_PORT(RenderLayersToImage, multisampling, in, PimMultisample, "\"4\""),
    PIM_PORT(RenderLayersToImage, image, out, PimImage, ""),
    // 47 BlendImageWithFeedback
    PIM_PORT(BlendImageWithFeedback, refresh, in, event, ""),
    PIM_PORT(BlendImageWithFeedback, image, in, PimImage, ""),
    PIM_PORT(BlendImageWithFeedback, imageTransform, in, PimTransform2d, "\"identity\""),
    PIM_PORT(BlendImageWithFeedback, feedbackTransform, in, PimTransform2d,
             "{\"translation\":[0.41999998688697815,0],\"rotation\":0,\"scale\":[1,1]}"),
    PIM_PORT(BlendImageWithFeedback, feedbackOpacity, in, PimReal, "0.64000000000000001"),
    PIM_PORT(BlendImageWithFeedback, feedbackBlendMode, in, PimBlendMode, "\"normal\""),
    PIM_PORT(BlendImageWithFeedback, pixelAligned, in, PimBoolean, "false"),
    PIM_PORT(BlendImageWithFeedback, imageInForeground, in, PimBoolean, "true"),
    PIM_PORT(BlendImageWithFeedback, width, in, PimInteger, "0"),
    PIM_PORT(BlendImageWithFeedback, height, in, PimInteger, "0"),
    PIM_PORT(BlendImageWithFeedback, colorDepth, in, PimImageColorDepth, "\"8bpc\""),
    PIM_PORT(BlendImageWithFeedback, feedbackImage, out, PimImage, ""),
    // 48 SummarizeValue
    PIM_PORT(SummarizeValue, refresh, in, event, ""),
    PIM_PORT(SummarizeValue, value, in, PimReal, ""),
    PIM_PORT(SummarizeValue, summary, out, PimText, ""),
    // 49 ScrambleImage
    PIM_PORT(ScrambleImage, refresh, in, event, ""),
    PIM_PORT(ScrambleImage, image, in, PimImage, ""),
    PIM_PORT(ScrambleImage, squareSize, in, PimReal, "0.1"),
    PIM_PORT(ScrambleImage, center, in, PimPoint2d, "{\"x\":0.0,\"y\":0.0}"),
    PIM_PORT(ScrambleImage, chaos, in, PimReal, "0.10000000000000001"),
    PIM_PORT(ScrambleImage, time, in, PimReal, ""),
    PIM_PORT(ScrambleImage, scrambledImage, out, PimImage, ""),
};
#undef PIM_PORT
// Covers all nodes together and is compared with the end of firstPort in an assertion below.
inline constexpr std::size_t portCount = std::size(ports);

// How many ports each node has. The ports come node by node in node order, each named
// "node:port"; a port out of that order fails the build.
inline constexpr auto portCounts = [] {
// Takes the names from the same node rows as the enum, so names[n] belongs to node n.
#define PIM_NODE_NAME(node, ...) #node,
  constexpr std::string_view names[] = {PIM_NODES(PIM_NODE_NAME)};
#undef PIM_NODE_NAME
  std::array<uint8_t, nodeCount> counts{};
  std::size_t n = 0;
  // `n` only moves forward. The two rows of FireOnDisplayRefresh_Driver keep it at 0 and make
  // counts[0] 2, and the first row of FireOnDisplayRefresh then moves it to 1. A row that returns
  // to an earlier node finds no match ahead, so `n` runs on to nodeCount. A node without rows is
  // skipped here with a count of 0 and caught by a later assertion.
  for (const Port &p : ports) {
    std::string_view identifier = p.identifier;
    // Takes the part before the colon and compares it whole. A prefix test would confuse
    // FireOnDisplayRefresh with FireOnDisplayRefresh_Driver.
    std::string_view owner = identifier.substr(0, identifier.find(':'));
    while (n < nodeCount && names[n] != owner) ++n;
    // Reaching a throw isn't allowed in a constant expression, so the compiler stops here and
    // shows this text. No exception is thrown at run time, as the table is constexpr.
    if (n == nodeCount) throw "a port out of node order";
    ++counts[n];
  }
  return counts;
}();

// Needs portCounts to be complete first, which is why the node rows are expanded again here, after
// the ports.
inline constexpr Node nodes[nodeCount] = {
#define PIM_NODE(node, nodeClass, hasInstanceData, kind) \
  {#node, nodeClass, hasInstanceData, portCounts[node], NodeKind::kind},
    PIM_NODES(PIM_NODE)
#undef PIM_NODE
};

// ---- lookups, all constant

// Where each node's ports begin in `ports`.
inline constexpr auto firstPort = [] {
  // A running sum with one extra entry. The first three nodes have 2, 2 and 3 ports, so the array
  // begins 0, 2, 4, 7. The extra last entry holds the total, which the assertion on the tables
  // compares with portCount.
  std::array<uint16_t, nodeCount + 1> first{};
  for (std::size_t n = 0; n < nodeCount; ++n) first[n + 1] = first[n] + nodes[n].portCount;
  return first;
}();

// The index isn't checked against the node's own port count. An index one too high gives the next
// node's first port, and since that is still inside `ports`, even constant evaluation accepts it.
// port(FireOnDisplayRefresh, 1) reads ports[2 + 1], its requestedFrame.
constexpr const Port &port(std::size_t node, std::size_t index) { return ports[firstPort[node] + index]; }
constexpr const Port &port(PortRef ref) { return port(ref.node, ref.port); }
// A view into the constant table, so it stays valid for the whole run. Positions in it are the
// port indices that PortRef and the node contexts use.
constexpr std::span<const Port> portsOf(std::size_t node) { return {ports + firstPort[node], nodes[node].portCount}; }

// The port by its name; a name the node doesn't have fails the build.
constexpr PortRef portNamed(NodeIndex node, std::string_view name) {
  // Names are compared within one node only, because many nodes share names such as refresh, value
  // and width. Searching MakeList3 for "2" gives port 2, after refresh and "1".
  auto all = portsOf(node);
  for (std::size_t p = 0; p < all.size(); ++p)
    if (all[p].name == name) return {node, static_cast<uint8_t>(p)};
  // Stops the build when the call is evaluated as a constant, as in the tables here. A call with
  // run-time arguments would really throw.
  throw "no such port";
}

// ---- cables

// Listed by source node, and for one source in the order its transmission handles them.
#define PIM_CABLE(fromNode, fromPort, toNode, toPort, carries) \
  Cable{portNamed(fromNode, #fromPort), portNamed(toNode, #toPort), carries}
// Both ends are resolved by name as the table is built, so moving a port within its node needs no
// change here. Keep all cables of one output together: cablesFrom returns the first run it finds,
// and a cable placed elsewhere would be left out of transmissions. Reordering cables within a run
// changes the order in which values and telemetry go out. Adding or removing one can also change
// reaches, upstream chains and end locks, and so may call for new chain rows.
inline constexpr Cable cables[] = {
    PIM_CABLE(FireOnDisplayRefresh_Driver, requestedFrame, HoldValue_Driver2, update, eventOnly),      // 1
    PIM_CABLE(FireOnDisplayRefresh_Driver, requestedFrame, HoldValue_Driver4, update, eventOnly),      // 2
    PIM_CABLE(FireOnDisplayRefresh_Driver, requestedFrame, AllowFirstValue_Driver, value, eventOnly),  // 3
    PIM_CABLE(FireOnDisplayRefresh_Driver, requestedFrame, ScrambleImage, time, data),                 // 4
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, SummarizeValue, value, eventOnly),                 // 5
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, AddAnalogImageDistortion, image, eventOnly),       // 6
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, BlendImageWithFeedback, image, eventOnly),         // 7
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, MakeFont, fontName, eventOnly),                    // 8
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, MakeRandomValue, minimum, eventOnly),              // 9
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, MixAudioChannels6, samples, eventOnly),            // 10
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, MakeRectangleLayer, color, eventOnly),             // 11
    PIM_CABLE(FireOnDisplayRefresh, requestedFrame, MakeRandomValue2, minimum, eventOnly),             // 12
    PIM_CABLE(ReceiveLiveAudio2, receivedChannels, MixAudioChannels6, samples, data),                  // 13
    PIM_CABLE(FireOnLiveEditingReload_Driver, reloaded, HoldValue_Driver3, update, eventOnly),         // 14
    PIM_CABLE(FireOnLiveEditingReload_Driver, reloaded, HoldValue_Driver, update, eventOnly),          // 15
    PIM_CABLE(HoldValue_Driver, heldValue, SelectLatest_Driver2, option2, data),                       // 16
    PIM_CABLE(PublishedInputs, AudioGainOut, IsGreaterThan, b, data),                                  // 17
    PIM_CABLE(PublishedInputs, AudioGainOut, AllowFirstValue_Driver, value, data),                     // 18
    PIM_CABLE(MakeRandomValue, value, SelectInput, trueOption, data),                                  // 19
    PIM_CABLE(MakeRandomValue2, value, SelectInput2, trueOption, data),                                // 20
    PIM_CABLE(MixAudioChannels6, mixedSamples, CalculateLoudness, samples, data),                      // 21
    PIM_CABLE(CalculateLoudness, loudness, IsGreaterThan, a, data),                                    // 22
    PIM_CABLE(AllowFirstValue_Driver, firstValue, IsGreaterThan, b, eventOnly),                        // 23
    PIM_CABLE(IsGreaterThan, greaterThan, SelectInput, which, data),                                   // 24
    PIM_CABLE(IsGreaterThan, greaterThan, SelectInput2, which, data),                                  // 25
    PIM_CABLE(Divide, quotient, AddAnalogImageDistortion, bearding, data),                             // 26
    PIM_CABLE(Divide, quotient, ScrambleImage, squareSize, data),                                      // 27
    PIM_CABLE(Divide2, quotient, MakeRectangleLayer, width, data),                                     // 28
    PIM_CABLE(HoldValue_Driver2, heldValue, AllowChanges_Driver, value, data),                         // 29
    PIM_CABLE(AllowChanges_Driver, changedValue, SelectLatest_Driver2, option1, data),                 // 30
    PIM_CABLE(SelectLatest_Driver2, latest, RenderLayersToImage, width, data),                         // 31
    PIM_CABLE(SelectLatest_Driver2, latest, ResizeImage, width, data),                                 // 32
    PIM_CABLE(HoldValue_Driver3, heldValue, SelectLatest_Driver, option2, data),                       // 33
    PIM_CABLE(HoldValue_Driver4, heldValue, AllowChanges_Driver2, value, data),                        // 34
    PIM_CABLE(AllowChanges_Driver2, changedValue, SelectLatest_Driver, option1, data),                 // 35
    PIM_CABLE(SelectLatest_Driver, latest, RenderLayersToImage, height, data),                         // 36
    PIM_CABLE(SelectLatest_Driver, latest, ResizeImage, height, data),                                 // 37
    PIM_CABLE(Make2DPoint, point, MakeRectangleLayer, center, data),                                   // 38
    PIM_CABLE(Make2DPoint, point, ScrambleImage, center, data),                                        // 39
    PIM_CABLE(AddAnalogImageDistortion, distortedImage, BlendImages, foreground, data),                // 40
    PIM_CABLE(MakeList3, list, Multiply2, values, data),                                               // 41
    PIM_CABLE(Multiply2, product, MakeFont, pointSize, data),                                          // 42
    PIM_CABLE(MakeFont, font, MakeTextLayer, font, data),                                              // 43
    PIM_CABLE(MakeRectangleLayer, layer, MakeList, 1, data),                                           // 44
    PIM_CABLE(MakeList, list, RenderLayersToImage, layers, data),                                      // 45
    PIM_CABLE(MakeTextLayer, layer, MakeList4, 1, data),                                               // 46
    PIM_CABLE(MakeList4, list, RenderLayersToImage2, layers, data),                                    // 47
    PIM_CABLE(RenderLayersToImage2, image, BlendImages, background, data),                             // 48
    PIM_CABLE(BlendImages, blended, ScrambleImage, image, data),                                       // 49
    PIM_CABLE(ResizeImage, resizedImage, RenderImageToWindow_Driver, image, data),                     // 50
    PIM_CABLE(RenderImageToWindow_Driver, updatedWindow, GetWindowDimensions_Driver, window, data),    // 51
    PIM_CABLE(FireOnStart_Driver, started, ChangeWindowSize_Driver, windowDescription, eventOnly),     // 52
    PIM_CABLE(ChangeWindowSize_Driver, changedWindowDescription, RenderImageToWindow_Driver, setWindowDescription,
              data),                                                                          // 53
    PIM_CABLE(GetWindowDimensions_Driver, width, Round_Driver, real, data),                   // 54
    PIM_CABLE(GetWindowDimensions_Driver, width, Round_Driver2, real, data),                  // 55
    PIM_CABLE(GetWindowDimensions_Driver, height, Round_Driver3, real, data),                 // 56
    PIM_CABLE(GetWindowDimensions_Driver, height, Round_Driver4, real, data),                 // 57
    PIM_CABLE(Round_Driver, rounded, HoldValue_Driver2, value, data),                         // 58
    PIM_CABLE(Round_Driver2, rounded, HoldValue_Driver, value, data),                         // 59
    PIM_CABLE(Round_Driver3, rounded, HoldValue_Driver4, value, data),                        // 60
    PIM_CABLE(Round_Driver4, rounded, HoldValue_Driver3, value, data),                        // 61
    PIM_CABLE(SelectInput, out, MakeList3, 1, data),                                          // 62
    PIM_CABLE(SelectInput, out, Divide2, a, data),                                            // 63
    PIM_CABLE(SelectInput, out, SummarizeValue, value, data),                                 // 64
    PIM_CABLE(SelectInput2, out, Make2DPoint, x, data),                                       // 65
    PIM_CABLE(SelectInput2, out, Divide, a, data),                                            // 66
    PIM_CABLE(RenderLayersToImage, image, BlendImageWithFeedback, image, data),               // 67
    PIM_CABLE(BlendImageWithFeedback, feedbackImage, AddAnalogImageDistortion, image, data),  // 68
    PIM_CABLE(SummarizeValue, summary, MakeTextLayer, text, data),                            // 69
    PIM_CABLE(ScrambleImage, scrambledImage, ResizeImage, image, data),                       // 70
};
#undef PIM_CABLE
// Also serves as the "not found" position in cablesFrom.
inline constexpr std::size_t cableCount = std::size(cables);

// The cables of one output are contiguous in `cables`.
constexpr std::span<const Cable> cablesFrom(PortRef from) {
  // Skips to the output's first cable, then walks to the end of its run. For SelectInput:out that
  // is cables 62 to 64 of the numbered rows, a span of three. An output without cables, such as
  // GetWindowDimensions_Driver:topLeft, leaves both positions at cableCount and gives an empty
  // span, so callers can loop without a test.
  std::size_t first = 0;
  while (first < cableCount && !(cables[first].from == from)) ++first;
  std::size_t last = first;
  while (last < cableCount && cables[last].from == from) ++last;
  return {cables + first, last - first};
}
constexpr std::span<const Cable> cablesFrom(std::size_t node, std::size_t portIndex) {
  // The casts narrow to the width that PortRef stores, so both arguments must be real indices
  // below 256.
  return cablesFrom(PortRef{static_cast<uint8_t>(node), static_cast<uint8_t>(portIndex)});
}

// Where an event goes along the cables. It stops at an input that doesn't pass events on,
// though that input's node is reached.
struct Reach {
  // A node can be reached without passing. In the updatedWindow event, Round_Driver sends to
  // HoldValue_Driver2:value, a blocking input: HoldValue_Driver2 is reached and has to run, but
  // the event goes no further, and AllowChanges_Driver isn't reached.
  std::array<bool, nodeCount> reached{};  // an event arrives at one of its inputs
  std::array<bool, nodeCount> passing{};  // ...at one that passes it on to the node's outputs

  // The event is taken as far as it might go. A door counts as passing, since the node class may
  // let the event through, so the result can be larger than what a single event really touches.
  // Schedules and locks have to cover the larger case.
  constexpr void follow(PortRef from) {
    for (const Cable &cable : cablesFrom(from)) {
      reached[cable.to.node] = true;
      // The `passing` test keeps a node's outputs from being followed more than once when several
      // paths meet at it, as they do at MakeRectangleLayer. A node first reached at a blocking
      // input can still begin passing when a later cable arrives at another input.
      if (port(cable.to).role != blocking && !passing[cable.to.node]) passOn(cable.to.node);
    }
  }
  // The mark is set before the outputs are followed, so if cables ever led back to this node, the
  // recursion would stop there. Trigger ports are left out because what they send is an event of
  // its own, with its own schedule.
  constexpr void passOn(std::size_t node) {
    passing[node] = true;
    auto all = portsOf(node);
    for (std::size_t p = 0; p < all.size(); ++p)
      if (all[p].direction == out) follow({static_cast<uint8_t>(node), static_cast<uint8_t>(p)});
  }
};

// ---- triggers

// Trigger, its node and port, the type of the value it carries (or event), whether busy events
// are dropped rather than queued, the most threads its event may use, its event id (new, the
// executing event's, or new and spun off from it) and what its worker locks: the whole lock list,
// only the trigger node, or nothing, since the published-input call has locked the list under the
// event's id before it fires.
#define PIM_TRIGGERS(X)                                                                                      \
  X(displayRefresh, FireOnDisplayRefresh, requestedFrame, PimReal, true, 10, fresh, wholeList)               \
  X(liveAudio, ReceiveLiveAudio2, receivedChannels, PimList_PimAudioSamples, true, 5, fresh, wholeList)      \
  X(displayRefreshDriver, FireOnDisplayRefresh_Driver, requestedFrame, PimReal, true, 7, fresh, wholeList)   \
  X(reload, FireOnLiveEditingReload_Driver, reloaded, event, false, 2, fresh, wholeList)                     \
  X(start, FireOnStart_Driver, started, event, false, 1, fresh, wholeList)                                   \
  X(updatedWindow, RenderImageToWindow_Driver, updatedWindow, PimRenderedLayers, false, 4, fresh, wholeList) \
  X(publishedInput, PublishedInputsTrigger, spunOff, event, false, 5, executing, heldByCaller)               \
  X(manual, ManuallyFirableTrigger, spunOff, event, false, 1, spunOff, triggerNodeOnly)

// A trigger's position in PIM_TRIGGERS is its index into triggerPorts and `triggers`, and the
// chain rows are laid out in the same order.
enum TriggerIndex : uint8_t {
#define PIM_TRIGGER_INDEX(trigger, ...) trigger,
  PIM_TRIGGERS(PIM_TRIGGER_INDEX)
#undef PIM_TRIGGER_INDEX
};
// There are eight triggers, one for each port whose direction is `trigger`; an assertion below
// compares the two counts.
inline constexpr std::size_t triggerCount = 0 PIM_TRIGGERS(PIM_COUNT_ROW);

// Kept apart from `triggers` because reachOf and the lock lists need the ports before that table
// can be built.
inline constexpr PortRef triggerPorts[triggerCount] = {
#define PIM_TRIGGER_PORT(trigger, node, port, ...) portNamed(node, #port),
    PIM_TRIGGERS(PIM_TRIGGER_PORT)
#undef PIM_TRIGGER_PORT
};

// ---- chain schedules

// PIM_CHAINS_<trigger>(CHAIN, T) lists the trigger's chains in index order, each as
// CHAIN(T, run by, scheduled by, its nodes in the order the chain runs them...): run by its own
// `chainWorker` or by the `triggerWorker` itself; scheduled by the chain whose end schedules it, or
// byTriggerWorker. What a chain waits for and what it locks at its end follow from the cables.

// FireOnDisplayRefresh:requestedFrame
#define PIM_CHAINS_displayRefresh(CHAIN, T)                                                            \
  CHAIN(T, chainWorker, byTriggerWorker, MixAudioChannels6, CalculateLoudness, IsGreaterThan) /* 0 */  \
  CHAIN(T, chainWorker, byTriggerWorker, MakeRandomValue)                                     /* 1 */  \
  CHAIN(T, chainWorker, 0, SelectInput)                                                       /* 2 */  \
  CHAIN(T, triggerWorker, byTriggerWorker, MakeRandomValue2)                                  /* 3 */  \
  CHAIN(T, chainWorker, 0, SelectInput2)                                                      /* 4 */  \
  CHAIN(T, chainWorker, 4, Make2DPoint)                                                       /* 5 */  \
  CHAIN(T, chainWorker, 2, Divide2)                                                           /* 6 */  \
  CHAIN(T, chainWorker, 2, MakeList3, Multiply2)                                              /* 7 */  \
  CHAIN(T, chainWorker, 6, MakeRectangleLayer, MakeList, RenderLayersToImage)                 /* 8 */  \
  CHAIN(T, chainWorker, 2, SummarizeValue)                                                    /* 9 */  \
  CHAIN(T, chainWorker, 7, MakeFont)                                                          /* 10 */ \
  CHAIN(T, chainWorker, 4, Divide)                                                            /* 11 */ \
  CHAIN(T, chainWorker, 10, MakeTextLayer, MakeList4, RenderLayersToImage2)                   /* 12 */ \
  CHAIN(T, chainWorker, 8, BlendImageWithFeedback)                                            /* 13 */ \
  CHAIN(T, chainWorker, 13, AddAnalogImageDistortion)                                         /* 14 */ \
  CHAIN(T, chainWorker, 14, BlendImages)                                                      /* 15 */ \
  CHAIN(T, chainWorker, 15, ScrambleImage, ResizeImage, RenderImageToWindow_Driver)           /* 16 */ \
  CHAIN(T, chainWorker, 16, PublishedOutputs)                                                 /* 17 */

// ReceiveLiveAudio2:receivedChannels
#define PIM_CHAINS_liveAudio(CHAIN, T)                                                                         \
  CHAIN(T, triggerWorker, byTriggerWorker, MixAudioChannels6, CalculateLoudness, IsGreaterThan)       /* 0 */  \
  CHAIN(T, chainWorker, 0, SelectInput)                                                               /* 1 */  \
  CHAIN(T, chainWorker, 0, SelectInput2)                                                              /* 2 */  \
  CHAIN(T, chainWorker, 2, Make2DPoint)                                                               /* 3 */  \
  CHAIN(T, chainWorker, 1, Divide2)                                                                   /* 4 */  \
  CHAIN(T, chainWorker, 1, MakeList3, Multiply2, MakeFont)                                            /* 5 */  \
  CHAIN(T, chainWorker, 4, MakeRectangleLayer, MakeList, RenderLayersToImage, BlendImageWithFeedback) /* 6 */  \
  CHAIN(T, chainWorker, 1, SummarizeValue)                                                            /* 7 */  \
  CHAIN(T, chainWorker, 2, Divide)                                                                    /* 8 */  \
  CHAIN(T, chainWorker, 5, MakeTextLayer, MakeList4, RenderLayersToImage2)                            /* 9 */  \
  CHAIN(T, chainWorker, 6, AddAnalogImageDistortion)                                                  /* 10 */ \
  CHAIN(T, chainWorker, 10, BlendImages)                                                              /* 11 */ \
  CHAIN(T, chainWorker, 11, ScrambleImage, ResizeImage, RenderImageToWindow_Driver)                   /* 12 */ \
  CHAIN(T, chainWorker, 12, PublishedOutputs)                                                         /* 13 */

// FireOnDisplayRefresh_Driver:requestedFrame
#define PIM_CHAINS_displayRefreshDriver(CHAIN, T)                                                                 \
  CHAIN(T, chainWorker, byTriggerWorker, AllowFirstValue_Driver, IsGreaterThan)                          /* 0 */  \
  CHAIN(T, chainWorker, 0, SelectInput)                                                                  /* 1 */  \
  CHAIN(T, chainWorker, 0, SelectInput2)                                                                 /* 2 */  \
  CHAIN(T, chainWorker, byTriggerWorker, HoldValue_Driver4, AllowChanges_Driver2, SelectLatest_Driver)   /* 3 */  \
  CHAIN(T, triggerWorker, byTriggerWorker, HoldValue_Driver2, AllowChanges_Driver, SelectLatest_Driver2) /* 4 */  \
  CHAIN(T, chainWorker, 2, Make2DPoint)                                                                  /* 5 */  \
  CHAIN(T, chainWorker, 1, Divide2)                                                                      /* 6 */  \
  CHAIN(T, chainWorker, 1, MakeList3, Multiply2, MakeFont)                                               /* 7 */  \
  CHAIN(T, chainWorker, 6, MakeRectangleLayer, MakeList)                                                 /* 8 */  \
  CHAIN(T, chainWorker, 1, SummarizeValue)                                                               /* 9 */  \
  CHAIN(T, chainWorker, 2, Divide)                                                                       /* 10 */ \
  CHAIN(T, chainWorker, 7, MakeTextLayer, MakeList4, RenderLayersToImage2)                               /* 11 */ \
  CHAIN(T, chainWorker, 8, RenderLayersToImage, BlendImageWithFeedback)                                  /* 12 */ \
  CHAIN(T, chainWorker, 12, AddAnalogImageDistortion)                                                    /* 13 */ \
  CHAIN(T, chainWorker, 13, BlendImages)                                                                 /* 14 */ \
  CHAIN(T, chainWorker, 14, ScrambleImage)                                                               /* 15 */ \
  CHAIN(T, chainWorker, 15, ResizeImage, RenderImageToWindow_Driver)                                     /* 16 */ \
  CHAIN(T, chainWorker, 16, PublishedOutputs)                                                            /* 17 */

// FireOnLiveEditingReload_Driver:reloaded
#define PIM_CHAINS_reload(CHAIN, T)                                                                     \
  CHAIN(T, chainWorker, byTriggerWorker, HoldValue_Driver3, SelectLatest_Driver)   /* 0 */              \
  CHAIN(T, triggerWorker, byTriggerWorker, HoldValue_Driver, SelectLatest_Driver2) /* 1 */              \
  CHAIN(T, chainWorker, 0, RenderLayersToImage, BlendImageWithFeedback, AddAnalogImageDistortion,       \
        BlendImages, ScrambleImage)                                                /* 2 */              \
  CHAIN(T, chainWorker, 0, ResizeImage, RenderImageToWindow_Driver)                /* 3 */              \
  CHAIN(T, chainWorker, 3, PublishedOutputs)                                       /* 4 */

// FireOnStart_Driver:started
#define PIM_CHAINS_start(CHAIN, T)                                                                      \
  CHAIN(T, triggerWorker, byTriggerWorker, ChangeWindowSize_Driver, RenderImageToWindow_Driver) /* 0 */ \
  CHAIN(T, chainWorker, 0, PublishedOutputs)                                                    /* 1 */

// RenderImageToWindow_Driver:updatedWindow
#define PIM_CHAINS_updatedWindow(CHAIN, T)                                     \
  CHAIN(T, triggerWorker, byTriggerWorker, GetWindowDimensions_Driver) /* 0 */ \
  CHAIN(T, chainWorker, 0, Round_Driver4, HoldValue_Driver3)           /* 1 */ \
  CHAIN(T, chainWorker, 0, Round_Driver3, HoldValue_Driver4)           /* 2 */ \
  CHAIN(T, chainWorker, 0, Round_Driver2, HoldValue_Driver)            /* 3 */ \
  CHAIN(T, chainWorker, 0, Round_Driver, HoldValue_Driver2)            /* 4 */ \
  CHAIN(T, chainWorker, 1, PublishedOutputs)                           /* 5 */

// PublishedInputsTrigger:spunOff
#define PIM_CHAINS_publishedInput(CHAIN, T)                                                                    \
  CHAIN(T, triggerWorker, byTriggerWorker, PublishedInputs)                                           /* 0 */  \
  CHAIN(T, chainWorker, 0, AllowFirstValue_Driver)                                                    /* 1 */  \
  CHAIN(T, chainWorker, 0, IsGreaterThan)                                                             /* 2 */  \
  CHAIN(T, chainWorker, 2, SelectInput)                                                               /* 3 */  \
  CHAIN(T, chainWorker, 2, SelectInput2)                                                              /* 4 */  \
  CHAIN(T, chainWorker, 4, Make2DPoint)                                                               /* 5 */  \
  CHAIN(T, chainWorker, 3, Divide2)                                                                   /* 6 */  \
  CHAIN(T, chainWorker, 3, MakeList3, Multiply2, MakeFont)                                            /* 7 */  \
  CHAIN(T, chainWorker, 6, MakeRectangleLayer, MakeList, RenderLayersToImage, BlendImageWithFeedback) /* 8 */  \
  CHAIN(T, chainWorker, 3, SummarizeValue)                                                            /* 9 */  \
  CHAIN(T, chainWorker, 4, Divide)                                                                    /* 10 */ \
  CHAIN(T, chainWorker, 7, MakeTextLayer, MakeList4, RenderLayersToImage2)                            /* 11 */ \
  CHAIN(T, chainWorker, 8, AddAnalogImageDistortion)                                                  /* 12 */ \
  CHAIN(T, chainWorker, 12, BlendImages)                                                              /* 13 */ \
  CHAIN(T, chainWorker, 13, ScrambleImage, ResizeImage, RenderImageToWindow_Driver)                   /* 14 */ \
  CHAIN(T, chainWorker, 14, PublishedOutputs)                                                         /* 15 */

// Still defined, because PIM_TRIGGER_CHAIN_ROWS pastes a macro name for each trigger. It adds no
// rows, so this trigger gets an empty chain range, and its lock list is its own node alone.
#define PIM_CHAINS_manual(CHAIN, T)  // its event reaches no node

// States what ownChain works out from the upstream lists; an assertion compares the two, so moving
// chains around may require changing this word in the rows.
enum class RunBy : uint8_t { chainWorker, triggerWorker };
// Negative, so it can't be mistaken for a chain index, which starts at 0.
inline constexpr int byTriggerWorker = -1;

// The hand-written part of a schedule. chainTable adds what follows from the cables and becomes
// the form that other code uses.
struct ChainRow {
  TriggerIndex trigger;
  RunBy runBy;
  // Counts from the trigger's first chain, not from the start of chainRows. A 0 in the liveAudio
  // rows means the first liveAudio chain, although that chain is row 18 of the whole table.
  int scheduledBy;
  // Five is the length of the longest chain at present, the one in the reload schedule that goes
  // from RenderLayersToImage to ScrambleImage. A longer chain needs a larger capacity here, in
  // Chain and in endLockOf.
  IndexList<5> nodes;
};
// The chain macros hand on the argument T, which is a parenthesized group such as (reload, node,
// port). Writing PIM_TRIGGER_OF directly before T turns that group into the macro's argument list,
// and only the trigger name is kept.
#define PIM_TRIGGER_OF(trigger, node, port) trigger
#define PIM_CHAIN_ROW(T, runBy, scheduledBy, ...) ChainRow{PIM_TRIGGER_OF T, RunBy::runBy, scheduledBy, {__VA_ARGS__}},
// Pastes the trigger's name to find its PIM_CHAINS_ macro, and passes PIM_CHAIN_ROW in to receive
// the rows.
#define PIM_TRIGGER_CHAIN_ROWS(trigger, node, port, ...) PIM_CHAINS_##trigger(PIM_CHAIN_ROW, (trigger, node, port))
// The rows of one trigger end up next to each other, in PIM_TRIGGERS order, which chainRange needs
// in order to describe them by a start and a count.
inline constexpr ChainRow chainRows[] = {PIM_TRIGGERS(PIM_TRIGGER_CHAIN_ROWS)};
#undef PIM_TRIGGER_CHAIN_ROWS
#undef PIM_CHAIN_ROW
#undef PIM_TRIGGER_OF

// Where a trigger's chains are in `chainRows`.
struct ChainRange {
  // `first` is a position in chainRows and equally in chainTable, which has the same rows in the
  // same order.
  std::size_t first = 0, count = 0;
};
constexpr ChainRange chainRange(TriggerIndex trigger) {
  // The first 18 rows belong to displayRefresh, giving {0, 18}, and the next 14 to liveAudio,
  // giving {18, 14}. For `manual`, which has no rows, the search runs to the end of the table and
  // the count stays 0, so loops over the range do nothing.
  ChainRange range;
  while (range.first < std::size(chainRows) && chainRows[range.first].trigger != trigger) ++range.first;
  while (range.first + range.count < std::size(chainRows) && chainRows[range.first + range.count].trigger == trigger)
    ++range.count;
  return range;
}

// Where the trigger's event goes: from its port's cables and from the first node of each chain
// the trigger worker starts (the published input's, whose port has no cables).
constexpr Reach reachOf(TriggerIndex trigger) {
  // For publishedInput, following the port adds nothing, and the loop begins the walk at
  // PublishedInputs instead. For the other triggers the first nodes of these chains are already
  // passing after the cables have been followed, so the loop doesn't change the result.
  Reach reach;
  reach.follow(triggerPorts[trigger]);
  ChainRange range = chainRange(trigger);
  for (std::size_t c = range.first; c < range.first + range.count; ++c) {
    const ChainRow &row = chainRows[c];
    // Chains scheduled by other chains are left out on purpose. Their nodes have to be reached
    // along cables, or the assertion on the schedules couldn't tell that a chain runs a node the
    // event never gets to.
    if (row.scheduledBy != byTriggerWorker) continue;
    reach.reached[row.nodes[0]] = true;
    if (!reach.passing[row.nodes[0]]) reach.passOn(row.nodes[0]);
  }
  return reach;
}

// What a chain locks after its last node ran and before that node transmits: the node it feeds,
// the set it forks into, or PublishedOutputs, so that no other event can slip in between.
struct EndLock {
  // `one` and `downstreamSet` read `node` in different ways, so check the kind before using it.
  // With `none` the field merely holds a filler.
  enum Kind : uint8_t { one, downstreamSet, none } kind;
  NodeIndex node;  // the node itself, or the node whose downstream set
};
// Short constructors that let endLockOf read like the rule it applies.
constexpr EndLock node(NodeIndex n) { return {EndLock::one, n}; }
constexpr EndLock downstreamSetOf(NodeIndex n) { return {EndLock::downstreamSet, n}; }
// Marks the PublishedOutputs chain. chainTable recognizes that chain by this kind rather than by
// its node.
inline constexpr EndLock nothing{EndLock::none, PublishedOutputs};

// The finished schedule of one chain within its trigger. Indices in it count from the trigger's
// first chain, the same numbering as in the span Trigger::chains.
struct Chain {
  IndexList<5> nodes;     // in the order the chain runs them
  // Four is needed by the last chain of updatedWindow, which waits for chains 1 to 4. A fifth
  // upstream chain would overfill the list and fail the build.
  IndexList<4> upstream;  // chains that finish for the event before this one starts
  // Being scheduled and being allowed to run are two things. In displayRefresh, chain 2 with
  // SelectInput is scheduled at the end of chain 0, but it also waits for chain 1, whose
  // MakeRandomValue feeds trueOption.
  int scheduledBy;        // the chain whose end schedules this one, or byTriggerWorker
  EndLock endLock;
};

// The end lock follows where the last node sends the event: one node, several (its downstream
// set), or none. The PublishedOutputs chain locks nothing.
constexpr EndLock endLockOf(const IndexList<5> &chainNodes, const Reach &reach) {
  // Expects at least one node in the chain; with an empty list the subtraction would wrap around.
  auto last = static_cast<NodeIndex>(chainNodes[chainNodes.size() - 1]);
  // Tested first because this node has no outputs, and the general rule below would make it lock
  // itself.
  if (last == PublishedOutputs) return nothing;
  std::array<bool, nodeCount> next{};
  std::size_t count = 0;
  // Stays PublishedOutputs if the loop finds no destination, so a chain at which the event ends
  // leads straight to the closing node. That happens after RenderImageToWindow_Driver, which has
  // no `out` port, and after HoldValue_Driver in the updatedWindow schedule.
  unsigned long only = PublishedOutputs;
  auto all = portsOf(last);
  // The passing test in the loop condition skips the ports altogether when the event can't leave
  // the node. The result therefore depends on the trigger: HoldValue_Driver2 leads on to
  // AllowChanges_Driver for displayRefreshDriver, but ends the event for updatedWindow, where only
  // its blocking input is reached.
  for (std::size_t p = 0; reach.passing[last] && p < all.size(); ++p)
    if (all[p].direction == out)
      for (const Cable &cable : cablesFrom(last, p))
        if (!next[cable.to.node]) {
          // Nodes are counted, not cables, so two cables into the same node would still give a
          // lock on that one node.
          next[cable.to.node] = true;
          only = cable.to.node;
          ++count;
        }
  // SelectInput feeds MakeList3, Divide2 and SummarizeValue, so its count is 3 and its downstream
  // set is locked. RenderLayersToImage feeds just BlendImageWithFeedback and locks that node
  // alone.
  if (count > 1) return downstreamSetOf(last);
  return node(static_cast<NodeIndex>(only));
}

// Each chain waits for the chains that send the event along a cable into it; the
// PublishedOutputs chain, for those that end by locking PublishedOutputs.
inline constexpr auto chainTable = [] {
  // All triggers' chains share one table, and `rows` also serves as the mark for "no chain".
  constexpr std::size_t rows = std::size(chainRows);
  std::array<Chain, rows> table{};
  for (std::size_t t = 0; t < triggerCount; ++t) {
    ChainRange range = chainRange(static_cast<TriggerIndex>(t));
    Reach reach = reachOf(static_cast<TriggerIndex>(t));
    // Rebuilt for each trigger, because the same node sits in different chains in different
    // schedules. Nodes that this trigger doesn't run keep the value `rows`, and cables at them are
    // ignored below.
    std::array<std::size_t, nodeCount> chainOf{};
    chainOf.fill(rows);
    for (std::size_t c = range.first; c < range.first + range.count; ++c) {
      // The upstream list is left empty at first, since it can be filled only when the chain of
      // every node and all end locks of this trigger are known.
      table[c] = {chainRows[c].nodes, {}, chainRows[c].scheduledBy, endLockOf(chainRows[c].nodes, reach)};
      for (unsigned long n : chainRows[c].nodes) chainOf[n] = c;
    }
    // A matrix of flags instead of direct additions, so that several cables between the same two
    // chains give one upstream entry.
    std::array<std::array<bool, rows>, rows> feeds{};  // [from][to]
    for (const Cable &cable : cables) {
      std::size_t from = chainOf[cable.from.node], to = chainOf[cable.to.node];
      // A cable makes one chain wait for another only if both ends run for this trigger, in
      // different chains, and the event can leave the source. Within a chain the node order is
      // enough. The `out` test leaves out trigger ports, whose events run under another schedule.
      if (from != rows && to != rows && from != to && reach.passing[cable.from.node] &&
          port(cable.from).direction == out)
        feeds[from][to] = true;
    }
    for (std::size_t c = range.first; c < range.first + range.count; ++c)
      for (std::size_t u = range.first; u < range.first + range.count; ++u) {
        // The PublishedOutputs chain has no incoming cables, so `feeds` says nothing about it and
        // the end locks are used instead. In publishedInput, chain 2 gets upstream {0, 1}:
        // PublishedInputs feeds IsGreaterThan directly, and AllowFirstValue_Driver sends it an
        // event.
        bool waits = table[c].endLock.kind == EndLock::none
                         ? table[u].endLock.kind == EndLock::one && table[u].endLock.node == PublishedOutputs
                         : feeds[u][c];
        // The subtraction turns a table row into a number within the trigger. Without it, the
        // upstream entries of all triggers but the first would point at the wrong chains.
        if (waits) table[c].upstream.add(u - range.first);
      }
  }
  return table;
}();

// ---- downstream sets

// Every node an event leaving the node can reach along cables, ascending, without PublishedOutputs.
constexpr NodeList downstreamOf(std::size_t n) {
  // Starts from the node's outputs rather than from an input, so the node itself isn't in its own
  // set unless cables lead back to it. For SelectLatest_Driver2 the walk gives nodes 23, 32, 33,
  // 34, 46, 47 and 49, from the distortion to the window. Blocking inputs end the walk here too.
  Reach reach;
  reach.passOn(n);
  reach.reached[PublishedOutputs] = false;
  return ascending(reach.reached);
}

// Pairs a node with its set for a search by node, as only a few nodes need a set.
struct DownstreamSet {
  NodeIndex node;
  NodeList nodes;
};

// The sets that chains lock at their ends, by node.
inline constexpr auto downstreamSetUsed = [] {
  // Gathers over all triggers. SelectInput ends a chain in several schedules but needs a single
  // entry, because its set depends on the cables and not on the trigger.
  std::array<bool, nodeCount> used{};
  for (const Chain &chain : chainTable)
    if (chain.endLock.kind == EndLock::downstreamSet) used[chain.endLock.node] = true;
  return used;
}();
inline constexpr auto downstreamSets = [] {
  // The array is sized by the number of marked nodes, and the loop below runs over the same list,
  // so each entry is filled.
  std::array<DownstreamSet, ascending(downstreamSetUsed).size()> sets{};
  std::size_t i = 0;
  for (unsigned long n : ascending(downstreamSetUsed)) sets[i++] = {static_cast<NodeIndex>(n), downstreamOf(n)};
  return sets;
}();

// Meant for the node of an end lock whose kind is downstreamSet. For another node the search falls
// through to the last line and returns a set that belongs to someone else.
constexpr const NodeList &downstreamSet(NodeIndex n) {
  for (const DownstreamSet &set : downstreamSets)
    if (set.node == n) return set.nodes;
  return downstreamSets[0].nodes;  // never reached: every chain's set is in the table
}

// ---- the trigger table

// The trigger node, every node its event can reach and PublishedOutputs: the nodes its chains run.
constexpr NodeList lockListOf(TriggerIndex trigger) {
  std::array<bool, nodeCount> locked{};
  // Marked separately because a firing node appears in no chain. For updatedWindow it matters too:
  // RenderImageToWindow_Driver starts that event but isn't run by its chains. The start trigger
  // gets nodes 34, 35, 37 and 43.
  locked[triggerPorts[trigger].node] = true;
  ChainRange range = chainRange(trigger);
  // Reads the written rows, not the reach. The assertion on the schedules below guarantees that
  // the two agree.
  for (std::size_t c = range.first; c < range.first + range.count; ++c)
    for (unsigned long n : chainRows[c].nodes) locked[n] = true;
  return ascending(locked);
}

// The span points into chainTable, which is constant data, so copies of it stay valid. Positions
// in it match the relative indices in `upstream` and `scheduledBy`.
constexpr std::span<const Chain> chainsOf(TriggerIndex trigger) {
  ChainRange range = chainRange(trigger);
  return {chainTable.data() + range.first, range.count};
}

// Everything a trigger's worker needs to know about its event in one row. The port, flags and
// limits come from PIM_TRIGGERS; the lock list and chains are derived.
struct Trigger {
  PortRef port;
  bool drops;  // busy events are dropped rather than queued
  int maxThreads;
  // These enumerators, like those of Locks, must be spelled as in the PIM_TRIGGERS columns,
  // because the table puts `Trigger::` before the column's word.
  enum EventId : uint8_t { fresh, executing, spunOff } eventId;
  enum Locks : uint8_t { wholeList, triggerNodeOnly, heldByCaller } locks;
  NodeList lockList;  // the trigger node, every node its event can reach and PublishedOutputs
  // Empty for `manual`, so code that uses the first or last chain has to test for that.
  std::span<const Chain> chains;
};

inline constexpr Trigger triggers[triggerCount] = {
#define PIM_TRIGGER(trigger, node, port, value, drops, maxThreads, eventId, locks) \
  {triggerPorts[trigger], drops, maxThreads, Trigger::eventId, Trigger::locks, lockListOf(trigger), chainsOf(trigger)},
    PIM_TRIGGERS(PIM_TRIGGER)
#undef PIM_TRIGGER
};

// The value type written in a trigger row isn't stored in the table. It is checked here against
// the port's own type, so the two can't drift apart.
#define PIM_TRIGGER_CARRIES(trigger, node, portName, value, ...) \
  static_assert(port(triggerPorts[trigger]).type == T::value, "the trigger's port carries another type");
PIM_TRIGGERS(PIM_TRIGGER_CARRIES)
#undef PIM_TRIGGER_CARRIES

// The trigger whose port this is, or triggerCount.
constexpr std::size_t triggerAt(PortRef ref) {
  // Tells whether a port is a trigger port at all: an ordinary input or output gives triggerCount,
  // which must not be used as an index.
  for (std::size_t t = 0; t < triggerCount; ++t)
    if (triggers[t].port == ref) return t;
  return triggerCount;
}

// The chain the trigger worker runs itself: the last of the chains with no upstream chain.
constexpr int ownChain(const Trigger &trigger) {
  // Each match overwrites the one before, so the last remains. In displayRefresh, chains 0, 1 and
  // 3 have no upstream chains and the result is 3, which leaves 0 and 1 to chain workers. Without
  // chains the result stays -1.
  int own = -1;
  for (std::size_t c = 0; c < trigger.chains.size(); ++c)
    if (trigger.chains[c].upstream.size() == 0) own = static_cast<int>(c);
  return own;
}

// The index of the trigger's chain that begins with the node; each node is in one chain at most.
constexpr std::size_t chainStartingWith(TriggerIndex trigger, NodeIndex first) {
  // Looks only at each chain's first node. For displayRefresh, SelectInput gives 2, whereas
  // CalculateLoudness, the second node of chain 0, isn't found although that chain runs it.
  auto chains = triggers[trigger].chains;
  for (std::size_t c = 0; c < chains.size(); ++c)
    if (chains[c].nodes[0] == first) return c;
  throw "no such chain";
}

// At present 18, from displayRefresh and displayRefreshDriver. It is an upper bound for arrays
// with one entry per chain of whichever trigger is running.
inline constexpr std::size_t maxChains = [] {
  std::size_t most = 0;
  for (const Trigger &t : triggers) most = t.chains.size() > most ? t.chains.size() : most;
  return most;
}();

// The nodes whose outputs their triggers' workers send; they have no execute function.
inline constexpr auto firingNodes = [] {
  // RenderImageToWindow_Driver isn't among them: it owns a trigger port, but chains run it, so its
  // kind is executes. That is why there are eight triggers and only seven nodes here.
  std::array<bool, nodeCount> fires{};
  for (std::size_t n = 0; n < nodeCount; ++n) fires[n] = nodes[n].kind == NodeKind::fires;
  return ascending(fires);
}();
inline constexpr auto triggerNodes = [] {
  // The same nodes in an exactly sized array of NodeIndex, with no unused slots to skip.
  std::array<NodeIndex, firingNodes.size()> list{};
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<NodeIndex>(firingNodes[i]);
  return list;
}();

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
    triggerPorts[displayRefresh], triggerPorts[displayRefreshDriver], triggerPorts[reload],
    triggerPorts[start],          triggerPorts[updatedWindow],        triggerPorts[liveAudio],
};
// The reload and start triggers are in the start order only. Nothing below compares the two
// orders, so a change to one has to be carried over to the other by hand.
inline constexpr PortRef triggerStopOrder[] = {triggerPorts[displayRefresh], triggerPorts[displayRefreshDriver],
                                               triggerPorts[updatedWindow], triggerPorts[liveAudio]};

// Setup gives the trigger ports their callbacks in this order.
inline constexpr TriggerIndex callbackInstallOrder[] = {displayRefreshDriver, reload, start, manual,
                                                        publishedInput, liveAudio, updatedWindow, displayRefresh};

// ---- data-only transmissions: one node executed and its output carried without events

struct DataOnlyTransmission {
  // Describes a run outside the event schedules, in which a changed input has to show at the
  // node's output and at the next nodes' inputs without waking those nodes.
  NodeIndex source;
  // The marks let the node class see these inputs as having just received an event. The capacity
  // of two fits MakeList3 and MakeList4, which mark both of their items.
  IndexList<2> markedInputs;  // ports of the source given an event for the call
  uint8_t output;
  // Covers direct destinations only. No event is sent, so nodes further along neither run nor
  // change.
  NodeList lockedWhenSet;  // destination nodes locked when a set of the source runs it
};
constexpr DataOnlyTransmission dataOnly(NodeIndex source, std::initializer_list<std::string_view> markedInputs,
                                        std::string_view output) {
  // The output is looked up by name first, because the search for its cables below needs the
  // port's index.
  DataOnlyTransmission transmission{source, {}, portNamed(source, output).port, {}};
  for (std::string_view input : markedInputs) transmission.markedInputs.add(portNamed(source, input).port);
  // Flags rather than direct additions, so that a destination is listed once and in ascending
  // order. PublishedInputs comes out as {11, 12}, its two destinations AllowFirstValue_Driver and
  // IsGreaterThan.
  std::array<bool, nodeCount> destinations{};
  for (const Cable &cable : cablesFrom(source, transmission.output)) destinations[cable.to.node] = true;
  transmission.lockedWhenSet = ascending(destinations);
  return transmission;
}
inline constexpr DataOnlyTransmission dataOnlyTransmissions[] = {
    dataOnly(PublishedInputs, {"AudioGain"}, "AudioGainOut"),
    dataOnly(MakeList3, {"1", "2"}, "list"),
    dataOnly(MakeList, {"1"}, "list"),
    dataOnly(MakeList4, {"1", "2"}, "list"),
};
// Null means that the node has no such transmission, which is the case for all but four nodes, so
// callers must test the result. Otherwise it points into the constant table and needs no freeing.
constexpr const DataOnlyTransmission *dataOnlyTransmissionOf(std::size_t node) {
  for (const DataOnlyTransmission &t : dataOnlyTransmissions)
    if (t.source == node) return &t;
  return nullptr;
}
// Setup runs them in this order.
inline constexpr NodeIndex dataOnlySetupOrder[] = {MakeList4, MakeList3, MakeList, PublishedInputs};

// ---- what must hold of the tables, so that a table typo fails the build

// Every node has ports, refresh first.
static_assert([] {
  // The running sum must end exactly at the last port row, or the spans of some nodes would be
  // shifted.
  if (firstPort[nodeCount] != portCount) return false;
  // Code may therefore treat port 0 of each node as its refresh input, without a search by name.
  for (std::size_t n = 0; n < nodeCount; ++n)
    if (nodes[n].portCount == 0 || std::string_view(port(n, 0).name) != "refresh") return false;
  return true;
}());

// The 19 stateful and 8 trigger ports, counted.
static_assert([] {
  // The local triggerPorts is a counter that hides the table of the same name inside this lambda.
  // Both sums add truth values, each counting as 0 or 1.
  std::size_t stateful = 0, triggerPorts = 0;
  for (const Node &n : nodes) stateful += n.hasInstanceData;
  for (const Port &p : ports) triggerPorts += p.direction == trigger;
  return stateful == 19 && triggerPorts == triggerCount;
}());
// A cable may start at an `out` or a `trigger` port but has to end at an input. Swapped ends would
// otherwise still resolve, because both names exist.
static_assert([] {
  for (const Cable &c : cables)
    if (port(c.from).direction == in || port(c.to).direction != in) return false;
  return true;
}());

// Instance init and fini visit each stateful node once, setup installs each trigger's callback
// once and runs each data-only transmission once.
static_assert([] {
  // Counting visits catches a stateful node that is missing, one listed twice, and a stateless
  // node listed by mistake, since the expected number is exactly 1 or 0.
  std::array<int, nodeCount> visits{};
  for (NodeIndex n : instanceOrder) ++visits[n];
  for (std::size_t n = 0; n < nodeCount; ++n)
    if (visits[n] != (nodes[n].hasInstanceData ? 1 : 0)) return false;
  std::array<int, triggerCount> installs{};
  for (TriggerIndex t : callbackInstallOrder) ++installs[t];
  for (int count : installs)
    if (count != 1) return false;
  // The loop proves that each transmission's source is run once, and the equal sizes then rule out
  // extra nodes that have no transmission.
  std::array<int, nodeCount> runs{};
  for (NodeIndex n : dataOnlySetupOrder) ++runs[n];
  for (const DataOnlyTransmission &t : dataOnlyTransmissions)
    if (runs[t.source] != 1) return false;
  return std::size(dataOnlySetupOrder) == std::size(dataOnlyTransmissions);
}());

// A node executes when chains run it, fires when it has a trigger port and no chain runs it.
static_assert([] {
  // Compares the kind written in PIM_NODES with what chains and ports say. Taking a node out of
  // its last chain therefore turns it into a firing node, and the build stops unless it has a
  // trigger port and its row says so.
  for (std::size_t n = 0; n < nodeCount; ++n) {
    bool run = false, hasTrigger = false;
    for (const Chain &chain : chainTable) run = run || chain.nodes.contains(n);
    for (const Port &p : portsOf(n)) hasTrigger = hasTrigger || p.direction == trigger;
    // Being run by a chain comes before having a trigger port, which is what makes
    // RenderImageToWindow_Driver an executing node.
    NodeKind kind = n == PublishedOutputs ? NodeKind::publishes : run ? NodeKind::executes : NodeKind::fires;
    if (nodes[n].kind != kind || (kind == NodeKind::fires && !hasTrigger)) return false;
  }
  return true;
}());

// Each schedule runs every node its event reaches once, and ends with PublishedOutputs alone,
// which waits, directly or not, for every other chain.
static_assert([] {
  for (const Trigger &trigger : triggers) {
    if (trigger.chains.empty()) continue;
    // The distance from the start of `triggers` is the trigger's index, since the loop goes
    // through that array by reference.
    Reach reach = reachOf(static_cast<TriggerIndex>(&trigger - triggers));
    // Added by hand because no cable leads to PublishedOutputs, while each schedule must still run
    // it.
    reach.reached[PublishedOutputs] = true;
    std::array<int, nodeCount> runs{};
    for (const Chain &chain : trigger.chains)
      for (unsigned long n : chain.nodes) ++runs[n];
    // Demands exactly one run for a reached node and none for the others. This catches a node left
    // out after a new cable, one listed in two chains, and one the event no longer reaches.
    for (std::size_t n = 0; n < nodeCount; ++n)
      if (runs[n] != (reach.reached[n] ? 1 : 0)) return false;
    const Chain &last = trigger.chains.back();
    if (last.nodes.size() != 1 || last.nodes[0] != PublishedOutputs) return false;
    std::size_t lastChain = trigger.chains.size() - 1;
    std::array<bool, std::size(chainRows)> waitedFor{};
    // Starts with the chains that the last one waits for directly; the rounds below add what those
    // wait for in turn.
    for (unsigned long u : last.upstream) waitedFor[u] = true;
    // Each round carries the marks at least one step further upstream. A path through lastChain
    // different chains can't have more steps than that, so the marks are complete after this many
    // rounds, whatever the order of the rows.
    for (std::size_t round = 0; round < lastChain; ++round)
      for (std::size_t c = 0; c < lastChain; ++c)
        if (waitedFor[c])
          for (unsigned long u : trigger.chains[c].upstream) waitedFor[u] = true;
    // A chain left unmarked could still be running when the event is reported finished.
    for (std::size_t c = 0; c < lastChain; ++c)
      if (!waitedFor[c]) return false;
  }
  return true;
}());

// A chain with upstream chains is scheduled by one of them, which comes earlier; one without is
// started by the trigger worker, and the last of those the worker runs itself.
static_assert([] {
  for (std::size_t t = 0; t < triggerCount; ++t) {
    const Trigger &trigger = triggers[t];
    ChainRange range = chainRange(static_cast<TriggerIndex>(t));
    for (std::size_t c = 0; c < trigger.chains.size(); ++c) {
      const Chain &chain = trigger.chains[c];
      // Without upstream chains nobody else could schedule it, so the trigger worker must.
      // Otherwise the scheduler has to be one of the chains it waits for, and must come earlier in
      // the list; the second test keeps the scheduling free of loops.
      if (chain.upstream.size() == 0
              ? chain.scheduledBy != byTriggerWorker
              : !chain.upstream.contains(chain.scheduledBy) || chain.scheduledBy >= static_cast<int>(c))
        return false;
      // ownChain picks by upstream lists and the rows state it in words, so exactly one chain per
      // non-empty schedule must say triggerWorker. `range.first` is added because chainRows
      // numbers all triggers' chains together.
      bool own = static_cast<int>(c) == ownChain(trigger);
      if ((chainRows[range.first + c].runBy == RunBy::triggerWorker) != own) return false;
    }
  }
  return true;
}());

}  // namespace pim::composition
