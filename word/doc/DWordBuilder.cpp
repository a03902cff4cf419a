/*
 * Builds a small Word document in two temporary files and packs them into a compound file.
 * BuildStreams writes the text first, because the later tables take their ranges from the fcMac
 * and character count that WriteText settles. Formatting pages go behind the text in document_,
 * tables go to table_, and the place and size of each table are noted in the pairs of fib_.
 * WriteCompoundFile therefore encodes the FIB a second time, when the pairs are filled. Build
 * deletes the output if a step fails.
 */
#include "word/doc/DWordBuilder.h"

#include <cmath>
#include <cstring>
#include <new>

#include <zlib.h>

#include "common/GeneralErrors.h"
#include "common/Ole.h"
#include "common/VFile.h"
#include "word/doc/DFib.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DWordModel.h"
#include "word/model/DStream.h"
#include "word/model/DSttbf.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// The runs start here, below the text at kTextFc (2048), so the first run also covers the bytes
// between 1536 and 2048.
constexpr uint32_t kFcMin = 0x600;
constexpr uint32_t kPageSize = 512;
constexpr uint32_t kMinimumStreamSize = 4096;
constexpr uint32_t kBlockSize = 10240;
// 25 runs need 26 positions of 4 bytes and 25 entries of 13, 429 bytes in all, which stays clear
// of the PAPX at 506.
constexpr uint32_t kRunsPerPage = 25;

// FIB pairs the builder fills.
enum : uint32_t {
  kPairSection = 6,
  kPairCharacterBins = 12,
  kPairParagraphBins = 13,
  kPairFonts = 15,
  kPairDop = 31,
  kPairClx = 33,
  kPairThirdBins = 86,
};

// The one character run: sprmCRsidProp, sprmCRsidText, sprmCHps 24, sprmCRgFtc0 0,
// sprmCRgFtc2 0, sprmCHpsBi 24, then the run count.
constexpr uint8_t kCharacterPageTail[30] = {
    0x1C, 0x15, 0x68, 0x5C, 0x25, 0xE8, 0x00, 0x16, 0x68, 0x29, 0x7A, 0x27, 0x00, 0x43, 0x4A,
    0x18, 0x00, 0x4F, 0x4A, 0x00, 0x00, 0x51, 0x4A, 0x00, 0x00, 0x61, 0x4A, 0x18, 0x00, 0x01};
constexpr uint8_t kThirdPageTail[4] = {0x02, 0x01, 0x01, 0x01};

void Put16(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t ElementAt(const DGrowArray& array, uint32_t index) {
  uintptr_t value = 0;
  array.GetAt(index, &value);
  return static_cast<uint32_t>(value);
}

// What a byte of imported text becomes.  Bytes that Word's text gives a structural meaning
// (cell and row ends, field, note and picture marks, column breaks) are made spaces.
uint8_t ImportedByte(uint8_t byte) {
  if (byte >= 32 || byte == 9 || byte == 11 || byte == 12) return byte;
  return ' ';
}

}  // namespace

DWordBuilder::DWordBuilder() = default;

DWordBuilder::~DWordBuilder() {
  // The builder allocated the pairs itself, so they go before the record that points to them.
  if (fib_ != nullptr) delete[] fib_->pairs;
  delete fib_;
  if (table_ != nullptr) table_->Release();
}

