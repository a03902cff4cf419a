/*
 * Presents an Open XML presentation package as slides, masters, themes, fonts and selection state
 * on top of a part store that hands out the streams. Open binds the document's zip, checks its
 * main part and computes the digest; OpenSession then opens the saved state, the change record and
 * the store, in that order, and ReadPartGraph loads the main part and what it relates to. Slides,
 * themes and table styles load on first request and stay cached until evicted or released. Part
 * objects borrow their streams, so teardown destroys the objects first, then returns the streams,
 * then closes store and zip.
 */
#include "slides/pptx/DXmlPowerPointFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/EncryptedPackage.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/ZipReader.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/SessionFiles.h"
#include "common/DListenerRegistry.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/XmlPartNames.h"

namespace slides {

namespace {

constexpr uint32_t kDocumentBuffer = 4096;
// Ids are split by value: 256 up to 0x7FFFFFFF name slides, 0x80000000 and up name masters. A
// master id held in an int32_t is negative, so GetSlide compares ids as uint32_t.
constexpr int32_t kFirstSlideId = 256;
constexpr uint32_t kFirstMasterId = 0x80000000u;

// CheckPackage accepts a main part with one of these types: presentations and slide shows, with
// and without macros. Another type, such as a template's, ends in lndmErrFileNotRecognized.
constexpr const char* kMainContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
};

// Reads the zip's current entry with the tokenizer, handing each open tag to visit until it
// answers true or the entry ends.
template <typename Visit>
QRESULT ScanEntry(qrnzip::UnzHandle* zip, const char* name, Visit visit) {
  if (qrnzip::unzLocateFile(zip, name, 1) != UNZ_OK) return lndmErrFileNotRecognized;
  if (::unzOpenCurrentFile(zip->file) != UNZ_OK) return lndmErrFileNotRecognized;
  DXmlTokenizer tokenizer;
  QRESULT rc = tokenizer.Start(ZipEntrySource, zip) == kOk ? kOk : lndmErrMemoryError;
  // Errors leave this loop by break and not by return, so that the entry opened above is closed on
  // every path.
  while (rc == kOk) {
    DXmlToken t;
    const QRESULT r = tokenizer.NextToken(&t);
    if (r == xmlResultEndOfInput) break;
    if (r != xmlResultOk) {
      rc = r == xmlResultNoMemory ? lndmErrMemoryError : lndmErrFileNotRecognized;
      break;
    }
    // A visitor that stops the scan and an entry read to its end both give kOk. The caller has to
    // record for itself whether it found anything, as CheckPackage does with found and matched.
    if (IsOpen(t) && visit(t)) break;
  }
  ::unzCloseCurrentFile(zip->file);
  return rc;
}

// "ppt/presentation.xml" gives "ppt/", with the slash kept. A name without a slash lies at the
// package root and gives an empty folder.
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

DXmlPowerPointFile::DXmlPowerPointFile() { selection_.Clear(); }

// After Close, store_ and zip_ are null and generic_open_ is false, so their steps are skipped
// here. The store goes before the zip because its part streams can be windows of the document zip.
DXmlPowerPointFile::~DXmlPowerPointFile() {
  ReleaseAll();
  if (store_) store_->Destroy();
  store_.reset();
  fonts_.Free();
  pictures_.Free();
  if (generic_open_) generic_change_.Close(1);
  saved_state_.CloseFile(1);
  if (zip_ != nullptr) qrnzip::unzClose(zip_);
}

// Drops the loaded model but leaves the store, the zip and the session files in place. The slide
// caches give up just their own reference: an object that somebody else still holds lives on.
void DXmlPowerPointFile::ReleaseAll() {
  for (DXmlPowerPointSlide* s : slides_) s->Release();
  slides_.clear();
  // Slides hold their layouts and layouts their masters: release from the end.
  while (!masters_.empty()) {
    masters_.back()->Release();
    masters_.pop_back();
  }
  for (auto& theme : themes_) {
    // The theme part holds a pointer to these relationships, given to it in GetThemePart, so it is
    // destroyed before them, and both before their streams are returned.
    theme->part.reset();
    theme->relationships.reset();
    if (store_) store_->ReleasePart(theme->stream);
    if (store_ && theme->relationships_stream != nullptr) store_->ReleasePart(theme->relationships_stream);
  }
  themes_.clear();
  content_types_.reset();
  table_styles_.reset();
  if (store_ && table_styles_stream_ != nullptr) store_->ReleasePart(table_styles_stream_);
  table_styles_stream_ = nullptr;
  presentation_.reset();
  presentation_relationships_.reset();
  if (store_) {
    for (DXmlStream** s : {&main_stream_, &main_relationships_stream_, &content_types_stream_}) {
      if (*s != nullptr) store_->ReleasePart(*s);
      *s = nullptr;
    }
  }
}

uint32_t DXmlPowerPointFile::AddRef() { return ++references_; }

uint32_t DXmlPowerPointFile::Release() {
  // A count of 1 or less means this was the last reference. The object deletes itself, and the
  // caller must not touch it after a result of 0.
  if (references_ <= 1) {
    delete this;
    return 0;
  }
  return --references_;
}

// --- probing and opening ----------------------------------------------------------------------

QRESULT DXmlPowerPointFile::CheckPackage(qrnzip::UnzHandle* zip, std::string* main_part) {
  // Goes from the root relationships to the main part and on to its declared type. For the target
  // "/ppt/presentation.xml", name becomes "ppt/presentation.xml", and "[Content_Types].xml" must
  // have an Override for "/ppt/presentation.xml" with a type from kMainContentTypes. *main_part is
  // written after both checks have passed and is otherwise left alone; ProbePackage passes null
  // for it.
  std::string target;
  bool found = false;
  QRESULT rc = ScanEntry(zip, "_rels/.rels", [&](const DXmlToken& t) {
    if (!TokenIs(t, "Relationship") || AttributeText(t, "Type") != kRelOfficeDocument)
      return false;
    target = AttributeText(t, "Target", &found);
    return true;
  });
  if (rc != kOk) return rc;
  if (!found || target.empty()) return lndmErrFileNotRecognized;
  // A target is a part name from the package root, with or without its leading "/".
  char* resolved = nullptr;
  rc = ResolveTarget("", target.c_str(), &resolved);
  if (rc != kOk || resolved == nullptr) return lndmErrFileNotRecognized;
  const std::string name = resolved;
  std::free(resolved);
  bool matched = false;
  rc = ScanEntry(zip, "[Content_Types].xml", [&](const DXmlToken& t) {
    if (!TokenIs(t, "Override") || AttributeText(t, "PartName") != "/" + name) return false;
    const std::string type = AttributeText(t, "ContentType");
    for (const char* wanted : kMainContentTypes) matched = matched || type == wanted;
    return matched;
  });
  if (rc != kOk) return rc;
  if (!matched) return lndmErrFileNotRecognized;
  if (main_part != nullptr) *main_part = name;
  return kOk;
}

// Tells the kind of a file without opening a session: 1 for a presentation package, 2 for an
// encrypted one. An encrypted package does not show its parts as a plain zip, so both a failed
// unzOpen2 and an unrecognized package lead on to the encryption test.
QRESULT DXmlPowerPointFile::ProbePackage(VFile* file, uint32_t* kind) {
  if (file == nullptr) return 0x07370301;
  if (kind == nullptr) return lndmErrNULLPointer;
  // The zip works through these two locals, so it has to be closed before the function returns.
  qrnzip::ZipVFileContext context{};
  qrnzip::ZipFileFuncs funcs{};
  BindZipToFile(file, &context, &funcs);
  qrnzip::UnzHandle* zip = qrnzip::unzOpen2("vfile:", &funcs);
  QRESULT rc = lndmErrFileNotRecognized;
  if (zip != nullptr) {
    file->SetBufferSize(kDocumentBuffer);
    qrnzip::unzBuildNameIndex(zip);
    rc = CheckPackage(zip, nullptr);
    qrnzip::unzClose(zip);
    if (rc == kOk) {
      *kind = 1;
      return kOk;
    }
    // Another error, such as lack of memory, says nothing about the kind of the file, so it is
    // returned at once and the encryption test is not tried.
    if (rc != lndmErrFileNotRecognized) return rc;
  }
  uint8_t encrypted = 0;
  IsEncryptedPackage(file, &encrypted);
  if (encrypted) {
    *kind = 2;
    return kOk;
  }
  return lndmErrFileNotRecognized;
}

QRESULT DXmlPowerPointFile::OpenDocumentZip() {
  // One zip at a time: the old one has to be closed and zip_ set to null before the document can
  // be opened again.
  if (zip_ != nullptr) return lndmErrXmlZipNotOpened;
  BindZipToFile(&document_, &zip_context_, &zip_funcs_);
  zip_ = qrnzip::unzOpen2("vfile:", &zip_funcs_);
  if (zip_ == nullptr) return lndmErrXmlZipNotOpened;
  qrnzip::unzBuildNameIndex(zip_);
  // The store got the document and its zip when it was initialized, so a reopened zip has to be
  // made known to it. On the first open there is no store yet.
  if (store_) store_->Rebind(&document_, zip_);
  return kOk;
}

// The session reads through document_, set to the path of file, and not through the caller's
// object. CheckPackage comes last because it needs the open zip; it leaves the name in main_part_
// that OpenSession opens.
QRESULT DXmlPowerPointFile::BindDocument(VFile* file) {
  QRESULT rc = document_.SetPathFrom(*file);
  if (rc == kOk) rc = document_.SetBufferSize(kDocumentBuffer);
  if (rc == kOk) rc = OpenDocumentZip();
  if (rc == kOk) rc = CheckPackage(zip_, &main_part_);
  return rc;
}

QRESULT DXmlPowerPointFile::Open(VFile* file, IPlatformExtender* platform, uint32_t /*flag*/) {
  if (file == nullptr) return lndmErrNULLPointer;
  if (platform == nullptr) return lndmErrNULLPointer;
  platform_ = platform;
  uint32_t free_memory = 0;
  const QRESULT memory = platform->GetFreeProgramMemory(&free_memory);
  // Low memory brings up a message but does not stop the open. The user's answer has no effect,
  // and a failed memory query just skips the message.
  if (memory == kOk && free_memory < 25000) {
    IResourceManager* resources = platform->GetResourceManager();
    uint32_t answer = 0;
    if (resources != nullptr) resources->ShowResourceMessage(kMessageLowMemory, &answer);
  }
  // The id becomes the prefix of the session's files: 1 on a platform with a fixed session,
  // otherwise a random number with 0 replaced by 1. GetSessionIds reads it back out of prefix_.
  int32_t id = 1;
  if (!platform->UsesFixedSession()) {
    id = std::rand();
    if (id == 0) id = 1;
  }
  std::snprintf(prefix_, sizeof(prefix_), "%d", int(id));
  QRESULT rc = BindDocument(file);
  // The session's check value: the package's digest, which any change to a part changes.
  if (rc == kOk) rc = ComputePackageDigest(zip_, &checksum_);
  if (rc != kOk) return rc;
  return OpenSession(0);
}

// Mode 0 starts a fresh session, mode 1 resumes a suspended one, mode 2 recovers one.
// previous_state matters in mode 2 alone, where it goes to PrepareRecovery. The steps build on
// each other: the change record takes the saved state, the store takes the zip and the saved
// state, and the parts come out of the store.
QRESULT DXmlPowerPointFile::OpenSession(uint32_t mode, uint16_t previous_state) {
  registry_ = platform_->GetListenerRegistry();
  const uint8_t fresh = mode == 0 ? 1 : 0;
  QRESULT rc = saved_state_.Open(platform_, prefix_, fresh, fresh);
  if (rc == kOk && mode != 2) rc = saved_state_.SetState(mode == 0 ? kStateOpening : kStateResuming);
  if (rc == kOk && mode == 2) rc = PrepareRecovery(previous_state);
  if (rc == kOk) rc = generic_change_.Open(platform_, this, &saved_state_, prefix_, fresh);
  if (rc != kOk) return rc;
  // From here on Close and the destructor have to close generic_change_ too. If its Open failed,
  // the flag stays false and they leave it alone.
  generic_open_ = true;
  store_.reset(new (std::nothrow) DXmlPartStore());
  if (!store_) return lndmErrMemoryError;
  // A resume takes over the store's earlier state. A recovery begins with a fresh store on the
  // document, like a new session, and brings the changes back through ReplayRecovery below.
  rc = mode == 1 ? store_->InitResume(platform_, &document_, zip_, &saved_state_, prefix_)
                 : store_->InitFresh(platform_, &document_, zip_, &saved_state_, prefix_);
  if (rc != kOk) return rc;
  // Arial goes into the font table before a part is loaded, and so ahead of the fonts that the
  // parts add.
  uint32_t arial = 0;
  rc = fonts_.Add("Arial", 0, 0, &arial);
  if (rc == kOk && mode == 2) rc = store_->AttachChangeArchive(&change_archive_);
  // The main part has to have relationships, since ReadPartGraph finds the theme and the table
  // styles through them. Both are opened in mode 1, as working copies that can be edited.
  if (rc == kOk) rc = OpenPart(main_part_.c_str(), 1, 1, &main_stream_, &main_relationships_stream_);
  DXmlStream* none = nullptr;
  if (rc == kOk) rc = OpenPart("[Content_Types].xml", 0, 1, &content_types_stream_, &none);
  if (rc == kOk) rc = ReadPartGraph();
  if (rc == kOk && mode == 2) rc = ReplayRecovery();
  // The listing serves the recovery alone, so it is dropped whether or not the replay worked.
  if (mode == 2) store_->DropChangeListing();
  // Written last, once the parts are loaded and a recovery has been replayed. If a step above
  // fails, this state is not reached.
  if (rc == kOk) rc = saved_state_.SetState(kStateOpen);
  return rc;
}

// Loads the relationships first, because the presentation part and the lookups of theme and table
// styles work from them. Table styles are just noted by name here; GetTableStylePart loads them
// when they are asked for.
QRESULT DXmlPowerPointFile::ReadPartGraph() {
  DXmlRelationshipPart* relationships = nullptr;
  QRESULT rc = OpenRelationshipPart(main_part_.c_str(), main_relationships_stream_, &relationships);
  presentation_relationships_.reset(relationships);
  if (rc != kOk) return rc;
  presentation_.reset(new (std::nothrow) DXmlPresentationPart());
  if (!presentation_) return lndmErrMemoryError;
  DXmlPartDescriptor descriptor{};
  DXmlLoadContext context{};
  rc = GetPartContext(main_stream_, main_part_.c_str(), &descriptor, &context);
  if (rc == kOk)
    rc = presentation_->Load(context, relationships, &fonts_, &pictures_, &saved_state_);
  if (rc != kOk) return rc;
  char* theme = nullptr;
  // A theme override is preferred to the plain theme. If neither relationship exists, the error of
  // the second lookup ends the load; an empty target is passed over and no theme is set.
  rc = relationships->FindTargetByType(kRelThemeOverride, &theme, 1);
  if (rc == lndmErrXmlRelationshipNotFound) rc = relationships->FindTargetByType(kRelTheme, &theme, 1);
  if (rc != kOk) return rc;
  if (theme != nullptr && theme[0] != 0) {
    DXmlThemePart* part = nullptr;
    rc = GetThemePart(theme, &part);
    if (rc == kOk) presentation_->SetTheme(part);
  }
  std::free(theme);
  if (rc != kOk) return rc;
  // Without a tableStyles relationship the presentation has no table styles.
  char* styles = nullptr;
  if (relationships->FindTargetByType(kRelTableStyles, &styles, 1) == kOk && styles != nullptr) {
    has_table_styles_ = 1;
    table_styles_name_ = styles;
  }
  std::free(styles);
  content_types_.reset(new (std::nothrow) DXmlContentTypesPart());
  if (!content_types_) return lndmErrMemoryError;
  rc = GetPartContext(content_types_stream_, "[Content_Types].xml", &descriptor, &context);
  if (rc == kOk) rc = content_types_->Load(context);
  if (rc == kOk) rc = ReadPresentationProperties();
  return rc;
}

QRESULT DXmlPowerPointFile::ReadPresentationProperties() {
  // Bit 0 of show_flags_ stands for the use of timings and is on by default; bit 1 says that a
  // slide range was given. 0x7FFE7FFE marks an end of that range as not given.
  show_flags_ = 1;
  show_first_ = show_last_ = 0x7FFE7FFE;
  char* name = nullptr;
  // Show settings are optional, so a problem in this method ends in kOk with the defaults or with
  // what was read up to that point. It does not keep the presentation from opening.
  if (presentation_->GetPresPropsPath(&name) != kOk || name == nullptr) return kOk;
  IQrnStream* stream = nullptr;
  QRESULT rc = store_->GetStreamForRead(name, &stream);
  std::free(name);
  if (rc != kOk || stream == nullptr) return kOk;  // no properties part: the defaults
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(StreamSource, stream) == kOk) {
    for (;;) {
      DXmlToken t;
      if (tokenizer.NextToken(&t) != xmlResultOk) break;
      if (!IsOpen(t)) continue;
      if (TokenIs(t, "p:showPr")) {
        bool present = false;
        const std::string timings = AttributeText(t, "useTimings", &present);
        if (present) show_flags_ = timings == "0" ? (show_flags_ & ~1u) : (show_flags_ | 1u);
      } else if (TokenIs(t, "p:sldRg")) {
        show_flags_ |= 2;
        bool present = false;
        const uint32_t st = AttributeDecimal(t, "st", &present);
        // Both ends are kept one-based as they stand in the file; GetShowRange subtracts 1.
        if (present) show_first_ = int32_t(st);
        const uint32_t end = AttributeDecimal(t, "end", &present);
        if (present) show_last_ = int32_t(end);
      }
    }
  }
  stream->Release();
  return kOk;
}

