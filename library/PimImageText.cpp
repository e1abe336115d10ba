/*
 * Turns text into images and measurements. Layout fills a record with line boxes, advances and
 * transformed corners; rendering reads that record to size a bitmap, places the lines in it and
 * wraps its pixels as an image. Finished images go into a shared cache keyed by text, font and
 * layout parameters, from which a timer drops those unused for more than a second. One semaphore
 * guards the cache's map and timer handle, while layout, drawing and the release of images happen
 * outside it. Measuring a rectangle or text size goes through the same cache, so it draws the
 * image as well.
 */
#include "library/PimImageText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "platform/text/PimTextLayout.h"
#include "type/PimReal.h"

const char *PimImageText__moduleDetails =
    "{ \"title\" : \"PimImageText\", "
    "\"dependencies\" : [ \"PimImage\", \"PimFont\", \"ApplicationServices.framework\" ] }";

namespace {

// Bitmaps and textures beyond this many pixels a side can't be made.
constexpr double maximumImageSide = 16384;

// --- layout ---

// Scale by (1, verticalScale), then rotate by -rotation: (a x + b y, c x + d y).
struct Transform {
  double a, b, c, d;
  // With y pointing down, a positive rotation turns the text counterclockwise: at rotation π/2 and
  // scale 1 the point (1, 0) goes to (0, −1).
  Transform(double verticalScale, double rotation)
      : a(std::cos(rotation)), b(verticalScale * std::sin(rotation)), c(-std::sin(rotation)),
        d(verticalScale * std::cos(rotation)) {}
  std::pair<double, double> apply(double x, double y) const { return {a * x + b * y, c * x + d * y}; }
};

struct Rect {
  double x, y, width, height;
};

// The box around the transformed rectangle.
Rect transformed(const Transform &t, const Rect &r) {
  // A rotated rectangle reaches its extremes at its corners, so the smallest and largest corner
  // coordinates give the box.
  double xs[4], ys[4];
  std::tie(xs[0], ys[0]) = t.apply(r.x, r.y);
  std::tie(xs[1], ys[1]) = t.apply(r.x + r.width, r.y);
  std::tie(xs[2], ys[2]) = t.apply(r.x + r.width, r.y + r.height);
  std::tie(xs[3], ys[3]) = t.apply(r.x, r.y + r.height);
  auto [minX, maxX] = std::minmax_element(xs, xs + 4);
  auto [minY, maxY] = std::minmax_element(ys, ys + 4);
  return {*minX, *minY, *maxX - *minX, *maxY - *minY};
}

// Converts from a corner and size to the centre and size that PimRectangle holds: x 0, y −12, 100
// × 20 becomes centre (50, −2). render undoes this to get the corner back.
PimRectangle rectangle(const Rect &r) {
  return PimRectangle{{float(r.x + r.width / 2), float(r.y + r.height / 2)}, {float(r.width), float(r.height)}};
}

// Rounds up and adds two spare pixels, so 100.2 becomes 103. NaN gives 0 and a huge length
// saturates, because converting an out-of-range double to an integer is undefined; render then
// refuses the saturated size.
uint32_t wholePixels(double length) {
  double whole = std::ceil(length) + 2;
  return !(whole >= 0) ? 0 : whole >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(whole);
}

// What drawing needs besides the record.
struct Laid {
  PimTextLayout layout;
  Transform transform{1, 0};
};

// Lays the text out into the record (whose arrays must be absent); false (no lines) when the
// font can't be opened at the size.
bool layOut(PimText text, const PimFont &font, double backingScaleFactor, double verticalScale, double rotation,
            double wrapWidth, bool includeTrailingWhiteSpace, PimImageTextData record, Laid &laid) {
  double pixelSize = font.pointSize * backingScaleFactor;
  if (!(pixelSize > 0) || !std::isfinite(pixelSize)) return false;  // nothing to measure, not an error
  PimTextFontRef face = PimTextFont_open(font.fontName ? font.fontName : "", pixelSize);
  if (!face) return false;
  PimTextFontMetrics metrics = PimTextFont_getMetrics(*face);
  const double ascent = metrics.ascent, lineHeight = metrics.ascent + metrics.descent + metrics.leading;

  PimTextLayoutOptions options;
  // A characterSpacing of 1 is neutral. At 20 points, spacing 1.1 and backing scale 2, the extra
  // is 0.1 × 20 × 2 = 4 pixels per character.
  options.characterSpacing = (font.characterSpacing - 1) * font.pointSize * backingScaleFactor;
  // A wrapWidth of 2 is the full default window width, the same units that toCompositionUnits
  // produces. Infinity stays infinite and so never wraps; zero or negative widths are held to one
  // pixel.
  options.wrapWidth = std::max(1.0, PimGraphicsWindowDefaultWidth * wrapWidth * 0.5 * backingScaleFactor);
  laid.layout = PimTextLayout_makeFromUtf8(face, text ? text : "", options);
  laid.transform = Transform(verticalScale, rotation);
  const PimTextLayout &layout = laid.layout;

  std::size_t bytes = text ? std::strlen(text) : 0;
  bool endsInLineFeed = bytes > 0 && text[bytes - 1] == '\n';
  const auto lineCount = uint32_t(layout.lines.size() + (endsInLineFeed ? 1 : 0));
  record->lineHeight = lineHeight;
  record->lineCount = lineCount;
  record->charCount = layout.length;
  // At least one element is asked for, since calloc of nothing may return null. The zero fill also
  // supplies the count for the empty line after a final line feed, which the loop below doesn't
  // write.
  record->lineCounts = static_cast<uint32_t *>(std::calloc(std::max(1u, lineCount), sizeof(uint32_t)));
  record->lineBounds = static_cast<PimRectangle *>(std::calloc(std::max(1u, lineCount), sizeof(PimRectangle)));
  record->lineWidths = static_cast<double *>(std::calloc(std::max(1u, lineCount), sizeof(double)));
  record->lineXOrigins = static_cast<double *>(std::calloc(std::max(1u, lineCount), sizeof(double)));
  record->charAdvance = static_cast<double *>(std::calloc(std::max(1u, layout.length), sizeof(double)));

  Rect textRect{0, 0, 0, 0};
  std::vector<Rect> lineRects(lineCount);
  for (uint32_t i = 0; i < lineCount; ++i) {
    double inkX = 0, inkWidth = 0, layoutWidth = 0;
    if (i < layout.lines.size()) {  // the line after a final line feed has no characters and no ink
      const PimTextLine &line = layout.lines[i];
      record->lineCounts[i] = line.length;
      for (uint32_t k = 0; k < line.length; ++k)
        record->charAdvance[line.start + k] = line.offsets[std::min(line.length, k + 1)] - line.offsets[k];
      inkX = line.imageBounds.x;
      inkWidth = line.imageBounds.width;
      layoutWidth = inkWidth + (includeTrailingWhiteSpace ? line.trailingWhitespaceWidth : 0);
    }
    record->lineWidths[i] = inkWidth;
    record->lineXOrigins[i] = inkX;
    // The first baseline lies at y 0, so the top of the first line is at −ascent.
    lineRects[i] = {inkX, lineHeight * i - ascent, layoutWidth, lineHeight};
    // The right edge must be taken before x moves left, or the width would shift with it. The
    // rectangle starts at 0, so ink from 5 to 95 gives x 0 and width 95, while ink from −3 to 87
    // gives x −3 and width 90.
    double right = textRect.x + textRect.width;
    textRect.x = std::min(textRect.x, lineRects[i].x);
    textRect.y = std::min(textRect.y, lineRects[i].y);
    if (lineRects[i].x + lineRects[i].width > right) right = lineRects[i].x + lineRects[i].width;
    textRect.width = right - textRect.x;
    // Line spacing applies between lines but not to the first: three lines of height 20 at spacing
    // 1.5 give 20 + 30 + 30 = 80.
    textRect.height += i == 0 ? lineHeight : lineHeight * font.lineSpacing;
  }

  const Transform &t = laid.transform;
  Rect box = transformed(t, textRect);
  record->bounds = rectangle(textRect);
  record->transformedBounds = rectangle(box);
  const double cornerX[4] = {textRect.x, textRect.x + textRect.width, textRect.x + textRect.width, textRect.x};
  const double cornerY[4] = {textRect.y, textRect.y, textRect.y + textRect.height, textRect.y + textRect.height};
  for (int k = 0; k < 4; ++k) {
    auto [x, y] = t.apply(cornerX[k], cornerY[k]);
    // Made relative to the box's corner, so that the coordinates count from the image's edge.
    // Corner 0, where the text rectangle's own origin lands, is what render moves the drawing to.
    record->transformedCorners[k] = {float(x - box.x), float(y - box.y)};
  }
  record->width = wholePixels(box.width);
  record->height = wholePixels(box.height);
  for (uint32_t i = 0; i < lineCount; ++i) record->lineBounds[i] = rectangle(transformed(t, lineRects[i]));
  record->horizontalAlignment = int32_t(font.alignment);
  return true;
}

// Draws the laid-out lines into a new image; none when the bitmap or the image can't be made.
PimImage render(const PimFont &font, float rotation, const Laid &laid, PimImageTextData record) {
  const double width = record->width, height = record->height;
  if (width > maximumImageSide || height > maximumImageSide) {
    PIM_LOG("Error: The text image would be %.0f × %.0f pixels, more than the %.0f a side that images can be.",
            width, height, maximumImageSide);
    return nullptr;
  }
  PimTextBitmap bitmap{uint32_t(width), uint32_t(height)};
  if (!bitmap.valid()) {
    PIM_LOG("Error: There is no memory for a text image of %.0f × %.0f pixels.", width, height);
    return nullptr;
  }

  // Layout space (y down, as drawn) to bitmap rows, which the image reads bottom row first: move to
  // the first corner, by (|cos|, |sin|), apply the transform, then turn the rows over.
  const Transform &t = laid.transform;
  const double moveX = record->transformedCorners[0].x + std::fabs(std::cos(double(rotation)));
  const double moveY = record->transformedCorners[0].y + std::fabs(std::sin(double(rotation)));
  // The negated c and d together with height − moveY give the vertical position height − (c x + d
  // y + moveY), which is the turning over of rows.
  const PimTextAffine toPixels{t.a, -t.c, t.b, -t.d, moveX, height - moveY};

  const double minX = record->bounds.center.x - record->bounds.size.x / 2.0;
  const double minY = record->bounds.center.y - record->bounds.size.y / 2.0;
  const PimTextColor color{font.color.r, font.color.g, font.color.b, font.color.a};
  // Goes by the layout's lines rather than lineCount, which may count one more, empty line that
  // has nothing to draw.
  for (std::size_t i = 0; i < laid.layout.lines.size(); ++i) {
    double x = -minX;
    // The room left to the right of the line's ink. With bounds 200 wide from x 0, ink 120 wide
    // and an origin of 2, slack is 78: right alignment moves the line by 78 so its ink ends at 2 +
    // 78 + 120 = 200, and centring moves it by 39.
    double slack = record->bounds.size.x - record->lineWidths[i] - record->lineXOrigins[i];
    if (font.alignment == PimHorizontalAlignment_Right) x += slack;
    else if (font.alignment == PimHorizontalAlignment_Center) x += slack / 2;
    // −minY is the ascent, which puts the first baseline that far below the top. With ascent 15,
    // line height 20 and spacing 1.5, the second baseline is at 45.
    double y = -minY + double(i) * record->lineHeight * font.lineSpacing;
    PimTextBitmap_drawLine(bitmap, laid.layout, i, toPixels, x, y, color, font.underline != 0);
  }

  const uint32_t bytesPerRow = bitmap.bytesPerRow();
  // The pixels leave the bitmap's ownership here, so that its destruction doesn't free them; the
  // callback passed with the buffer does.
  uint8_t *pixels = bitmap.takePixels();
  return PimImage_makeFromBufferWithStride(pixels, GL_BGRA, uint64_t(width), uint64_t(height), bytesPerRow,
                                           PimImageColorDepth_8, [](void *buffer) { std::free(buffer); });
}

// --- the cache ---

// A font and the layout parameters: the key of a text image besides its text.
struct PimFontClass {
  // Holds a reference to the font, so that a key stored in the map stays comparable after the
  // caller has let go of its font.
  pim::Held<PimFont, pim::CountedBy<PimFont_retain, PimFont_release>> font;
  float backingScaleFactor, verticalScale, rotation, wrapWidth;

