// pptx_text PACKAGE [--draw]: opens a presentation package into the Open XML model and
// prints, per slide, its text blocks and its notes, or the result code of what fails; with
// --draw also the shape records the slide hands the renderer.
#include <cstdio>
#include <string>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "platformlib/VZlibStream.h"
#include "slides/ppt/DShapeRecord.h"

namespace {

// Supplies the zlib inflate stream through which compressed package parts are read. The stream is
// newly allocated for the caller.
class Platform : public slides::testbinding::TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override {
    *stream = new platformlib::VZlibStream();
    return kOk;
  }
};

// Encodes one UTF-16 unit at a time and makes two control characters visible so a block stays on
// one output line: 13 prints as '|' and 11 as '/'. For example 0xE9 becomes the bytes C3 A9.
std::string Utf8(const char16_t* text, uint32_t count) {
  std::string out;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = text[i];
    if (v == 13) v = '|';
    if (v == 11) v = '/';
    if (v < 0x80) {
      out += char(v);
    } else if (v < 0x800) {
      out += char(0xC0 | (v >> 6));
      out += char(0x80 | (v & 0x3F));
    } else {
      out += char(0xE0 | (v >> 12));
      out += char(0x80 | ((v >> 6) & 0x3F));
      out += char(0x80 | (v & 0x3F));
    }
  }
  return out;
}

// Takes the renderer's place as the slide's draw callback and prints what it is given. Its
// callbacks return kOk, so none of them gives the slide a reason to stop.
class Printer : public slides::IPowerPointModelDrawCallback {
 public:
  QRESULT DrawShape(slides::ISlide*, const slides::DShapeRecord* parent,
                    slides::DShapeRecord* s) override {
    Print("shape", parent, s);
    return kOk;
  }
  QRESULT DrawText(slides::ISlide*, const slides::DShapeRecord* parent,
                   slides::DShapeRecord* s) override {
    Print("text", parent, s);
    return kOk;
  }
  // No text is laid out here, so a height of 0 is reported.
  QRESULT MeasureText(slides::ISlide*, slides::DShapeRecord*, int32_t, int32_t* height) override {
    *height = 0;
    return kOk;
  }
  QRESULT GetCanvasInfo(ICanvas** canvas, int32_t** scale) override {
    *canvas = nullptr;
    *scale = nullptr;
    return kOk;
  }

 private:
  // Only property slots the record really has are printed, as [slot]=value/third in hexadecimal.
  static void Print(const char* what, const slides::DShapeRecord* parent,
                    const slides::DShapeRecord* s) {
    std::printf("    %s id %d type %u flags %x presence %x anchor %d,%d-%d,%d%s", what,
                int(s->shape_id), unsigned(s->shape_type), unsigned(s->shape_flags),
                unsigned(s->presence), s->anchor.left, s->anchor.top, s->anchor.right,
                s->anchor.bottom, parent != nullptr ? " in group" : "");
    for (uint32_t k = 0; k < slides::kShapePropertySlots; ++k) {
      if (s->Has(k)) std::printf(" [%u]=%x/%x", unsigned(k), unsigned(s->properties[k].value),
                                 unsigned(s->properties[k].third));
    }
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: pptx_text PACKAGE [--draw]\n");
    return 2;
  }
  // Another third argument is accepted but adds no drawing output.
  const bool draw = argc == 3 && std::string(argv[2]) == "--draw";
  slides::testbinding::TempFolder folder("pptx_text");
  Platform platform(folder.path());
  std::u16string device;
  VFile file;
  if (!host::ToDevicePath(argv[1], &device) || file.SetPath(device.c_str()) != kOk) return 2;
  uint32_t kind = 0;
  QRESULT rc = slides::DXmlPowerPointFile::ProbePackage(&file, &kind);
  std::printf("probe 0x%08X kind %u\n", unsigned(rc), unsigned(kind));
  // Only a package probed as kind 1 is opened as a presentation.
  if (rc != kOk || kind != 1) return 1;
  auto* model = new slides::DXmlPowerPointFile();
  rc = model->Open(&file, &platform, 0);
  // From here on failures show in the printed codes; the exit status stays 0.
  std::printf("open 0x%08X\n", unsigned(rc));
  int16_t count = 0;
  // If opening failed the count remains 0, so the loop is skipped and the model is still closed
  // and released.
  if (rc == kOk) model->GetSlideCount(&count);
  for (int16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    slides::ISlide* slide = nullptr;
    rc = model->GetSlideIdAt(uint32_t(i), &id);
    if (rc == kOk) rc = model->GetSlide(id, &slide);
    std::printf("slide %d id %d: 0x%08X\n", i + 1, int(id), unsigned(rc));
    // There is no slide to release here, and the remaining slides are still printed.
    if (rc != kOk) continue;
    int32_t blocks = 0;
    slide->GetTextBlockCount(&blocks);
    for (int32_t b = 0; b < blocks; ++b) {
      char16_t* text = nullptr;
      uint32_t n = 0;
      // Printed as -1 if GetTextType stores nothing.
      int32_t type = -1;
      slide->GetTextType(uint32_t(b), &type);
      rc = slide->GetText(uint32_t(b), &text, &n);
      std::printf("  block %d type %d: %s\n", b, type,
                  rc == kOk ? Utf8(text, n).c_str() : "(error)");
      // GetText hands over an array that is freed here. After a failure that left the pointer
      // null, delete[] does nothing.
      delete[] text;
    }
    char16_t* notes = nullptr;
    uint32_t n = 0;
    if (slide->GetNotesText(&notes, &n) == kOk && n > 0)
      std::printf("  notes: %s\n", Utf8(notes, n).c_str());
    delete[] notes;
    if (draw) {
      Printer printer;
      // The callback lines appear above the "background" and "drawn" lines, because the calls are
      // arguments and run before printf prints.
      std::printf("  background 0x%08X\n", unsigned(slide->DrawBackground(&printer)));
      std::printf("  drawn 0x%08X\n", unsigned(slide->Draw(&printer, 0)));
    }
    slide->Release();
  }
  model->Close();
  model->Release();
  return 0;
}
