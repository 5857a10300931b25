/*
 * Tests colour conversion and naming, then the style text of TKXFont. ColorToHTMLColor turns a
 * stored colour into "#RRGGBB" text, and the stored bytes run blue, green, red. System colours
 * carry 0xFF in their top byte and print as fixed RGB values. IdentToColor, ColorToIdent and
 * WebColorToCSS look colours up by name in KXWebColors and the platform names, ignoring case. The
 * font tests check that FontToStringStyle, whose text is kept between calls, still reflects every
 * setter, Assign and SetEnabled.
 */
#include <gtest/gtest.h>

#include <set>

#include "render/KXColor.h"
#include "render/KXFont.h"
#include "SkStrUtils.h"

// Each case is traced by name. clNone gives empty text while -1 gives "transparent", and
// KXSystemColor(200), an index with no known palette entry, falls back to "#000000".
TEST(ColorToHTMLColor, Conversions) {
  const struct {
    const char* Name;
    TKXColor Color;
    const char* Expected;
  } Cases[] = {
      {"pure red is stored blue-green-red", 0x000000FF, "#FF0000"},
      {"no colour", clNone, ""},
      {"transparent", -1, "transparent"},
      {"azure", clWebAZURE, "#F0FFFF"},
      {"mixed digits", KXColorFromRGBHex(0x0A1B2C), "#0A1B2C"},
      {"light slate blue (not CSS)", clWebLIGHTSLATEBLUE, "#8470FF"},
      {"violet red (not CSS)", clWebVIOLETRED, "#D02090"},
      {"button face", clBtnFace, "#F0F0F0"},
      {"menu highlight", clMenuHighlight, "#3399FF"},
      {"window", clWindow, "#FFFFFF"},
      {"window text", clWindowText, "#000000"},
      {"info background", clInfoBk, "#FFFFE1"},
      {"unknown system colour", KXSystemColor(200), "#000000"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ColorToHTMLColor(Case.Color), Case.Expected);
  }
  // A system colour is 0xFF000000 plus its index in the low byte, so clBtnFace is index 0x0F and
  // clWindowText is index 0x08.
  EXPECT_EQ(clBtnFace, static_cast<TKXColor>(0xFF00000F));
  EXPECT_EQ(clWindowText, static_cast<TKXColor>(0xFF000008));
  EXPECT_EQ(clNone, 0x1FFFFFFF);
  EXPECT_TRUE(IsSystemColor(clMenuHighlight));
  EXPECT_FALSE(IsSystemColor(clWebTransparent));
  EXPECT_FALSE(IsSystemColor(clNone));
}

// The expected hex and CSS text come from the CSS list, not from KXWebColors. An empty Hex marks
// an identifier that must not resolve. The two non-CSS names expect their hex text in place of a
// CSS name.
TEST(WebColors, CSSValuesOfTheTable) {
  // Written from the CSS colour list, independently of the table.
  const struct {
    const char* Ident;
    const char* Hex;
    const char* CSS;
  } Cases[] = {
      {"clWebALICEBLUE", "#F0F8FF", "aliceblue"},       {"clWebBLANCHEDALMOND", "#FFEBCD", "blanchedalmond"},
      {"clWebCRIMSON", "#DC143C", "crimson"},           {"clWebDARKGOLDENROD", "#B8860B", "darkgoldenrod"},
      {"clWebDARKSLATEGRAY", "#2F4F4F", "darkslategray"}, {"clWebFIREBRICK", "#B22222", "firebrick"},
      {"clWebGRAY", "#808080", "gray"},                 {"clWebINDIGO", "#4B0082", "indigo"},
      {"clWebLIGHTGOLDENRODYELLOW", "#FAFAD2", "lightgoldenrodyellow"},
      {"clWebMEDIUMSPRINGGREEN", "#00FA9A", "mediumspringgreen"},
      {"clWebNAVAJOWHITE", "#FFDEAD", "navajowhite"},   {"clWebPAPAYAWHIP", "#FFEFD5", "papayawhip"},
      {"clWebREBECCAPURPLE_absent", "", ""},            {"clWebSADDLEBROWN", "#8B4513", "saddlebrown"},
      {"clWebTEAL", "#008080", "teal"},                 {"clWebYELLOW", "#FFFF00", "yellow"},
      {"clWebLIGHTSLATEBLUE", "#8470FF", "#8470FF"},    {"clWebVIOLETRED", "#D02090", "#D02090"},
      {"clWebTransparent", "transparent", "transparent"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Ident);
    TKXColor C = 0;
    // Only the lookup failure is checked for absent names; continue skips the conversion checks,
    // which have nothing to convert.
    if (!*Case.Hex) {
      EXPECT_FALSE(IdentToColor(Case.Ident, C));
      continue;
    }
    // ASSERT returns from the whole test body, so one failed lookup also skips the remaining
    // cases.
    ASSERT_TRUE(IdentToColor(Case.Ident, C));
    EXPECT_EQ(ColorToHTMLColor(C), Case.Hex);
    EXPECT_EQ(WebColorToCSS(C), Case.CSS);
  }
  // A system colour has no CSS name and yields an empty string.
  EXPECT_EQ(WebColorToCSS(clBtnFace), "");
}