// --- parts --------------------------------------------------------------------------------------

QRESULT DXmlPowerPointFile::OpenPart(const char* name, uint8_t relationships_required,
                                     uint32_t mode, DXmlStream** part,
                                     DXmlStream** relationships) {
  // Opens a part together with its relationships part, such as "ppt/slides/slide1.xml" with
  // "ppt/slides/_rels/slide1.xml.rels". A missing part gives lndmErrFileNotRecognized, which
  // GetTableStylePart tells apart from other errors. Missing relationships are an error if the
  // caller requires them; otherwise *relationships stays null and the result is kOk.
  if (name == nullptr || part == nullptr || relationships == nullptr) return lndmErrNULLPointer;
  if (!store_) return generalErrNotInitialized;
  *part = nullptr;
  *relationships = nullptr;
  char* rels = nullptr;
  QRESULT rc = RelsPathOf(name, &rels);
  if (rc != kOk) return rc;
  uint8_t exists = 0, rels_exists = 0;
  rc = store_->Exists(name, &exists);
  if (rc == kOk && rels[0] != 0) rc = store_->Exists(rels, &rels_exists);
  if (rc == kOk && !exists) rc = lndmErrFileNotRecognized;
  if (rc == kOk && !rels_exists && relationships_required) rc = lndmErrXmlRelationshipNotFound;
  if (rc == kOk) rc = store_->OpenPart(name, mode, part);
  if (rc == kOk && rels_exists) {
    rc = store_->OpenPart(rels, mode, relationships);
    // The caller gets both streams or neither. Without this release the first part would stay in
    // use in the store with nobody left to give it back.
    if (rc != kOk) {
      store_->ReleasePart(*part);
      *part = nullptr;
    }
  }
  std::free(rels);
  return rc;
}