// Describes the empty document: the one character in fcMac (0x801) and in the text count is the
// closing paragraph mark. WriteText adds the imported bytes to both.
QRESULT DWordBuilder::InitFib() {
  fib_ = new (std::nothrow) FibRecord();
  if (fib_ == nullptr) return modelErrOutOfMemory;
  fib_->pairs = new (std::nothrow) FcLcb[kFibBasePairs]();
  if (fib_->pairs == nullptr) return modelErrOutOfMemory;
  fib_->wIdent = 0xA5EC;
  fib_->nFib = 0x00C1;
  fib_->unused = 0x0047;
  fib_->lid = 0x0409;
  fib_->flags = kFibWhichTableStream | 0x1000;  // fExtChar
  fib_->nFibBack = 0x00BF;
  fib_->flags2 = 0x10;  // fWord97Saved
  fib_->fcMin = kFcMin;
  fib_->fcMac = 0x801;
  fib_->csw = 14;
  fib_->rgwUnsigned[0] = fib_->rgwUnsigned[1] = 0x4430;
  fib_->rgwUnsigned[2] = fib_->rgwUnsigned[3] = 0xD98E;
  fib_->rgwSigned[9] = 0x0409;  // lidFE
  fib_->cslw = 22;
  fib_->rglw[1] = fib_->rglw[2] = 0x0001B3EC;
  fib_->rglw[kLwCcpText] = 1;
  fib_->rglw[11] = fib_->rglw[14] = fib_->rglw[17] = 0x000FFFFF;
  fib_->cbRgFcLcb = kFibBasePairs;
  fib_->base_count = kFibBasePairs;
  return WriteFib();
}

// The block is kTextFc bytes long, so the first call brings the file up to where the text starts,
// and the later call rewrites the header without touching the text.
QRESULT DWordBuilder::WriteFib() {
  uint8_t block[kTextFc] = {};
  EncodeFibRecord(fib_, block);
  QRESULT result = document_->SeekTo(0);
  if (result == kOk) result = document_->Write(kTextFc, block, nullptr);
  return result;
}

// Rounds the size up to a whole page: 2049 bytes give page 5, at 2560. The number holds until
// document_ grows, so it is asked for just before a page is written.
QRESULT DWordBuilder::NextPageNumber(uint32_t* page) {
  uint32_t size = 0;
  QRESULT result = document_->GetSize(&size);
  if (result == kOk) *page = (size + kPageSize - 1) / kPageSize;
  return result;
}

// Adds at the end of the table file. The pair is set after the write succeeds, so a failed table
// is not recorded.
QRESULT DWordBuilder::AppendTable(uint32_t pair, const uint8_t* bytes, uint32_t count) {
  uint32_t start = 0;
  QRESULT result = table_->Seek(0, 2);
  if (result == kOk) result = table_->Tell(&start);
  if (result == kOk) result = table_->Write(count, bytes, nullptr);
  if (result == kOk) {
    fib_->pairs[pair].fc = start;
    fib_->pairs[pair].lcb = count;
  }
  return result;
}

// Collects in ends the start position and then the position just past each paragraph mark. Text
// "a", CR, LF, "b" at 2048 is stored as "a", 13, "b" plus the closing mark; ends holds 1536, 2050
// and 2052, and fcMac becomes 2049 + 3 = 2052.
QRESULT DWordBuilder::WriteText(uint32_t fc, VFile* source) {
  DGrowArray ends;
  QRESULT result = ends.Append(kFcMin);
  uint32_t written = 0;
  if (result == kOk && source == nullptr) result = ends.Append(fc + 1);
  if (result == kOk && source != nullptr) {
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kBlockSize]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kBlockSize]);
    if (in == nullptr || out == nullptr) return modelErrOutOfMemory;
    result = document_->SeekTo(fc);
    if (result == kOk) result = source->SeekTo(0);
    // Kept across blocks, so that a CR at the end of one block and the LF at the start of the next
    // make one mark.
    bool after_cr = false;
    while (result == kOk) {
      uint32_t read = 0;
      result = source->Read(kBlockSize, in.get(), &read);
      // The end of the file may be reported together with the last bytes, so these are still
      // handled before the loop ends.
      const bool end = result == vfileErrEOF;
      if (end) result = kOk;
      if (result != kOk) break;
      uint32_t count = 0;
      for (uint32_t i = 0; i < read && result == kOk; ++i) {
        const uint8_t byte = in[i];
        if (byte == 10 && after_cr) {
          after_cr = false;
          continue;
        }
        after_cr = byte == 13;
        if (byte == 10 || byte == 13) {
          // An input byte gives at most one output byte, so out needs no more room than in.
          out[count++] = 13;
          result = ends.Append(fc + written + count);
        } else {
          out[count++] = ImportedByte(byte);
        }
      }
      if (result == kOk) result = document_->Write(count, out.get(), nullptr);
      written += count;
      if (end || read == 0) break;
    }
    if (result == kOk) result = ends.Append(fc + written + 1);
  }
  // The array reports lack of memory with its own code; callers get the model's.
  if (result != kOk) return result == generalErrMemoryError ? modelErrOutOfMemory : result;
  fib_->fcMac += written;
  fib_->rglw[kLwCcpText] += written;
  // The closing mark is written here for both cases and is not counted in written; the starting
  // values of the FIB already hold it.
  result = document_->SeekTo(fc + written);
  if (result == kOk) result = document_->WriteByte(13);
  if (result == kOk) result = WriteParagraphTable(ends);
  return result;
}

