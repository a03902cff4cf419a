// DWinIStream: the system's IStream over the suite's streams: interfaces, reading, the seek
// origins as the wrapped stream receives them, copying and the refused operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/DWinIStream.h"
#include "platformlib/tests/MemoryStream.h"

namespace {

using platformlib::DWinIStream;

// A memory stream that records the seeks it receives.
class SeekRecorder : public MemoryStream {
 public:
  // The 100 bytes leave room for the positions 10, 15 and 11 that the seek table passes through.
  SeekRecorder() : MemoryStream(std::string(100, 'x')) {}
  // Records the call before acting on it. A seek from the end is recorded and answered with
  // success, but the position does not move.
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    seeks.push_back({offset, origin});
    return origin == 2 ? kOk : MemoryStream::Seek(offset, origin);
  }
  struct Call {
    int32_t offset;
    uint32_t origin;
  };
  std::vector<Call> seeks;
};

LARGE_INTEGER Move(int64_t value) {
  LARGE_INTEGER v;
  v.QuadPart = value;
  return v;
}

TEST(DWinIStreamTest, AnswersItsThreeInterfacesOnly) {
  DWinIStream* stream = new DWinIStream();
  // A non-null start value proves that the refused query below is what sets the pointer to null.
  void* object = reinterpret_cast<void*>(1);
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
    ASSERT_EQ(stream->QueryInterface(*iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IStream*>(stream));
  }
  EXPECT_EQ(stream->QueryInterface(IID_IImage, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(stream->QueryInterface(IID_IStream, nullptr),
            static_cast<HRESULT>(generalErrNULLPointer));
  // The creating reference and three successful queries make four, and Release returns what is
  // left. The refused queries added none.
  EXPECT_EQ(stream->Release(), 3u);  // three references from QueryInterface
  stream->Release();
  stream->Release();
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(DWinIStreamTest, ReadsThroughTheWrappedStream) {
  DWinIStream* stream = new DWinIStream();
  char buffer[8] = {};
  ULONG read = 99;
  EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);  // nothing wrapped: nothing read
  EXPECT_EQ(read, 0u);
  auto* bytes = new MemoryStream("abcdef");
  stream->SetStream(bytes);
  bytes->Release();  // the adapter holds its own reference
  ASSERT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "abcd");
  ULARGE_INTEGER position{};
  // Four bytes were read, so moving back 3 lands on position 1.
  ASSERT_EQ(stream->Seek(Move(-3), STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 1u);
  // Asking for 8 bytes with 5 left is still a success; the count tells how much arrived.
  ASSERT_EQ(stream->Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "bcdef");
  ULONG written = 5;
  EXPECT_EQ(stream->Write("x", 1, &written), S_FALSE);  // the memory stream is read-only
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(DWinIStreamTest, SeekOriginsAsTheWrappedStreamReceivesThem) {
  auto* recorder = new SeekRecorder();
  DWinIStream* stream = new DWinIStream();
  stream->SetStream(recorder);
  // The rows depend on their order, since each relative move starts where the one before ended:
  // 10, then 15, then 11. Seeking from the end flips the sign, so -7 arrives as 7. For an unknown
  // origin the offset 9 is dropped as well.
  struct Case {
    int64_t move;
    DWORD origin;
    int32_t offset;
    uint32_t wrapped_origin;
  } cases[] = {
      {10, STREAM_SEEK_SET, 10, 0},
      {5, STREAM_SEEK_CUR, 5, 1},     // forward: relative
      {-4, STREAM_SEEK_CUR, 11, 0},   // back: from the start, position 15 - 4
      {-7, STREAM_SEEK_END, 7, 2},    // the distance back from the end
      {9, 7, 0, 0},                   // another origin: the start
  };
  for (const Case& c : cases) {
    recorder->seeks.clear();
    EXPECT_EQ(stream->Seek(Move(c.move), c.origin, nullptr), S_OK);
    // Only the last recorded call is compared, so the adapter may make other seeks before it.
    ASSERT_FALSE(recorder->seeks.empty());
    EXPECT_EQ(recorder->seeks.back().offset, c.offset) << c.move;
    EXPECT_EQ(recorder->seeks.back().origin, c.wrapped_origin) << c.move;
  }
  EXPECT_EQ(stream->Seek(Move(-500), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  stream->Release();
  // The test kept its own reference in order to inspect the recorder while the adapter was using
  // it.
  recorder->Release();
}

TEST(DWinIStreamTest, CopiesIntoAnotherStreamAndRefusesTheRest) {
  DWinIStream* source = new DWinIStream();
  auto* bytes = new MemoryStream("0123456789");
  source->SetStream(bytes);
  bytes->Release();
  DWinIStream* target = new DWinIStream();
  auto* sink = new MemoryStream("");
  target->SetStream(sink);
  sink->Release();
  ULARGE_INTEGER count{}, read{}, written{};
  count.QuadPart = 0;
  // A count of zero succeeds even though the target cannot be written.
  EXPECT_EQ(source->CopyTo(target, count, &read, &written), S_OK);
  count.QuadPart = 4;
  // The target is read-only: the copy fails and says how far it came.
  EXPECT_EQ(source->CopyTo(target, count, &read, &written), STG_E_INVALIDPOINTER);
  // The four bytes had already been taken from the source when the write failed, so the read and
  // written counts differ.
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 0u);
  EXPECT_EQ(source->CopyTo(nullptr, count, &read, &written), STG_E_INVALIDPOINTER);

  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(source->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  STATSTG stat{};
  EXPECT_EQ(source->Stat(&stat, 0), STG_E_ACCESSDENIED);
  EXPECT_EQ(source->LockRegion(count, count, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(source->UnlockRegion(count, count, 0), STG_E_INVALIDFUNCTION);
  // Commit and Revert report success, unlike the other operations refused here.
  EXPECT_EQ(source->Commit(0), S_OK);
  EXPECT_EQ(source->Revert(), S_OK);
  EXPECT_EQ(source->SetSize(count), STG_E_INVALIDFUNCTION);
  source->Release();
  target->Release();
}

}  // namespace
