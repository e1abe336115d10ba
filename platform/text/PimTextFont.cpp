// Fonts: fontconfig finds the face, FreeType reads its metrics, and the face is opened once for
// HarfBuzz (shaping and ink) and once for Cairo (drawing), so no two libraries share an FT_Face.

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/uchar.h>

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/PimLog.h"
#include "platform/text/PimTextFontInternal.h"

namespace {

// Our alias file, embedded by the build so that the program finds it wherever it runs.
const char *const aliasFile =
#include "platform/text/PimTextAliases.inc"
    ;

// All of the layer's library handles, each with one owner: this state.
struct State {
  std::mutex lock;  // guards everything below; fontconfig and FreeType are used only under it
  FcConfig *config = nullptr;
  FT_Library freetype = nullptr;
  std::map<std::string, std::shared_ptr<const PimTextFace>> facesByName;
  std::map<std::pair<std::string, int>, std::shared_ptr<const PimTextFace>> facesByFile;
  // Per face: fontconfig's list of the other fonts, nearest first, and what each covers.
  std::map<const PimTextFace *, FcFontSet *> fallbackLists;
  // Per face and character: the face of the fallback list that covers it (null: none does).
  std::map<std::pair<const PimTextFace *, std::u32string>, std::shared_ptr<const PimTextFace>> fallbacks;

