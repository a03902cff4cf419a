// What the slides, layouts, masters and notes pages of the Open XML model ask of the package
// model: the session's tables, the presentation part, shared layouts, masters and themes,
// opening and releasing parts, and loading relationships parts.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class DListenerRegistry;

namespace slides {

class DXmlPresentationPart;
class DXmlRelationshipPart;
class DXmlStream;
class DXmlTableStylePart;
class DXmlThemePart;
class DXmlPowerPointSlide;
class IPlatformExtender;
struct DXmlFontTable;
struct DXmlLoadContext;
struct DXmlPartDescriptor;
struct DXmlPictureRegistry;

class IXmlPowerPointParentFile {
 public:
  virtual IPlatformExtender* GetPlatformExtender() = 0;                      // 0
  virtual DListenerRegistry* GetModelRegistry() = 0;                         // 1
  virtual const char* GetSessionPrefix() = 0;                                // 2
  virtual DXmlFontTable* GetFontTable() = 0;                                 // 3
  virtual DXmlPictureRegistry* GetPictureTable() = 0;                        // 4
  virtual DXmlPresentationPart* GetPresentationPart() = 0;                   // 5
  virtual QRESULT GetCurrentSlideId(int32_t* id) = 0;                        // 6
  virtual QRESULT GetSlideSize(int32_t* width, int32_t* height) = 0;         // 7
  // The layout object of a part name (a counted reference); the name is the caller's.
  virtual QRESULT GetPartObject(const char* name, DXmlPowerPointSlide** layout) = 0;   // 8
  virtual QRESULT GetSlideByPartName(const char* name, DXmlPowerPointSlide** master) = 0;  // 9
  virtual QRESULT GetThemePart(const char* name, DXmlThemePart** theme) = 0;          // 10
  virtual QRESULT GetTableStylePart(DXmlTableStylePart** styles) = 0;                 // 11
  // mode 0 reads the part where it lies, 1 edits a working copy.
  virtual QRESULT OpenPart(const char* name, uint8_t relationships_required, uint32_t mode,
                           DXmlStream** part, DXmlStream** relationships) = 0;  // 12
  virtual QRESULT ReleaseParts(DXmlStream** first, DXmlStream** second) = 0;    // 13
  virtual QRESULT OpenRelationshipPart(const char* part_name, DXmlStream* stream,
                                       DXmlRelationshipPart** part) = 0;  // 14
  virtual QRESULT GetPartContext(DXmlStream* stream, const char* name,
                                 DXmlPartDescriptor* descriptor, DXmlLoadContext* context) = 0;  // 15
  virtual QRESULT CreateNotesPart(const char* slide_name, char** notes_name) = 0;  // 16
  virtual QRESULT BeginChange() = 0;                                              // 17
  virtual QRESULT EndChange() = 0;                                                // 18
  virtual ~IXmlPowerPointParentFile() = default;
};

}  // namespace slides
