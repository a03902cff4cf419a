// The slide list of a package changed: a new slide made from the built-in template, a slide
// copied with the parts it owns, a slide deleted, the slides put in a new order, and the notes
// page a slide gets when its notes are first typed.  Each is one change of the change bracket;
// new parts come from the part store, relationships and content types are logged edits.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DXmlTokenizer.h"
#include "common/GeneralErrors.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/XmlPartNames.h"

namespace slides {

namespace {

// Not a failure by itself: GetContentLayoutTarget returns it when no layout of the master fits,
// and AddSlideAfter takes it as the signal to copy the selected slide instead.
constexpr QRESULT kNoContentLayout = 0x07372C2C;
// Copies of copies are made this deep at most; deeper targets stay shared.
constexpr uint32_t kMaxCopyDepth = 8;

constexpr char kSlideContentType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
constexpr char kNotesContentType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
// The head ends inside the opened Id attribute and the tail begins with the quote that closes
// Target, so OneRelationship has to supply exactly the text between them.
constexpr char kRelationshipsHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"";
constexpr char kRelationshipsTail[] = "\"/></Relationships>";

// A title placeholder and a content placeholder with idx 1, both empty. Their spPr elements are
// empty too, so position and size come from the layout the slide is related to; that is why
// CreateSlidePart looks for a content layout before it writes this.
constexpr char kSlideTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld xmlns:a=\"http:/"
    "/schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"http://schemas.openxmlformat"
    "s.org/officeDocument/2006/relationships\" xmlns:p=\"http://schemas.openxmlformats.org/pr"
    "esentationml/2006/main\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:"
    "cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx="
    "\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSp"
    "Pr><p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Title 3\"/><p:cNvSpPr><a:spLocks noGrp=\"1\""
    "/></p:cNvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bo"
    "dyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp><p:sp><p:n"
    "vSpPr><p:cNvPr id=\"5\" name=\"Content Placeholder 4\"/><p:cNvSpPr><a:spLocks noGrp=\"1\""
    "/></p:cNvSpPr><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/"
    "><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp></p:spTree></p:"
    "cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
// The notes page has three placeholders: the slide image, the body with idx 1 that takes the typed
// notes, and the slide number. The "1" in the number field is only its stored text, since the
// field has the type slidenum.
constexpr char kNotesTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:notes xmlns:a=\"http"
    "://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"http://schemas.openxmlform"
    "ats.org/officeDocument/2006/relationships\" xmlns:p=\"http://schemas.openxmlformats.org/"
    "presentationml/2006/main\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><"
    "p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext c"
    "x=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grp"
    "SpPr><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr><a"
    ":spLocks noGrp=\"1\" noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\""
    "sldImg\"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"N"
    "otes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type="
    "\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr><a:normAutofit/></a"
    ":bodyPr><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p></p:txBody></p"
    ":sp><p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Slide Number Placeholder 3\"/><p:cNvSpPr><a"
    ":spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldNum\" sz=\"quarter\" idx=\"10\""
    "/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:fld id=\"{0F674"
    "D2C-06E8-4CF2-8101-274F52ADD64F}\" type=\"slidenum\"><a:rPr lang=\"en-US\" smtClean=\"0\""
    "/><a:t>1</a:t></a:fld><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp></p:spTree><"
    "/p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";

// The relationship types whose targets a copied slide gets copies of.
constexpr const char* kOwnedTypes[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramLayout",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramData",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramColors",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramQuickStyle",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package",
    "http://schemas.microsoft.com/office/2006/relationships/legacyDiagramText",
};

// The whole type string has to match. Layouts, images and other types not in the list stay shared
// between a slide and its copy. The type that leads from a notes page back to its slide is not
// listed either, so copying a notes page does not copy the slide again.
bool IsOwnedType(std::string_view type) {
  for (const char* owned : kOwnedTypes)
    if (type == owned) return true;
  return false;
}

// A relationships part with one relationship: the templates of new slides and notes pages.
std::string OneRelationship(const char* id, const char* type, const std::string& target) {
  // Nothing is escaped here, so a target that may hold markup characters must come through Escaped
  // first, as both callers do.
  return std::string(kRelationshipsHead) + id + "\" Type=\"" + type + "\" Target=\"" + target +
         kRelationshipsTail;
}

// The slash is kept: "ppt/slides/slide1.xml" gives "ppt/slides/". A name without a slash gives an
// empty folder.
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Makes text fit for an attribute in double quotes: a&b becomes a&amp;b. Apostrophes and ">" may
// stand as they are in such a value.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

// Gives the target as the relationships of from_part have to write it, seen from that part's
// folder. For a slide in "ppt/slides/" and a layout in "ppt/slideLayouts/" it starts with
// "../slideLayouts/". On failure *out keeps its old value.
QRESULT Relative(const std::string& from_part, const std::string& to_part, std::string* out) {
  char* relative = nullptr;
  QRESULT rc = RelativeTarget(FolderOf(from_part).c_str(), to_part.c_str(), &relative);
  if (rc != kOk) return rc;
  *out = relative;
  std::free(relative);
  return kOk;
}

// One Relationship element of a relationships part, as its bytes stand.
struct RelationshipElement {
  // Byte offsets into the text that was read, with end just past the element. They hold only until
  // something before them in that text is replaced by a piece of another length.
  uint32_t start, end;
  // The tag is kept as written, so that a rewritten element still matches the names around it. An
  // empty mode means the element had no TargetMode.
  std::string tag, id, type, target, mode;
};

// The Relationship elements up to the last, or to the first without Id, Type or Target.
QRESULT ReadRelationshipElements(const std::string& bytes, std::vector<RelationshipElement>* out) {
  // The tokenizer reads straight from the caller's string, which must stay unchanged until the
  // loop is done.
  DXmlBytesSource source{&bytes, 0};
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(ReadBytesSource, &source) != kOk) return lndmErrMemoryError;
  for (;;) {
    DXmlToken t;
    QRESULT r = tokenizer.NextToken(&t);
    if (r == xmlResultEndOfInput) return kOk;
    if (r == xmlResultNoMemory) return lndmErrMemoryError;
    if (r != xmlResultOk) return lndmErrInvalidXml;
    if (!IsOpen(t) || !LocalNameIs(t, "Relationship")) continue;
    RelationshipElement e{t.start, t.end, std::string(t.text, t.textLength), {}, {}, {}, {}};
    bool id = false, type = false, target = false;
    e.id = AttributeText(t, "Id", &id);
    e.type = AttributeText(t, "Type", &type);
    e.target = AttributeText(t, "Target", &target);
    e.mode = AttributeText(t, "TargetMode");
    if (t.kind == xmlKindStartTag) {
      // An element written with separate start and end tags has to be replaced as a whole. The end
      // moves past the closing tag here; otherwise a rewrite would leave that closing tag behind.
      r = tokenizer.SkipElement(nullptr, &e.end);
      if (r == xmlResultNoMemory) return lndmErrMemoryError;
      if (r != xmlResultOk) return lndmErrInvalidXml;
    }
    // Stopping here is no error: the caller works with the elements found so far, and the bytes of
    // the rest remain in the part untouched.
    if (!id || !type || !target) return kOk;
    out->push_back(std::move(e));
  }
}

// The element with the same Id and Type naming a new target.
std::string RewrittenElement(const RelationshipElement& e, const std::string& target) {
  // TargetMode is not written out again. CopyOwnedTargets passes over External elements before it
  // comes here, so what it rewrites names a part inside the package.
  return "<" + e.tag + " Id=\"" + e.id + "\" Type=\"" + e.type + "\" Target=\"" + Escaped(target) +
         "\" />";
}

QRESULT WriteWhole(DXmlStream* stream, const std::string& bytes) {
  uint32_t written = 0;
  QRESULT rc = stream->Seek(0, 0);
  if (rc == kOk) rc = stream->Write(uint32_t(bytes.size()), bytes.data(), &written);
  // The new text may be shorter than the old one. Without the cut the old tail would stay after
  // the closing tag and the part would no longer be well-formed XML.
  if (rc == kOk) rc = stream->SetSize(uint32_t(bytes.size()));
  if (rc == kOk) rc = stream->Seek(0, 0);
  // The stream is marked as modified only once the text, the length and the position are all in
  // place.
  if (rc == kOk) stream->SetModified(1);
  return rc;
}

}  // namespace

