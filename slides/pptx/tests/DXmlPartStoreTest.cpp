// The part store over a small package written by python's zipfile: opening, in-use refusal,
// compaction to "archive.qrn" and back, new and duplicated parts, change files, what a save
// writes, suspend and resume, recovery from a change archive, and every corpus package.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "common/tests/ZipCorpusListing.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/pptx/DXmlPartStore.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PptxTestSupport.h"
#include "slides/pptx/tests/ZipfileContents.h"

using namespace slides;
using namespace pptxtest;
using ziptest::Quote;
using ziptest::RunCommand;

namespace {

// The fixture tests put one store over a freshly written package and compare what its streams
// return with PackageParts(), the map that package was written from. SetUp builds in the order the
// store needs: package, reader, saved state, then InitFresh on top of them. Calls on the store are
// checked from two sides, through its entry table and through its session files, which python's
// zipfile lists independently. Resumption is tested with a second store on the same platform and
// saved state, started from files left by the first or written by the test. The two suites at the
// end build their own stores over corpus packages and are skipped when the corpus is absent.
constexpr QRESULT kZipNotFound = static_cast<QRESULT>(UNZ_END_OF_LIST_OF_FILE);

// Built once and shared as the expected contents, so a changed string here also moves the offsets
// and lengths the tests count on. The 7 characters of "<p:sld>", for instance, are why edits of
// slide1 are made at offset 7.
const std::map<std::string, std::string>& PackageParts() {
  static const std::map<std::string, std::string> parts = [] {
    std::map<std::string, std::string> p;
    p["[Content_Types].xml"] = "<Types/>";
    p["_rels/.rels"] = "<Relationships/>";
    p["ppt/presentation.xml"] = "<p:presentation>" + std::string(20000, 'p') + "</p:presentation>";
    // 70015 bytes with its tags, more than the 60000 that ReadAllOf passes to ReadRest, so reading
    // this part back whole takes more than one such portion.
    p["ppt/slides/slide1.xml"] = "<p:sld>" + std::string(70000, 'a') + "</p:sld>";
    p["ppt/slides/slide2.xml"] = "<p:sld>two</p:sld>";
    std::string picture;
    // Binary content beginning with a zero byte: i = 0 gives 0, and i = 1 gives 7919 >> 3 = 989,
    // stored as 221. Code that treated a part as a C string would lose it at the first byte.
    for (int i = 0; i < 3000; ++i) picture += static_cast<char>((i * 7919) >> 3);
    p["ppt/media/image1.png"] = picture;
    return p;
  }();
  return parts;
}

// The package, written by python: slide2 and the picture stored, the rest deflated.
std::string WritePackage(const std::filesystem::path& folder) {
  // The contents go to python through files because a command argument cannot hold the picture's
  // zero bytes.
  ziptest::TempDir source;
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
  int n = 0;
  for (const auto& [name, bytes] : PackageParts()) {
    // Files are numbered in map order, which is byte order of the names: "[Content_Types].xml" is
    // p0, "_rels/.rels" p1 and the picture p2. Part names contain slashes and could not serve as
    // plain file names here.
    std::string file = source / ("p" + std::to_string(n++));
    ziptest::WriteAll(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // With both methods in one package, reading the parts covers the stored and the deflated path
    // of the reader.
    bool stored = name == "ppt/slides/slide2.xml" || name == "ppt/media/image1.png";
    script += "z.write(" + std::string("'") + file + "', '" + name + "', zipfile." +
              (stored ? "ZIP_STORED" : "ZIP_DEFLATED") + ")\n";
  }
  script += "z.close()\n";
  std::string path = (folder / "deck.pptx").string();
  int status = 0;
  RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path), &status);
  // An empty path reports that python failed; SetUp asserts on it, which keeps the test body from
  // running without a package.
  return status == 0 ? path : "";
}

// Seeks to the start first, so the result does not depend on where earlier calls left the stream;
// afterwards the position is at the end. The check is an EXPECT because gtest's ASSERT macros
// return without a value and cannot be used in a function that returns a string.
std::string ReadAllOf(IQrnStream* stream) {
  EXPECT_EQ(stream->Seek(0, 0), kOk);
  return ReadRest(stream, 60000);
}

// One package, one platform folder and one initialized store per test. The store is given pointers
// to the platform, the reader's table and the saved state, so these have to stay valid as long as
// it is used.
class PartStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = WritePackage(folder_.path());
    ASSERT_FALSE(package_.empty()) << "python3 could not write the package";
    document_ = std::make_unique<ArchiveReader>(package_);
    ASSERT_NE(document_->reader, nullptr);
    // The string "1" given here, to InitFresh and in Session() has to be the same one, since it is
    // the prefix of the session file names. With a different prefix the tests would look at files
    // the store does not use.
    ASSERT_EQ(saved_.Open(&platform_, "1", 1, 1), kOk);
    ASSERT_EQ(store_.InitFresh(&platform_, &document_->table.file, document_->reader, &saved_, "1"),
              kOk);
  }
  // Puts the session prefix before a base name, so "archive.qrn" is looked for as "1archive.qrn"
  // in the platform's session folder.
  std::string Session(const std::string& base) const {
    return platform_.SessionFile("1" + base).string();
  }
  // Gives 0 for a missing file as well as for an empty one. Where the difference matters, a test
  // asks std::filesystem::exists instead.
  uint64_t SessionFileSize(const std::string& base) const {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(Session(base), ec);
    return ec ? 0 : size;
  }
  // Skips free slots, so nullptr means that the store holds no live entry of that name. Names are
  // compared exactly here, while the store's own lookup ignores case. The pointer leads into the
  // store's table, so the tests look an entry up again after calls that may change it.
  const DXmlPartStore::Entry* EntryOf(const std::string& name) const {
    for (const auto& entry : store_.entries())
      if (entry.state != DXmlPartStore::kFree && entry.name == name) return &entry;
    return nullptr;
  }

  // The order of these members matters: they are destroyed from last to first, so the store goes
  // before the saved state, reader and platform it points to, and the folder goes last.
  testbinding::TempFolder folder_{"pptx_store"};
  InflatingPlatform platform_{folder_.path()};
  std::string package_;
  std::unique_ptr<ArchiveReader> document_;
  DPptSavedState saved_;
  DXmlPartStore store_;
};

