// Tests of VFileStream (whole-file and window streams over a VFile, binding and lifetimes) and
// of SetRawInflateSource.
#include "common/VFileStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnInflateStream.h"
#include "common/StreamErrors.h"
#include "common/VFile.h"
#include "common/ZipReader.h"
#include "common/tests/TestFiles.h"

using testfiles::RandomBytes;
using testfiles::TempFile;

namespace {

// A stream created with count 1 and handed back with Release, as callers hold them.
struct StreamRef {
  // Declared after the VFile it is bound to in these tests, so it goes first and can still close
  // that file on its last Release.
  VFileStream* stream = new VFileStream();
  ~StreamRef() {
    if (stream != nullptr) stream->Release();
  }
  VFileStream* operator->() { return stream; }
};

// The position in the file itself, to set against the stream's own position, which counts from the
// start of its window.
uint32_t FilePosition(const VFile& file) {
  uint32_t position = 0;
  file.GetPosition(&position);
  return position;
}

}  // namespace

TEST(VFileStream, WindowOverPartOfAFile) {
  TempFile temp;
  std::vector<uint8_t> content = RandomBytes(300, 1);
  temp.Write(content);
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  StreamRef stream;
  // The window holds bytes 100 to 199: the end is exclusive. The last argument 0 binds the stream
  // to the caller's VFile, which is why the file's mode and position can be watched below.
  ASSERT_EQ(stream->OpenRange(&file, 100, 200, 0), kOk);
  EXPECT_EQ(file.GetMode(), 1u) << "a window opens the file for reading";
  uint32_t value = 99;
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 100u);
  EXPECT_EQ(stream->Tell(&value), kOk);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(FilePosition(file), 100u);

  // Origin 2 counts from the end of the window, not of the file: 200 - 10 = 190.
  ASSERT_EQ(stream->Seek(-10, 2), kOk);
  EXPECT_EQ(FilePosition(file), 190u);
  // Reads end at the window's edge, not at the end of the file.
  std::vector<uint8_t> bytes(200);
  uint32_t read = 0;
  // The file has 110 bytes left here, the window 10. A short read of a stream is a success with a
  // smaller count, unlike VFile::Read, which returns vfileErrEOF for it.
  EXPECT_EQ(stream->Read(200, bytes.data(), &read), kOk);
  EXPECT_EQ(read, 10u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 10, content.begin() + 190));
  EXPECT_EQ(stream->Read(10, bytes.data(), &read), kOk) << "at the edge: success, nothing read";
  EXPECT_EQ(read, 0u);
  // 100 + 150 = 250 lies within the file's 300 bytes, so the seek is accepted although the window
  // is only 100 long.
  ASSERT_EQ(stream->Seek(150, 0), kOk) << "past the window, inside the file";
  EXPECT_EQ(stream->Read(10, bytes.data(), &read), kOk);
  EXPECT_EQ(read, 0u) << "nothing of the window lies there";

  ASSERT_EQ(stream->Seek(5, 0), kOk);
  EXPECT_EQ(FilePosition(file), 105u);
  ASSERT_EQ(stream->Seek(-3, 1), kOk);
  EXPECT_EQ(FilePosition(file), 102u);
  // 102 - 3 = 99 is one byte before the window. The refused seek leaves the position at 102, as
  // the check after SetRange shows.
  EXPECT_EQ(stream->Seek(-3, 1), vfileErrEOF) << "nothing lies before the window";
  // 100 + 201 = 301, one past the 300 bytes of the file.
  EXPECT_EQ(stream->Seek(201, 0), vfileErrEOF) << "a file open for reading does not grow";

  // Writes and size changes of a window are refused; Insert and Delete meet the file's refusal.
  uint32_t written = 0;
  // The stream itself refuses these two, with its own error code, while Insert and Delete return
  // the code of the VFile, which is open for reading.
  EXPECT_EQ(stream->Write(1, "x", &written), streamErrReadOnly);
  EXPECT_EQ(stream->SetSize(10), streamErrReadOnly);
  EXPECT_EQ(stream->Insert(1, "x"), vfileErrReadOnly);
  EXPECT_EQ(stream->Delete(1), vfileErrReadOnly);

  // The window moves; the position does not.
  ASSERT_EQ(stream->SetRange(10, 50), kOk);
  EXPECT_EQ(FilePosition(file), 102u);
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 40u);
  EXPECT_EQ(stream->Tell(&value), kOk);
  EXPECT_EQ(value, 92u);
  EXPECT_EQ(stream->SetRange(50, 10), generalErrInvalidParameter);
}

