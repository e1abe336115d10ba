// Test doubles of the value types of graphics, windows and audio: just the forms and the
// counting that the composition relies on, with small readable string forms.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/PimHeap.h"
#include "tests/composition/doubles/library/PimRenderedLayers.h"
#include "tests/composition/doubles/type/PimAudioInputDevice.h"
#include "tests/composition/doubles/type/PimAudioSamples.h"
#include "tests/composition/doubles/type/PimBlendMode.h"
#include "tests/composition/doubles/type/PimCoordinateUnit.h"
#include "tests/composition/doubles/type/PimFont.h"
#include "tests/composition/doubles/type/PimImage.h"
#include "tests/composition/doubles/type/PimImageColorDepth.h"
#include "tests/composition/doubles/type/PimLayer.h"
#include "tests/composition/doubles/type/PimTransform2d.h"
#include "tests/composition/doubles/type/PimWindowDescription.h"
#include "type/PimTypeFamily.h"

namespace {

using pim::type::fromString;
using pim::type::toString;

// The fallback covers a missing key, and also a null js, for which json-c reports the key as not
// found. That lets callers pass on the result of a failed parse unchecked. A key that is present
// with JSON null gives 0, not the fallback.
int64_t intMember(json_object *js, const char *key, int64_t otherwise) {
  json_object *member = nullptr;
  return json_object_object_get_ex(js, key, &member) ? json_object_get_int64(member) : otherwise;
}

double realMember(json_object *js, const char *key, double otherwise) {
  json_object *member = nullptr;
  return json_object_object_get_ex(js, key, &member) ? json_object_get_double(member) : otherwise;
}

// A missing key gives a null text, which the font and audio device forms treat as not set.
PimText textMember(json_object *js, const char *key) {
  json_object *member = nullptr;
  return json_object_object_get_ex(js, key, &member) ? PimText_make(json_object_get_string(member)) : nullptr;
}

// Gives the caller a malloc'ed string of its own, since the std::string behind it ends with the
// calling expression.
char *copy(const std::string &text) { return strdup(text.c_str()); }

// An enumeration read from its JSON name; anything else is the first.
template <class E, std::size_t N>
E enumFromString(const char *str, const char *const (&names)[N]) {
  // Missing or unparsable text leaves js null, which isn't a string, so the name becomes empty,
  // matches no entry and the value stays 0.
  json_object *js = str ? json_tokener_parse(str) : nullptr;
  const char *name = json_object_is_type(js, json_type_string) ? json_object_get_string(js) : "";
  E value = static_cast<E>(0);
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] && std::strcmp(names[i], name) == 0) value = static_cast<E>(i);
  // Freed after the loop, because name points into this object.
  json_object_put(js);
  return value;
}

template <std::size_t N>
char *enumToString(int value, const char *const (&names)[N]) {
  // A number outside the table, or one on a null entry, is written as an empty name, which
  // enumFromString turns back into 0.
  const char *name = value >= 0 && static_cast<std::size_t>(value) < N && names[value] ? names[value] : "";
  return toString(json_object_new_string(name));
}

void freeLayer(void *layer) { delete static_cast<PimLayerDouble *>(layer); }
// Besides deleting with the right type, this function marks a heap entry as an image:
// PimImage_makeFromJson passes it to the live check.
void freeImage(void *image) { delete static_cast<PimImageDouble *>(image); }
void freeDescription(void *description) { delete static_cast<PimWindowDescriptionDouble *>(description); }
void freeRenderedLayers(void *layers) { delete static_cast<PimRenderedLayersDouble *>(layers); }

// The position is the enumeration's value, so nulls hold the places of modes that have no name
// here. "lighter-color" is 8; 1 to 7 are written as empty names and can't be read by name.
const char *const blendModes[] = {"normal", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "lighter-color"};
const char *const colorDepths[] = {"8bpc", "16bpc", "32bpc"};
// The order must match PimCoordinateUnit, because names are converted by position: "pixels" is 1.
const char *const units[] = {"points", "pixels", "pim"};

}  // namespace

// ---- image

