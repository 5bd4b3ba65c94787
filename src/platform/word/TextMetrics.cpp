#include "platform/word/TextMetrics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/support/SharedLibrary.h"

namespace word::text {

namespace {

// The font libraries are opened when text is first measured, not when the component is loaded:
// only the page estimate calls them, and every fill or export would otherwise load and relocate
// them and the dozen libraries they bring.
#define VARNEL_FONTCONFIG_FUNCTIONS(X) \
  X(FcInitLoadConfigAndFonts)          \
  X(FcConfigDestroy)                   \
  X(FcConfigGetFonts)                  \
  X(FcConfigSubstitute)                \
  X(FcDefaultSubstitute)               \
  X(FcFontMatch)                       \
  X(FcPatternCreate)                   \
  X(FcPatternDestroy)                  \
  X(FcPatternAddString)                \
  X(FcPatternAddInteger)               \
  X(FcPatternGetString)                \
  X(FcPatternGetInteger)
#define VARNEL_FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType)                \
  X(FT_Done_FreeType)                \
  X(FT_New_Face)                     \
  X(FT_Done_Face)                    \
  X(FT_Set_Char_Size)
#define VARNEL_HARFBUZZ_FUNCTIONS(X) \
  X(hb_ft_font_create_referenced)    \
  X(hb_ft_font_set_load_flags)       \
  X(hb_font_destroy)                 \
  X(hb_font_get_nominal_glyph)       \
  X(hb_font_get_glyph_h_advance)     \
  X(hb_buffer_create)                \
  X(hb_buffer_add_utf32)             \
  X(hb_buffer_destroy)               \
  X(hb_buffer_reset)                 \
  X(hb_buffer_set_direction)         \
  X(hb_buffer_set_script)            \
  X(hb_buffer_set_language)          \
  X(hb_buffer_get_glyph_infos)       \
  X(hb_buffer_get_glyph_positions)   \
  X(hb_language_from_string)         \
  X(hb_shape)

struct FontFunctions {
#define VARNEL_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  VARNEL_FONTCONFIG_FUNCTIONS(VARNEL_FUNCTION_POINTER)
  VARNEL_FREETYPE_FUNCTIONS(VARNEL_FUNCTION_POINTER)
  VARNEL_HARFBUZZ_FUNCTIONS(VARNEL_FUNCTION_POINTER)
#undef VARNEL_FUNCTION_POINTER
  bool complete = false;  // every function found: faces can be measured
};

// Loaded at the first call, once per process. Without one of the libraries, or with one that
// lacks a function, no face is found and every width is the assumed one.
const FontFunctions& Api() {
  static const FontFunctions functions = [] {
    FontFunctions found;
    static const support::SharedLibrary fontconfig(VARNEL_FONTCONFIG_LIBRARY);
    static const support::SharedLibrary freetype(VARNEL_FREETYPE_LIBRARY);
    static const support::SharedLibrary harfbuzz(VARNEL_HARFBUZZ_LIBRARY);
    bool all = true;
    auto from = [&all](const support::SharedLibrary& library) {
      return [&all, &library](auto& function, const char* name) {
        all = support::Bind(library, function, name) && all;
      };
    };
    auto fromFontconfig = from(fontconfig);
    auto fromFreetype = from(freetype);
    auto fromHarfbuzz = from(harfbuzz);
#define VARNEL_FONTCONFIG(name) fromFontconfig(found.name, #name);
#define VARNEL_FREETYPE(name) fromFreetype(found.name, #name);
#define VARNEL_HARFBUZZ(name) fromHarfbuzz(found.name, #name);
    VARNEL_FONTCONFIG_FUNCTIONS(VARNEL_FONTCONFIG)
    VARNEL_FREETYPE_FUNCTIONS(VARNEL_FREETYPE)
    VARNEL_HARFBUZZ_FUNCTIONS(VARNEL_HARFBUZZ)
#undef VARNEL_FONTCONFIG
#undef VARNEL_FREETYPE
#undef VARNEL_HARFBUZZ
    found.complete = all;
    return found;
  }();
  return functions;
}

// Owners of the C libraries' objects.
struct FcConfigFree {
  void operator()(FcConfig* p) const { Api().FcConfigDestroy(p); }
};
struct FcPatternFree {
  void operator()(FcPattern* p) const { Api().FcPatternDestroy(p); }
};
struct FtLibraryFree {
  void operator()(FT_Library p) const { Api().FT_Done_FreeType(p); }
};
struct FtFaceFree {
  void operator()(FT_Face p) const { Api().FT_Done_Face(p); }
};
struct HbFontFree {
  void operator()(hb_font_t* p) const { Api().hb_font_destroy(p); }
};
struct HbBufferFree {
  void operator()(hb_buffer_t* p) const { Api().hb_buffer_destroy(p); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigFree>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternFree>;
using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryFree>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceFree>;
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontFree>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferFree>;

// The share of the font size that parts east-Asian text from Latin text and digits beside it.
constexpr double kScriptGap = 0.2;
// The widths assumed where no face answers.
constexpr double kNarrowWidth = 0.55;

// Characters that take the script of the text around them: spaces, and the general punctuation
// (quotation marks, dashes, ellipsis) that Chinese text uses as often as Latin text does.
bool IsWeak(char32_t c) {
  return c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x206F);
}

// Ideographs, kana and hangul: the east-Asian letters, set apart from Latin letters and digits
// beside them (east-Asian punctuation is not).
bool IsIdeograph(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x312F) ||
         (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000;
}

// Latin letters and digits: only these are set apart from east-Asian text beside them.
bool IsLetterOrDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c < 0x2000 && c != 0xD7 && c != 0xF7);
}

}  // namespace

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x20000;
}