TEST(VFileStream, WindowToTheEndOfTheFile) {
  TempFile temp;
  temp.Write(RandomBytes(1000, 2));
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  StreamRef stream;
  // kFileEnd stands for the size of the file, so the window runs from 100 to 1000.
  ASSERT_EQ(stream->OpenRange(&file, 100, VFileStream::kFileEnd, 0), kOk);
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, 900u);
  EXPECT_EQ(stream->Open(&file, 0), streamErrUnknown) << "a stream is bound once";

  StreamRef reversed;
  // An end before the start is refused ahead of binding, so later calls on this stream still get
  // the error of an unbound one.
  EXPECT_EQ(reversed->OpenRange(&file, 500, 400, 0), generalErrInvalidParameter);
  EXPECT_EQ(reversed->GetSize(&size), generalErrInvalidParameter) << "left unbound";
}

TEST(VFileStream, WholeFileStreamWritesAndGrows) {
  TempFile temp;
  temp.Write({1, 2, 3, 4});
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  StreamRef stream;
  ASSERT_EQ(stream->Open(&file, 0), kOk);
  // A whole-file stream opens the file for reading and writing, where a window opens it for
  // reading.
  EXPECT_EQ(file.GetMode(), 2u);
  EXPECT_EQ(stream->SetRange(0, 1), streamErrUnknown) << "only windows move";
  ASSERT_EQ(stream->Seek(-1, 2), kOk);
  uint32_t written = 0;
  // Starts at position 3, so 'a' replaces the 4 and "bc" is appended: 1 2 3 a b c, six bytes.
  ASSERT_EQ(stream->Write(3, "abc", &written), kOk);
  EXPECT_EQ(written, 3u);
  uint32_t value = 0;
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 6u);
  EXPECT_EQ(stream->Tell(&value), kOk);
  EXPECT_EQ(value, 6u);

  ASSERT_EQ(stream->Seek(1, 0), kOk);
  // The tail moves up to make room: 1 x y 2 3 a b c. Deleting one byte at position 0 then leaves x
  // y 2 3 a b c.
  ASSERT_EQ(stream->Insert(2, "xy"), kOk);
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 8u);
  ASSERT_EQ(stream->Seek(0, 0), kOk);
  ASSERT_EQ(stream->Delete(1), kOk);
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 7u);
  ASSERT_EQ(stream->Seek(10, 2), kOk) << "a writable file grows on a seek past its end";
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 17u);
  EXPECT_EQ(stream->SetSize(5), kOk);
  EXPECT_EQ(stream->GetSize(&value), kOk);
  EXPECT_EQ(value, 5u);
  ASSERT_EQ(file.Close(), kOk);
  // The seek to 17 added zeros, and SetSize(5) cut them off again together with "bc".
  EXPECT_EQ(temp.Read(), (std::vector<uint8_t>{'x', 'y', 2, 3, 'a'}));
}

TEST(VFileStream, BindingKeepsTheCallersOpenState) {
  TempFile temp;
  temp.Write({1, 2, 3});
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  uint8_t open = 0;

  // Held by a plain pointer, as this test counts the references itself: AddRef and Release return
  // the new count, and the Release that gives 0 ends the stream.
  VFileStream* stream = new VFileStream();
  ASSERT_EQ(stream->Open(&file, 0), kOk);
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  file.IsOpen(&open);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(stream->Release(), 0u);
  file.IsOpen(&open);
  EXPECT_EQ(open, 0) << "a file the stream opened is closed with it";

  ASSERT_EQ(file.Open(1), kOk);
  stream = new VFileStream();
  // The file is already open in the mode a window needs, so the stream uses it as it is and leaves
  // closing it to the caller.
  ASSERT_EQ(stream->OpenRange(&file, 0, 2, 0), kOk);
  EXPECT_EQ(stream->Release(), 0u);
  file.IsOpen(&open);
  EXPECT_EQ(open, 1) << "a file the caller opened stays open";
  EXPECT_EQ(file.GetMode(), 1u);
  ASSERT_EQ(file.Close(), kOk);
}

