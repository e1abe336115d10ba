/*
 * Adapts the differently shaped functions of the node classes to one uniform table, so that a node
 * can be run without knowing its class. Each entry unpacks a NodeFrame: it reads typed inputs and
 * event flags by port number, passes the instance cell where the class has state, and hands over
 * the outputs to be written. Stateful classes add an init whose result becomes the cell, and where
 * needed a fini and trigger start and stop; stateless ones have just the event function. At
 * compile time each node's class name is resolved to a table index, so the lookup at run time is
 * two array reads.
 */
#include "composition/PimCompositionClasses.h"

#include <array>
#include <string_view>

#include "composition/PimCompositionServices.h"
#include "composition/PimPublishedPortNodes.h"

namespace pim::composition {
namespace {

using F = NodeFrame;
using Cell = void *;

// Turns the pointer that a heap class's init returns into the 64-bit form shared by all cells. The
// entry's other functions ask for it back with f.cell under the pointer type, which must be the
// one init returned.
template <class V>
uint64_t bits(V value) {
  return reinterpret_cast<uint64_t>(value);
}

// Instance values of every stateful class, by class name, with ports as the graph numbers them.
constexpr NodeClass classes[] = {
    // ---- events
    {"pim.event.fireOnDisplayRefresh", [](F &f) { pim_event_fireOnDisplayRefresh__nodeInstanceEvent(f.cell<PimDisplayRefresh>()); },
     NodeClass::heap, [](const F &) { return bits(pim_event_fireOnDisplayRefresh__nodeInstanceInit()); },
     [](F &f) { pim_event_fireOnDisplayRefresh__nodeInstanceFini(f.cell<PimDisplayRefresh>()); },
     [](F &f, std::size_t p) {
       // The callback type must match what the trigger carries, here a real. Start gets the
       // callback of port p, while stop for this class needs only the instance and ignores the
       // port.
       pim_event_fireOnDisplayRefresh__nodeInstanceTriggerStart(f.cell<PimDisplayRefresh>(), f.trigger<void (*)(PimReal)>(p));
     },
     [](F &f, std::size_t) { pim_event_fireOnDisplayRefresh__nodeInstanceTriggerStop(f.cell<PimDisplayRefresh>()); }},
    {"pim.event.fireOnReload", [](F &f) { pim_event_fireOnReload__nodeInstanceEvent(f.cell<Cell>()); }, NodeClass::heap,
     [](const F &) { return bits(pim_event_fireOnReload__nodeInstanceInit()); }, nullptr,
     [](F &f, std::size_t p) { pim_event_fireOnReload__nodeInstanceTriggerStart(f.cell<Cell>(), f.trigger<void (*)()>(p)); }},
    {"pim.event.fireOnStart", [](F &f) { pim_event_fireOnStart__nodeInstanceEvent(f.cell<bool *>()); }, NodeClass::heap,
     [](const F &) { return bits(pim_event_fireOnStart__nodeInstanceInit()); },
     [](F &f) { pim_event_fireOnStart__nodeInstanceFini(f.cell<bool *>()); },
     [](F &f, std::size_t p) { pim_event_fireOnStart__nodeInstanceTriggerStart(f.cell<bool *>(), f.trigger<void (*)()>(p)); }},
    // The composition fires its spin-off nodes through their trigger callbacks itself.
    {"pim.event.spinOffEvent2"},
    {"pim.event.allowChanges2.PimInteger",
     [](F &f) {
       // A port's value and its event flag are separate arguments under the same number: input 1
       // and output 2 both come as such a pair. Passing outEvent lets the class itself decide
       // whether its output fires.
       pim_event_allowChanges2_PimInteger__nodeInstanceEvent(f.cell<pim_event_allowChanges2_PimInteger_Context *>(),
                                                             f.in<PimInteger>(1), f.event(1), f.out<PimInteger>(2),
                                                             f.outEvent(2));
     },
     NodeClass::heap, [](const F &) { return bits(pim_event_allowChanges2_PimInteger__nodeInstanceInit()); },
     [](F &f) { pim_event_allowChanges2_PimInteger__nodeInstanceFini(f.cell<pim_event_allowChanges2_PimInteger_Context *>()); }},
    {"pim.event.allowFirstValue.PimReal",
     [](F &f) {
       // Port 2 is passed as an event alone, with no value, so the class can react to it firing
       // but gets nothing to read from it. The output therefore comes at port 3, after both
       // inputs.
       pim_event_allowFirstValue_PimReal__nodeInstanceEvent(f.cell<uint64_t *>(), f.in<PimReal>(1), f.event(1), f.event(2),
                                                            f.out<PimReal>(3), f.outEvent(3));
     },
     NodeClass::heap, [](const F &) { return bits(pim_event_allowFirstValue_PimReal__nodeInstanceInit()); },
     [](F &f) { pim_event_allowFirstValue_PimReal__nodeInstanceFini(f.cell<uint64_t *>()); }},

    // ---- data, math, selection, making values
    {"pim.data.summarize.PimReal", [](F &f) { pim_data_summarize_PimReal__nodeEvent(f.in<PimReal>(1), f.out<PimText>(2)); }},
    {"pim.data.isGreaterThan.PimReal",
     [](F &f) { pim_data_isGreaterThan_PimReal__nodeEvent(f.in<PimReal>(1), f.in<PimReal>(2), f.out<PimBoolean>(3)); }},
    {"pim.data.hold2.PimInteger",
     [](F &f) { pim_data_hold2_PimInteger__nodeEvent(f.event(1), f.in<PimInteger>(2), f.event(2), f.out<PimInteger>(3)); }},
    {"pim.math.divide.PimReal",
     [](F &f) { pim_math_divide_PimReal__nodeEvent(f.in<PimReal>(1), f.in<PimReal>(2), f.out<PimReal>(3)); }},
    {"pim.math.multiply.PimReal",
     [](F &f) { pim_math_multiply_PimReal__nodeEvent(f.in<PimList_PimReal>(1), f.out<PimReal>(2)); }},
    {"pim.math.round", [](F &f) { pim_math_round__nodeEvent(f.in<PimReal>(1), f.out<PimInteger>(2)); }},
    {"pim.select.in.boolean.PimReal",
     [](F &f) {
       // Port 1 chooses between the two reals and comes without its event flag, so this call
       // doesn't tell the class whether the choice itself has just fired. The flags of ports 2 and
       // 3 are passed, and the class reports through outEvent whether port 4 fires.
       pim_select_in_boolean_PimReal__nodeEvent(f.in<PimBoolean>(1), f.in<PimReal>(2), f.event(2), f.in<PimReal>(3),
                                                f.event(3), f.out<PimReal>(4), f.outEvent(4));
     }},
    {"pim.select.latest.2.PimInteger",
     [](F &f) {
       // Both event flags are needed to tell which input came last. No outEvent is passed, so the
       // class has no say here in whether port 3 fires.
       pim_select_latest_2_PimInteger__nodeEvent(f.in<PimInteger>(1), f.event(1), f.in<PimInteger>(2), f.event(2),
                                                 f.out<PimInteger>(3));
     }},
    {"pim.list.make.1.PimLayer",
     [](F &f) { pim_list_make_1_PimLayer__nodeEvent(f.in<PimLayer>(1), f.event(1), f.out<PimList_PimLayer>(2), f.outEvent(2)); }},
    {"pim.list.make.2.PimLayer",
     [](F &f) {
       // Ports are numbered from 1, inputs first and outputs after them. Two layers take ports 1
       // and 2, so the list is port 3; in the one-layer class above it is port 2. No entry in the
       // table asks for port 0.
       pim_list_make_2_PimLayer__nodeEvent(f.in<PimLayer>(1), f.event(1), f.in<PimLayer>(2), f.event(2),
                                           f.out<PimList_PimLayer>(3), f.outEvent(3));
     }},
    {"pim.list.make.2.PimReal",
     [](F &f) {
       // Has the same port layout as the two-layer class, with reals in place of layers.
       pim_list_make_2_PimReal__nodeEvent(f.in<PimReal>(1), f.event(1), f.in<PimReal>(2), f.event(2),
                                          f.out<PimList_PimReal>(3), f.outEvent(3));
     }},
    {"pim.point.make.PimPoint2d",
     [](F &f) { pim_point_make_PimPoint2d__nodeEvent(f.in<PimReal>(1), f.in<PimReal>(2), f.out<PimPoint2d>(3)); }},
    {"pim.noise.random.PimReal",
     [](F &f) { pim_noise_random_PimReal__nodeEvent(f.in<PimReal>(1), f.in<PimReal>(2), f.out<PimReal>(3)); }},
    {"pim.in.1.AudioGain.PimReal",
     [](F &f) {
       // Takes one real with its event on port 1 and gives one with its event on port 2.
       pim_in_1_AudioGain_PimReal__nodeEvent(f.in<PimReal>(1), f.event(1), f.out<PimReal>(2), f.outEvent(2));
     }},
    // Reported finished by the composition itself; the class is never called.
    {"pim.out.0"},

    // ---- audio
    {"pim.audio.receive", nullptr, NodeClass::heap,
     [](const F &f) { return bits(pim_audio_receive__nodeInstanceInit(f.in<PimAudioInputDevice>(1))); },
     [](F &f) { pim_audio_receive__nodeInstanceFini(f.cell<Cell>()); },
     [](F &f, std::size_t p) {
       // This class has no event function, only lifecycle and trigger functions. Its init reads
       // the device from port 1, so that port must hold its value before the instance is made.
       pim_audio_receive__nodeInstanceTriggerStart(f.cell<Cell>(), f.trigger<void (*)(PimList_PimAudioSamples)>(p));
     },
     [](F &f, std::size_t p) {
       // Unlike the display refresh class, stop is given the callback as well, looked up by the
       // same port and type as at start. Keep the two lookups alike.
       pim_audio_receive__nodeInstanceTriggerStop(f.cell<Cell>(), f.trigger<void (*)(PimList_PimAudioSamples)>(p));
     }},
    {"pim.audio.mix", [](F &f) { pim_audio_mix__nodeEvent(f.in<PimList_PimAudioSamples>(1), f.out<PimAudioSamples>(2)); }},
    {"pim.audio.analyze.loudness",
     [](F &f) { pim_audio_analyze_loudness__nodeEvent(f.in<PimAudioSamples>(1), f.out<PimReal>(2)); }},

    // ---- graphics
    {"pim.font.make",
     [](F &f) {
       // A stateless class: the event function gets no cell, and the entry has no init or fini.
       // All seven inputs are read on each call, whichever of them changed, and the font goes to
       // port 8.
       pim_font_make__nodeEvent(f.in<PimText>(1), f.in<PimReal>(2), f.in<PimBoolean>(3), f.in<PimColor>(4),
                                f.in<PimHorizontalAlignment>(5), f.in<PimReal>(6), f.in<PimReal>(7), f.out<PimFont>(8));
     }},
    {"pim.image.analogDistortion",
     [](F &f) {
       // Each of the twelve inputs is passed with its event flag, and the output at port 13 has
       // one too. The entry ends after init, so it names no fini; code that walks the table must
       // allow for that, as it must for the two layer.make classes.
       pim_image_analogDistortion__nodeInstanceEvent(
           f.cell<Cell>(), f.in<PimImage>(1), f.event(1), f.in<PimReal>(2), f.event(2), f.in<PimReal>(3), f.event(3),
           f.in<PimReal>(4), f.event(4), f.in<PimReal>(5), f.event(5), f.in<PimReal>(6), f.event(6), f.in<PimReal>(7),
           f.event(7), f.in<PimReal>(8), f.event(8), f.in<PimReal>(9), f.event(9), f.in<PimReal>(10), f.event(10),
           f.in<PimReal>(11), f.event(11), f.in<PimReal>(12), f.event(12), f.out<PimImage>(13), f.outEvent(13));
     },
     NodeClass::heap, [](const F &) { return bits(pim_image_analogDistortion__nodeInstanceInit()); }},
    {"pim.image.blend",
     [](F &f) {
       // Ports 1 and 2 are both images, so swapping them would still compile but change which
       // image plays which part.
       pim_image_blend__nodeInstanceEvent(f.cell<Cell>(), f.in<PimImage>(1), f.in<PimImage>(2), f.in<PimBlendMode>(3),
                                          f.in<PimReal>(4), f.in<PimBoolean>(5), f.out<PimImage>(6));
     },
     NodeClass::heap, [](const F &) { return bits(pim_image_blend__nodeInstanceInit()); },
     [](F &f) { pim_image_blend__nodeInstanceFini(f.cell<Cell>()); }},
    {"pim.image.feedback",
     [](F &f) {
       // Several neighbouring ports share a type: 2 and 3 are transforms, 6 and 7 booleans, 8 and
       // 9 integers. The compiler can't notice if two of these are swapped, so the numbers must
       // follow the order of the class function's parameters.
       pim_image_feedback__nodeInstanceEvent(f.cell<Cell>(), f.in<PimImage>(1), f.in<PimTransform2d>(2),
                                             f.in<PimTransform2d>(3), f.in<PimReal>(4), f.in<PimBlendMode>(5),
                                             f.in<PimBoolean>(6), f.in<PimBoolean>(7), f.in<PimInteger>(8),
                                             f.in<PimInteger>(9), f.in<PimImageColorDepth>(10), f.out<PimImage>(11));
     },
     NodeClass::heap, [](const F &) { return bits(pim_image_feedback__nodeInstanceInit()); },
     [](F &f) { pim_image_feedback__nodeInstanceFini(f.cell<Cell>()); }},
    {"pim.image.render.window2",
     [](F &f) {
       // The event function is itself given the trigger callback, so the class can use it outside
       // trigger start too. Port 3 is written out here because an event call isn't told a port, as
       // start and stop are.
       pim_image_render_window2__nodeInstanceEvent(f.cell<Cell>(), f.in<PimImage>(1), f.in<PimWindowDescription>(2),
                                                   f.event(2), f.trigger<void (*)(PimRenderedLayers)>(3));
     },
     NodeClass::heap, [](const F &) { return bits(pim_image_render_window2__nodeInstanceInit()); },
     [](F &f) { pim_image_render_window2__nodeInstanceFini(f.cell<Cell>()); },
     [](F &f, std::size_t p) {
       // Start takes the port from its caller. Its callback type must stay the same as in the
       // event function above.
       pim_image_render_window2__nodeInstanceTriggerStart(f.cell<Cell>(), f.trigger<void (*)(PimRenderedLayers)>(p));
     },
     [](F &f, std::size_t) { pim_image_render_window2__nodeInstanceTriggerStop(f.cell<Cell>()); }},
    {"pim.image.resize",
     [](F &f) {
       // Ports 3 and 4 are both integers, so only their order tells them apart.
       pim_image_resize__nodeInstanceEvent(f.cell<Cell>(), f.in<PimImage>(1), f.in<PimSizingMode>(2),
                                           f.in<PimInteger>(3), f.in<PimInteger>(4), f.out<PimImage>(5));
     },
     NodeClass::heap, [](const F &) { return bits(pim_image_resize__nodeInstanceInit()); },
     [](F &f) { pim_image_resize__nodeInstanceFini(f.cell<Cell>()); }},
    {"pim.image.scramble",
     [](F &f) {
       pim_image_scramble__nodeInstanceEvent(f.cell<Cell>(), f.in<PimImage>(1), f.in<PimReal>(2), f.in<PimPoint2d>(3),
                                             f.in<PimReal>(4), f.in<PimReal>(5), f.out<PimImage>(6));
     },
     NodeClass::heap, [](const F &) { return bits(pim_image_scramble__nodeInstanceInit()); },
     [](F &f) { pim_image_scramble__nodeInstanceFini(f.cell<Cell>()); }},
    {"pim.layer.make.rect",
     [](F &f) {
       // The cell of this class is a plain number, not a pointer. That is why f.cell is used
       // without a type, init returns its result without going through bits, and the kind is
       // NodeClass::number. The entry has no fini.
       pim_layer_make_rect__nodeInstanceEvent(f.cell(), f.in<PimColor>(1), f.in<PimAnchor>(2), f.in<PimPoint2d>(3),
                                              f.in<PimReal>(4), f.in<PimReal>(5), f.in<PimReal>(6), f.in<PimReal>(7),
                                              f.in<PimReal>(8), f.in<PimReal>(9), f.out<PimLayer>(10));
     },
     NodeClass::number, [](const F &) { return pim_layer_make_rect__nodeInstanceInit(); }},
    {"pim.layer.make.text2",
     [](F &f) {
       // Keeps a number as its cell, in the same way as the rectangle class above.
       pim_layer_make_text2__nodeInstanceEvent(f.cell(), f.in<PimText>(1), f.in<PimFont>(2), f.in<PimAnchor>(3),
                                               f.in<PimPoint2d>(4), f.in<PimReal>(5), f.in<PimReal>(6),
                                               f.in<PimReal>(7), f.out<PimLayer>(8));
     },
     NodeClass::number, [](const F &) { return pim_layer_make_text2__nodeInstanceInit(); }},
    {"pim.layer.render.image2",
     [](F &f) {
       // Reads a list of layers from port 1, as the list.make classes give it, and writes one
       // image to port 6.
       pim_layer_render_image2__nodeInstanceEvent(f.cell<Cell>(), f.in<PimList_PimLayer>(1), f.in<PimInteger>(2),
                                                  f.in<PimInteger>(3), f.in<PimImageColorDepth>(4),
                                                  f.in<PimMultisample>(5), f.out<PimImage>(6));
     },
     NodeClass::heap, [](const F &) { return bits(pim_layer_render_image2__nodeInstanceInit()); },
     [](F &f) { pim_layer_render_image2__nodeInstanceFini(f.cell<Cell>()); }},

    // ---- windows
    {"pim.window.get.dimensions3",
     [](F &f) {
       // Has five outputs, ports 3 to 7, each with an event flag of its own, so the class can fire
       // some of them and leave the others. A new output needs both its value and its flag added
       // here.
       pim_window_get_dimensions3__nodeInstanceEvent(
           f.cell<Cell>(), f.in<PimRenderedLayers>(1), f.event(1), f.in<PimCoordinateUnit>(2), f.event(2),
           f.out<PimPoint2d>(3), f.outEvent(3), f.out<PimPoint2d>(4), f.outEvent(4), f.out<PimReal>(5), f.outEvent(5),
           f.out<PimReal>(6), f.outEvent(6), f.out<PimReal>(7), f.outEvent(7));
     },
     NodeClass::heap, [](const F &) { return bits(pim_window_get_dimensions3__nodeInstanceInit()); },
     [](F &f) { pim_window_get_dimensions3__nodeInstanceFini(f.cell<Cell>()); }},
    {"pim.window.size2",
     [](F &f) {
       // Keeps no instance: it takes a window description at port 1 and writes another at port 5.
       pim_window_size2__nodeEvent(f.in<PimWindowDescription>(1), f.in<PimInteger>(2), f.in<PimInteger>(3),
                                   f.in<PimCoordinateUnit>(4), f.out<PimWindowDescription>(5));
     }},
};

// Each node's class, found once by name.
constexpr auto classIndex = [] {
  // One byte per node is enough: the table has 36 entries, so the indexes run from 0 to 35, and 36
  // is left to mean not found.
  std::array<uint8_t, nodeCount> index{};
  for (std::size_t n = 0; n < nodeCount; ++n) {
    // Stops at the first entry with the node's class name, so a second entry of the same name
    // would never be used. Without a match c ends at the table's size.
    std::size_t c = 0;
    while (c < std::size(classes) && std::string_view(classes[c].name) != nodes[n].nodeClass) ++c;
    index[n] = static_cast<uint8_t>(c);
  }
  return index;
}();
// Turns a misspelt or absent class name into a build error: such a node gets index 36, which fails
// the test. This is also why classes that are never called, such as pim.out.0, need an entry, if
// only with a name.
static_assert([] {
  for (uint8_t c : classIndex)
    if (c >= std::size(classes)) return false;
  return true;
}(), "every node's class is in the table");
// Pins the number of entries, so adding or removing a class means changing this number too.
static_assert(std::size(classes) == 36);

}  // namespace

// The node must be below nodeCount, since the index isn't checked at run time. The reference is to
// a constant table and stays valid for the whole run.
const NodeClass &nodeClassOf(std::size_t node) { return classes[classIndex[node]]; }

}  // namespace pim::composition