// Walks every entry of KXWebColors. Each name must be unique ignoring case and must resolve in its
// own and lower case. Its value must map back to a name that resolves to the same value. Its CSS
// name must match the identifier.
TEST(WebColors, AllEntriesRoundTrip) {
  std::set<std::string> Names;
  EXPECT_STREQ(KXWebColors[0].Name, "clWebTransparent");
  for (const TKXColorIdent& E : KXWebColors) {
    SCOPED_TRACE(E.Name);
    // Names are stored upper-cased, so a second entry that differs only in case makes insert
    // report false.
    EXPECT_TRUE(Names.insert(UpperCase(E.Name)).second) << "duplicate name";
    TKXColor C = 0;
    ASSERT_TRUE(IdentToColor(E.Name, C));
    EXPECT_EQ(C, E.Value);
    ASSERT_TRUE(IdentToColor(LowerCase(E.Name), C));   // without regard to case
    EXPECT_EQ(C, E.Value);
    std::string Back;
    ASSERT_TRUE(ColorToIdent(E.Value, Back));
    TKXColor Again = 0;
    ASSERT_TRUE(IdentToColor(Back, Again));
    EXPECT_EQ(Again, E.Value);
    const std::string Name = E.Name;
    // Cyan and aqua share a value, as do magenta and fuchsia, and reverse lookup returns the aqua
    // and fuchsia names for them.
    if (Name == "clWebCYAN") {
      EXPECT_EQ(Back, "clWebAQUA");
    } else if (Name == "clWebMAGENTA") {
      EXPECT_EQ(Back, "clWebFUCHSIA");
    } else {
      EXPECT_EQ(Back, Name);
    }
    // Transparent is skipped below because it is not a plain RGB value.
    if (E.Value == clWebTransparent) continue;
    // The mask ~0xFFFFFF keeps only the top byte, which must be zero for an ordinary colour.
    EXPECT_EQ(E.Value & ~0xFFFFFF, 0) << "plain colours have an empty top byte";
    const std::string CSS = WebColorToCSS(E.Value);
    // The two non-CSS names fall back to hex. Otherwise substr(5) drops the "clWeb" prefix, so
    // "clWebTEAL" becomes "TEAL" and then "teal".
    if (Name == "clWebLIGHTSLATEBLUE" || Name == "clWebVIOLETRED") EXPECT_EQ(CSS, ColorToHTMLColor(E.Value));
    else EXPECT_EQ(CSS, LowerCase(Back.substr(5)));
  }
  // The set counts distinct names, so 142 also proves the loop saw 142 entries.
  EXPECT_EQ(Names.size(), 142u);
}