TEST(VFileStream, CopyFlagGivesTheStreamItsOwnFile) {
  TempFile temp;
  temp.Write({5, 6, 7});
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  {
    // Lives in a block of its own, so that the stream and its private VFile are gone before the
    // file is opened in mode 2, which tolerates no other holder.
    StreamRef stream;
    ASSERT_EQ(stream->OpenRange(&file, 1, VFileStream::kFileEnd, 1), kOk);
    uint8_t open = 1;
    file.IsOpen(&open);
    EXPECT_EQ(open, 0) << "the given file is left as it was";
    uint8_t byte = 0;
    uint32_t read = 0;
    EXPECT_EQ(stream->Read(1, &byte, &read), kOk);
    // The window starts at offset 1, and the second byte of the file is 6.
    EXPECT_EQ(byte, 6);
    VFile named;
    // GetFile hands over the path of the stream's file by setting it on the VFile passed in.
    EXPECT_EQ(stream->GetFile(&named), kOk);
    EXPECT_EQ(std::u16string(named.GetPath()), std::u16string(temp.device()));
  }
  // The stream's own VFile closed the file: a writer can have it now.
  EXPECT_EQ(file.Open(2), kOk);
  EXPECT_EQ(file.Close(), kOk);

  VFile unnamed;
  StreamRef stream;
  // The copy is made by path, so a VFile without one cannot be copied.
  EXPECT_EQ(stream->Open(&unnamed, 1), generalErrInvalidParameter) << "no path to copy";
}