// The second stream is returned even if releasing the first one fails, and the first error is the
// result. The pointers become null, so a repeated call with them does nothing.
QRESULT DXmlPowerPointFile::ReleaseParts(DXmlStream** first, DXmlStream** second) {
  QRESULT result = kOk;
  for (DXmlStream** s : {first, second}) {
    if (s == nullptr || *s == nullptr) continue;
    QRESULT rc = store_ ? store_->ReleasePart(*s) : kOk;
    if (result == kOk) result = rc;
    *s = nullptr;
  }
  return result;
}

QRESULT DXmlPowerPointFile::GetPartContext(DXmlStream* stream, const char* name,
                                           DXmlPartDescriptor* descriptor,
                                           DXmlLoadContext* context) {
  // The context is built on the descriptor's address, so both must live until Load has returned;
  // callers here keep the two side by side on the stack. The descriptor takes the change step that
  // is current at the time of this call.
  if (descriptor == nullptr || context == nullptr) return lndmErrNULLPointer;
  *descriptor = DXmlPartDescriptor{0, 0, stream, generic_change_.CurrentStep(), 0, 0};
  *context = DXmlLoadContext{descriptor, &generic_change_, store_.get(), name};
  return kOk;
}

QRESULT DXmlPowerPointFile::OpenRelationshipPart(const char* part_name, DXmlStream* stream,
                                                 DXmlRelationshipPart** part) {
  // part_name is the part that owns the relationships; the name of the relationships part and the
  // folder for relative targets are derived from it. On failure *part can still hold the allocated
  // object, which is the caller's to free, so callers put it into a unique_ptr before they look at
  // the result.
  if (part_name == nullptr || part == nullptr) return lndmErrNULLPointer;
  *part = new (std::nothrow) DXmlRelationshipPart();
  if (*part == nullptr) return lndmErrMemoryError;
  char* rels = nullptr;
  QRESULT rc = RelsPathOf(part_name, &rels);
  if (rc != kOk) return rc;
  DXmlPartDescriptor descriptor{};
  DXmlLoadContext context{};
  rc = GetPartContext(stream, rels, &descriptor, &context);
  const std::string folder = FolderOf(part_name);
  if (rc == kOk) rc = (*part)->Load(context, folder.c_str());
  std::free(rels);
  return rc;
}