PimImage PimImage_make(uint64_t pixelsWide, uint64_t pixelsHigh) {
  auto *image = new PimImageDouble{pixelsWide, pixelsHigh};
  PimRegister(image, freeImage);
  return image;
}
// Reads two forms. One with a pointer names an existing image of this process and returns that
// same object; one with a size makes a new image.
PimImage PimImage_makeFromJson(json_object *js) {
  json_object *pointer = nullptr;
  if (json_object_object_get_ex(js, "pointer", &pointer)) {
    auto *image = reinterpret_cast<PimImage>(static_cast<uintptr_t>(json_object_get_int64(pointer)));
    // The number comes from text, so it is used as an image only if the heap has a live entry at
    // that address registered with freeImage. The address of a freed image, or of another kind of
    // object, gives null.
    return PimHeap_isLive(image, freeImage) ? image : nullptr;
  }
  // The variable is reused just to test for the key. The width decides whether this form applies;
  // a missing height is read as 0.
  if (json_object_object_get_ex(js, "pixelsWide", &pointer))
    return PimImage_make(intMember(js, "pixelsWide", 0), intMember(js, "pixelsHigh", 0));
  return nullptr;
}
json_object *PimImage_getJson(const PimImage value) {
  if (!value) return nullptr;
  json_object *js = json_object_new_object();
  // Writes the address rather than the contents, so that reading the string back leads to the same
  // image while it lives. The string holds no reference to it.
  json_object_object_add(js, "pointer", json_object_new_int64(reinterpret_cast<intptr_t>(value)));
  return js;
}
// An address means nothing in another process, so this form carries the size, from which
// PimImage_makeFromJson makes a new image. It does not read ioSurface, which is written as a
// constant 0.
json_object *PimImage_getInterprocessJson(const PimImage value) {
  if (!value) return nullptr;
  json_object *js = json_object_new_object();
  json_object_object_add(js, "ioSurface", json_object_new_int(0));
  json_object_object_add(js, "pixelsWide", json_object_new_int64(value->pixelsWide));
  json_object_object_add(js, "pixelsHigh", json_object_new_int64(value->pixelsHigh));
  return js;
}
PimImage PimImage_makeFromString(const char *str) { return fromString(str, PimImage_makeFromJson); }
char *PimImage_getString(const PimImage value) { return toString(PimImage_getJson(value)); }
char *PimImage_getInterprocessString(const PimImage value) { return toString(PimImage_getInterprocessJson(value)); }
char *PimImage_getSummary(const PimImage value) {
  if (!value) return copy("No image");
  return copy(std::to_string(value->pixelsWide) + "×" + std::to_string(value->pixelsHigh) + " pixels");
}
void PimImage_retain(PimImage value) { PimRetain(value); }
void PimImage_release(PimImage value) { PimRelease(value); }

// ---- layer

PimLayer PimLayer_make(uint64_t id) {
  auto *layer = new PimLayerDouble{id};
  PimRegister(layer, freeLayer);
  return layer;
}
// Unlike an image, a layer is made anew from its id: the result equals the written layer in id but
// is a separate object with its own count. Without an id it is null.
PimLayer PimLayer_makeFromJson(json_object *js) {
  json_object *id = nullptr;
  return json_object_object_get_ex(js, "id", &id) ? PimLayer_make(json_object_get_int64(id)) : nullptr;
}
json_object *PimLayer_getJson(const PimLayer value) {
  if (!value) return nullptr;
  json_object *js = json_object_new_object();
  json_object_object_add(js, "id", json_object_new_int64(static_cast<int64_t>(value->id)));
  return js;
}
PimLayer PimLayer_makeFromString(const char *str) { return fromString(str, PimLayer_makeFromJson); }
char *PimLayer_getString(const PimLayer value) { return toString(PimLayer_getJson(value)); }
char *PimLayer_getSummary(const PimLayer value) {
  // Both branches need the same type, hence the explicit std::string around the literal.
  return copy(value ? "Layer " + std::to_string(value->id) : std::string("No object"));
}
void PimLayer_retain(PimLayer value) { PimRetain(value); }
void PimLayer_release(PimLayer value) { PimRelease(value); }

// ---- font