// Takes the parts through open, refusal while in use, release and reopening, first for reading
// (mode 0) and then as working copies (mode 1). The compaction after a pass empties the table, so
// the second pass starts from the package again and not from idle streams.
TEST_F(PartStoreTest, OpenReadAndEditEveryPartAsZipfileReadsIt) {
  for (uint32_t mode : {0u, 1u}) {
    for (const auto& [name, bytes] : PackageParts()) {
      DXmlStream* stream = nullptr;
      ASSERT_EQ(store_.OpenPart(name.c_str(), mode, &stream), kOk) << name;
      EXPECT_EQ(stream->IsWritable(), mode);
      EXPECT_EQ(stream->IsModified(), 0) << "a fresh working copy is unmodified";
      EXPECT_EQ(ReadAllOf(stream), bytes) << name;
      DXmlStream* again = nullptr;
      // A second open is refused even for reading; an open part has one user at a time.
      EXPECT_EQ(store_.OpenPart(name.c_str(), mode, &again), lndmErrXmlPartInUse);
      ASSERT_EQ(store_.ReleasePart(stream), kOk);
      ASSERT_EQ(store_.OpenPart(name.c_str(), mode, &again), kOk);
      EXPECT_EQ(again, stream) << "an idle part is handed out again";
      ASSERT_EQ(store_.ReleasePart(again), kOk);
    }
    // Unmodified parts leave the store at compaction and are read from the package again.
    ASSERT_EQ(store_.Compact(), kOk);
    for (const auto& entry : store_.entries()) EXPECT_EQ(entry.state, DXmlPartStore::kFree);
    // 200 is the lowest number the store gives out, as NewPartNames also expects, so this is the
    // first working file it would have made.
    EXPECT_EQ(SessionFileSize(DXmlPartStore::TemporaryName(200, ".qrn")), 0u);
  }
  DXmlStream* stream = nullptr;
  EXPECT_EQ(store_.OpenPart("ppt/none.xml", 1, &stream), kZipNotFound);
  // 255 characters is the longest name accepted. With 256 the call is refused for its length
  // before any lookup, while 255 gets as far as the zip directory and is simply not found there.
  EXPECT_EQ(store_.OpenPart(std::string(256, 'n').c_str(), 0, &stream), lndmErrBufferTooSmall);
  EXPECT_EQ(store_.OpenPart(std::string(255, 'n').c_str(), 0, &stream), kZipNotFound);
  uint8_t exists = 0;
  // The lookup ignores case: this spelling finds "ppt/slides/slide2.xml". A missing part is a
  // normal answer for Exists, kOk with 0, and not an error code as it is for OpenPart.
  ASSERT_EQ(store_.Exists("PPT/Slides/Slide2.xml", &exists), kOk);
  EXPECT_EQ(exists, 1);
  ASSERT_EQ(store_.Exists("ppt/slides/slide3.xml", &exists), kOk);
  EXPECT_EQ(exists, 0);
}

TEST_F(PartStoreTest, ModifiedPartGoesToTheArchiveWithItsChangeFileAndComesBack) {
  DXmlStream* stream = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide1.xml", 1, &stream), kOk);
  // Offset 7 is just behind "<p:sld>". Insert moves the rest of the part up, unlike Write, which
  // would overwrite it, so the expected text below is built with string insert at the same offset.
  ASSERT_EQ(stream->Seek(7, 0), kOk);
  ASSERT_EQ(stream->Insert(6, "<edit>"), kOk);
  VFile* change = nullptr;
  // A change file has to be created once before it can be fetched, and creating it twice is an
  // error, so an existing log is not silently replaced.
  EXPECT_EQ(store_.GetChangeFile(stream, &change), lndmErrXmlNoChangeFile);
  ASSERT_EQ(store_.CreateChangeFile(stream, &change), kOk);
  EXPECT_EQ(store_.CreateChangeFile(stream, &change), lndmErrXmlChangeFileExists);
  // Change files are found through the stream that the store handed out. A stream it does not know
  // gives "part not found", which is distinct from a known part without a change file.
  DXmlReadOnlyStream stranger;
  EXPECT_EQ(store_.CreateChangeFile(&stranger, &change), lndmErrXmlPartNotFound);
  EXPECT_EQ(store_.GetChangeFile(&stranger, &change), lndmErrXmlPartNotFound);
  ASSERT_EQ(store_.GetChangeFile(stream, &change), kOk);
  uint32_t written = 0;
  std::string log(300, 'L');
  ASSERT_EQ(change->Write(static_cast<uint32_t>(log.size()), log.data(), &written), kOk);
  // Copied before the compaction because the names of both temporary files are made from it and
  // are needed after the part has moved.
  uint32_t number = EntryOf("ppt/slides/slide1.xml")->number;
  uint32_t count = 0, recorded = 0;
  ASSERT_EQ(saved_.GetEntryCount(&count), kOk);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(saved_.GetEntry(0, &recorded), kOk);
  EXPECT_EQ(recorded, number) << "the saved state lists the change file";

  std::string edited = PackageParts().at("ppt/slides/slide1.xml");
  edited.insert(7, "<edit>");
  ASSERT_EQ(store_.ReleasePart(stream), kOk);
  // While held, Compact still returns kOk but moves nothing. ResumeCompaction then does the
  // postponed work itself, which is why the part is archived below without another call of
  // Compact.
  store_.HoldCompaction();
  ASSERT_EQ(store_.Compact(), kOk);
  EXPECT_EQ(EntryOf("ppt/slides/slide1.xml")->state, DXmlPartStore::kIdle) << "held";
  ASSERT_EQ(store_.ResumeCompaction(), kOk);
  ASSERT_EQ(EntryOf("ppt/slides/slide1.xml")->state, DXmlPartStore::kArchived);
  // Once the archive has the part and its log, the working files hold nothing, so the content is
  // in one place at a time.
  EXPECT_EQ(SessionFileSize(DXmlPartStore::TemporaryName(number, ".qrn")), 0u);
  EXPECT_EQ(SessionFileSize(DXmlPartStore::TemporaryName(number, ".chg")), 0u);
  ASSERT_TRUE(ziptest::UnzipTestPasses(Session(kArchiveName)));
  auto archived = ZipfileContents(Session(kArchiveName));
  EXPECT_EQ(archived["ppt/slides/slide1.xml"], edited);
  // The part is archived under its own name, the change file under its temporary name; the number
  // in that name ties the two together.
  EXPECT_EQ(archived[DXmlPartStore::TemporaryName(number, ".chg")], log);

  // Even an open for reading takes the part out of the archive. It still counts as modified,
  // because its content differs from the package, and a store that forgot this would drop the edit
  // at the next compaction.
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide1.xml", 0, &stream), kOk);
  EXPECT_EQ(stream->IsModified(), 1);
  EXPECT_EQ(ReadAllOf(stream), edited);
  ASSERT_EQ(store_.GetChangeFile(stream, &change), kOk);
  uint32_t size = 0;
  ASSERT_EQ(change->GetSize(&size), kOk);
  EXPECT_EQ(size, log.size());
  EXPECT_TRUE(ZipfileContents(Session(kArchiveName)).empty()) << "both left the archive";
  ASSERT_EQ(store_.ReleasePart(stream), kOk);
}