// x positions bound x - 1 runs, spread over pages of 25. For x = 60 there are 3 pages with runs
// 0-24, 25-49 and 50-58, and a table of 4 positions and 3 page numbers, 28 bytes.
QRESULT DWordBuilder::WriteParagraphTable(const DGrowArray& ends) {
  const uint32_t x = ends.Count();
  const uint32_t pages = static_cast<uint32_t>(std::ceil(0.04 * static_cast<double>(x)));
  const uint32_t length = (pages + 1) * 4 + pages * 4;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[length]);
  if (table == nullptr) return modelErrOutOfMemory;
  for (uint32_t k = 0; k <= pages; ++k) {
    const uint64_t at = uint64_t{kRunsPerPage} * k;
    Put32(table.get() + 4 * k, ElementAt(ends, at < x - 1 ? static_cast<uint32_t>(at) : x - 1));
  }
  QRESULT result = kOk;
  for (uint32_t k = 0; k < pages && result == kOk; ++k) {
    uint32_t page = 0;
    result = NextPageNumber(&page);
    Put32(table.get() + 4 * (pages + 1) + 4 * k, page);
    const uint64_t wanted = uint64_t{kRunsPerPage} * k;
    // Held to x - 2 so that a page has at least one run to write. It relies on ends having two
    // entries or more, which WriteText sees to.
    const uint32_t first = wanted < x - 2 ? static_cast<uint32_t>(wanted) : x - 2;
    const uint32_t last = first + kRunsPerPage < x - 1 ? first + kRunsPerPage : x - 1;
    // Writing this page makes the file longer, so the next round's NextPageNumber gives the page
    // after it.
    if (result == kOk) result = document_->SeekTo(page * kPageSize);
    if (result == kOk) result = WriteParagraphPage(ends, first, last);
  }
  if (result == kOk) result = AppendTable(kPairParagraphBins, table.get(), length);
  return result;
}

// Runs over the paragraph ends first..last, each with an empty PHE and the one PAPX at 506:
// no modifiers, style 0.
QRESULT DWordBuilder::WriteParagraphPage(const DGrowArray& ends, uint32_t first, uint32_t last) {
  uint8_t page[kPageSize] = {};
  const uint32_t runs = last - first;
  for (uint32_t i = 0; i <= runs; ++i) Put32(page + 4 * i, ElementAt(ends, first + i));
  uint8_t* entries = page + 4 * (runs + 1);
  // Offsets within the page count in words: 0xFD is 253, and 253 * 2 = 506, where the shared PAPX
  // lies.
  for (uint32_t i = 0; i < runs; ++i) entries[13 * i] = 0xFD;
  page[507] = 1;
  page[511] = static_cast<uint8_t>(runs);
  return document_->Write(kPageSize, page, nullptr);
}