PimFont PimFont_makeFromString(const char *str) {
  json_object *js = str ? json_tokener_parse(str) : nullptr;
  // Only the name and the size are read, with 12 as the fallback size. The other members get fixed
  // values, matching PimFont_getString, which writes just these two.
  PimFont font{textMember(js, "fontName"), realMember(js, "pointSize", 12), false, {0, 0, 0, 1}, {}, 1, 1};
  json_object_put(js);
  return font;
}
char *PimFont_getString(const PimFont value) {
  json_object *js = json_object_new_object();
  // A font without a name leaves the key out, so it reads back as a null name rather than an empty
  // one.
  if (value.fontName) json_object_object_add(js, "fontName", json_object_new_string(value.fontName));
  json_object_object_add(js, "pointSize", json_object_new_double(value.pointSize));
  return toString(js);
}
char *PimFont_getSummary(const PimFont value) {
  if (!value.fontName) return copy("No font");
  char *text = nullptr;
  // On failure asprintf leaves the pointer's contents undefined, so text must not be returned
  // then. %g drops needless zeros: 12.0 prints as "12 pt" and 12.5 as "12.5 pt".
  if (asprintf(&text, "%s %g pt", value.fontName, value.pointSize) < 0) return nullptr;
  return text;
}
// The font is passed by value, and its name is the one member with a reference count.
void PimFont_retain(PimFont value) { PimRetain(value.fontName); }
void PimFont_release(PimFont value) { PimRelease(value.fontName); }

// ---- enumerations and the 2D transform

PimBlendMode PimBlendMode_makeFromString(const char *str) { return enumFromString<PimBlendMode>(str, blendModes); }
char *PimBlendMode_getString(const PimBlendMode value) { return enumToString(value, blendModes); }
char *PimBlendMode_getSummary(const PimBlendMode value) { return enumToString(value, blendModes); }

PimImageColorDepth PimImageColorDepth_makeFromString(const char *str) {
  return enumFromString<PimImageColorDepth>(str, colorDepths);
}
char *PimImageColorDepth_getString(const PimImageColorDepth value) { return enumToString(value, colorDepths); }
char *PimImageColorDepth_getSummary(const PimImageColorDepth value) { return enumToString(value, colorDepths); }

PimCoordinateUnit PimCoordinateUnit_makeFromString(const char *str) {
  return enumFromString<PimCoordinateUnit>(str, units);
}
char *PimCoordinateUnit_getString(const PimCoordinateUnit value) { return enumToString(value, units); }
char *PimCoordinateUnit_getSummary(const PimCoordinateUnit value) { return enumToString(value, units); }

PimTransform2d PimTransform2d_makeFromString(const char *str) {
  json_object *js = str ? json_tokener_parse(str) : nullptr;
  // Anything missing stays at the transform that changes nothing: no translation, no rotation, and
  // {1, 1} for the last member, which is not read from the JSON.
  PimTransform2d transform{{0, 0}, realMember(js, "rotation", 0), {1, 1}};
  json_object *translation = nullptr;
  // A translation counts only with exactly two numbers; with one or three it stays {0, 0}.
  if (json_object_object_get_ex(js, "translation", &translation) && json_object_array_length(translation) == 2)
    transform.translation = {static_cast<float>(json_object_get_double(json_object_array_get_idx(translation, 0))),
                             static_cast<float>(json_object_get_double(json_object_array_get_idx(translation, 1)))};
  // Comes last, since translation and its elements belong to js and are freed with it.
  json_object_put(js);
  return transform;
}
char *PimTransform2d_getString(const PimTransform2d value) {
  json_object *js = json_object_new_object();
  json_object *translation = json_object_new_array();
  json_object_array_add(translation, json_object_new_double(value.translation.x));
  json_object_array_add(translation, json_object_new_double(value.translation.y));
  // The array now belongs to js, so it isn't freed separately.
  json_object_object_add(js, "translation", translation);
  json_object_object_add(js, "rotation", json_object_new_double(value.rotation));
  return toString(js);
}
char *PimTransform2d_getSummary(const PimTransform2d value) { return PimTransform2d_getString(value); }

// ---- window description and rendered layers

