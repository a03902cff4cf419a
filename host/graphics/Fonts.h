// Logical fonts, font enumeration and private font files of the device, and the text calls
// that draw and measure with them.  Fonts are found through fontconfig and drawn with FreeType;
// the device's face names map to installed fonts of the same metrics (FontCatalog.cpp).
#pragma once

#include "host/base/Types.h"
#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"

typedef INT* LPINT;  // the same type as elsewhere, should another header declare it

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

typedef struct tagLOGFONTW {
  LONG lfHeight;       // < 0: character height (em) in pixels; > 0: cell height; 0: default
  LONG lfWidth;        // average character width; 0: the face's own proportions
  LONG lfEscapement;   // tenths of a degree (kept; text is drawn horizontally)
  LONG lfOrientation;
  LONG lfWeight;       // 0 default (400), 400 normal, 700 bold
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92, "the platform's logical font record");

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;

typedef struct tagNEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICW;

typedef struct tagFONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
} FONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

typedef struct tagENUMLOGFONTW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
} ENUMLOGFONTW;

typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW;

typedef struct _ABC {
  int abcA;
  UINT abcB;
  int abcC;
} ABC, *LPABC;

// Weights.
enum : LONG {
  FW_DONTCARE = 0,
  FW_THIN = 100,
  FW_LIGHT = 300,
  FW_NORMAL = 400,
  FW_MEDIUM = 500,
  FW_SEMIBOLD = 600,
  FW_BOLD = 700,
  FW_HEAVY = 900,
};

// Character sets.
enum : BYTE {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SYMBOL_CHARSET = 2,
};

// Precisions.
enum : BYTE {
  OUT_DEFAULT_PRECIS = 0,
  OUT_TT_PRECIS = 4,
  CLIP_DEFAULT_PRECIS = 0,
};

// Qualities: only the anti-aliased ones smooth the glyphs' edges.
enum : BYTE {
  DEFAULT_QUALITY = 0,
  DRAFT_QUALITY = 1,
  PROOF_QUALITY = 2,
  NONANTIALIASED_QUALITY = 3,
  ANTIALIASED_QUALITY = 4,
  CLEARTYPE_QUALITY = 5,
  CLEARTYPE_COMPAT_QUALITY = 6,
};

// Pitch (low two bits) and family (upper four bits).
enum : BYTE {
  DEFAULT_PITCH = 0,
  FIXED_PITCH = 1,
  VARIABLE_PITCH = 2,
  FF_DONTCARE = 0x00,
  FF_ROMAN = 0x10,
  FF_SWISS = 0x20,
  FF_MODERN = 0x30,
  FF_SCRIPT = 0x40,
  FF_DECORATIVE = 0x50,
};

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means a variable-pitch font, as on the platform).
enum : BYTE {
  TMPF_FIXED_PITCH = 0x01,
  TMPF_VECTOR = 0x02,
  TMPF_TRUETYPE = 0x04,
  TMPF_DEVICE = 0x08,
};

// Font types reported by enumeration.
enum : DWORD {
  RASTER_FONTTYPE = 0x0001,
  DEVICE_FONTTYPE = 0x0002,
  TRUETYPE_FONTTYPE = 0x0004,
};

// ntmFlags.
enum : DWORD {
  NTM_ITALIC = 0x00000001,
  NTM_BOLD = 0x00000020,
  NTM_REGULAR = 0x00000040,
  NTM_TT_OPENTYPE = 0x00020000,
};

// Called with an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW (ENUMLOGFONTW and NEWTEXTMETRICW begin
// the same way); returning 0 ends the enumeration.
typedef int (*FONTENUMPROCW)(const LOGFONTW* log_font, const TEXTMETRICW* metrics,
                             DWORD font_type, LPARAM lparam);

// ExtTextOutW options.
enum : UINT {
  ETO_OPAQUE = 0x0002,
  ETO_CLIPPED = 0x0004,
  ETO_GLYPH_INDEX = 0x0010,
};

// ---- Fonts ----
// The font is made real at its first use; a face name that is not installed falls back to
// the family that lfPitchAndFamily names.
HFONT CreateFontIndirectW(const LOGFONTW* log_font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                  DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face_name);
// A null or empty family lists every family once; a family name lists its faces (styles).
// Gives the procedure's last answer, or 1 when it was never called.
int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW procedure, LPARAM lparam);
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW log_font, FONTENUMPROCW procedure, LPARAM lparam,
                        DWORD flags);
// Private font files, for this process only.  The number of faces added; 0 on failure.
// Callers tell the windows of the process with WM_FONTCHANGE (broadcast) afterwards.
int AddFontResourceW(LPCWSTR file_name);
BOOL RemoveFontResourceW(LPCWSTR file_name);

// ---- Text ----
// Draws with the context's font, text colour and alignment; an opaque background mode fills
// the text's cell box with the background colour first.  ETO_OPAQUE fills rect with the
// background colour, ETO_CLIPPED clips the text to it.  dx, when given, holds each
// character's advance.  Surrogate pairs are one character.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// fit (when not null): the characters whose running extent stays within max_extent; dx (when
// not null): the running extent after each character, for all count characters.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int max_extent, LPINT fit, LPINT dx,
                           LPSIZE size);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// The face name of the context's font; with a null buffer, the length including the
// terminator.  Else the units copied, the terminator not counted.
int GetTextFaceW(HDC dc, int size, LPWSTR face_name);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths);