// Creates a part from a template name and fills it. The store chooses the final name and returns
// it in name, so callers must build relationships and content types from that and not from the
// template name.
QRESULT DXmlPowerPointFile::WritePart(const std::string& bytes, const char* template_name,
                                      std::string* name) {
  DXmlStream* stream = nullptr;
  QRESULT rc = store_->CreatePart(template_name, &stream, name);
  if (rc != kOk) return rc;
  rc = WriteWhole(stream, bytes);
  // The stream is released even when writing failed; the write error is then the one reported.
  QRESULT released = store_->ReleasePart(stream);
  return rc != kOk ? rc : released;
}

// The slide that commands work from: the anchor of the selection, or the last slide when nothing
// is selected or the anchor lies past the end. With 5 slides and no selection the index is 4. A
// presentation without slides gives an error, so *index is set only on success.
QRESULT DXmlPowerPointFile::SelectedSlideIndex(int16_t* index) {
  int16_t count = 0;
  GetSlideCount(&count);
  if (count == 0) return lndmErrInvalidSlideIndex;
  *index = selection_.IsSet() && selection_.anchor_slide < count ? selection_.anchor_slide
                                                                  : int16_t(count - 1);
  return kOk;
}

// The caller releases the object. *slide is assigned on failure too and is null when the id could
// not be found, so callers test the pointer before the release and do not rely on the result
// alone.
QRESULT DXmlPowerPointFile::SlideObjectAt(int16_t index, DXmlPowerPointSlide** slide) {
  int32_t id = 0;
  ISlide* s = nullptr;
  QRESULT rc = GetSlideIdAt(uint32_t(index), &id);
  if (rc == kOk) rc = GetSlide(id, &s);
  *slide = static_cast<DXmlPowerPointSlide*>(s);
  return rc;
}