// Each platform name must resolve to its constant, and the constant must map back to exactly that
// name.
TEST(PlatformColors, NamesBothWaysAndFallback) {
  const struct {
    const char* Ident;
    TKXColor Value;
  } Cases[] = {
      {"clNone", clNone},           {"clBtnFace", clBtnFace},     {"clMenuHighlight", clMenuHighlight},
      {"clWindow", clWindow},       {"clWindowText", clWindowText}, {"clHighlight", clHighlight},
      {"clDefault", clDefault},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Ident);
    TKXColor C = 0;
    ASSERT_TRUE(IdentToColor(Case.Ident, C));
    EXPECT_EQ(C, Case.Value);
    std::string Back;
    ASSERT_TRUE(ColorToIdent(Case.Value, Back));
    EXPECT_EQ(Back, Case.Ident);
  }
  // A basic colour that the web table also has maps to the web name first.
  std::string Back;
  ASSERT_TRUE(ColorToIdent(clRed, Back));
  EXPECT_EQ(Back, "clWebRED");
  TKXColor C = 0;
  ASSERT_TRUE(IdentToColor("clRed", C));
  // clRed is a plain colour, so it prints like any RGB value.
  EXPECT_EQ(ColorToHTMLColor(C), "#FF0000");
  // An arbitrary RGB value with no table entry has no name, and an unknown identifier does not
  // resolve.
  EXPECT_FALSE(ColorToIdent(KXColorFromRGBHex(0x123456), Back));
  EXPECT_FALSE(IdentToColor("clNoSuchColour", C));
}

// The style text of a font is kept between pages; every change and every other browser must
// still be seen at once, however the font was changed.
TEST(FontStyle, FollowsEveryChangeAfterBeingKept) {
  // A default font writes 13px, normal weight and style, and no decoration. IE and Gecko order the
  // properties differently, and only the IE text ends with a space.
  TKXFont F;
  const std::string IE = F.FontToStringStyle(brIE);
  const std::string Gecko = F.FontToStringStyle(brGecko);
  EXPECT_EQ(IE, "font-weight:normal;font-style:normal;text-decoration: none;font-size:13px; ");
  EXPECT_EQ(Gecko, "font-style:normal;font-weight:normal;font-size:13px;text-decoration: none;");
  // The repeat call must return the kept text unchanged.
  EXPECT_EQ(F.FontToStringStyle(brIE), IE);
  // A size of 12 is written as 16px, and the kept text must be rebuilt at once.
  F.SetSize(12);
  EXPECT_EQ(F.FontToStringStyle(brIE), "font-weight:normal;font-style:normal;text-decoration: none;font-size:16px; ");
  F.SetFontFamily("serif");
  EXPECT_NE(F.FontToStringStyle(brIE).find("font-family:serif;"), std::string::npos);
  F.SetFontVariant("small-caps");
  EXPECT_NE(F.FontToStringStyle(brIE).find("font-variant:small-caps;"), std::string::npos);
  F.SetColor(0x000000FF);
  EXPECT_NE(F.FontToStringStyle(brIE).find("color:#FF0000;"), std::string::npos);
  F.SetStyle(TKXFontStyles{fsBold});
  EXPECT_NE(F.FontToStringStyle(brIE).find("font-weight:bold;"), std::string::npos);
  F.SetFontName("Tahoma");
  // A named font is written quoted, unlike the generic family "serif" set earlier.
  EXPECT_NE(F.FontToStringStyle(brGecko).find("font-family:'Tahoma';"), std::string::npos);
  TKXFont Other;
  // Assigning a default font must drop every earlier change, so the text equals the first
  // rendering exactly.
  F.Assign(Other);
  EXPECT_EQ(F.FontToStringStyle(brIE), IE);
  // A disabled font writes no style text at all.
  F.SetEnabled(false);
  EXPECT_EQ(F.FontToStringStyle(brIE), "");
}

TEST(FontStyle, DecorationNamesEveryLineTheStyleAsksFor) {
  TKXFont F;
  // Each call sets the whole style, so every expectation reflects only the styles passed in.
  const auto Gecko = [&](TKXFontStyles AStyle) {
    F.SetStyle(AStyle);
    return F.FontToStringStyle(brGecko);
  };
  EXPECT_EQ(Gecko(TKXFontStyles{fsItalic, fsUnderline}),
            "font-style:italic;font-weight:normal;font-size:13px;text-decoration: underline;");
  EXPECT_EQ(Gecko(TKXFontStyles{fsStrikeOut}), "font-style:normal;font-weight:normal;font-size:13px;text-decoration: line-through;");
  // Both lines appear in one text-decoration value, separated by a space.
  EXPECT_EQ(Gecko(TKXFontStyles{fsBold, fsUnderline, fsStrikeOut}),
            "font-style:normal;font-weight:bold;font-size:13px;text-decoration: underline line-through;");
}