  PimFontClass(const PimFont &f, float b, float v, float r, float w)
      : font(f), backingScaleFactor(b), verticalScale(v), rotation(r), wrapWidth(w) {}

  // A strict ordering, as std::map needs: a later field decides only when neither side is less in
  // the earlier ones, and equal keys end at false.
  bool operator<(const PimFontClass &o) const {
    if (PimFont_isLessThan(font, o.font)) return true;
    if (PimFont_isLessThan(o.font, font)) return false;
    for (auto [a, b] : {std::pair{backingScaleFactor, o.backingScaleFactor}, std::pair{verticalScale, o.verticalScale},
                        std::pair{rotation, o.rotation}, std::pair{wrapWidth, o.wrapWidth}}) {
      if (PimReal_isLessThan(a, b)) return true;
      if (PimReal_isLessThan(b, a)) return false;
    }
    return false;
  }
};

using Key = std::pair<std::string, PimFontClass>;  // orders by text bytes first

struct Entry {
  PimImage image;  // the cache's reference
  PimPoint2d corners[4];
  double lastUsed;
};

// A null destination is allowed, for callers that don't want the corners.
void copyCorners(PimPoint2d *to, const PimPoint2d *from) {
  if (to) std::copy(from, from + 4, to);
}

// Made on first use, after the layers it needs, so that it goes before them at exit.
struct Cache {
  dispatch::Semaphore semaphore{1};  // guards the map and the timer handle
  std::map<Key, Entry> map;
  std::shared_ptr<dispatch::Timer> timer;  // none until first use, and after fini
  // Starts at 0, so that fini blocks until the timer's cancel handler signals it.
  dispatch::Semaphore canceledAndCompleted{0};