// Puts the selection on one slide: in the notes text when asked, else in the first text block if
// its flag bit 0 is clear, else on the slide as a whole. A slide object that cannot be had is not
// an error here; the whole slide is selected then.
QRESULT DXmlPowerPointFile::SelectSlide(int16_t index, bool notes) {
  DPresSelection selection{index, kWholeSlideBlock, 0, index, kWholeSlideBlock, 0};
  if (notes) {
    selection.anchor_block = selection.active_block = kNotesTextBlock;
  } else {
    DXmlPowerPointSlide* slide = nullptr;
    if (SlideObjectAt(index, &slide) == kOk) {
      int32_t blocks = 0, flags = 1;
      slide->GetTextBlockCount(&blocks);
      if (blocks > 0 && slide->GetTextBlockFlags(0, &flags) == kOk && !(flags & 1))
        selection.anchor_block = selection.active_block = 0;
    }
    if (slide != nullptr) slide->Release();
  }
  return ApplySelection(selection);
}

// Looks for a layout of type "obj" among the slide layouts of the slide's master and returns the
// part name of the first one, in the order of the master's relationships.
QRESULT DXmlPowerPointFile::GetContentLayoutTarget(DXmlPowerPointSlide* slide,
                                                   std::string* layout) {
  // The climb goes through the parents until an object of the master kind is met, so it works
  // however many objects lie between the slide and its master.
  DXmlPowerPointSlide* master = slide->parent();
  while (master != nullptr && master->kind() != kSlideObjectMaster) master = master->parent();
  if (master == nullptr || master->slide_part() == nullptr) return lndmErrSlideNotFound;
  DXmlRelationshipPart* relationships = master->slide_part()->relationships();
  uint32_t obj = 0;
  // The name is turned into its number once, and each candidate's layout_type is compared with
  // that number.
  DXmlSlidePart::ParseLayoutType("obj", &obj);
  for (uint32_t i = 0; relationships != nullptr && i < relationships->count(); ++i) {
    const DXmlRelationship& r = relationships->entries()[i];
    if (r.type == nullptr || std::strcmp(r.type, kRelSlideLayout) != 0) continue;
    char* name = nullptr;
    QRESULT rc = relationships->FindTargetById(r.id, &name, 1);
    if (rc != kOk) return rc;
    if (name == nullptr) continue;
    DXmlPowerPointSlide* candidate = nullptr;
    rc = GetPartObject(name, &candidate);
    // The name is copied before it is freed, because it is the result if this candidate fits.
    const std::string part = name;
    std::free(name);
    if (rc != kOk) continue;  // a layout that cannot be read offers nothing
    const bool content = candidate->slide_part() != nullptr &&
                         candidate->slide_part()->layout_type() == obj;
    candidate->Release();
    if (content) {
      *layout = part;
      return kOk;
    }
  }
  return kNoContentLayout;
}