// An edit of the archive is made on a copy beside it ("archive.qrn.new") that replaces it when
// whole. What a kill leaves at each step of that, as the next start of the store finds it.
TEST_F(PartStoreTest, ArchiveCopyLeftByAKill) {
  DXmlStream* stream = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/presentation.xml", 1, &stream), kOk);
  // Cuts "<p:presentation>" down to "<p:p", a content that cannot be mistaken for what the package
  // holds.
  ASSERT_EQ(stream->SetSize(4), kOk);
  ASSERT_EQ(store_.ReleasePart(stream), kOk);
  // These two calls in this order make a suspension: the entry table is written, then everything
  // is flushed, after which the archive and the table on disk are enough for InitResume.
  ASSERT_EQ(store_.WriteTempFileCache(), kOk);
  ASSERT_EQ(store_.FlushAll(1, 0), kOk);
  std::string archive = Session(kArchiveName), copy = archive + ".new";
  ASSERT_FALSE(std::filesystem::exists(copy)) << "an edit leaves no copy";
  std::filesystem::copy_file(archive, folder_.path() / "suspended.qrn");
  struct Case {
    const char* what;
    bool archive_left;  // the old archive still there beside the copy
    // When empty, the copy stays a whole archive; otherwise these bytes replace it, as if the kill
    // had come during copying.
    std::string copy_bytes;
  } cases[] = {
      {"copy begun", true, "PK\x03\x04 cut short"},
      {"copy whole, old archive not yet removed", true, ""},
      {"old archive removed, copy not yet renamed", false, ""},
  };
  for (const Case& c : cases) {
    // Resuming uses up both files: the table is discarded once read, and an opened part leaves the
    // archive. Both are therefore set aside for the next case; "cache.qrn" keeps the archive and
    // "entries.qrn" the entry table.
    std::filesystem::copy_file(folder_.path() / "suspended.qrn", folder_.path() / "cache.qrn",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(Session(kTempFileCacheName), folder_.path() / "entries.qrn",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(folder_.path() / "suspended.qrn", copy,
                               std::filesystem::copy_options::overwrite_existing);
    // The temporary stream closes at the end of this statement, so the shortened copy is on disk
    // before the recovery looks at it.
    if (!c.copy_bytes.empty()) std::ofstream(copy, std::ios::binary) << c.copy_bytes;
    // With the old archive gone, the copy has the session's only archived content, so the recovery
    // must put it in the archive's place and not delete it as a leftover.
    if (!c.archive_left) std::filesystem::remove(archive);
    // As a recovery does before it reads the archive; the store's start does it again.
    ASSERT_EQ(DXmlPartStore::RecoverArchives(&platform_, "1"), kOk) << c.what;
    EXPECT_TRUE(std::filesystem::exists(archive)) << c.what;
    DXmlPartStore resumed;
    ASSERT_EQ(resumed.InitResume(&platform_, &document_->table.file, document_->reader, &saved_,
                                 "1"),
              kOk)
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(copy)) << c.what;
    ASSERT_EQ(resumed.OpenPart("ppt/presentation.xml", 0, &stream), kOk) << c.what;
    EXPECT_EQ(ReadAllOf(stream), "<p:p") << c.what;
    ASSERT_EQ(resumed.ReleasePart(stream), kOk);
    // The resumed store lives until the end of the loop body, past the copies below, so it is
    // flushed before its files are overwritten.
    resumed.FlushAll(1, 0);
    // The next case starts from the suspended session again.
    std::filesystem::copy_file(folder_.path() / "cache.qrn", archive,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(folder_.path() / "entries.qrn", Session(kTempFileCacheName),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// A new name is the template's folder, then "new" (mode 0) or "duplicate" (mode 1), a number and
// the template's extension; the template's own base name is dropped. So "ppt/slides/default.xml"
// in mode 0 may become "ppt/slides/new200.xml". The extension starts at the last dot behind the
// last slash: "ppt/dir.d/part" has none, and "slide1.xml.rels" gives ".rels".
TEST_F(PartStoreTest, NewPartNames) {
  struct Case {
    std::string template_name;
    uint32_t mode;
    std::string folder, stem, extension;
  } cases[] = {
      {"ppt/slides/default.xml", 0, "ppt/slides/", "new", ".xml"},
      {"ppt/notesSlides/default.xml", 1, "ppt/notesSlides/", "duplicate", ".xml"},
      {"ppt/slides/noextension", 0, "ppt/slides/", "new", ""},
      {"ppt/dir.d/part", 0, "ppt/dir.d/", "new", ""},
      {"top.xml", 1, "", "duplicate", ".xml"},
      {"ppt/slides/_rels/slide1.xml.rels", 0, "ppt/slides/_rels/", "new", ".rels"},
  };
  for (const Case& c : cases) {
    std::string name;
    ASSERT_EQ(store_.MakeNewPartName(c.template_name.c_str(), c.mode, &name), kOk);
    std::string head = c.folder + c.stem;
    ASSERT_EQ(name.substr(0, head.size()), head) << name;
    // At least three digits must lie between stem and extension; "ppt/slides/new200.xml" has 14 +
    // 3 + 4 = 21 characters. This also keeps the length computed for the digits below from
    // wrapping around.
    ASSERT_GE(name.size(), head.size() + c.extension.size() + 3);
    EXPECT_EQ(name.substr(name.size() - c.extension.size()), c.extension) << name;
    std::string digits = name.substr(head.size(), name.size() - head.size() - c.extension.size());
    EXPECT_GE(std::stoul(digits), 200u) << name;
  }
  // Names that would not fit a slot are refused, not cut.
  std::string name;
  // The template fits with 252 characters, but the name made from it does not: 241 for the folder,
  // 9 for "duplicate", at least 3 digits and 4 for ".xml" come to 257, over the limit of 255. The
  // check therefore has to look at the finished name.
  EXPECT_EQ(store_.MakeNewPartName((std::string(240, 'f') + "/default.xml").c_str(), 1, &name),
            lndmErrBufferTooSmall);
  EXPECT_EQ(store_.MakeNewPartName(("ppt/x." + std::string(250, 'e')).c_str(), 0, &name),
            lndmErrBufferTooSmall);
  // A name passed in is used as it stands, even beside a template. The template alone would have
  // given a name that fits, so the refusal comes from these 256 characters.
  std::string long_name(256, 'c');
  DXmlStream* stream = nullptr;
  EXPECT_EQ(store_.CreatePart("ppt/slides/default.xml", &stream, &long_name),
            lndmErrBufferTooSmall);
}

TEST_F(PartStoreTest, CreatedAndDuplicatedPartsAndTheInsertArchive) {
  // Starts the list empty, because it is compared below as a whole and in order.
  store_.ClearInsertedNames();
  std::string created;
  DXmlStream* stream = nullptr;
  // The name is empty on entry, so the store makes one from the template and returns it through
  // the same argument. The part counts as modified from the start, since the package has nothing
  // to read it from.
  ASSERT_EQ(store_.CreatePart("ppt/slides/default.xml", &stream, &created), kOk);
  EXPECT_EQ(stream->IsModified(), 1);
  uint32_t n = 0;
  ASSERT_EQ(stream->Write(9, "<p:sld/>\n", &n), kOk);
  // 11 is the length of "ppt/slides/", so "ppt/slides/new200.xml" gives
  // "ppt/slides/_rels/new200.xml.rels". Without a template the store takes this name exactly,
  // which a relationships part needs in order to match its slide.
  std::string rels = "ppt/slides/_rels/" + created.substr(11) + ".rels";
  DXmlStream* rels_stream = nullptr;
  ASSERT_EQ(store_.CreatePart(nullptr, &rels_stream, &rels), kOk) << "under its exact name";
  ASSERT_EQ(rels_stream->Write(4, "<R/>", &n), kOk);
  EXPECT_EQ(store_.CreatePart(nullptr, &rels_stream, &rels), lndmErrXmlPartInUse);

  // From the package, from an open stream (whose position stays) and from the archive.
  std::string from_package;
  DXmlStream* copy = nullptr;
  ASSERT_EQ(store_.DuplicatePart("ppt/slides/slide2.xml", &copy, &from_package), kOk);
  EXPECT_EQ(ReadAllOf(copy), PackageParts().at("ppt/slides/slide2.xml"));
  DXmlStream* source = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/presentation.xml", 1, &source), kOk);
  ASSERT_EQ(source->Seek(0, 2), kOk);
  ASSERT_EQ(source->Write(3, "END", &n), kOk);
  // Position 5 is neither the start nor the end, so a duplication that read through the source's
  // stream without restoring its position would be noticed.
  ASSERT_EQ(source->Seek(5, 0), kOk);
  std::string from_stream;
  // An open part can be duplicated although it could not be opened again, and the copy includes
  // the "END" that exists only in the working copy.
  ASSERT_EQ(store_.DuplicatePart("ppt/presentation.xml", &copy, &from_stream), kOk);
  uint32_t position = 0;
  ASSERT_EQ(source->Tell(&position), kOk);
  EXPECT_EQ(position, 5u) << "the source's position stays";
  std::string presentation = PackageParts().at("ppt/presentation.xml") + "END";
  EXPECT_EQ(ReadAllOf(copy), presentation);
  // The source has to be idle before Compact will archive it, which is what makes the next
  // duplication read from the archive.
  ASSERT_EQ(store_.ReleasePart(source), kOk);
  ASSERT_EQ(store_.Compact(), kOk);
  ASSERT_EQ(EntryOf("ppt/presentation.xml")->state, DXmlPartStore::kArchived);
  std::string from_archive;
  ASSERT_EQ(store_.DuplicatePart("ppt/presentation.xml", &copy, &from_archive), kOk);
  EXPECT_EQ(ReadAllOf(copy), presentation);
  for (const std::string& name : {from_package, from_stream, from_archive})
    EXPECT_EQ(EntryOf(name)->flags, DXmlPartStore::kFlagNew);

  // Names are listed in order of creation, and the refused second creation of the relationships
  // part has left none. Writing the insert archive uses the list up.
  EXPECT_EQ(store_.inserted_names(),
            (std::vector<std::string>{created, rels, from_package, from_stream, from_archive}));
  ASSERT_EQ(store_.WriteInsertedParts(), kOk);
  EXPECT_TRUE(store_.inserted_names().empty());
  ASSERT_TRUE(ziptest::UnzipTestPasses(Session(kInsertArchiveName)));
  auto inserted = ZipfileContents(Session(kInsertArchiveName));
  EXPECT_EQ(inserted.size(), 5u);
  EXPECT_EQ(inserted[created], "<p:sld/>\n");
  EXPECT_EQ(inserted[rels], "<R/>");
  EXPECT_EQ(inserted[from_archive], presentation);
}

TEST_F(PartStoreTest, WhatASaveWritesAndItsEnd) {
  DXmlStream* edited = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide1.xml", 1, &edited), kOk);
  ASSERT_EQ(edited->SetSize(10), kOk);
  ASSERT_EQ(store_.ReleasePart(edited), kOk);
  // Leaves slide1 in the archive while the other parts stay in use, so the walk below has to
  // collect changes from both places.
  ASSERT_EQ(store_.Compact(), kOk);  // to "archive.qrn"
  DXmlStream* open = nullptr;
  ASSERT_EQ(store_.OpenPart("_rels/.rels", 1, &open), kOk);
  uint32_t n = 0;
  ASSERT_EQ(open->Seek(0, 2), kOk);
  ASSERT_EQ(open->Write(2, "<!", &n), kOk);
  DXmlStream* untouched = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &untouched), kOk);
  std::string created;
  DXmlStream* fresh = nullptr;
  ASSERT_EQ(store_.CreatePart("ppt/slides/default.xml", &fresh, &created), kOk);

  // Needed before the walk because slide1 is archived and its stream is read through the archive
  // reader.
  ASSERT_EQ(store_.OpenArchiveReader(), kOk);
  std::map<std::string, std::string> changed;
  uint32_t cursor = 0;
  // The cursor goes in as the place to continue and comes back as the next one. The call that
  // finds nothing more returns kOk with kNoCursor and no part, hence the test before the outputs
  // are used.
  while (cursor != DXmlPartStore::kNoCursor) {
    IQrnStream* stream = nullptr;
    std::string temporary;
    const char* part = nullptr;
    // Neither 0 nor 1, so a call that failed to set the flag would fail the comparison below.
    uint8_t is_new = 9;
    ASSERT_EQ(store_.NextChangedPart(cursor, &cursor, &stream, &temporary, &part, &is_new), kOk);
    if (cursor == DXmlPartStore::kNoCursor) break;
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(temporary.substr(0, 6), "xmltmp");
    // Padding can only lengthen the temporary name. For a part name shorter than it, such as the
    // 11 characters of "_rels/.rels", there is no length to compare.
    if (std::strlen(part) >= temporary.size()) {
      EXPECT_EQ(temporary.size(), std::strlen(part)) << "padded to the part name's length";
    }
    EXPECT_EQ(is_new, created == part ? 1 : 0) << part;
    changed[part] = ReadAllOf(stream);
    // The stream comes with a reference that belongs to the caller and is given back once the
    // content has been read.
    stream->Release();
  }
  // Three of the four parts are reported: slide2 was opened for writing but not written to, so it
  // is left out. Counting comes before the lookups because operator[] would add a missing name.
  EXPECT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed["ppt/slides/slide1.xml"], PackageParts().at("ppt/slides/slide1.xml").substr(0, 10));
  EXPECT_EQ(changed["_rels/.rels"], "<Relationships/><!");
  EXPECT_EQ(changed[created], "");

  ASSERT_EQ(store_.WriteInsertedParts(), kOk);
  // Comes after the insert archive is written, since ending the save removes that file. The
  // archive itself is emptied, the idle archived part loses its entry, and parts still in use keep
  // theirs but are no longer modified or new.
  ASSERT_EQ(store_.EndSave(1), kOk);
  EXPECT_EQ(SessionFileSize(kArchiveName), 0u) << "archive.qrn emptied";
  EXPECT_FALSE(std::filesystem::exists(Session(kInsertArchiveName)));
  EXPECT_EQ(EntryOf("ppt/slides/slide1.xml"), nullptr);
  EXPECT_EQ(open->IsModified(), 0);
  EXPECT_EQ(EntryOf(created)->flags, 0);
  // With no change left, the first call already ends the walk, and the outputs the caller does not
  // want may be null.
  ASSERT_EQ(store_.NextChangedPart(0, &cursor, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(cursor, DXmlPartStore::kNoCursor) << "nothing left to write";
}

TEST_F(PartStoreTest, SuspendAndResumeFromTheArchive) {
  // Three situations meet at the suspension: a modified part still in use, a modified idle one and
  // one opened for reading without changes. The streams are not released first, as a suspension
  // does not wait for their users.
  DXmlStream* stream = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &stream), kOk);
  uint32_t n = 0;
  ASSERT_EQ(stream->Seek(0, 2), kOk);
  ASSERT_EQ(stream->Write(5, "+kept", &n), kOk);  // in use at suspension
  DXmlStream* idle = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/presentation.xml", 1, &idle), kOk);
  ASSERT_EQ(idle->SetSize(4), kOk);
  ASSERT_EQ(store_.ReleasePart(idle), kOk);
  DXmlStream* unread = nullptr;
  ASSERT_EQ(store_.OpenPart("_rels/.rels", 0, &unread), kOk);
  ASSERT_EQ(store_.WriteTempFileCache(), kOk);
  ASSERT_EQ(store_.FlushAll(1, 0), kOk);
  ASSERT_GT(SessionFileSize(kTempFileCacheName), 0u);

  DXmlPartStore resumed;
  ASSERT_EQ(resumed.InitResume(&platform_, &document_->table.file, document_->reader, &saved_, "1"),
            kOk);
  // The table serves for one resumption. Once the session goes on, parts leave the archive and an
  // old table would no longer describe it.
  EXPECT_EQ(SessionFileSize(kTempFileCacheName), 0u) << "read and discarded";
  ASSERT_EQ(resumed.OpenPart("ppt/slides/slide2.xml", 0, &stream), kOk);
  EXPECT_EQ(ReadAllOf(stream), "<p:sld>two</p:sld>+kept");
  ASSERT_EQ(resumed.OpenPart("ppt/presentation.xml", 0, &stream), kOk);
  EXPECT_EQ(ReadAllOf(stream), "<p:p");
  ASSERT_EQ(resumed.OpenPart("_rels/.rels", 0, &stream), kOk);
  // An unchanged part comes back unmodified, with the package's content.
  EXPECT_EQ(stream->IsModified(), 0);
  EXPECT_EQ(ReadAllOf(stream), "<Relationships/>");
}

TEST_F(PartStoreTest, StreamsForReadingAndRebinding) {
  DXmlStream* edited = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &edited), kOk);
  ASSERT_EQ(edited->SetSize(6), kOk);
  ASSERT_EQ(store_.ReleasePart(edited), kOk);
  DXmlStream* reading = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/presentation.xml", 0, &reading), kOk);

  IQrnStream* stream = nullptr;
  ASSERT_EQ(store_.GetStreamForRead("ppt/presentation.xml", &stream), kOk);
  EXPECT_EQ(stream, static_cast<IQrnStream*>(reading)) << "its own stream, with a reference";
  // For a part in use the caller shares the user's stream and gets a second reference, so its
  // Release below does not end the user's access.
  EXPECT_EQ(reading->reference_count(), 2u);
  stream->Release();
  ASSERT_EQ(store_.GetStreamForRead("[Content_Types].xml", &stream), kOk);
  EXPECT_EQ(ReadAllOf(stream), "<Types/>") << "from the package";
  stream->Release();
  // This call has its own code for a missing part, whereas OpenPart passes on the zip layer's
  // code.
  EXPECT_EQ(store_.GetStreamForRead("ppt/none.xml", &stream), lndmErrXmlPartNotFound);
  // Archives the idle, edited slide2; the presentation is in use and keeps its stream.
  ASSERT_EQ(store_.Compact(), kOk);
  EXPECT_EQ(store_.GetStreamForRead("ppt/slides/slide2.xml", &stream), lndmErrNULLPointer)
      << "an archived part needs the archive reader";
  ASSERT_EQ(store_.OpenArchiveReader(), kOk);
  ASSERT_EQ(store_.GetStreamForRead("ppt/slides/slide2.xml", &stream), kOk);
  EXPECT_EQ(ReadAllOf(stream), "<p:sld");
  stream->Release();
  store_.CloseArchiveReader();

  // The model closes its reader for a save and opens a new one after it.
  ASSERT_EQ(store_.Rebind(nullptr, nullptr), kOk);
  char byte = 0;
  uint32_t got = 0;
  EXPECT_EQ(reading->Read(1, &byte, &got), lndmErrNULLPointer) << "closed with the reader";
  ArchiveReader reopened(package_);
  ASSERT_EQ(store_.Rebind(&reopened.table.file, reopened.reader), kOk);
  EXPECT_EQ(ReadAllOf(reading), PackageParts().at("ppt/presentation.xml"));
  ASSERT_EQ(store_.ReleasePart(reading), kOk);
  // The local reader is destroyed at the end of the test, before the fixture's store, so the store
  // is bound to the fixture's reader again first.
  ASSERT_EQ(store_.Rebind(&document_->table.file, document_->reader), kOk);
}

