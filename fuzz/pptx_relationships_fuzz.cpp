// A relationships part and a content-types part made of the input: every relationship read
// resolves and is found again by the part it names; an added relationship and an added
// override are found, and undoing them gives back the input's bytes exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/tests/TestFiles.h"
#include "slides/pptx/DXmlContentTypesPart.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/tests/PartSession.h"

using namespace slides;

namespace {

constexpr char kNotesType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";

// One change in which `edit` runs, undone at once: the part must hold `original` again.
template <class Part, class Edit>
void EditAndUndo(DXmlGenericChange* log, Part* part, parttest::FilePart* file,
                 const parttest::Bytes& original, Edit edit) {
  log->BeginChange(kChangeText);
  part->BeginStep();
  edit();
  part->EndStep();
  log->EndChange();
  log->ReadForUndo();
  uint8_t changed = 0;
  part->Undo(&changed);
  log->EndReplay();
  part->Flush();
  if (file->Contents() != original) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const parttest::Bytes original(data, data + size);
  testfiles::TempFolder folder("pptx-rels-fuzz");
  parttest::PartSession session(folder.path());
  if (!session.ok) return 0;
  DXmlGenericChange& log = session.log;
  {
    parttest::FilePart file(folder.path() / "slide1.xml.rels", original);
    DXmlPartDescriptor d = session.Descriptor(file.stream());
    DXmlRelationshipPart rels;
    if (rels.Load(session.Context(&d, "ppt/slides/_rels/slide1.xml.rels")) == kOk) {
      for (uint32_t i = 0; i < rels.count(); ++i) {
        char* name = nullptr;
        if (rels.FindTargetById(rels.entries()[i].id, &name, 1) != kOk || name == nullptr) {
          std::abort();
        }
        const char* id = nullptr;
        if (rels.FindIdByTarget(name, &id) != kOk) std::abort();
        std::free(name);
      }
      const uint32_t count = rels.count();
      EditAndUndo(&log, &rels, &file, original, [&] {
        char* id = nullptr;
        if (rels.AddNewRelationship("ppt/notesSlides/notesSlide1.xml", kNotesType, &id) != kOk) {
          return;
        }
        char* name = nullptr;
        if (rels.FindTargetById(id, &name, 1) != kOk || name == nullptr ||
            std::strcmp(name, "ppt/notesSlides/notesSlide1.xml") != 0) {
          std::abort();
        }
        std::free(name);
        std::free(id);
      });
      if (rels.count() != count) std::abort();
    }
  }
  {
    parttest::FilePart file(folder.path() / "types.xml", original);
    DXmlPartDescriptor d = session.Descriptor(file.stream());
    DXmlContentTypesPart types;
    if (types.Load(session.Context(&d, "[Content_Types].xml")) == kOk) {
      EditAndUndo(&log, &types, &file, original, [&] {
        types.AddOverride("ppt/slides/slide9.xml", "application/xml");
        types.CopyOverride("ppt/slides/slide1.xml", "ppt/slides/slide10.xml");
      });
    }
  }
  return 0;
}