// Writes a new slide from the template, its relationships part and its content type. The index
// names the slide whose master supplies the layout, not the place of the new slide; AddSlideAfter
// puts it into the list.
QRESULT DXmlPowerPointFile::CreateSlidePart(int16_t index, std::string* name) {
  DXmlPowerPointSlide* slide = nullptr;
  QRESULT rc = SlideObjectAt(index, &slide);
  std::string layout;
  // The layout is settled before anything is written. When there is none, no part has been created
  // yet, and AddSlideAfter can turn to copying with nothing to take back.
  if (rc == kOk) rc = GetContentLayoutTarget(slide, &layout);
  if (slide != nullptr) slide->Release();
  if (rc != kOk) return rc;
  name->clear();
  rc = WritePart(kSlideTemplate, "ppt/slides/default.xml", name);
  std::string target;
  // This has to follow the writing of the slide: both the relative target and the path of the
  // relationships part depend on the name the store gave it.
  if (rc == kOk) rc = Relative(*name, layout, &target);
  char* rels = nullptr;
  if (rc == kOk) rc = RelsPathOf(name->c_str(), &rels);
  if (rc != kOk) return rc;
  std::string rels_name = rels;
  std::free(rels);
  // The template slide uses no relationship ids in its own XML, so this one relationship, to the
  // layout, is all it needs.
  rc = WritePart(OneRelationship("rId1", kRelSlideLayout, Escaped(target)), rels_name.c_str(),
                 &rels_name);
  if (rc == kOk) rc = content_types_->AddOverride(name->c_str(), kSlideContentType);
  return rc;
}

// Copies a part, its content type and its relationships part, and through CopyOwnedTargets the
// parts it owns. The two methods call each other, with depth growing by one at each level.
// copied_notes may be null; only the call for the slide itself asks for it.
QRESULT DXmlPowerPointFile::CopyPart(const std::string& name, std::string* copy, uint32_t depth,
                                     std::string* copied_notes) {
  DXmlStream* stream = nullptr;
  copy->clear();
  QRESULT rc = store_->DuplicatePart(name.c_str(), &stream, copy);
  if (rc != kOk) return rc;
  // The copied bytes need no change, so this stream goes at once. The one of the relationships
  // part, below, stays open because its targets may be rewritten.
  rc = store_->ReleasePart(stream);
  if (rc == kOk) rc = content_types_->CopyOverride(name.c_str(), copy->c_str());
  char* rels = nullptr;
  char* copy_rels = nullptr;
  if (rc == kOk) rc = RelsPathOf(name.c_str(), &rels);
  if (rc == kOk) rc = RelsPathOf(copy->c_str(), &copy_rels);
  uint8_t exists = 0;
  // A part without relationships is complete at this point; no relationships part is made for its
  // copy.
  if (rc == kOk) rc = store_->Exists(rels, &exists);
  std::string rels_copy = copy_rels != nullptr ? copy_rels : "";
  if (rc == kOk && exists) {
    rc = store_->DuplicatePart(rels, &stream, &rels_copy);
    if (rc == kOk) {
      rc = CopyOwnedTargets(name, *copy, stream, depth, copied_notes);
      QRESULT released = store_->ReleasePart(stream);
      if (rc == kOk) rc = released;
    }
  }
  std::free(rels);
  std::free(copy_rels);
  return rc;
}