PimWindowDescription PimWindowDescription_make(void) {
  auto *description = new PimWindowDescriptionDouble;
  PimRegister(description, freeDescription);
  return description;
}
PimWindowDescription PimWindowDescription_makeFromString(const char *str) {
  json_object *js = str ? json_tokener_parse(str) : nullptr;
  PimWindowDescription description = nullptr;
  // Something other than an array gives null, whereas an empty array gives a description with no
  // settings; the two stay distinct.
  if (json_object_is_type(js, json_type_array)) {
    description = PimWindowDescription_make();
    for (std::size_t i = 0; i < json_object_array_length(js); ++i) {
      json_object *size = json_object_array_get_idx(js, i);
      // Missing members become 0. The unit is a number here, not a name as in
      // PimCoordinateUnit_makeFromString, so {"width": 800, "height": 600, "unit": 1} means
      // 800×600 pixels.
      description->sizes.push_back({intMember(size, "width", 0), intMember(size, "height", 0),
                                    static_cast<PimCoordinateUnit>(intMember(size, "unit", 0))});
    }
  }
  json_object_put(js);
  return description;
}
char *PimWindowDescription_getString(const PimWindowDescription value) {
  // JSON null isn't an array, so PimWindowDescription_makeFromString reads this back as null.
  if (!value) return copy("null");
  json_object *js = json_object_new_array();
  for (const auto &size : value->sizes) {
    json_object *entry = json_object_new_object();
    json_object_object_add(entry, "width", json_object_new_int64(size.width));
    json_object_object_add(entry, "height", json_object_new_int64(size.height));
    json_object_object_add(entry, "unit", json_object_new_int(size.unit));
    json_object_array_add(js, entry);
  }
  return toString(js);
}
char *PimWindowDescription_getSummary(const PimWindowDescription value) {
  // A null description counts as one without settings, "0 window properties".
  return copy(std::to_string(value ? value->sizes.size() : 0) + " window properties");
}
void PimWindowDescription_retain(PimWindowDescription value) { PimRetain(value); }
void PimWindowDescription_release(PimWindowDescription value) { PimRelease(value); }

PimRenderedLayers PimRenderedLayers_make(uint64_t pixelsWide, uint64_t pixelsHigh) {
  auto *layers = new PimRenderedLayersDouble{pixelsWide, pixelsHigh};
  PimRegister(layers, freeRenderedLayers);
  return layers;
}
PimRenderedLayers PimRenderedLayers_makeFromString(const char *str) {
  json_object *js = str ? json_tokener_parse(str) : nullptr;
  // This makes an object for any input: null or unparsable text gives a 0×0 rendering, not null.
  PimRenderedLayers layers = PimRenderedLayers_make(intMember(js, "pixelsWide", 0), intMember(js, "pixelsHigh", 0));
  json_object_put(js);
  return layers;
}
char *PimRenderedLayers_getString(const PimRenderedLayers value) {
  json_object *js = json_object_new_object();
  // Null is written as 0×0, so a null value comes back from its string form as an object of that
  // size.
  json_object_object_add(js, "pixelsWide", json_object_new_int64(value ? value->pixelsWide : 0));
  json_object_object_add(js, "pixelsHigh", json_object_new_int64(value ? value->pixelsHigh : 0));
  return toString(js);
}
char *PimRenderedLayers_getSummary(const PimRenderedLayers value) {
  if (!value) return copy("");
  return copy("<p>Size: " + std::to_string(value->pixelsWide) + "×" + std::to_string(value->pixelsHigh) + " @ 1x</p>");
}
void PimRenderedLayers_retain(PimRenderedLayers value) { PimRetain(value); }
void PimRenderedLayers_release(PimRenderedLayers value) { PimRelease(value); }

// ---- audio