// Finds a theme by its part name or loads it. The result belongs to themes_ and is valid until
// ReleaseAll: entries are held by unique_ptr, so a growing vector does not move the parts. An
// entry is added after a complete load, so a theme that failed is tried again on the next call.
QRESULT DXmlPowerPointFile::GetThemePart(const char* name, DXmlThemePart** theme) {
  if (name == nullptr || theme == nullptr) return lndmErrNULLPointer;
  *theme = nullptr;
  for (auto& entry : themes_) {
    if (entry->name == name) {
      *theme = entry->part.get();
      return kOk;
    }
  }
  std::unique_ptr<ThemeEntry> entry(new (std::nothrow) ThemeEntry());
  if (!entry) return lndmErrMemoryError;
  entry->name = name;
  entry->stream = nullptr;
  QRESULT rc = OpenPart(name, 0, 0, &entry->stream, &entry->relationships_stream);
  if (rc != kOk) return rc;
  // Cleans up after a failure once the streams are open. The order matters: the part first, then
  // the relationships it points to, then the streams under both.
  auto release = [&] {
    entry->part.reset();
    entry->relationships.reset();
    store_->ReleasePart(entry->stream);
    if (entry->relationships_stream != nullptr) store_->ReleasePart(entry->relationships_stream);
  };
  // The theme's own relationships resolve the pictures of its picture fills.
  if (entry->relationships_stream != nullptr) {
    DXmlRelationshipPart* relationships = nullptr;
    rc = OpenRelationshipPart(name, entry->relationships_stream, &relationships);
    entry->relationships.reset(relationships);
    if (rc != kOk) {
      release();
      return rc;
    }
  }
  entry->part.reset(new (std::nothrow) DXmlThemePart());
  if (!entry->part) {
    release();
    return lndmErrMemoryError;
  }
  entry->part->set_relationships(entry->relationships.get());
  DXmlPartDescriptor descriptor{};
  DXmlLoadContext context{};
  rc = GetPartContext(entry->stream, name, &descriptor, &context);
  if (rc == kOk) rc = entry->part->LoadWithTables(context, &fonts_, &pictures_);
  if (rc == kOk) rc = entry->part->Parse();
  if (rc != kOk) {
    release();
    return rc;
  }
  *theme = entry->part.get();
  themes_.push_back(std::move(entry));
  return kOk;
}