// Gives the copy its own copies of the owned parts. Targets are resolved from the folder of the
// original, where they were written, and the new ones are made relative to the copy.
QRESULT DXmlPowerPointFile::CopyOwnedTargets(const std::string& original,
                                             const std::string& copy, DXmlStream* rels,
                                             uint32_t depth, std::string* copied_notes) {
  std::string bytes;
  QRESULT rc = ReadWholeStream(rels, &bytes);
  std::vector<RelationshipElement> elements;
  if (rc == kOk) rc = ReadRelationshipElements(bytes, &elements);
  if (rc != kOk) return rc;
  bool rewritten = false;
  // From the last to the first, so that the offsets before each element stay as they were.
  for (size_t i = elements.size(); i-- > 0;) {
    const RelationshipElement& e = elements[i];
    // An External target is no part of the package. As for depth, the slide is copied at 0 and its
    // targets at 1; a part copied at depth 8 still gets its relationships part, but the targets
    // named there are not copied.
    if (!IsOwnedType(e.type) || e.mode == "External" || depth >= kMaxCopyDepth) continue;
    char* target = nullptr;
    rc = ResolveTarget(FolderOf(original).c_str(), e.target.c_str(), &target);
    if (rc != kOk) return rc;
    const std::string part = target;
    std::free(target);
    uint8_t exists = 0;
    rc = store_->Exists(part.c_str(), &exists);
    if (rc != kOk) return rc;
    if (!exists) continue;  // a target missing from the package stays named as it was
    std::string part_copy;
    // Null is passed for the notes name, so a notes page met deeper down cannot be taken for the
    // one that belongs to the slide.
    rc = CopyPart(part, &part_copy, depth + 1, nullptr);
    std::string relative;
    if (rc == kOk) rc = Relative(copy, part_copy, &relative);
    if (rc != kOk) return rc;
    // The name goes back to CopySlidePart, which must point this notes page at the new slide.
    // Because the loop runs backwards, the last notes relationship in the file is the one kept.
    if (copied_notes != nullptr && e.type == kRelNotesSlide && copied_notes->empty())
      *copied_notes = part_copy;
    // With elements at bytes 120 to 260 and 260 to 400, putting 150 bytes in place of the second
    // leaves the first at 120 to 260. In the other order the second would have moved to 270 and
    // its offsets would be wrong.
    bytes.replace(e.start, e.end - e.start, RewrittenElement(e, relative));
    rewritten = true;
  }
  // When no target was copied the stream is left as it was duplicated, without a second write.
  return rewritten ? WriteWhole(rels, bytes) : kOk;
}

// The copied notes page still names the original slide in its relationships, since a slide is not
// an owned target. This changes that relationship to name the new slide.
QRESULT DXmlPowerPointFile::RelinkCopiedNotes(const std::string& notes, const std::string& slide) {
  char* rels = nullptr;
  QRESULT rc = RelsPathOf(notes.c_str(), &rels);
  if (rc != kOk) return rc;
  DXmlStream* stream = nullptr;
  uint8_t exists = 0;
  rc = store_->Exists(rels, &exists);
  if (rc == kOk && exists) rc = store_->OpenPart(rels, 1, &stream);
  std::free(rels);
  // A notes page without a relationships part has nothing to change: the stream is null, rc is kOk
  // and the call succeeds.
  if (rc != kOk || stream == nullptr) return rc;
  std::string bytes;
  std::vector<RelationshipElement> elements;
  rc = ReadWholeStream(stream, &bytes);
  if (rc == kOk) rc = ReadRelationshipElements(bytes, &elements);
  for (const RelationshipElement& e : elements) {
    if (rc != kOk || e.type != kRelSlide) continue;
    std::string relative;
    rc = Relative(notes, slide, &relative);
    if (rc == kOk) {
      bytes.replace(e.start, e.end - e.start, RewrittenElement(e, relative));
      rc = WriteWhole(stream, bytes);
    }
    // One slide relationship is changed and no more. The offsets of the elements after it may no
    // longer be right once its length has changed.
    break;
  }
  QRESULT released = store_->ReleasePart(stream);
  return rc != kOk ? rc : released;
}