std::u32string Utf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int length = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    char32_t c = b;
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
    if (valid && length > 1) {
      c = b & (0x7F >> length);
      for (int k = 1; k < length; ++k) {
        const unsigned char next =
            static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (next & 0x3F);
      }
    }
    if (!valid) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// One face: its advances in font units, read once.
class Face {
 public:
  Face(FtFacePtr face) : face_(std::move(face)) {
    upem_ = face_->units_per_EM ? face_->units_per_EM : 1000;
    // At a size of one pixel per font unit, HarfBuzz answers in 64ths of a font unit.
    Api().FT_Set_Char_Size(face_.get(), 0, static_cast<FT_F26Dot6>(upem_) * 64, 72, 72);
    font_.reset(Api().hb_ft_font_create_referenced(face_.get()));
    Api().hb_ft_font_set_load_flags(font_.get(), FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
    buffer_.reset(Api().hb_buffer_create());
  }

  bool Has(char32_t c) { return Advance(c) >= 0; }

  // The advance of one character in font units; -1 when the face has no glyph for it.
  double Advance(char32_t c) {
    const auto found = advances_.find(c);
    if (found != advances_.end()) return found->second;
    hb_codepoint_t glyph = 0;
    double advance = -1;
    if (Api().hb_font_get_nominal_glyph(font_.get(), c, &glyph))
      advance = Api().hb_font_get_glyph_h_advance(font_.get(), glyph) / 64.0;
    advances_.emplace(c, advance);
    return advance;
  }

  // Advances of a stretch of Latin text, shaped as one (pair kerning): one per character, the
  // advance of a cluster on its first character. Empty when a character has no glyph.
  const std::vector<double>& Shaped(const std::u32string& text) {
    const auto found = shaped_.find(text);
    if (found != shaped_.end()) return found->second;
    std::vector<double> advances(text.size(), 0.0);
    bool complete = true;
    for (char32_t c : text) complete = complete && Has(c);
    if (complete) {
      hb_buffer_t* buffer = buffer_.get();
      Api().hb_buffer_reset(buffer);
      Api().hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                                static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
      Api().hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
      Api().hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
      Api().hb_buffer_set_language(buffer, Api().hb_language_from_string("en", -1));
      Api().hb_shape(font_.get(), buffer, nullptr, 0);
      unsigned int count = 0;
      const hb_glyph_info_t* info = Api().hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* position = Api().hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned int g = 0; g < count; ++g)
        if (info[g].cluster < advances.size())
          advances[info[g].cluster] += position[g].x_advance / 64.0;
    } else {
      advances.clear();
    }
    return shaped_.emplace(text, std::move(advances)).first->second;
  }

  double UnitsPerEm() const { return upem_; }

 private:
  FtFacePtr face_;
  HbFontPtr font_;
  HbBufferPtr buffer_;
  double upem_ = 1000;
  std::unordered_map<char32_t, double> advances_;
  std::unordered_map<std::u32string, std::vector<double>> shaped_;
};

class FontLibrary::Impl {
 public:
  explicit Impl(bool withFonts) : withFonts_(withFonts) {}

  // The face for a family in a language, or null. Called with the lock held.
  Face* Find(const std::string& family, const std::string& language, bool bold, bool italic) {
    const std::string key =
        family + '\n' + language + '\n' + (bold ? 'b' : '-') + (italic ? 'i' : '-');
    const auto found = faces_.find(key);
    if (found != faces_.end()) return found->second.get();
    std::unique_ptr<Face> face;
    std::string file;
    int index = 0;
    if (Match(family, language, bold, italic, file, index)) {
      FT_Face opened = nullptr;
      if (Api().FT_New_Face(library_.get(), file.c_str(), index, &opened) == 0)
        face = std::make_unique<Face>(FtFacePtr(opened));
    }
    return faces_.emplace(key, std::move(face)).first->second.get();
  }