  ~Cache() { PimImageTextCache_fini(); }
};

Cache &makeCache() {
  // Statics are destroyed in the reverse order of their construction. Touching these layers first
  // gets theirs built before the cache, whose destructor still needs them to cancel the timer and
  // release images.
  PimGlContext_isAvailable();
  dispatch::globalQueue();
  PimHeap_getLiveCount();
  static Cache cache;
  return cache;
}

Cache &cache() {
  // Keeps the result, so that the calls in makeCache run just once.
  static Cache &c = makeCache();
  return c;
}

void sweep() {
  Cache &c = cache();
  // Expired images are collected under the semaphore but released after it, so that freeing them
  // doesn't hold up threads looking for other texts.
  std::vector<PimImage> expired;
  c.semaphore.wait();
  double now = PimLogGetTime();
  for (auto it = c.map.begin(); it != c.map.end();) {
    // An entry last used at 10.0 survives a sweep at 10.9 and goes in one at 11.9. A hit renews
    // the time.
    if (now - it->second.lastUsed > 1) {
      expired.push_back(it->second.image);
      it = c.map.erase(it);
    } else {
      ++it;
    }
  }
  c.semaphore.signal();
  for (PimImage image : expired) PimRelease(image);
}

// Under the semaphore.
void startTimer(Cache &c) {
  // fini leaves the handle empty, so the next text made after it starts a new timer.
  if (c.timer) return;
  using std::chrono::seconds;
  c.timer = dispatch::Timer::make(dispatch::globalQueue(), seconds(0), seconds(1), seconds(1), sweep);
  c.timer->setCancelHandler([&c] { c.canceledAndCompleted.signal(); });
  c.timer->resume();
}

}  // namespace