  State() {
    config = FcConfigCreate();
    // Ours first, so that its substitutions come before the machine's.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(aliasFile), FcTrue))
      PIM_LOG("Error: The font alias file couldn't be read.");
    if (!FcConfigParseAndLoad(config, nullptr, FcTrue)) PIM_LOG("Error: The fontconfig configuration couldn't be read.");
    if (!FcConfigBuildFonts(config)) PIM_LOG("Error: fontconfig couldn't list the fonts.");
    if (FT_Init_FreeType(&freetype)) {
      PIM_LOG("Error: FreeType couldn't start.");
      freetype = nullptr;
    }
  }
  ~State() {
    for (auto &[face, list] : fallbackLists) FcFontSetDestroy(list);
    fallbacks.clear();
    facesByName.clear();
    facesByFile.clear();
    if (freetype) FT_Done_FreeType(freetype);
    FcConfigDestroy(config);
  }
};

State &state() {
  static State s;
  return s;
}

std::string patternString(FcPattern *pattern, const char *object) {
  FcChar8 *value = nullptr;
  return FcPatternGetString(pattern, object, 0, &value) == FcResultMatch ? reinterpret_cast<char *>(value) : "";
}

// The face with exactly this PostScript name, or the substitute that fontconfig chooses, as a
// pattern holding its file and index; null when there is no font at all. Under the lock.
FcPattern *findFace(State &s, const std::string &postScriptName) {
  FcPattern *exact = FcPatternCreate();
  FcPatternAddString(exact, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(postScriptName.c_str()));
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, FC_FAMILY, nullptr);
  FcFontSet *listed = FcFontList(s.config, exact, objects);
  FcObjectSetDestroy(objects);
  FcPattern *found = nullptr;
  if (listed && listed->nfont > 0) {
    found = listed->fonts[0];
    FcPatternReference(found);
  }
  if (listed) FcFontSetDestroy(listed);
  if (found) {
    FcPatternDestroy(exact);
    return found;
  }
  // Family outranks PostScript name in matching, so an unknown name gets the default family
  // rather than the face whose name happens to share the most letters.
  FcPatternAddString(exact, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
  FcConfigSubstitute(s.config, exact, FcMatchPattern);
  FcDefaultSubstitute(exact);
  // The name has done its part in the substitutions; left in, its loose comparison would pick a
  // face whose name merely starts alike.
  FcPatternDel(exact, FC_POSTSCRIPT_NAME);
  FcResult result = FcResultNoMatch;
  found = FcFontMatch(s.config, exact, &result);
  FcPatternDestroy(exact);
  return found;
}

// Reads the face's metrics and opens it for HarfBuzz and Cairo. Under the lock.
std::shared_ptr<const PimTextFace> openFace(State &s, const std::string &file, int index, FcPattern *found) {
  auto face = std::make_shared<PimTextFace>();
  face->file = file;
  face->index = index;
  face->postScriptName = patternString(found, FC_POSTSCRIPT_NAME);
  face->family = patternString(found, FC_FAMILY);

  FT_Face ft = nullptr;
  if (!s.freetype || FT_New_Face(s.freetype, file.c_str(), index, &ft)) {
    PIM_LOG("Error: FreeType couldn't open the font file '%s'.", file.c_str());
    return nullptr;
  }
  face->unitsPerEm = ft->units_per_EM ? ft->units_per_EM : 1000;
  face->ascender = ft->ascender;
  face->descender = -double(ft->descender);
  face->lineGap = std::max(0.0, double(ft->height) - face->ascender - face->descender);
  face->underlinePosition = -double(ft->underline_position);
  face->underlineThickness = ft->underline_thickness ? ft->underline_thickness : face->unitsPerEm / 20.0;
  if (face->postScriptName.empty())
    if (const char *name = FT_Get_Postscript_Name(ft)) face->postScriptName = name;
  FT_Done_Face(ft);

  hb_blob_t *blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (!blob) {
    PIM_LOG("Error: HarfBuzz couldn't read the font file '%s'.", file.c_str());
    return nullptr;
  }
  face->shaping = hb_face_create(blob, unsigned(index));
  hb_blob_destroy(blob);
  hb_face_make_immutable(face->shaping);
  face->colour = hb_ot_color_has_png(face->shaping) || hb_ot_color_has_layers(face->shaping);

  FcPattern *drawing = FcPatternCreate();
  FcPatternAddString(drawing, FC_FILE, reinterpret_cast<const FcChar8 *>(file.c_str()));
  FcPatternAddInteger(drawing, FC_INDEX, index);
  FcPatternAddBool(drawing, FC_HINTING, FcFalse);
  face->drawing = cairo_ft_font_face_create_for_pattern(drawing);
  FcPatternDestroy(drawing);
  if (cairo_font_face_status(face->drawing) != CAIRO_STATUS_SUCCESS) {
    PIM_LOG("Error: Cairo couldn't open the font file '%s'.", file.c_str());
    return nullptr;
  }
  return face;
}

// The face of a file, opened once. Under the lock.
std::shared_ptr<const PimTextFace> faceForFile(State &s, const std::string &file, int index, FcPattern *found) {
  if (auto known = s.facesByFile.find({file, index}); known != s.facesByFile.end()) return known->second;
  std::shared_ptr<const PimTextFace> face = openFace(s, file, index, found);
  if (face) s.facesByFile[{file, index}] = face;
  return face;
}

// Fontconfig's fonts for the face's family, nearest first, each adding characters that the ones
// before it lack. Under the lock.
FcFontSet *fallbackList(State &s, const PimTextFace &face) {
  if (auto known = s.fallbackLists.find(&face); known != s.fallbackLists.end()) return known->second;
  FcPattern *pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face.family.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
  FcConfigSubstitute(s.config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet *list = FcFontSort(s.config, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  s.fallbackLists[&face] = list;
  return list;
}

std::shared_ptr<const PimTextFace> faceForName(const std::string &postScriptName) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (auto known = s.facesByName.find(postScriptName); known != s.facesByName.end()) return known->second;

  FcPattern *found = findFace(s, postScriptName);
  std::string file = found ? patternString(found, FC_FILE) : "";
  if (file.empty()) {
    if (found) FcPatternDestroy(found);
    PIM_LOG("Error: There is no font for '%s'.", postScriptName.c_str());
    return nullptr;
  }
  int index = 0;
  FcPatternGetInteger(found, FC_INDEX, 0, &index);
  std::shared_ptr<const PimTextFace> face = faceForFile(s, file, index, found);
  FcPatternDestroy(found);
  if (face) s.facesByName[postScriptName] = face;
  return face;
}

}  // namespace

PimTextFace::~PimTextFace() {
  if (shaping) hb_face_destroy(shaping);
  if (drawing) cairo_font_face_destroy(drawing);
}

PimTextFont::~PimTextFont() {
  if (shaping) hb_font_destroy(shaping);
}

namespace {

PimTextFontRef fontOfFace(std::shared_ptr<const PimTextFace> face, double pixelSize) {
  auto font = std::make_shared<PimTextFont>();
  font->face = std::move(face);
  font->pixelSize = pixelSize;
  font->shaping = hb_font_create(font->face->shaping);
  int scale = int(std::lround(pixelSize * PimTextFont::unitsPerPixel));
  hb_font_set_scale(font->shaping, scale, scale);
  hb_font_make_immutable(font->shaping);
  return font;
}

// Characters that no font needs to draw: joiners, variation selectors and the like.
bool needsNoGlyph(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_iscntrl(UChar32(c)); }

// An emoji that shows as a picture by default, unless asked for as text (U+FE0E), or any
// character asked for as a picture (U+FE0F).
bool wantsColour(std::u32string_view character) {
  if (character.empty()) return false;
  if (character.find(U'\uFE0F') != std::u32string_view::npos) return true;
  return u_hasBinaryProperty(UChar32(character[0]), UCHAR_EMOJI_PRESENTATION) &&
         character.find(U'\uFE0E') == std::u32string_view::npos;
}

}  // namespace

bool PimTextFont_covers(const PimTextFont &font, std::u32string_view character) {
  for (char32_t c : character) {
    hb_codepoint_t glyph = 0;
    if (!needsNoGlyph(c) && !hb_font_get_nominal_glyph(font.shaping, c, &glyph)) return false;
  }
  return true;
}

PimTextFontRef PimTextFont_openFallback(const PimTextFont &font, std::u32string_view character) {
  const bool colour = wantsColour(character), covered = PimTextFont_covers(font, character);
  if (covered && (!colour || font.face->colour)) return nullptr;
  State &s = state();
  std::shared_ptr<const PimTextFace> face;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    const auto key = std::make_pair(font.face.get(), std::u32string(character));
    if (auto known = s.fallbacks.find(key); known != s.fallbacks.end()) {
      face = known->second;
    } else {
      // An emoji shown as a picture comes from a colour font when there is one that has it (pass
      // 0); else from the font itself when it has it, else from the first that has it (pass 1).
      FcFontSet *list = fallbackList(s, *font.face);
      for (int pass = colour ? 0 : 1; list && pass < (covered ? 1 : 2) && !face; ++pass)
        for (int i = 0; i < list->nfont && !face; ++i) {
          FcPattern *candidate = list->fonts[i];
          FcBool colour = FcFalse;
          if (pass == 0 && (FcPatternGetBool(candidate, FC_COLOR, 0, &colour) != FcResultMatch || !colour)) continue;
          FcCharSet *charset = nullptr;
          if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
          bool covers = true;
          for (char32_t c : character) covers = covers && (needsNoGlyph(c) || FcCharSetHasChar(charset, c));
          std::string file = patternString(candidate, FC_FILE);
          if (!covers || file.empty() || file == font.face->file) continue;
          int index = 0;
          FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
          face = faceForFile(s, file, index, candidate);
        }
      s.fallbacks[key] = face;
    }
  }
  return face ? fontOfFace(face, font.pixelSize) : nullptr;
}

PimTextFontRef PimTextFont_open(std::string_view postScriptName, double pixelSize) {
  if (!std::isfinite(pixelSize) || pixelSize <= 0 || pixelSize > PimTextFont::maximumPixelSize) {
    PIM_LOG("Error: A font can't be %g pixels high.", pixelSize);
    return nullptr;
  }
  std::string name = postScriptName.empty() ? "Helvetica" : std::string(postScriptName);
  auto face = faceForName(name);
  if (!face) return nullptr;
  return fontOfFace(face, pixelSize);
}

PimTextFontMetrics PimTextFont_getMetrics(const PimTextFont &font) {
  const PimTextFace &f = *font.face;
  double k = font.pixelSize / f.unitsPerEm;
  return {f.ascender * k, f.descender * k, f.lineGap * k, f.underlinePosition * k, f.underlineThickness * k};
}

double PimTextFont_getPixelSize(const PimTextFont &font) { return font.pixelSize; }
std::string PimTextFont_getPostScriptName(const PimTextFont &font) { return font.face->postScriptName; }
std::string PimTextFont_getFamilyName(const PimTextFont &font) { return font.face->family; }
std::string PimTextFont_getFilePath(const PimTextFont &font) { return font.face->file; }