// Covers the whole text with one run, so fcMin and fcMac have to be final. The n bytes go to the
// end of the page and end with the run count of 1. n has to be even, because the run's offset is
// stored halved: 30 bytes give 241, position 482; 4 bytes give 254, position 508.
QRESULT DWordBuilder::WriteSinglePage(uint32_t pair, const uint8_t* bytes, uint32_t n) {
  uint32_t page_number = 0;
  QRESULT result = NextPageNumber(&page_number);
  uint8_t entry[12];
  Put32(entry, fib_->fcMin);
  Put32(entry + 4, fib_->fcMac);
  Put32(entry + 8, page_number);
  if (result == kOk) result = AppendTable(pair, entry, sizeof entry);
  uint8_t page[kPageSize] = {};
  Put32(page, fib_->fcMin);
  Put32(page + 4, fib_->fcMac);
  page[8] = static_cast<uint8_t>((kPageSize - n) / 2);
  std::memcpy(page + kPageSize - n, bytes, n);
  if (result == kOk) result = document_->SeekTo(page_number * kPageSize);
  if (result == kOk) result = document_->Write(kPageSize, page, nullptr);
  return result;
}

QRESULT DWordBuilder::WriteDop() {
  // Bytes not set below stay 0.
  uint8_t dop[500] = {};
  dop[0] = 0x22;
  Put16(dop + 2, 4);
  dop[4] = 0x31;
  dop[5] = 0x08;
  dop[6] = 0x0C;
  dop[7] = 0x18;
  Put16(dop + 10, 720);
  Put16(dop + 14, 360);
  Put16(dop + 32, 1);
  Put16(dop + 52, 4);
  Put16(dop + 54, 0x1003);
  Put16(dop + 82, 0x0321);
  const uint16_t tail[6] = {0x0708, 0x05A0, 0x00B4, 0x00B4, 0x8181, 0x3012};
  for (int i = 0; i < 6; ++i) Put16(dop + 400 + 2 * i, tail[i]);
  Put16(dop + 494, 2);
  return AppendTable(kPairDop, dop, sizeof dop);
}

QRESULT DWordBuilder::WriteSectionTable() {
  // Two positions, 0 and the text length, make one section; a 12-byte descriptor follows, whose
  // first 0xFFFFFFFF says that no section properties are stored.
  uint8_t table[20] = {};
  Put32(table + 4, fib_->rglw[kLwCcpText]);
  Put32(table + 10, 0xFFFFFFFF);
  Put32(table + 16, 0xFFFFFFFF);
  return AppendTable(kPairSection, table, sizeof table);
}

// One piece over the whole text. The size of 16 covers two 4-byte positions and one 8-byte piece
// descriptor. The text position below is kTextFc doubled, with the bit for 8-bit text set, and has
// to follow any change of kTextFc.
QRESULT DWordBuilder::WriteClx() {
  uint8_t clx[21] = {0x02};
  Put32(clx + 1, 16);
  Put32(clx + 9, fib_->rglw[kLwCcpText]);
  Put16(clx + 13, 0x0040);
  Put32(clx + 15, 0x40001000);  // compressed text at 0x1000 / 2
  return AppendTable(kPairClx, clx, sizeof clx);
}