// --- records ---

PimImageTextData PimImageTextData_make(void) {
  // Zeroed memory leaves the array pointers null, so a record can be freed even when layOut gave
  // up before allocating them.
  auto *record = static_cast<PimImageTextData>(std::calloc(1, sizeof(PimImageTextData_struct)));
  PimRegister(record, PimImageTextData_free);
  return record;
}

void PimImageTextData_free(void *data) {
  auto *record = static_cast<PimImageTextData>(data);
  if (!record) return;
  std::free(record->lineCounts);
  std::free(record->lineBounds);
  std::free(record->lineWidths);
  std::free(record->lineXOrigins);
  std::free(record->charAdvance);
  std::free(record);
}

// --- making and measuring ---

PimImage PimImage_makeText(PimText text, PimFont font, float backingScaleFactor, float verticalScale, float rotation,
                           float wrapWidth, PimPoint2d *corners) {
  if (PimText_isEmpty(text) || font.pointSize < 0.00001 || verticalScale < 0.00001) return nullptr;
  // NaN passes the tests above but lays nothing out meaningfully; a zero backing scale gives no size.
  if (!std::isfinite(font.pointSize) || !std::isfinite(verticalScale) || !std::isfinite(rotation) ||
      !(backingScaleFactor > 0) || !std::isfinite(backingScaleFactor) || std::isnan(wrapWidth))
    return nullptr;

  Cache &c = cache();
  // Built before waiting on the semaphore, so that copying the text doesn't lengthen the time it
  // is held.
  Key key{text, PimFontClass(font, backingScaleFactor, verticalScale, rotation, wrapWidth)};
  c.semaphore.wait();
  // Comes before any insertion, so there is a timer to sweep whatever is added.
  startTimer(c);
  if (auto hit = c.map.find(key); hit != c.map.end()) {
    copyCorners(corners, hit->second.corners);
    hit->second.lastUsed = PimLogGetTime();
    PimImage image = hit->second.image;
    c.semaphore.signal();
    return image;
  }
  c.semaphore.signal();

  // Laid out and drawn outside the lock, so that hits on other texts go on meanwhile.
  PimPoint2d madeCorners[4];
  PimImage image = nullptr;
  {
    pim::Held<PimImageTextData> record(PimImageTextData_make());
    Laid laid;
    if (layOut(text, font, backingScaleFactor, verticalScale, rotation, wrapWidth, false, record, laid))
      image = render(font, rotation, laid, record);
    // The corners are copied out while the record still exists, as it is released at the end of
    // this block.
    copyCorners(madeCorners, record->transformedCorners);
  }
  // Failures aren't cached; the next call with the same text tries again.
  if (!image) return nullptr;

  c.semaphore.wait();
  // The semaphore was free during drawing, so the key may be present by now. In that case
  // try_emplace changes nothing and returns the existing entry.
  auto [entry, inserted] = c.map.try_emplace(std::move(key), Entry{image, {}, PimLogGetTime()});
  if (inserted) {
    // Retained before the semaphore is given up, so a sweep can't release a reference the cache
    // doesn't yet have.
    PimRetain(image);
    copyCorners(entry->second.corners, madeCorners);
    copyCorners(corners, madeCorners);
    c.semaphore.signal();
    return image;
  }
  // Another thread made the same text meanwhile: its image is the one in use.
  copyCorners(corners, entry->second.corners);
  entry->second.lastUsed = PimLogGetTime();
  PimImage existing = entry->second.image;
  c.semaphore.signal();
  // The spare image is registered but held by nobody; taking and dropping one reference is what
  // frees it.
  PimRetain(image);
  PimRelease(image);
  return existing;
}