  bool Match(const std::string& family, const std::string& language, bool bold, bool italic,
             std::string& file, int& index) {
    if (!Ready()) return false;
    FcPatternPtr pattern(Api().FcPatternCreate());
    if (!pattern) return false;
    Api().FcPatternAddString(pattern.get(), FC_FAMILY,
                             reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!language.empty())
      Api().FcPatternAddString(pattern.get(), FC_LANG,
                               reinterpret_cast<const FcChar8*>(language.c_str()));
    Api().FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    Api().FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    Api().FcConfigSubstitute(config_.get(), pattern.get(), FcMatchPattern);
    Api().FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr match(Api().FcFontMatch(config_.get(), pattern.get(), &result));
    if (!match || result != FcResultMatch) return false;
    FcChar8* path = nullptr;
    if (Api().FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path)
      return false;
    file = reinterpret_cast<const char*>(path);
    if (Api().FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return true;
  }

  // Fontconfig and FreeType, set up at the first use.
  bool Ready() {
    if (!withFonts_) return false;
    if (!tried_) {
      tried_ = true;
      if (!Api().complete) return false;
      config_.reset(Api().FcInitLoadConfigAndFonts());
      FT_Library library = nullptr;
      if (Api().FT_Init_FreeType(&library) == 0) library_.reset(library);
    }
    return config_ && library_;
  }

  // The fonts fontconfig knows of. Called with the lock held.
  int FontCount() {
    if (!Ready()) return 0;
    const FcFontSet* fonts = Api().FcConfigGetFonts(config_.get(), FcSetSystem);
    return fonts ? fonts->nfont : 0;
  }

  std::mutex mutex_;

 private:
  bool withFonts_;
  bool tried_ = false;
  FcConfigPtr config_;
  FtLibraryPtr library_;
  // Faces before the library: a face is done before FreeType is.
  std::unordered_map<std::string, std::unique_ptr<Face>> faces_;

 public:
  ~Impl() { faces_.clear(); }
};

FontLibrary::FontLibrary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontLibrary::~FontLibrary() = default;

FontLibrary& FontLibrary::Shared() {
  static FontLibrary* shared = new FontLibrary(std::make_unique<Impl>(true));  // never ended:
  return *shared;  // the estimate may run while the process exits
}

std::unique_ptr<FontLibrary> FontLibrary::WithoutFonts() {
  return std::unique_ptr<FontLibrary>(new FontLibrary(std::make_unique<Impl>(false)));
}

std::string FontLibrary::FaceFile(const std::string& family, const std::string& language) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string file;
  int index = 0;
  return impl_->Match(family, language, false, false, file, index) ? file : std::string();
}

bool FontLibrary::HasFonts() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->FontCount() > 0;
}

void FontLibrary::Set(std::string_view utf8, const RunFonts& fonts, double size,
                      std::vector<Glyph>& line) {
  const std::u32string text = Utf32(utf8);
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  Face* wide = impl_->Find(fonts.eastAsian, fonts.eastAsianLanguage, fonts.bold, fonts.italic);
  Face* narrow = impl_->Find(fonts.latin, fonts.latinLanguage, fonts.bold, fonts.italic);
  // The script of each character; weak ones take that of the text before them (at the start,
  // that of the line so far, else of the text after them), as they would in a line of it.
  std::vector<char> asian(text.size(), -1);
  int known = line.empty() ? -1 : line.back().wide;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsWeak(text[i])) known = IsWide(text[i]);
    asian[i] = static_cast<char>(known);
  }
  for (std::size_t i = text.size(); i-- > 0;)
    if (asian[i] < 0) asian[i] = i + 1 < text.size() ? asian[i + 1] : 0;

  auto scaled = [&](Face* face, double units) { return units * size / face->UnitsPerEm(); };
  // Where no face has a character: a full em from the general punctuation up, else narrow.
  auto single = [&](char32_t c, Face* first, Face* second) {
    if (first && first->Has(c)) return scaled(first, first->Advance(c));
    if (second && second->Has(c)) return scaled(second, second->Advance(c));
    return (c >= 0x2000 ? 1.0 : kNarrowWidth) * size;
  };
  const bool measuring = wide || narrow;
  for (std::size_t i = 0; i < text.size();) {
    // A stretch of one script.
    std::size_t end = i;
    while (end < text.size() && asian[end] == asian[i]) ++end;
    const bool isAsian = asian[i] != 0;
    const std::vector<double>* shaped = nullptr;
    if (!isAsian && narrow) {
      shaped = &narrow->Shaped(text.substr(i, end - i));
      if (shaped->empty()) shaped = nullptr;
    }
    for (std::size_t k = i; k < end; ++k) {
      Glyph glyph;
      glyph.c = text[k];
      glyph.size = size;
      glyph.wide = isAsian;
      glyph.width = isAsian  ? single(text[k], wide, narrow)
                    : shaped ? scaled(narrow, (*shaped)[k - i])
                             : single(text[k], narrow, wide);
      // An east-Asian character and a Latin letter or digit side by side are set apart.
      const char32_t before = line.empty() ? 0 : line.back().c;
      if (measuring && ((IsLetterOrDigit(text[k]) && IsIdeograph(before)) ||
                        (IsLetterOrDigit(before) && IsIdeograph(text[k])))) {
        glyph.gapBefore = kScriptGap * size;
        glyph.width += glyph.gapBefore;
      }
      line.push_back(glyph);
    }
    i = end;
  }
}