// Copies the slide at index with the parts it owns. The notes can be relinked only at the end,
// when the names of both the new slide and its notes page are known.
QRESULT DXmlPowerPointFile::CopySlidePart(int16_t index, std::string* name) {
  DXmlPowerPointSlide* slide = nullptr;
  QRESULT rc = SlideObjectAt(index, &slide);
  // The copy is made of the slide's bytes as they stand now.
  if (rc == kOk) rc = FlushSlideObject(slide);
  // The name is taken as a string of its own before the release, because the slide object may not
  // outlast it.
  const std::string source = slide != nullptr ? slide->part_name() : std::string();
  if (slide != nullptr) slide->Release();
  std::string notes;
  if (rc == kOk) rc = CopyPart(source, name, 0, &notes);
  if (rc == kOk && !notes.empty()) rc = RelinkCopiedNotes(notes, *name);
  return rc;
}

// Both commands run through here: a new slide is tried from the template first, a duplicate goes
// straight to copying. The new slide follows the selected one, or the last when none is selected,
// and becomes the selected slide.
QRESULT DXmlPowerPointFile::AddSlideAfter(bool copy) {
  if (!generic_open_ || !presentation_) return generalErrNotInitialized;
  int16_t index = 0;
  QRESULT rc = SelectedSlideIndex(&index);
  if (rc != kOk) return rc;
  rc = BeginChange(kChangeNewSlide);
  std::string name;
  // For a duplicate the result is set to kNoContentLayout without any search, which leads into the
  // copy below. CreateSlidePart gives the same result when it finds no layout; its other errors
  // skip the copy and end the change.
  if (rc == kOk) rc = copy ? kNoContentLayout : CreateSlidePart(index, &name);
  // Without a content layout the new slide is a copy of the selected one.
  if (rc == kNoContentLayout) rc = CopySlidePart(index, &name);
  uint32_t id = 0;
  if (rc == kOk) rc = presentation_->InsertSlideAfter(index, name.c_str(), &id);
  if (rc == kOk) {
    // Compaction is held back while the selection moves to the new slide and is resumed whether or
    // not that worked. Hold and resume have to stay paired.
    store_->HoldCompaction();
    rc = SelectSlide(int16_t(index + 1), false);
    QRESULT compacted = store_->ResumeCompaction();
    if (rc == kOk) rc = compacted;
  }
  // The change is closed after a failure as well, so that the bracket is not left open for the
  // next command. The first error is the one returned, and a redraw is posted only after success.
  QRESULT ended = EndOpenChange();
  if (rc == kOk) rc = ended;
  return rc == kOk ? PostDataRedraw() : rc;
}

QRESULT DXmlPowerPointFile::InsertNewSlide() { return AddSlideAfter(false); }

QRESULT DXmlPowerPointFile::DuplicateSlide() { return AddSlideAfter(true); }