// Measures without drawing, wrapping or caching, so the limit on image sides doesn't apply. The
// record comes back unheld and the caller must retain it.
PimImageTextData PimImage_getTextImageData(PimText text, PimFont font, double backingScaleFactor,
                                           double verticalScale, double rotation, bool includeTrailingWhiteSpace) {
  if (PimText_length(text) == 0) return nullptr;
  PimImageTextData record = PimImageTextData_make();
  Laid laid;
  if (!layOut(text, font, backingScaleFactor, verticalScale, rotation, std::numeric_limits<double>::infinity(),
              includeTrailingWhiteSpace, record, laid)) {
    PimRetain(record);
    PimRelease(record);
    return nullptr;
  }
  return record;
}

// Spans the transformed corners, so the spare pixels of the image aren't counted, and is centred
// on the origin. Text that can't be drawn, including text too large for an image, measures as
// zero.
PimRectangle PimImage_getTextRectangle(PimText text, PimFont font, double backingScaleFactor, double verticalScale,
                                       double rotation, float wrapWidth, bool includeTrailingWhiteSpace) {
  PimPoint2d c[4];
  if (!PimImage_makeText(text, font, float(backingScaleFactor), float(verticalScale), float(rotation), wrapWidth, c))
    return PimRectangle{{0, 0}, {0, 0}};
  float minX = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), maxX = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  float minY = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), maxY = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  return PimRectangle{{0, 0}, {maxX - minX, maxY - minY}};
}