// A null *styles with kOk means that there are no table styles, so callers have to test the
// pointer. The part and its stream are kept until ReleaseAll.
QRESULT DXmlPowerPointFile::GetTableStylePart(DXmlTableStylePart** styles) {
  if (styles == nullptr) return lndmErrNULLPointer;
  *styles = nullptr;
  if (!has_table_styles_) return kOk;
  if (!table_styles_read_) {
    // Set before the attempt, so later calls do not open the part again; they return what
    // table_styles_ holds, which can be null.
    table_styles_read_ = 1;
    DXmlStream* none = nullptr;
    QRESULT rc = OpenPart(table_styles_name_.c_str(), 0, 0, &table_styles_stream_, &none);
    if (none != nullptr) store_->ReleasePart(none);
    if (rc == lndmErrFileNotRecognized) return kOk;  // a missing part: no styles
    if (rc != kOk) return rc;
    table_styles_.reset(new (std::nothrow) DXmlTableStylePart());
    if (!table_styles_) return lndmErrMemoryError;
    DXmlPartDescriptor descriptor{};
    DXmlLoadContext context{};
    rc = GetPartContext(table_styles_stream_, table_styles_name_.c_str(), &descriptor, &context);
    if (rc == kOk) rc = table_styles_->LoadWithTables(context, &fonts_, &pictures_);
    if (rc == kOk) rc = table_styles_->Parse();
    if (rc == lndmErrFileNotRecognized) rc = kOk;  // not a table-style document: the default
    if (rc != kOk) {
      table_styles_.reset();
      return rc;
    }
  }
  *styles = table_styles_.get();
  return kOk;
}

// --- slides -------------------------------------------------------------------------------------

QRESULT DXmlPowerPointFile::GetSlideCount(int16_t* count) {
  // The count is limited to 32767, the largest int16_t, and is 0 while no presentation part is
  // loaded.
  if (count == nullptr) return lndmErrNULLPointer;
  *count = presentation_ ? int16_t(std::min<size_t>(presentation_->slides().size(), 32767)) : 0;
  return kOk;
}

QRESULT DXmlPowerPointFile::GetSlideIdAt(uint32_t index, int32_t* id) {
  if (id == nullptr) return lndmErrNULLPointer;
  if (!presentation_) return lndmErrInvalidSlideIndex;
  uint32_t value = 0;
  QRESULT rc = presentation_->GetSlideIdAt(index, &value);
  if (rc == kOk) *id = int32_t(value);
  return rc;
}

// On success the cache takes over the reference the object was created with. On failure the object
// is not in the cache and still belongs to the caller, who has to release it.
QRESULT DXmlPowerPointFile::AddToCache(std::vector<DXmlPowerPointSlide*>* cache,
                                       DXmlPowerPointSlide* object) {
  if (cache->size() >= kCacheSize) {
    int32_t current = 0x7FFE7FFE;
    GetCurrentSlideId(&current);
    // Evicts the oldest entry that nobody but the cache holds and that is not the slide of the
    // selection. If there is none, the cache grows past kCacheSize, because dropping an object in
    // use would load a second copy of it with edits of its own.
    for (size_t i = 0; i < cache->size(); ++i) {
      DXmlPowerPointSlide* old = (*cache)[i];
      if (old->reference_count() != 1 || old->id() == current) continue;
      // Its buffered edits reach its streams before it goes.
      QRESULT rc = FlushSlideObject(old);
      if (rc != kOk) return rc;
      cache->erase(cache->begin() + long(i));
      old->Release();
      break;
    }
  }
  cache->push_back(object);
  return kOk;
}

// Returns the slide or master with this id, with a reference for the caller. Id 256 is looked up
// in slides_; -2147483648 becomes 0x80000000 as a uint32_t and is looked up in masters_; 255 is
// refused. On a miss the part name comes from the presentation, and the object enters the cache
// after Init has succeeded.
QRESULT DXmlPowerPointFile::GetSlide(int32_t id, ISlide** slide) {
  if (slide == nullptr) return lndmErrNULLPointer;
  *slide = nullptr;
  if (!presentation_) return lndmErrSlideNotFound;
  const uint32_t value = uint32_t(id);
  if (value < uint32_t(kFirstSlideId)) return lndmErrSlideNotFound;
  const bool master = value >= kFirstMasterId;
  std::vector<DXmlPowerPointSlide*>* cache = master ? &masters_ : &slides_;
  for (DXmlPowerPointSlide* s : *cache) {
    if (uint32_t(s->id()) == value) {
      s->AddRef();
      *slide = s;
      return kOk;
    }
  }
  char* name = nullptr;
  QRESULT rc = master ? presentation_->GetMasterPath(value, &name)
                      : presentation_->GetSlidePath(value, &name);
  if (rc != kOk) return rc;
  if (name == nullptr) return lndmErrSlideNotFound;
  auto* object = new (std::nothrow) DXmlPowerPointSlide();
  if (object == nullptr) {
    std::free(name);
    return lndmErrMemoryError;
  }
  rc = object->Init(this, name, id, master ? kSlideObjectMaster : kSlideObjectSlide);
  std::free(name);
  if (rc != kOk) {
    object->Release();
    return rc;
  }
  rc = AddToCache(cache, object);
  if (rc != kOk) {
    object->Release();
    return rc;
  }
  // The creation reference now belongs to the cache, so the caller needs one of its own. It also
  // brings the count to 2, which keeps AddToCache from evicting the object while the caller holds
  // it.
  object->AddRef();
  *slide = object;
  // Done after a load and not on a cache hit. The slide is already complete, so the result of
  // Compact does not change the answer.
  if (store_) store_->Compact();
  return kOk;
}

// Looks up layouts by part name, as they have no id in the presentation's list. They share
// masters_ with the masters, and the id passed to Init, 0x7FFF7FFF, lies below kFirstMasterId, so
// a search for a master id does not hit a layout. The caller gets a reference of its own.
QRESULT DXmlPowerPointFile::GetPartObject(const char* name, DXmlPowerPointSlide** layout) {
  if (name == nullptr || layout == nullptr) return lndmErrNULLPointer;
  for (DXmlPowerPointSlide* s : masters_) {
    if (s->part_name() == name) {
      s->AddRef();
      *layout = s;
      return kOk;
    }
  }
  auto* object = new (std::nothrow) DXmlPowerPointSlide();
  if (object == nullptr) return lndmErrMemoryError;
  QRESULT rc = object->Init(this, name, 0x7FFF7FFF, kSlideObjectLayout);
  if (rc != kOk) {
    object->Release();
    return rc;
  }
  AddToCache(&masters_, object);
  object->AddRef();
  *layout = object;
  return kOk;
}

