// The tables the Open XML model shares with its part objects (the document's fonts and the
// pictures its slides refer to), the relationship types it follows, and the result codes of
// its slide parts.
#pragma once

#include <cstdint>

#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/XmlPartErrors.h"

namespace slides {

struct DXmlFontTable : public FontTable {};
struct DXmlPictureRegistry : public PictureList {};

enum : QRESULT {
  lndmErrInvalidSlideIndex = 0x07372C02,
  lndmErrInvalidXml = 0x07372C18,
  lndmErrXmlShapeNotFound = 0x07372C1B,
  lndmErrXmlMissingShapeProperties = 0x07372C1C,
  lndmErrXmlZipNotOpened = 0x07372C24,      // unnamed: the package cannot be opened as a zip
  lndmErrXmlNoSlideId = 0x07372C2B,         // unnamed: no usable next slide id
  lndmErrXmlNoContentLayout = 0x07372C2C,   // unnamed: the master has no layout of type obj
};

// Unset offsets, indexes and counts of the part objects.
constexpr uint32_t kXmlUnset = 0x7FFE7FFE;

#define QRN_REL_BASE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
constexpr char kRelOfficeDocument[] = QRN_REL_BASE "officeDocument";
constexpr char kRelSlide[] = QRN_REL_BASE "slide";
constexpr char kRelSlideLayout[] = QRN_REL_BASE "slideLayout";
constexpr char kRelSlideMaster[] = QRN_REL_BASE "slideMaster";
constexpr char kRelNotesSlide[] = QRN_REL_BASE "notesSlide";
constexpr char kRelTheme[] = QRN_REL_BASE "theme";
constexpr char kRelThemeOverride[] = QRN_REL_BASE "themeOverride";
constexpr char kRelTableStyles[] = QRN_REL_BASE "tableStyles";
constexpr char kRelPresProps[] = QRN_REL_BASE "presProps";
constexpr char kRelViewProps[] = QRN_REL_BASE "viewProps";
constexpr char kRelVmlDrawing[] = QRN_REL_BASE "vmlDrawing";
#undef QRN_REL_BASE

}  // namespace slides
