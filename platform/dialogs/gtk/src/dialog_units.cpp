/*
 * Converts dialog-template units to pixels and measures the font that sets their scale.
 * MeasureDialogFont lays out the 52 upper- and lower-case Latin letters with Pango at the given
 * resolution, and takes the font's ascent plus descent as the character height.
 * BaseUnitsFromFontMetrics turns the laid-out width into an average character width. MapDialogRect
 * then scales each rectangle edge by those base units, rounding through MulDiv.
 */
#include "dialogs/dialog_units.h"

#include <pango/pangocairo.h>

#include <memory>

// Computes a*b/c in 64 bits, rounding halves away from zero, and returns 0 when c is 0. For
// example, MulDiv(7, 3, 4) is (21 + 2) / 4 = 5, and MulDiv(-7, 3, 4) is -5.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<int64_t>(c) : c);
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

DialogBaseUnits BaseUnitsFromFontMetrics(int32_t alphabetWidth, int32_t charHeight) {
  // The text holds 52 letters, so width / 26 is the width of two characters, and (+1)/2 halves it
  // with rounding. For example, a width of 312 gives 12, then (12 + 1) / 2 = 6.
  return DialogBaseUnits{(alphabetWidth / 26 + 1) / 2, charHeight};
}

CRect MapDialogRect(const CRect& dlu, DialogBaseUnits base) {
  // Horizontal edges scale by base.x / 4 and vertical edges by base.y / 8. With base {6, 13}, left
  // 10 maps to 60 / 4 = 15, and top 8 maps to 104 / 8 = 13.
  return CRect{MulDiv(dlu.left, base.x, 4), MulDiv(dlu.top, base.y, 8), MulDiv(dlu.right, base.x, 4),
               MulDiv(dlu.bottom, base.y, 8)};
}

std::string SubstituteDialogFace(std::string_view face) {
  // The shell dialog faces of Windows templates are set in a Korean-capable
  // sans-serif face (package fonts-nanum); fontconfig falls back to another
  // face when it is missing.
  if (face == "MS Shell Dlg" || face == "MS Shell Dlg 2" || face == "MS Sans Serif") return "NanumGothic";
  return std::string(face);
}

DialogBaseUnits MeasureDialogFont(std::string_view face, int32_t pointSize, double dpi) {
  struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
  };
  struct FreeDesc {
    void operator()(PangoFontDescription* desc) const { pango_font_description_free(desc); }
  };
  struct FreeMetrics {
    void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
  };

  PangoFontMap* fontMap = pango_cairo_font_map_get_default();  // owned by pango
  std::unique_ptr<PangoContext, Unref> context(pango_font_map_create_context(fontMap));
  pango_cairo_context_set_resolution(context.get(), dpi);

  std::unique_ptr<PangoFontDescription, FreeDesc> desc(pango_font_description_new());
  const std::string family = SubstituteDialogFace(face);
  pango_font_description_set_family(desc.get(), family.c_str());
  pango_font_description_set_size(desc.get(), pointSize * PANGO_SCALE);
  pango_context_set_font_description(context.get(), desc.get());

  std::unique_ptr<PangoLayout, Unref> layout(pango_layout_new(context.get()));
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  pango_layout_set_text(layout.get(), kAlphabet, -1);
  PangoRectangle logical{};
  // Only the logical width in pixels is used; the height comes from the font metrics below.
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);

  std::unique_ptr<PangoFontMetrics, FreeMetrics> metrics(
      pango_context_get_metrics(context.get(), desc.get(), nullptr));
  const int32_t height =
      PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.get()) + pango_font_metrics_get_descent(metrics.get()));
  return BaseUnitsFromFontMetrics(logical.width, height);
}