// Despite the name this finds a master: its part name is turned into a master id, and GetSlide
// does the rest, cache and reference included. presentation_ has to be loaded. The cast holds
// because GetSlide hands out objects of this class.
QRESULT DXmlPowerPointFile::GetSlideByPartName(const char* name, DXmlPowerPointSlide** master) {
  if (name == nullptr || master == nullptr) return lndmErrNULLPointer;
  *master = nullptr;
  uint32_t id = 0;
  QRESULT rc = presentation_->FindMasterIdByPath(name, &id);
  if (rc != kOk) return rc;
  ISlide* slide = nullptr;
  rc = GetSlide(int32_t(id), &slide);
  if (rc == kOk) *master = static_cast<DXmlPowerPointSlide*>(slide);
  return rc;
}

QRESULT DXmlPowerPointFile::GetCurrentSlideId(int32_t* id) {
  // No selection is not an error: the result is kOk with 0x7FFE7FFE, which AddToCache relies on
  // when it compares ids.
  if (id == nullptr) return lndmErrNULLPointer;
  *id = 0x7FFE7FFE;
  if (selection_.anchor_slide == kUnsetSelectionIndex) return kOk;
  return GetSlideIdAt(uint32_t(selection_.anchor_slide), id);
}

QRESULT DXmlPowerPointFile::GetSlideSize(int32_t* width, int32_t* height) {
  // Before a presentation is loaded the answer is a default size with a ratio of 4 to 3.
  if (width == nullptr || height == nullptr) return lndmErrNULLPointer;
  *width = presentation_ ? presentation_->slide_width() : 5760;
  *height = presentation_ ? presentation_->slide_height() : 4320;
  return kOk;
}

// Reads the title out of the slide and replaces the entry in titles_. A slide without a title
// block gets an empty entry, so GetSlideTitle does not load it again; if GetText fails, the old
// entry stays. The text buffer from GetText belongs to this method, hence the delete[].
QRESULT DXmlPowerPointFile::UpdateTitle(int32_t id, ISlide* slide) {
  int32_t block = -1;
  std::u16string title;
  if (slide->GetTitleBlockIndex(&block) == kOk && block >= 0) {
    char16_t* text = nullptr;
    uint32_t count = 0;
    QRESULT rc = slide->GetText(uint32_t(block), &text, &count);
    if (rc != kOk) return rc;
    if (text != nullptr) title.assign(text, count);
    delete[] text;
  }
  titles_[uint32_t(id)] = title;
  return kOk;
}

// Served from titles_ while there is an entry, without loading the slide, so after a title edit
// the entry has to be renewed through UpdateTitle. A slide that cannot be loaded or read gives kOk
// and an empty title.
QRESULT DXmlPowerPointFile::GetSlideTitle(int32_t id, VString* title) {
  if (title == nullptr) return lndmErrNULLPointer;
  title->Clear();
  auto found = titles_.find(uint32_t(id));
  if (found == titles_.end()) {
    ISlide* slide = nullptr;
    if (GetSlide(id, &slide) != kOk) return kOk;
    UpdateTitle(id, slide);
    slide->Release();
    found = titles_.find(uint32_t(id));
    if (found == titles_.end()) return kOk;
  }
  std::u16string text = found->second;
  text.push_back(0);
  return title->SetWideZ(text.c_str(), kVStringUtf16LE);
}

// A slide without an advance time and one that cannot be loaded give the same error, with
// 0x7FFE7FFE in *milliseconds.
QRESULT DXmlPowerPointFile::GetAdvanceTime(int32_t id, int32_t* milliseconds) {
  if (milliseconds == nullptr) return lndmErrNULLPointer;
  *milliseconds = 0x7FFE7FFE;
  ISlide* slide = nullptr;
  if (GetSlide(id, &slide) != kOk) return lndmErrNoAutoAdvance;
  const uint32_t time = static_cast<DXmlPowerPointSlide*>(slide)->GetAdvanceTime();
  slide->Release();
  if (time == kXmlUnset) return lndmErrNoAutoAdvance;
  *milliseconds = int32_t(time);
  return kOk;
}

QRESULT DXmlPowerPointFile::GetShowRange(int16_t* first, int16_t* last) {
  if (first == nullptr || last == nullptr) return lndmErrNULLPointer;
  // The range is zero-based and includes both ends. Ten slides give 0 to 9; a range with st 2 and
  // end 5 in the file gives 1 to 4. An end that was not given keeps its default, and an empty
  // presentation gives 0 and -1.
  int16_t count = 0;
  GetSlideCount(&count);
  *first = 0;
  *last = int16_t(count - 1);
  if (show_flags_ & 2) {
    if (show_first_ != 0x7FFE7FFE) *first = int16_t(show_first_ - 1);
    if (show_last_ != 0x7FFE7FFE) *last = int16_t(show_last_ - 1);
  }
  return kOk;
}

uint32_t DXmlPowerPointFile::UsesTimings() { return show_flags_ & 1; }

