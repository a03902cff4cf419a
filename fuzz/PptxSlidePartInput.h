// A slide part of fuzz input: the bytes written to a part file of a fresh session folder and
// loaded as a part of the given kind, with the model's font and picture tables.
#pragma once

#include <cstdint>
#include <memory>

#include "common/tests/TestFiles.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/tests/PartSession.h"

struct PptxSlidePartInput {
  PptxSlidePartInput(const slides::parttest::Bytes& bytes, uint32_t kind, const char* name)
      : folder(name), session(folder.path()), file(folder.path() / "slide1.xml", bytes) {
    if (!session.ok) return;
    descriptor = session.Descriptor(file.stream());
    part = std::make_unique<slides::DXmlSlidePart>();
    part->Init(nullptr, kind);
    loaded = part->LoadWithTables(session.Context(&descriptor, "ppt/slides/slide1.xml"), &fonts,
                                  &pictures) == kOk;
  }
  ~PptxSlidePartInput() {
    part.reset();
    fonts.Free();
    pictures.Free();
  }

  testfiles::TempFolder folder;
  slides::parttest::PartSession session;
  slides::parttest::FilePart file;
  slides::DXmlPartDescriptor descriptor{};
  slides::DXmlFontTable fonts;
  slides::DXmlPictureRegistry pictures;
  std::unique_ptr<slides::DXmlSlidePart> part;
  bool loaded = false;
};