// A suspension that fails after archiving leaves the session going: the part archived in use
// stays with its user, whose stream is the one handed out again after its release.
TEST_F(PartStoreTest, PartArchivedInUseStaysWithItsUser) {
  DXmlStream* stream = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &stream), kOk);
  uint32_t n = 0;
  // Overwrites the first three characters, giving "<x>sld>two</p:sld>". The later write at 3
  // replaces "sld", which leads to the "<x><y>>two</p:sld>" expected at the end.
  ASSERT_EQ(stream->Write(3, "<x>", &n), kOk);
  // Unlike Compact, this archives parts in use too. The entry is then archived and still lent out,
  // so another open must be refused even though the state no longer says "in use".
  ASSERT_EQ(store_.SwapOutAll(), kOk);
  EXPECT_EQ(EntryOf("ppt/slides/slide2.xml")->state, DXmlPartStore::kArchived);
  DXmlStream* again = nullptr;
  EXPECT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &again), lndmErrXmlPartInUse);
  // A save now keeps the stream its user holds.
  ASSERT_EQ(store_.OpenArchiveReader(), kOk);
  // An idle archived part loses its entry here, but this one has a user. It goes back to in use
  // with the same stream, now unmodified, and can be edited further.
  ASSERT_EQ(store_.EndSave(1), kOk);
  EXPECT_EQ(EntryOf("ppt/slides/slide2.xml")->state, DXmlPartStore::kInUse);
  EXPECT_EQ(stream->IsModified(), 0);
  ASSERT_EQ(stream->Seek(3, 0), kOk);
  ASSERT_EQ(stream->Write(3, "<y>", &n), kOk);
  ASSERT_EQ(store_.ReleasePart(stream), kOk);
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &again), kOk);
  EXPECT_EQ(again, stream);
  EXPECT_EQ(ReadAllOf(again), "<x><y>>two</p:sld>");
  ASSERT_EQ(store_.ReleasePart(again), kOk);
  // The write after the save made the part modified again, so it is archived a second time and
  // this content has to win over the earlier one.
  ASSERT_EQ(store_.Compact(), kOk);
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 0, &again), kOk);
  EXPECT_EQ(ReadAllOf(again), "<x><y>>two</p:sld>") << "the later content replaced the archived one";
  ASSERT_EQ(store_.ReleasePart(again), kOk);
}