QRESULT DXmlPowerPointFile::GetFontEntity(uint32_t index, int16_t* charset, int16_t* pitch,
                                          int16_t* family, char16_t* face, uint16_t bytes) {
  if (charset == nullptr || pitch == nullptr || family == nullptr || face == nullptr)
    return lndmErrNULLPointer;
  const char16_t* name = nullptr;
  uint32_t length = 0, cs = 0, p = 0, f = 0;
  if (index >= fonts_.count) return lndmErrInvalidFontIndex;
  QRESULT rc = fonts_.Get(index, &name, &length, &cs, &p, &f);
  if (rc != kOk) return lndmErrInvalidFontIndex;
  // Pitch and family are taken from one packed value: 0x22 gives pitch 2 from the low two bits and
  // family 2 from the bits above the fourth.
  const FontEntry& entry = fonts_.entries[index];
  *charset = int16_t(cs);
  *pitch = int16_t(entry.pitch_family & 0x3);
  *family = int16_t((entry.pitch_family >> 4) & 0x1F);
  // bytes counts bytes, not characters: 20 bytes hold 10 characters, enough for a 9-character name
  // and its terminator. A longer name is cut to fill the buffer, has no terminator, and comes with
  // lndmErrBufferTooSmall.
  const uint32_t capacity = bytes / 2;
  const uint32_t n = std::min(capacity, length + 1);
  for (uint32_t i = 0; i < n; ++i) face[i] = i < length ? name[i] : 0;
  return length + 1 > capacity ? lndmErrBufferTooSmall : kOk;
}

QRESULT DXmlPowerPointFile::GetPicture(uint32_t index, uint16_t* kind, IQrnStream** stream) {
  if (kind == nullptr || stream == nullptr) return lndmErrNULLPointer;
  *kind = 0;
  *stream = nullptr;
  const char* name = nullptr;
  if (pictures_.Get(index, &name) != kOk || name == nullptr) return lndmErrInvalidPictureIndex;
  uint8_t exists = 0;
  // A picture that is in the table but whose part is missing gives kOk and a null stream, so
  // callers have to test the stream as well as the result.
  if (!store_ || store_->Exists(name, &exists) != kOk || !exists) return kOk;
  return store_->GetStreamForRead(name, stream);
}

// --- selection and state ------------------------------------------------------------------------

QRESULT DXmlPowerPointFile::GetSelection(DPresSelection* selection) {
  if (selection == nullptr) return lndmErrNULLPointer;
  *selection = selection_;
  return kOk;
}

// Checks a selection and stores it without telling listeners; SetSelection posts the messages. A
// refused selection leaves selection_ as it was, and an unset one is stored without checks.
QRESULT DXmlPowerPointFile::ApplySelection(const DPresSelection& selection) {
  if (selection.IsSet()) {
    int16_t count = 0;
    GetSlideCount(&count);
    if (selection.anchor_slide < 0 || selection.anchor_slide >= count ||
        selection.active_slide < 0 || selection.active_slide >= count)
      return lndmErrSelectionOutOfRange;
    const int16_t block = selection.anchor_block;
    // These two values stand for places outside the slide's text blocks, so they are not compared
    // with the block count and the slide need not be loaded.
    if (block != kNotesTextBlock && block != kWholeSlideBlock) {
      int32_t id = 0;
      ISlide* slide = nullptr;
      QRESULT rc = GetSlideIdAt(uint32_t(selection.anchor_slide), &id);
      if (rc == kOk) rc = GetSlide(id, &slide);
      if (rc != kOk) return rc;
      int32_t blocks = 0;
      slide->GetTextBlockCount(&blocks);
      slide->Release();
      if (block < 0 || block >= blocks) return lndmErrSelectionOutOfRange;
    }
  }
  selection_ = selection;
  return kOk;
}

QRESULT DXmlPowerPointFile::PostCursorChange(uint32_t state) {
  // A cursor message makes sense for a caret alone; a range is reported by PostSelectionChange.
  // SetSelection calls this with state 0 before the selection changes and with state 1 afterwards.
  if (registry_ == nullptr || !selection_.IsSet() || !selection_.IsCaret()) return kOk;
  auto* message = new (std::nothrow) DCursorChangeMessage();
  if (message == nullptr) return lndmErrMemoryError;
  message->state = state;
  message->slide = selection_.anchor_slide;
  message->block = selection_.anchor_block;
  message->offset = uint32_t(selection_.anchor_offset);
  QRESULT rc = registry_->Broadcast(kSelectionChannel, message);
  message->Release();
  return rc;
}

QRESULT DXmlPowerPointFile::PostSelectionChange(const DPresSelection& from,
                                                const DPresSelection& to) {
  if (registry_ == nullptr) return kOk;
  // Finds the smallest span whose highlighting changes. From 2-5 to 2-9 the anchor stays and the
  // span is 5-9; from 2-5 to 4-9 the anchor moves and it is 2-9. Between a range and a caret or no
  // selection it is the whole range, and from caret to caret nothing is sent. Min and max are
  // needed because the active end can lie before the anchor.
  const DPresSelection* range = nullptr;
  int32_t low = 0, high = 0;
  if (!to.IsSet()) {
    if (from.IsSet() && !from.IsCaret()) {
      range = &from;
      low = std::min(from.anchor_offset, from.active_offset);
      high = std::max(from.anchor_offset, from.active_offset);
    }
  } else if (!from.IsSet() || from.IsCaret()) {
    if (!to.IsCaret()) {
      range = &to;
      low = std::min(to.anchor_offset, to.active_offset);
      high = std::max(to.anchor_offset, to.active_offset);
    }
  } else if (to.IsCaret()) {
    range = &from;
    low = std::min(from.anchor_offset, from.active_offset);
    high = std::max(from.anchor_offset, from.active_offset);
  } else if (from.anchor_offset != to.anchor_offset) {
    range = &to;
    low = std::min({from.anchor_offset, from.active_offset, to.anchor_offset, to.active_offset});
    high = std::max({from.anchor_offset, from.active_offset, to.anchor_offset, to.active_offset});
  } else if (from.active_offset != to.active_offset) {
    range = &to;
    low = std::min(from.active_offset, to.active_offset);
    high = std::max(from.active_offset, to.active_offset);
  }
  if (range == nullptr) return kOk;
  auto* message = new (std::nothrow) DSelectionChangeMessage();
  if (message == nullptr) return lndmErrMemoryError;
  // Slide and block come from one selection, so two ranges compared here must lie in the same
  // block. SetSelection sees to that by clearing the old selection first when the block changes.
  message->start_slide = message->end_slide = range->anchor_slide;
  message->start_block = message->end_block = range->anchor_block;
  message->start_offset = uint32_t(low);
  message->end_offset = uint32_t(high);
  QRESULT rc = registry_->Broadcast(kSelectionChannel, message);
  message->Release();
  return rc;
}