PimAudioSamples PimAudioSamples_make(int64_t sampleCount, double value) {
  // Allocates room for at least one sample, because malloc may return null for zero bytes. Even an
  // empty block then has a buffer to register and count.
  auto *buffer = static_cast<double *>(std::malloc(sizeof(double) * (sampleCount > 0 ? sampleCount : 1)));
  for (int64_t i = 0; i < sampleCount; ++i) buffer[i] = value;
  PimRegister(buffer, free);
  // The struct is returned by value, and copies of it share the one counted buffer.
  return {sampleCount, buffer, PimAudioSamples_sampleRate};
}
PimAudioSamples PimAudioSamples_makeFromJson(json_object *js) {
  json_object *samples = nullptr;
  // The result when there is no array of samples: count 0 and a null buffer, with the sample rate
  // still read.
  PimAudioSamples value{0, nullptr, realMember(js, "samplesPerSecond", 0)};
  if (json_object_object_get_ex(js, "samples", &samples) && json_object_is_type(samples, json_type_array)) {
    int64_t count = static_cast<int64_t>(json_object_array_length(samples));
    PimAudioSamples made = PimAudioSamples_make(count, 0);
    for (int64_t i = 0; i < count; ++i) made.samples[i] = json_object_get_double(json_object_array_get_idx(samples, i));
    // PimAudioSamples_make fills in the standard rate; this puts back the rate from the JSON,
    // which is 0 if the key was missing.
    made.samplesPerSecond = value.samplesPerSecond;
    value = made;
  }
  return value;
}
json_object *PimAudioSamples_getJson(const PimAudioSamples value) {
  json_object *js = json_object_new_object();
  json_object *samples = json_object_new_array();
  for (int64_t i = 0; i < value.sampleCount; ++i) json_object_array_add(samples, json_object_new_double(value.samples[i]));
  json_object_object_add(js, "samples", samples);
  json_object_object_add(js, "samplesPerSecond", json_object_new_double(value.samplesPerSecond));
  return js;
}
PimAudioSamples PimAudioSamples_makeFromString(const char *str) { return fromString(str, PimAudioSamples_makeFromJson); }
char *PimAudioSamples_getString(const PimAudioSamples value) { return toString(PimAudioSamples_getJson(value)); }
char *PimAudioSamples_getSummary(const PimAudioSamples value) {
  char *text = nullptr;
  // The rate is shown in thousands: 512 samples at 48000 per second print as "512 samples @ 48
  // kHz".
  if (asprintf(&text, "%lld samples @ %g kHz", static_cast<long long>(value.sampleCount),
               value.samplesPerSecond / 1000) < 0)
    return nullptr;
  return text;
}
// The reference count belongs to the buffer, so this covers all copies of the struct that point to
// it.
void PimAudioSamples_retain(PimAudioSamples value) { PimRetain(value.samples); }
void PimAudioSamples_release(PimAudioSamples value) { PimRelease(value.samples); }

PimAudioInputDevice PimAudioInputDevice_makeFromString(const char *str) {
  json_object *js = str ? json_tokener_parse(str) : nullptr;
  // An id of -1 with null texts and no channels is the form that stands for the default input, and
  // it is what unreadable text gives.
  PimAudioInputDevice device{intMember(js, "id", -1), textMember(js, "modelUid"), textMember(js, "name"),
                             intMember(js, "channelCount", 0)};
  json_object_put(js);
  return device;
}
char *PimAudioInputDevice_getString(const PimAudioInputDevice value) {
  json_object *js = json_object_new_object();
  // Members at their fallback values are left out, so the default device is written as an empty
  // object and reads back unchanged.
  if (value.id != -1) json_object_object_add(js, "id", json_object_new_int64(value.id));
  if (value.modelUid) json_object_object_add(js, "modelUid", json_object_new_string(value.modelUid));
  if (value.name) json_object_object_add(js, "name", json_object_new_string(value.name));
  if (value.channelCount) json_object_object_add(js, "channelCount", json_object_new_int64(value.channelCount));
  return toString(js);
}
char *PimAudioInputDevice_getSummary(const PimAudioInputDevice value) {
  // The channel count isn't looked at here, so a device with nothing but a channel count is still
  // summed up as the default one.
  if (value.id == -1 && !value.modelUid && !value.name) return copy("The default audio input device");
  return copy(std::string("The audio input device ") + (value.name ? value.name : ""));
}
// Compares all four members, so the same device with another channel count is a different one.
// pim.audio.receive relies on this to decide whether an update switches devices.
bool PimAudioInputDevice_areEqual(const PimAudioInputDevice a, const PimAudioInputDevice b) {
  return a.id == b.id && PimText_areEqual(a.modelUid, b.modelUid) && PimText_areEqual(a.name, b.name) &&
         a.channelCount == b.channelCount;
}
// Counts the two texts separately. Each call has to be matched by a PimAudioInputDevice_release of
// a device with the same text pointers.
void PimAudioInputDevice_retain(PimAudioInputDevice value) {
  PimRetain(value.modelUid);
  PimRetain(value.name);
}
void PimAudioInputDevice_release(PimAudioInputDevice value) {
  PimRelease(value.modelUid);
  PimRelease(value.name);
}