TEST_F(PartStoreTest, DamagedCacheIsRefused) {
  struct Case {
    std::vector<uint8_t> bytes;
    QRESULT result;
  } cases[] = {
      {{1, 0, 0, 0, 200, 0, 0, 0, 0, 1}, lndmErrBufferTooSmall},  // a 256-byte name
      {{1, 0, 0, 0, 200, 0, 0, 0, 5, 0, 'a'}, lndmErrInvalidChangeData},
      {{1, 0, 0}, lndmErrInvalidChangeData},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kOk},
  };
  // A fresh store is used per case, so a refused start cannot influence the next. The first case
  // is far shorter than the name it announces, yet gives the buffer code, so the name's length is
  // checked against the limit before the missing bytes are noticed.
  for (const Case& c : cases) {
    ziptest::WriteAll(Session(kTempFileCacheName), c.bytes);
    DXmlPartStore resumed;
    EXPECT_EQ(resumed.InitResume(&platform_, &document_->table.file, document_->reader, &saved_,
                                 "1"),
              c.result);
  }
}

// A change archive as the recovery builds it: the change file of slide1 under an old number,
// its 260-byte header naming the part at byte 4; and a short one.
TEST_F(PartStoreTest, RecoveryGivesPartsTheirChangeFilesBack) {
  // The name takes 21 characters and replaces as many zeros, so the header stays 260 bytes long
  // and the zero behind the name ends it.
  std::string header(260, '\0');
  header.replace(4, 21, "ppt/slides/slide1.xml");
  std::string change = header + std::string(100, 'R');
  ziptest::TempDir dir;
  ziptest::WriteAll(dir / "chg", std::vector<uint8_t>(change.begin(), change.end()));
  // With 258 bytes this is shorter than the header, so no part name can be taken from it and the
  // attachment fails.
  ziptest::WriteAll(dir / "short", std::vector<uint8_t>(258, 'S'));
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "z.write(sys.argv[2], 'xmltmp311.chg')\n"
      "z.writestr('notes.txt', 'x')\n"
      "z.close()\n"
      "z = zipfile.ZipFile(sys.argv[3], 'w')\n"
      "z.write(sys.argv[4], 'xmltmp312.chg')\n"
      "z.close()\n";
  std::string good = dir / "changeArchive.qrn", bad = dir / "short.qrn";
  int status = 0;
  RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(good) + " " + Quote(dir / "chg") +
                 " " + Quote(bad) + " " + Quote(dir / "short"),
             &status);
  ASSERT_EQ(status, 0);

  ArchiveReader short_archive(bad);
  EXPECT_EQ(store_.AttachChangeArchive(&short_archive.table.file), lndmErrXmlNoChangeFile);
  // The listing is dropped after a failed attachment too, before another archive is attached.
  store_.DropChangeListing();

  ArchiveReader archive(good);
  // The part is found by the name in the header, not by the old number 311 in the file name, and
  // an entry such as "notes.txt" does not disturb the listing.
  ASSERT_EQ(store_.AttachChangeArchive(&archive.table.file), kOk);
  DXmlStream* stream = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide1.xml", 1, &stream), kOk);
  // The part's own text is unchanged, but having a change file makes it modified, so compaction
  // will not drop it together with its log.
  EXPECT_EQ(stream->IsModified(), 1);
  VFile* file = nullptr;
  ASSERT_EQ(store_.GetChangeFile(stream, &file), kOk);
  uint32_t size = 0;
  ASSERT_EQ(file->GetSize(&size), kOk);
  // 360 bytes: the 260 of the header are kept along with the 100 of the log.
  EXPECT_EQ(size, change.size());
  DXmlStream* other = nullptr;
  ASSERT_EQ(store_.OpenPart("ppt/slides/slide2.xml", 1, &other), kOk);
  EXPECT_EQ(store_.GetChangeFile(other, &file), lndmErrXmlNoChangeFile);
  // The listing was made from the local archive reader, so it is dropped while that reader still
  // exists.
  store_.DropChangeListing();
}