QRESULT DWordBuilder::BuildStreams(VFile* source) {
  document_.reset(new (std::nothrow) VFile());
  table_ = new (std::nothrow) DStream();
  if (document_ == nullptr || table_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = document_->OpenTemp();
  if (result == kOk) result = table_->GetFile()->OpenTemp();
  if (result == kOk && source != nullptr) {
    result = source->SetBufferSize(32768);
    if (result == kOk) result = document_->SetBufferSize(32768);
  }
  if (result == kOk) result = InitFib();
  if (result == kOk) result = WriteText(kTextFc, source);
  if (result == kOk) result = DStsh::WriteDefault(table_, nullptr, fib_);
  // The font table is written straight to the file, past AppendTable, so its pair comes from the
  // sizes before and after.
  uint32_t fonts = 0;
  if (result == kOk) result = table_->GetSize(&fonts);
  if (result == kOk) result = DSttbfffn::WriteDefaultTable(table_->GetFile(), nullptr, nullptr);
  uint32_t end = 0;
  if (result == kOk) result = table_->GetSize(&end);
  if (result == kOk) {
    fib_->pairs[kPairFonts].fc = fonts;
    fib_->pairs[kPairFonts].lcb = end - fonts;
  }
  if (result == kOk) result = WriteDop();
  if (result == kOk) result = WriteSectionTable();
  if (result == kOk) result = WriteSinglePage(kPairCharacterBins, kCharacterPageTail, 30);
  if (result == kOk) result = WriteSinglePage(kPairThirdBins, kThirdPageTail, 4);
  if (result == kOk) result = WriteClx();
  return result;
}

QRESULT DWordBuilder::WriteCompoundFile(VFile* output) {
  // A compound file keeps streams under 4096 bytes in its mini stream; padding both files to that
  // size keeps them in ordinary sectors. The sizes in the pairs leave the padding out.
  for (VFile* file : {table_->GetFile(), document_.get()}) {
    uint32_t size = 0;
    QRESULT result = file->GetSize(&size);
    if (result == kOk && size < kMinimumStreamSize) result = file->SetSize(kMinimumStreamSize);
    if (result != kOk) return result;
  }
  QRESULT result = WriteFib();
  if (result == kOk) result = document_->FlushBuffer();
  if (result == kOk) result = output->Create();
  if (result == kOk) result = output->Open(2);
  OleStorage storage = nullptr;
  if (result == kOk) result = OleCreateStorage(output, &storage);
  if (result == kOk) result = OleWriteStreamFromFile(storage, "WordDocument", document_.get());
  // The name has to agree with kFibWhichTableStream, which InitFib sets: with the flag clear, a
  // reader looks for "0Table".
  if (result == kOk) result = OleWriteStreamFromFile(storage, "1Table", table_->GetFile());
  document_->Close();
  table_->GetFile()->Close();
  if (storage != nullptr) {
    // The storage is closed after a failure too, but the first error is the one returned.
    QRESULT closed = OleCloseStorage(storage);
    if (result == kOk) result = closed;
  }
  return result;
}

namespace {

// The size and CRC-32 of the empty document Build makes (the builder's tests check them).  The
// CRC tells apart every change of up to 32 bits in a row; a file of this size that differs
// elsewhere and keeps the CRC is taken for the empty document one time in 2^32, and is then
// opened as the document it is.
constexpr uint32_t kEmptyDocumentSize = 9728;
// Size and CRC follow from the bytes that Build writes without a source, so a change to any of
// those bytes needs both values taken again.
constexpr uLong kEmptyDocumentCrc = 0x0EE30D17;

}  // namespace

bool DWordBuilder::IsEmptyDocument(VFile* file) {
  if (file == nullptr) return false;
  uint8_t exists = 0;
  if (file->Exists(&exists) != kOk || !exists || file->Open(1) != kOk) return false;
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t read = 0;
  bool same = file->GetSize(&size) == kOk && size == kEmptyDocumentSize;
  // A failed allocation or read leaves same false, and the last line then does not reach the CRC
  // with a null or half-filled buffer.
  if (same) {
    bytes.reset(new (std::nothrow) uint8_t[size]);
    same = bytes != nullptr && file->SeekTo(0) == kOk && file->Read(size, bytes.get(), &read) == kOk &&
           read == size;
  }
  file->Close();
  return same && crc32(crc32(0, nullptr, 0), bytes.get(), size) == kEmptyDocumentCrc;
}

// The streams are built before an existing output is removed. A failure at any step after the null
// check, including one in BuildStreams, ends with the output deleted, even if it existed before
// the call.
QRESULT DWordBuilder::Build(VFile* output, VFile* source) {
  if (output == nullptr) return generalErrInvalidParameter;
  QRESULT result = BuildStreams(source);
  if (result == kOk) {
    uint8_t exists = 0;
    result = output->Exists(&exists);
    if (result == kOk && exists) result = output->Delete();
  }
  if (result == kOk) result = WriteCompoundFile(output);
  output->Close();
  if (result != kOk) output->Delete();
  return result;
}

}  // namespace word
