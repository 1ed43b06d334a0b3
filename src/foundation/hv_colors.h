// Colours of the stored settings and their named constants.
#pragma once
#include <QMetaType>
#include <QtGlobal>

// A colour of the stored settings: a 24-bit BGR value (0x00BBGGRR) or one of the special
// constants below (system colours have the top byte 0xFF). Mapped to QColor only when painting.
struct TColor {
    // Zero is also clBlack, so a default-made colour is black.
    qint32 Value = 0;
    constexpr TColor() = default;
    // Not explicit, so a plain stored integer can be used where a TColor is expected.
    constexpr TColor(qint32 v) : Value(v) {}
    // Comparisons also go through this conversion, as the type has no operators of its own. The
    // value is signed: system colours are negative.
    constexpr operator qint32() const { return Value; }
};
// Lets a TColor be held in a QVariant; the macro needs the complete type and has to stand outside
// namespaces.
Q_DECLARE_METATYPE(TColor)

inline constexpr TColor clBlack{0x000000};
// Red is the low byte: 0x000080 is red 128 with no green or blue.
inline constexpr TColor clMaroon{0x000080};
inline constexpr TColor clGreen{0x008000};
inline constexpr TColor clOlive{0x008080};
inline constexpr TColor clNavy{0x800000};
inline constexpr TColor clPurple{0x800080};
inline constexpr TColor clTeal{0x808000};
inline constexpr TColor clGray{0x808080};
inline constexpr TColor clSilver{0xC0C0C0};
// The reverse of QRgb's byte order; read as 0xRRGGBB this value would be blue.
inline constexpr TColor clRed{0x0000FF};
inline constexpr TColor clLime{0x00FF00};
inline constexpr TColor clYellow{0x00FFFF};
inline constexpr TColor clBlue{0xFF0000};
inline constexpr TColor clFuchsia{0xFF00FF};
inline constexpr TColor clAqua{0xFFFF00};
inline constexpr TColor clWhite{0xFFFFFF};
inline constexpr TColor clMoneyGreen{0xC0DCC0};
// Red 0xA6, green 0xCA, blue 0xF0, so 166, 202, 240.
inline constexpr TColor clSkyBlue{0xF0CAA6};
inline constexpr TColor clCream{0xF0FBFF};
inline constexpr TColor clMedGray{0xA4A0A0};
// Lies above the 24-bit range, so test for it before splitting into channels: its low 24 bits
// alone would read as white.
inline constexpr TColor clNone{0x1FFFFFFF};
// Its low 24 bits alone would read as black.
inline constexpr TColor clDefault{0x20000000};
// The literal is unsigned, and brace initialisation refuses the narrowing without the cast. The
// low byte numbers the system colour, here 0.
inline constexpr TColor clScrollBar{qint32(0xFF000000)};
inline constexpr TColor clBackground{qint32(0xFF000001)};
inline constexpr TColor clActiveCaption{qint32(0xFF000002)};
inline constexpr TColor clInactiveCaption{qint32(0xFF000003)};
inline constexpr TColor clMenu{qint32(0xFF000004)};
inline constexpr TColor clWindow{qint32(0xFF000005)};
inline constexpr TColor clWindowFrame{qint32(0xFF000006)};
inline constexpr TColor clMenuText{qint32(0xFF000007)};
inline constexpr TColor clWindowText{qint32(0xFF000008)};
inline constexpr TColor clCaptionText{qint32(0xFF000009)};
inline constexpr TColor clActiveBorder{qint32(0xFF00000A)};
inline constexpr TColor clInactiveBorder{qint32(0xFF00000B)};
inline constexpr TColor clAppWorkSpace{qint32(0xFF00000C)};
inline constexpr TColor clHighlight{qint32(0xFF00000D)};
inline constexpr TColor clHighlightText{qint32(0xFF00000E)};
inline constexpr TColor clBtnFace{qint32(0xFF00000F)};
inline constexpr TColor clBtnShadow{qint32(0xFF000010)};
inline constexpr TColor clGrayText{qint32(0xFF000011)};
inline constexpr TColor clBtnText{qint32(0xFF000012)};
inline constexpr TColor clInactiveCaptionText{qint32(0xFF000013)};
inline constexpr TColor clBtnHighlight{qint32(0xFF000014)};
inline constexpr TColor cl3DDkShadow{qint32(0xFF000015)};
inline constexpr TColor cl3DLight{qint32(0xFF000016)};
inline constexpr TColor clInfoText{qint32(0xFF000017)};
inline constexpr TColor clInfoBk{qint32(0xFF000018)};
// The numbers skip 0x19, so they cannot be walked as an unbroken range.
inline constexpr TColor clHotLight{qint32(0xFF00001A)};
inline constexpr TColor clGradientActiveCaption{qint32(0xFF00001B)};
inline constexpr TColor clGradientInactiveCaption{qint32(0xFF00001C)};
inline constexpr TColor clMenuHighlight{qint32(0xFF00001D)};
inline constexpr TColor clMenuBar{qint32(0xFF00001E)};