QRESULT DXmlPowerPointFile::SetSelection(const DPresSelection& selection) {
  QRESULT rc = PostCursorChange(0);
  if (rc != kOk) return rc;
  // A new selection ends the typing that joined one change.
  rc = EndOpenChange();
  if (rc != kOk) return rc;
  const DPresSelection old = selection_;
  // Moving to another slide or block is done in two steps. The old highlight is taken away under
  // its old slide and block, and the new range is then posted as if nothing had been selected.
  if (old.IsSet() && (selection.anchor_slide != old.anchor_slide ||
                      selection.anchor_block != old.anchor_block)) {
    DPresSelection unset;
    unset.Clear();
    rc = ApplySelection(unset);
    if (rc == kOk) rc = PostSelectionChange(old, unset);
    if (rc != kOk) return rc;
  }
  // Read again and not taken from old, because the step above may have unset the selection.
  const DPresSelection before = selection_;
  rc = ApplySelection(selection);
  if (rc == kOk) rc = PostSelectionChange(before, selection_);
  if (rc == kOk) rc = PostCursorChange(1);
  return rc;
}

// Sets a bit in *bits for each command that was asked about and is possible now. Commands that
// were not asked about stay 0, even if they would be possible.
QRESULT DXmlPowerPointFile::GetCommandState(uint32_t asked, uint32_t* bits) {
  if (bits == nullptr) return lndmErrNULLPointer;
  *bits = 0;
  QRESULT rc = kOk;
  // An open change (typing) can be undone already; redo waits until it is ended.
  const bool change_open = generic_open_ && generic_change_.change_kind() != 0;
  if ((asked & kCommandUndo) && generic_open_ && (generic_change_.CanUndo() || change_open))
    *bits |= kCommandUndo;
  if ((asked & kCommandRedo) && generic_open_ && generic_change_.CanRedo() && !change_open)
    *bits |= kCommandRedo;
  if (asked & kCommandDeleteSlide) {
    int16_t count = 0;
    GetSlideCount(&count);
    // The last slide cannot be deleted, so this needs at least two.
    if (count > 1) *bits |= kCommandDeleteSlide;
  }
  if ((asked & (kCommandIndent | kCommandOutdent)) && selection_.IsSet() &&
      selection_.anchor_block != kNotesTextBlock && selection_.anchor_block != kWholeSlideBlock) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    rc = GetSlideIdAt(uint32_t(selection_.anchor_slide), &id);
    if (rc == kOk) rc = GetSlide(id, &slide);
    int32_t type = -1;
    if (rc == kOk) rc = slide->GetTextType(uint32_t(selection_.anchor_block), &type);
    // GetSlide leaves slide null on failure, and GetSlideIdAt may have failed before it, so the
    // pointer is tested and not rc.
    if (slide != nullptr) slide->Release();
    if (rc == kOk && (type == kTextTypeBody || type == kTextTypeHalfBody ||
                      type == kTextTypeQuarterBody))
      *bits |= asked & (kCommandIndent | kCommandOutdent);
  }
  if ((asked & kCommandCutCopy) && selection_.IsSet() &&
      selection_.active_offset != selection_.anchor_offset)
    *bits |= kCommandCutCopy;
  return rc;
}

QRESULT DXmlPowerPointFile::CanEditSelection(uint8_t* editable, uint8_t tell_user) {
  if (editable == nullptr) return lndmErrNULLPointer;
  *editable = selection_.anchor_block == kWholeSlideBlock ? 0 : 1;
  if (*editable == 0 && tell_user && platform_ != nullptr &&
      platform_->GetResourceManager() != nullptr) {
    uint32_t answer = 0;
    return platform_->GetResourceManager()->ShowResourceMessage(kMessageNotEditable, &answer);
  }
  return kOk;
}

QRESULT DXmlPowerPointFile::HasPendingChanges(uint8_t* pending) {
  if (pending == nullptr) return lndmErrNULLPointer;
  *pending = 0;
  if (!store_) return kOk;
  // Edits still in the parts' buffers count: they go to the streams first.
  QRESULT rc = FlushParts();
  if (rc != kOk) return rc;
  // An archived entry has no stream to ask, but the store archives modified parts, so its state is
  // proof enough. A new part counts even if unmodified, as the document file does not have it.
  for (const DXmlPartStore::Entry& e : store_->entries()) {
    if (e.state == DXmlPartStore::kArchived || (e.flags & DXmlPartStore::kFlagNew) ||
        (e.stream != nullptr && e.stream->IsModified()))
      *pending = 1;
  }
  return kOk;
}

QRESULT DXmlPowerPointFile::GetSessionIds(int32_t ids[2]) {
  if (ids == nullptr) return lndmErrNULLPointer;
  // Gives the number that Open printed into prefix_ and the package digest. After Close the prefix
  // is empty and the digest cleared, so both ids are 0.
  ids[0] = int32_t(std::strtol(prefix_, nullptr, 10));
  ids[1] = int32_t(checksum_);
  return kOk;
}

QRESULT DXmlPowerPointFile::Close() {
  // The state is set to closed before the first file goes, so a stop partway through the teardown
  // does not leave a session marked as open.
  saved_state_.SetState(kStateClosed);
  ReleaseAll();
  QRESULT rc = kOk;
  if (store_) {
    // Both arguments are 0, so neither the archives nor the files are kept. This has to come
    // before Destroy, and its result is the one Close returns.
    rc = store_->FlushAll(0, 0);
    store_->Destroy();
    store_.reset();
  }
  // The name of the save copy is built from the prefix, so the file is deleted before prefix_ is
  // emptied. An empty prefix means there is no session whose copy could be removed.
  if (platform_ != nullptr && prefix_[0] != 0) DeleteTempFile(platform_, kSaveCopyName, prefix_);
  prefix_[0] = 0;
  checksum_ = 0;
  if (zip_ != nullptr) qrnzip::unzClose(zip_);
  zip_ = nullptr;
  if (generic_open_) generic_change_.Close(1);
  generic_open_ = false;
  saved_state_.CloseFile(1);
  return rc;
}

QRESULT DXmlPowerPointFile::LoadFromFile(VFile*) { return kOk; }

}  // namespace slides