// Gives 1 when the viewport is the default window width times the backing scale.
double PimImageText_getVerticalScale(double viewportWidth, double backingScaleFactor) {
  return viewportWidth / backingScaleFactor / PimGraphicsWindowDefaultWidth;
}

namespace {
// s × p ÷ v × 2, which is 2p ÷ (b × the default width): written so that a zero viewport width
// doesn't turn every length into NaN.
double toCompositionUnits(double pixels, double backingScaleFactor) {
  // Written as a negation so that NaN ends here as well as zero and negative scales.
  if (!(backingScaleFactor > 0)) return 0;
  return 2 * pixels / (backingScaleFactor * PimGraphicsWindowDefaultWidth);
}
}  // namespace

PimPoint2d PimImageText_getTextSize(PimText text, PimFont font, float viewportWidth, double backingScaleFactor) {
  PimRectangle r = PimImage_getTextRectangle(text, font, backingScaleFactor, 1, 0,
                                             std::numeric_limits<float>::infinity(), false);
  if (!(r.size.x > 0)) return PimPoint2d{0, 0};  // no image: no size, rather than 0 ÷ 0
  double width = toCompositionUnits(r.size.x, backingScaleFactor);
  // The height follows from the pixel proportions: 400 × 100 pixels make a height a quarter of the
  // width.
  double height = double(r.size.y) / double(r.size.x) * width;
  return PimPoint2d{float(width), float(height)};
}

// Uses the same sum of metrics as layOut, without the font's line spacing, and needs no layout or
// image. An unusable size or a font that can't be opened gives 0.
double PimImageText_getLineHeight(PimFont font, double viewportWidth, double backingScaleFactor) {
  double pixelSize = font.pointSize * backingScaleFactor;
  if (!(pixelSize > 0)) return 0;
  PimTextFontRef face = PimTextFont_open(font.fontName ? font.fontName : "", pixelSize);
  if (!face) return 0;
  PimTextFontMetrics m = PimTextFont_getMetrics(*face);
  return toCompositionUnits(m.ascent + m.descent + m.leading, backingScaleFactor);
}

// --- lifecycle ---

void PimImageTextCache_preinit(void) {
  // The cache is made on first use, without a timer until then; nothing to do before.
}

void PimImageTextCache_fini(void) {
  Cache &c = cache();
  c.semaphore.wait();
  // Moving the handle out leaves it null. A second call, such as the destructor's after an
  // explicit fini, then finds no timer and returns.
  std::shared_ptr<dispatch::Timer> timer = std::move(c.timer);
  c.semaphore.signal();
  if (!timer) return;
  timer->cancel();
  // Must be waited for without holding the semaphore: a sweep in progress needs it to finish, and
  // waiting with it held would deadlock.
  c.canceledAndCompleted.wait();  // no sweep runs any more

  c.semaphore.wait();
  std::map<Key, Entry> entries = std::move(c.map);
  // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly for
  // later use.
  c.map.clear();
  c.semaphore.signal();
  for (auto &[key, entry] : entries) PimRelease(entry.image);
}