// Damaged packages of the corpus: the zip layer refuses them, or the parts it cannot read give
// result codes through the store; nothing crashes or hangs.
TEST(PartStoreDamagedTest, DamagedPackagesGiveCodes) {
  std::filesystem::path folder = std::filesystem::path(ziptest::CorpusDir()) / "slideshow";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) GTEST_SKIP() << "corpus not found at " << folder;
  std::vector<std::string> damaged = {"Divino_Revelado.pptx"};
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("clusterfuzz", 0) == 0 &&
        entry.path().extension() == ".pptx")
      damaged.push_back(entry.path().filename().string());
  // Guards against a corpus folder without such files, where the loop would have almost nothing to
  // check and the test would pass.
  ASSERT_GE(damaged.size(), 3u);
  for (const std::string& name : damaged) {
    std::string path = (folder / name).string();
    ArchiveReader document(path);
    if (document.reader == nullptr) continue;  // refused by the zip layer
    testbinding::TempFolder session{"pptx_damaged"};
    InflatingPlatform platform{session.path()};
    DPptSavedState saved;
    ASSERT_EQ(saved.Open(&platform, "1", 1, 1), kOk);
    DXmlPartStore store;
    ASSERT_EQ(store.InitFresh(&platform, &document.table.file, document.reader, &saved, "1"), kOk);
    uint32_t refused = 0;
    // Damage can show when a part is opened or later when its data is read, so both count as
    // refusals. Of the six attempts, three parts in two modes, at least one must fail.
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"}) {
      for (uint32_t mode : {0u, 1u}) {
        DXmlStream* stream = nullptr;
        QRESULT result = store.OpenPart(part, mode, &stream);
        if (result == kOk) {
          QRESULT error = kOk;
          ASSERT_EQ(stream->Seek(0, 0), kOk);
          ReadRest(stream, 60000, &error);
          if (error != kOk) ++refused;
          store.ReleasePart(stream);
        } else {
          ++refused;
        }
      }
    }
    EXPECT_GT(refused, 0u) << name << " read as if whole";
  }
}