TEST(VFileStream, InvalidArguments) {
  TempFile temp;
  temp.Write({1});
  // Not bound to a file: every call up to the Open with a null file must be refused without
  // touching one, even Delete(0), which would change nothing.
  StreamRef unbound;
  uint8_t byte = 0;
  uint32_t count = 0;
  EXPECT_EQ(unbound->Read(1, &byte, &count), generalErrInvalidParameter);
  EXPECT_EQ(unbound->Write(1, &byte, &count), generalErrInvalidParameter);
  EXPECT_EQ(unbound->Seek(0, 0), generalErrInvalidParameter);
  EXPECT_EQ(unbound->Tell(&count), generalErrInvalidParameter);
  EXPECT_EQ(unbound->SetSize(0), generalErrInvalidParameter);
  EXPECT_EQ(unbound->Delete(0), generalErrInvalidParameter);
  EXPECT_EQ(unbound->GetFile(nullptr), generalErrInvalidParameter);
  EXPECT_EQ(unbound->Open(nullptr, 0), generalErrInvalidParameter);

  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  StreamRef stream;
  ASSERT_EQ(stream->Open(&file, 0), kOk);
  // The stream is bound now, so these refusals come from the null pointers alone.
  EXPECT_EQ(stream->Read(1, nullptr, &count), generalErrInvalidParameter);
  EXPECT_EQ(stream->Read(1, &byte, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(stream->Write(1, nullptr, &count), generalErrInvalidParameter);
  EXPECT_EQ(stream->Tell(nullptr), generalErrInvalidParameter);
  EXPECT_EQ(stream->GetSize(nullptr), generalErrInvalidParameter);
  EXPECT_EQ(stream->Insert(1, nullptr), generalErrInvalidParameter);

  VFile missing;
  ASSERT_EQ(missing.SetPath(u"\\no_such_folder_qrn\\x"), kOk);
  StreamRef failed;
  // The error of the VFile's own open comes back unchanged.
  EXPECT_EQ(failed->Open(&missing, 0), vfileErrFileNotFound);
}

namespace {

// Stands in for the platform library's inflating stream: records what SetRawInflateSource does.
class RecordingInflateStream : public IQrnInflateStream {
 public:
  // Counts and nothing more: the object lives on the test's stack, so Release must not delete it
  // when the count reaches 0.
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  // The transfer calls only return an error. What the tests look at is SetSource and the two
  // setters below.
  QRESULT Read(uint32_t, void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Seek(int32_t, uint32_t) override { return generalErrNotImplemented; }
  QRESULT Tell(uint32_t*) override { return generalErrNotImplemented; }
  QRESULT GetSize(uint32_t*) override { return streamErrSizeUnknown; }
  QRESULT SetSize(uint32_t) override { return generalErrNotImplemented; }
  QRESULT Insert(uint32_t, const void*) override { return generalErrNotImplemented; }
  QRESULT Delete(uint32_t) override { return generalErrNotImplemented; }
  // Saves the header flag before anything else, which records whether ClearHeaderFlag came before
  // the binding or after it. Then it takes a reference to the source and seeks it to its start.
  QRESULT SetSource(IQrnStream* new_source) override {
    header_when_bound = header;
    source = new_source;
    source->AddRef();
    return source->Seek(0, 0);
  }
  void ClearHeaderFlag() override { header = 0; }
  void SetTotalSize(uint32_t size) override { total_size = size; }

  uint32_t count = 1;
  uint8_t header = 1;
  // Starts at 1, the value it would also get if the flag were cleared too late, so a 0 here proves
  // the right order.
  uint8_t header_when_bound = 1;
  // 0 means that SetTotalSize has not been called with a size.
  uint32_t total_size = 0;
  IQrnStream* source = nullptr;
};

}  // namespace

TEST(SetRawInflateSource, ClearsTheHeaderFlagBeforeBinding) {
  TempFile temp;
  temp.Write(RandomBytes(64, 3));
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  StreamRef window;
  ASSERT_EQ(window->OpenRange(&file, 16, 48, 0), kOk);
  // Moves the window off its start, so that position 0 further down can come only from the seek
  // during binding.
  ASSERT_EQ(window->Seek(8, 0), kOk);

  RecordingInflateStream inflater;
  ASSERT_EQ(SetRawInflateSource(&inflater, window.stream), kOk);
  EXPECT_EQ(inflater.header_when_bound, 0);
  EXPECT_EQ(inflater.source, window.stream);
  uint32_t position = 99;
  ASSERT_EQ(window->Tell(&position), kOk);
  EXPECT_EQ(position, 0u) << "the source was sought to its start";
  // Gives back the inflater's reference, which the recorder does not release itself. The remaining
  // one belongs to StreamRef.
  EXPECT_EQ(window->Release(), 1u) << "the inflater holds a reference";

  // The two null arguments are told apart by their error codes.
  EXPECT_EQ(SetRawInflateSource(nullptr, window.stream), generalErrNULLPointer);
  EXPECT_EQ(SetRawInflateSource(&inflater, nullptr), generalErrInvalidParameter);
}

TEST(BindEntryInflater, RawDataThenTheEntrysSizeOnceBound) {
  TempFile temp;
  temp.Write(RandomBytes(64, 4));
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  StreamRef window;
  ASSERT_EQ(window->OpenRange(&file, 16, 48, 0), kOk);

  RecordingInflateStream inflater;
  // 4321 has nothing to do with the 32 bytes of the window: the size is passed on as given and not
  // compared with the source.
  ASSERT_EQ(qrnzip::BindEntryInflater(&inflater, window.stream, 4321), kOk);
  EXPECT_EQ(inflater.header_when_bound, 0);
  EXPECT_EQ(inflater.source, window.stream);
  EXPECT_EQ(inflater.total_size, 4321u);
  EXPECT_EQ(window->Release(), 1u);

  // A fresh recorder, as the first one already holds a size. A failed binding must leave this
  // one's at 0.
  RecordingInflateStream unbound;
  EXPECT_EQ(qrnzip::BindEntryInflater(&unbound, nullptr, 4321), generalErrInvalidParameter);
  EXPECT_EQ(unbound.total_size, 0u) << "no size without a source";
  EXPECT_EQ(qrnzip::BindEntryInflater(nullptr, window.stream, 1), generalErrNULLPointer);
}