// Removes the slide of the selection anchor from the list as one change, then selects a neighbour.
QRESULT DXmlPowerPointFile::DeleteSlide() {
  if (!generic_open_ || !presentation_) return generalErrNotInitialized;
  uint32_t bits = 0;
  QRESULT rc = GetCommandState(kCommandDeleteSlide, &bits);
  // When the command is not available or nothing is selected this returns rc, which is kOk if the
  // state could be read: the call then does nothing and reports no error.
  if (rc != kOk || !(bits & kCommandDeleteSlide) || !selection_.IsSet()) return rc;
  const int16_t index = selection_.anchor_slide;
  rc = BeginChange(kChangeSlideDeletion);
  if (rc == kOk) rc = presentation_->RemoveSlideAt(uint32_t(index));
  if (rc == kOk) {
    int16_t count = 0;
    GetSlideCount(&count);
    // The old selection names a place in the list as it was before the removal, so it is cleared
    // before a new one is applied.
    DPresSelection unset{};
    unset.Clear();
    selection_ = unset;
    // The slide that moved up into the gap is selected, or the new last one. Deleting index 1 of 5
    // selects index 1 again; deleting index 4 leaves 4 slides and selects index 3.
    rc = SelectSlide(std::min<int16_t>(index, int16_t(count - 1)), false);
  }
  QRESULT ended = EndOpenChange();
  if (rc == kOk) rc = ended;
  return rc == kOk ? PostDataRedraw() : rc;
}

// ids lists the slide ids in the wanted order and must hold at least as many entries as there are
// slides, since its length is not passed in.
QRESULT DXmlPowerPointFile::ReorderSlides(const int32_t* ids) {
  if (ids == nullptr) return lndmErrNULLPointer;
  if (!generic_open_ || !presentation_) return generalErrNotInitialized;
  int32_t selected = 0;
  // The id is noted before any move, because an index would name another slide afterwards.
  const bool had_selection = selection_.IsSet() && GetCurrentSlideId(&selected) == kOk;
  QRESULT rc = BeginChange(kChangeSlideOrder);
  const size_t count = presentation_->slides().size();
  for (size_t i = 0; rc == kOk && i < count; ++i) {
    // Places before i are already final. With slides 256, 257, 258 and the wanted order 258, 256,
    // 257, the first pass moves index 2 to 0 and the other two then match without a move.
    if (presentation_->slides()[i].id == uint32_t(ids[i])) continue;
    size_t j = i + 1;
    while (j < count && presentation_->slides()[j].id != uint32_t(ids[i])) ++j;
    // The search starts after i, so an id that is unknown or listed twice is not found and ends
    // the loop with lndmErrSlideNotFound.
    rc = j < count ? presentation_->MoveSlide(uint32_t(j), uint32_t(i)) : lndmErrSlideNotFound;
  }
  // The selection stays on its slide, wherever that went.
  uint32_t at = 0;
  if (rc == kOk && had_selection && presentation_->FindSlideIndex(uint32_t(selected), &at) == kOk)
    rc = SelectSlide(int16_t(at), selection_.anchor_block == kNotesTextBlock);
  QRESULT ended = EndOpenChange();
  if (rc == kOk) rc = ended;
  return rc == kOk ? PostDataRedraw() : rc;
}

// Makes a notes page for a slide and links the page to the slide. The relationship from the slide
// to the page is not made here; the caller gets the new name for that. *notes_name is null until
// the last step.
QRESULT DXmlPowerPointFile::CreateNotesPart(const char* slide_name, char** notes_name) {
  if (slide_name == nullptr || notes_name == nullptr) return lndmErrNULLPointer;
  if (!store_ || !content_types_) return generalErrNotInitialized;
  *notes_name = nullptr;
  std::string name;
  QRESULT rc = WritePart(kNotesTemplate, "ppt/notesSlides/default.xml", &name);
  std::string target;
  if (rc == kOk) rc = Relative(name, slide_name, &target);
  char* rels = nullptr;
  if (rc == kOk) rc = RelsPathOf(name.c_str(), &rels);
  if (rc != kOk) return rc;
  std::string rels_name = rels;
  std::free(rels);
  // The target is the slide, seen from the folder of the notes page, so it can be formed only
  // after the page has been given its name.
  rc = WritePart(OneRelationship("rId2", kRelSlide, Escaped(target)), rels_name.c_str(), &rels_name);
  if (rc == kOk) rc = content_types_->AddOverride(name.c_str(), kNotesContentType);
  if (rc == kOk) rc = JoinText({name}, notes_name);
  return rc;
}

}  // namespace slides