// Every part of every corpus package through the store: straight from the zip, as a working
// copy, and again after all were compacted into "archive.qrn" and reopened from it.
class PartStoreCorpusTest : public ::testing::TestWithParam<const char*> {};

// Python's listing gives size and CRC per part, and the store's bytes are reduced to the same
// form, so no contents have to be kept for comparison. Packages python itself cannot list are left
// out, as there is nothing to compare them with.
TEST_P(PartStoreCorpusTest, EveryPartReadsAsZipfileReadsIt) {
  std::error_code ec;
  if (!std::filesystem::is_directory(ziptest::CorpusDir(), ec))
    GTEST_SKIP() << "corpus not found at " << ziptest::CorpusDir();
  std::vector<std::string> packages = ziptest::CorpusPackages(GetParam());
  std::map<std::string, std::string> theirs = ziptest::PythonListings(packages);
  size_t whole = 0, parts = 0;
  for (const std::string& package : packages) {
    const std::string& listing = theirs[package];
    if (listing.empty() || listing == "BAD\n" || listing.find("ERROR") != std::string::npos)
      continue;
    std::map<std::string, std::string> want;  // name -> "size crc" of the last entry of it
    for (const std::string& line : ziptest::Lines(listing)) {
      size_t tab = line.find('\t');
      std::string name = ziptest::Unhex(line.substr(0, tab));
      // Leaves out what the store cannot open as a part: names over its limit of 255 characters,
      // empty names and folder entries, which end in a slash.
      if (name.empty() || name.size() > 255 || name.back() == '/') continue;
      unsigned long long size = 0;
      unsigned int crc = 0;
      std::sscanf(line.c_str() + tab + 1, "%llu\t%x", &size, &crc);
      char text[64];
      // Size and CRC become one string with the CRC padded to eight digits: 18 and 1a2b give "18
      // 00001a2b". The check below has to format its values the same way, since the strings are
      // compared directly.
      std::snprintf(text, sizeof text, "%llu %08x", size, crc);
      want[name] = text;
    }
    testbinding::TempFolder folder{"pptx_store_corpus"};
    InflatingPlatform platform{folder.path()};
    ArchiveReader document(package);
    ASSERT_NE(document.reader, nullptr) << package;
    DPptSavedState saved;
    ASSERT_EQ(saved.Open(&platform, "5", 1, 1), kOk);
    DXmlPartStore store;
    ASSERT_EQ(store.InitFresh(&platform, &document.table.file, document.reader, &saved, "5"), kOk);
    // A failed ASSERT inside the lambda returns from the lambda alone: it ends that pass over the
    // package, and the passes after it still run.
    auto check = [&](uint32_t mode, const char* pass) {
      for (const auto& [name, expected] : want) {
        DXmlStream* stream = nullptr;
        QRESULT result = store.OpenPart(name.c_str(), mode, &stream);
        ASSERT_EQ(result, kOk) << package << " " << name << " " << pass;
        std::string bytes = ReadAllOf(stream);
        char text[64];
        std::snprintf(text, sizeof text, "%zu %08x", bytes.size(), Crc(bytes));
        EXPECT_EQ(text, expected) << package << " " << name << " " << pass;
        // Set after reading, without changing a byte. Otherwise the compaction would discard the
        // copy and the third pass would read the package again instead of the archive.
        if (mode == 1) stream->SetModified(1);  // so that compaction archives it
        ASSERT_EQ(store.ReleasePart(stream), kOk);
      }
    };
    check(0, "read-only");
    // Frees the idle entries of the first pass, so that the second makes its working copies from
    // the package.
    ASSERT_EQ(store.Compact(), kOk);
    check(1, "working copy");
    ASSERT_EQ(store.Compact(), kOk) << package;
    check(0, "from archive.qrn");
    parts += want.size();
    ++whole;
    store.FlushAll(0, 0);
  }
  std::printf("%s: %zu packages, %zu parts read three ways\n", GetParam(), whole, parts);
}

// The values are the names of corpus collections that CorpusPackages looks up, and each runs as a
// test of its own with its own count of packages and parts.
INSTANTIATE_TEST_SUITE_P(Corpus, PartStoreCorpusTest,
                         ::testing::Values("slideshow", "openxml4j", "document", "spreadsheet"));

}  // namespace