namespace {

// Closing punctuation: no line starts with it.
bool Closing(char32_t c) {
  static const std::u32string kClosing =
      U"，。、；：？！）》」』〉】〕〗〙〛｝］”’′″…‥·・ー々〃ゝゞヽヾ～｡｣､･,.;:!?)]}%'\"";
  return kClosing.find(c) != std::u32string::npos;
}
// Opening punctuation: no line ends with it.
bool Opening(char32_t c) {
  static const std::u32string kOpening = U"（《「『〈【〔〖〘〚｛［“‘([{$￥＄";
  return kOpening.find(c) != std::u32string::npos;
}
// Punctuation that may hang in the right margin when it does not fit.
bool Hangs(char32_t c) {
  static const std::u32string kHanging = U"，。、；：？！．｡､,.;:!?";
  return kHanging.find(c) != std::u32string::npos;
}
bool IsSpace(char32_t c) {
  return c == ' ' || c == 0x3000;
}
// Letters, digits and the marks inside Latin words and numbers: kept together.
bool WordPart(char32_t c) {
  return !IsWide(c) && !IsSpace(c) && c != '\t' && !(c >= 0x2000 && c <= 0x206F) && c != 0xB7;
}

// Whether a line may break between `a` and `b`.
bool MayBreak(char32_t a, char32_t b) {
  if (IsSpace(b) || b == '\t') return false;  // spaces stay at the end of the line before
  if (IsSpace(a) || a == '\t') return true;
  if (Closing(b) || Opening(a)) return false;
  if (a == 0x2014 && b == 0x2014) return false;  // a dash of two em dashes is one
  // Inside a word or number only after a hyphen between letters or digits ("2018-" "2023").
  if (WordPart(a) && WordPart(b)) return a == '-' && IsLetterOrDigit(b);
  return true;
}

}  // namespace

std::vector<std::size_t> BreakLines(const std::vector<Glyph>& glyphs, double firstWidth,
                                    double width, double tabStop, double tabOrigin) {
  std::vector<std::size_t> breaks;
  const std::size_t n = glyphs.size();
  std::size_t start = 0;
  while (start < n) {
    const double room = breaks.empty() ? firstWidth : width;
    const double origin = breaks.empty() ? tabOrigin : 0;
    double x = 0;
    std::size_t lastBreak = start;  // a break before this glyph is allowed (start: none yet)
    std::size_t next = n;
    for (std::size_t i = start; i < n; ++i) {
      const Glyph& g = glyphs[i];
      double w = i == start ? g.width - g.gapBefore : g.width;
      if (g.c == '\t') w = tabStop > 0 ? tabStop - std::fmod(x + origin, tabStop) : 0;
      if (i > start && MayBreak(glyphs[i - 1].c, g.c)) lastBreak = i;
      if (x + w > room + 1e-6 && i > start) {
        if (IsSpace(g.c)) {  // spaces hang past the end of the line
          std::size_t k = i;
          while (k < n && IsSpace(glyphs[k].c)) ++k;
          next = k;
        } else if (Hangs(g.c) && (i + 1 == n || MayBreak(g.c, glyphs[i + 1].c))) {
          next = i + 1;  // hangs in the margin rather than take the last word along
        } else if (lastBreak > start) {
          next = lastBreak;
        } else {
          next = i;  // nowhere to break: the word is cut
        }
        break;
      }
      x += w;
    }
    if (next >= n) break;
    breaks.push_back(next);
    start = next;
  }
  return breaks;
}

}  // namespace word::text
