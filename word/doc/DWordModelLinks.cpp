// DWordModel: the link target of the field at a position (HYPERLINK, PAGEREF and TOC fields,
// their addresses stored in the Data stream) and the pictures of the text.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnFileStream.h"
#include "common/IQrnInflateStream.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "word/doc/DPictureStream.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/doc/IShapeAnchors.h"
#include "word/model/DBkmk.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DStream.h"
#include "word/model/IPlatformModelExtender.h"

namespace word {

namespace {

// Counted in characters between the field's begin mark and its separator or end mark; a longer
// code is reported as no link, not as an error.
constexpr uint32_t kLongestFieldCode = 1024;
constexpr uint32_t kPicfSize = 68;
// Record types of OfficeArt BLIPs.
constexpr uint16_t kBlipFirst = 0xF018;
constexpr uint16_t kBlipLast = 0xF117;

uint32_t Le32(const uint8_t* b) {
  // The top byte is widened before the shift, since a value of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

// Reads count bytes at offset of a stream; false when they are not all there.
bool ReadAt(IQrnStream* stream, uint32_t offset, uint32_t count, uint8_t* out) {
  if (stream == nullptr) return false;
  uint32_t size = 0;
  // The offset is compared first so that size - offset cannot wrap; with size 100 and offset 90, a
  // count of 11 is refused.
  if (stream->GetSize(&size) != kOk || offset > size || count > size - offset) return false;
  if (stream->Seek(static_cast<int32_t>(offset), 0) != kOk) return false;
  uint32_t read = 0;
  return stream->Read(count, out, &read) == kOk && read == count;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }

}  // namespace

// Damaged or unknown data is no error: the result is kOk and address stays untouched, so the
// caller must look at its length.
QRESULT DWordModel::ReadAddressAt(uint32_t picture, VString* address) {
  IQrnStream* data = GetDataStream();
  uint8_t word[4];
  if (!ReadAt(data, picture, 4, word)) return kOk;
  const uint32_t block = Le32(word);
  // 64-bit sums keep a huge block length from wrapping round. With picture 256 and block 512 the
  // block ends at 772 and the first value is read at 345.
  const uint64_t block_end = uint64_t{picture} + 4 + block;
  uint64_t at = uint64_t{picture} + 4 + 85;
  // Reads the next 32-bit value and moves past it; a value that would cross the end of the block
  // fails even if the stream goes on.
  auto read32 = [&](uint32_t* value) {
    if (at + 4 > block_end || !ReadAt(data, static_cast<uint32_t>(at), 4, word)) return false;
    *value = Le32(word);
    at += 4;
    return true;
  };
  uint32_t kind = 0;
  if (!read32(&kind)) return kOk;
  uint32_t bytes = 0;
  // The kind decides how the text's byte length is found: here it is a character count, doubled.
  if (kind == 8) {
    uint32_t count = 0;
    if (!read32(&count) || count > 1024) return kOk;
    bytes = count * 2;
  } else if (kind == 3) {
    // This kind has 16 bytes to step over, then the length directly in bytes.
    at += 16;
    if (!read32(&bytes)) return kOk;
  } else if (kind == 23) {
    uint32_t count = 0;
    if (!read32(&count) || count > 0xFFFF) return kOk;
    // Steps over count + 8 two-byte units before the byte length; a count of 5 skips 26 bytes.
    at += (uint64_t{count} + 8) * 2;
    if (!read32(&bytes)) return kOk;
  } else {
    return kOk;
  }
  if (bytes < 1 || bytes > 2047 || at + bytes > block_end) return kOk;
  std::vector<uint8_t> text(bytes);
  if (!ReadAt(data, static_cast<uint32_t>(at), bytes, text.data())) return kOk;
  std::u16string value;
  // An odd last byte is dropped: 7 bytes give three units, of which the last is then removed as
  // the terminator, leaving two characters.
  for (uint32_t i = 0; i + 1 < bytes; i += 2) value.push_back(static_cast<char16_t>(Le16(&text[i])));
  if (!value.empty()) value.pop_back();  // its terminating zero
  return address->SetWide(value.data(), static_cast<uint32_t>(value.size()), kVStringUtf16LE);
}

// Finds the field round the position, reads its code text, splits that into keyword, switches and
// arguments, and then picks one target. kOk with link still reset means there is no link here, so
// callers must check its kind as well as the result.
QRESULT DWordModel::GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) {
  if (link == nullptr) return generalErrInvalidParameter;
  if (pieces_ == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  link->Reset();
  DFieldExtent field{};
  result = FindFieldAt(ToDocument(position), &field);
  if (result != kOk || field.begin == kNone) return result;
  if (field.type != kFieldTypeHyperlink && field.type != kFieldTypePageRef &&
      field.type != kFieldTypeToc) {
    return kOk;
  }
  // A field without a separator has no result part, and its code runs up to the end mark.
  const uint32_t code_end = field.separator != kNone ? field.separator : field.end;
  // The first test turns down an empty code and also keeps the subtraction in the second from
  // wrapping.
  if (code_end <= field.begin + 1 || code_end - field.begin - 1 > kLongestFieldCode) return kOk;
  VString code_text;
  const uint32_t begin = ToStory(field.begin);
  // Starts one past the begin mark, so index i in the code stands for story position begin + 1 +
  // i; the run lookup for character 1 below relies on this.
  result = GetText(story, begin + 1, code_end - field.begin - 1, &code_text);
  if (result != kOk) return result;
  std::u16string code;
  for (uint32_t i = 0; i < code_text.GetLength(); ++i) {
    code.push_back(static_cast<char16_t>(code_text.GetCharAt(i)));
  }
  size_t at = 0;
  while (at < code.size() && IsBlank(code[at])) ++at;
  uint32_t keyword = 0;
  // The keyword is taken from the text, not from field.type: 1 for HYPERLINK, 2 for PAGEREF, 3 for
  // TOC. A match breaks out before the reset at the loop's end, so 0 is left when none of the
  // three fits.
  for (const char16_t* word : {u"HYPERLINK", u"PAGEREF", u"TOC"}) {
    ++keyword;
    const std::u16string w(word);
    // The match is case-sensitive, and the character after it must not continue the word.
    if (code.compare(at, w.size(), w) == 0 &&
        (at + w.size() == code.size() || !IsWordCharacter(code[at + w.size()], nullptr))) {
      at += w.size();
      break;
    }
    if (keyword == 3) keyword = 0;
  }
  if (keyword == 0) return kOk;
  // Arguments: quoted, or up to a space, a backslash or character 1; switches in between.
  std::u16string address, bookmark;
  bool bookmark_switch = false, next_is_name = false, have_first = false;
  uint32_t picture_offset = kNone;
  while (at < code.size()) {
    while (at < code.size() && IsBlank(code[at])) ++at;
    if (at >= code.size()) break;
    if (code[at] == 1) {
      // The address lies in the Data stream at this character's picture location.
      ChpRecord chp;
      // The run's picture value counts as a location only when flag 0x200 is set; otherwise the
      // character is skipped. If several qualify, the last one wins.
      if (GetRunAt(story, begin + 1 + static_cast<uint32_t>(at), nullptr, nullptr, &chp) == kOk &&
          (Le16(chp.bytes + kChpFlags) & 0x200) != 0) {
        picture_offset = Le32(chp.bytes + kChpPicture);
      }
      ++at;
      continue;
    }
    if (code[at] == u'\\' && at + 1 < code.size()) {
      const char16_t letter = code[at + 1];
      at += 2;
      // For HYPERLINK, \l makes the next argument the bookmark name. For PAGEREF, \h merely turns
      // the link on, as the name is the first argument: "PAGEREF _Toc1 \h" links to _Toc1, and
      // without \h there is no link.
      if ((keyword == 1 && letter == u'l') || (keyword == 2 && letter == u'h')) {
        bookmark_switch = true;
        next_is_name = keyword == 1;
      }
      continue;
    }
    std::u16string argument;
    if (code[at] == u'"') {
      // A missing closing quote lets the argument run to the end of the code; the clamp below then
      // keeps the index from passing the end.
      size_t close = code.find(u'"', at + 1);
      if (close == std::u16string::npos) close = code.size();
      argument = code.substr(at + 1, close - at - 1);
      at = std::min(code.size(), close + 1);
    } else {
      size_t stop = at;
      while (stop < code.size() && code[stop] != u' ' && code[stop] != u'\\' && code[stop] != 1) {
        ++stop;
      }
      argument = code.substr(at, stop - at);
      at = stop;
    }
    // A name awaited by \l is taken before the first-argument rule, so it does not use up the
    // address slot. Further arguments after the first are ignored.
    if (next_is_name) {
      bookmark = argument;
      next_is_name = false;
    } else if (!have_first) {
      have_first = true;
      if (keyword == 1) address = argument;
      else bookmark = argument;
    }
  }
  // SelectStory may have moved: the field's story is current again after the reads.
  SelectStory(story);
  // A stored address replaces the one typed in the code; when nothing usable is stored, the typed
  // one stays.
  if (picture_offset != kNone) {
    VString stored;
    result = ReadAddressAt(picture_offset, &stored);
    if (result != kOk) return result;
    if (stored.GetLength() != 0) {
      address.clear();
      for (uint32_t i = 0; i < stored.GetLength(); ++i) {
        address.push_back(static_cast<char16_t>(stored.GetCharAt(i)));
      }
    }
  }
  if (keyword == 3) {
    link->SetTableOfContents();
  } else if (bookmark_switch && !bookmark.empty() && bookmarks_ != nullptr) {
    VString name;
    result = name.SetWide(bookmark.data(), static_cast<uint32_t>(bookmark.size()), kVStringUtf16LE);
    if (result != kOk) return result;
    uint32_t index = 0, first = 0, last = 0;
    // A failed lookup is not returned as an error. A bookmark that is found takes precedence over
    // the address; for a hyperlink whose bookmark is missing, the address is the fallback.
    if (bookmarks_->FindByName(name, &index) == kOk &&
        bookmarks_->GetRange(index, &first, &last) == kOk) {
      if (keyword == 1) link->SetHyperlinkBookmark(first);
      else link->SetReferenceBookmark(first);
    } else if (keyword == 1 && !address.empty()) {
      VString text;
      text.SetWide(address.data(), static_cast<uint32_t>(address.size()), kVStringUtf16LE);
      result = link->SetAddress(text);
    }
  } else if (keyword == 1 && !address.empty()) {
    VString text;
    result = text.SetWide(address.data(), static_cast<uint32_t>(address.size()), kVStringUtf16LE);
    if (result == kOk) result = link->SetAddress(text);
  }
  if (result != kOk) return result;
  // Story positions are filled in for a real target only. With begin 100, separator 120 and end
  // 130, the result starts at 121, the field end is 131 (one past the mark) and end_mark_ is 120.
  if (link->kind_ != kLinkNone) {
    link->field_start_ = begin;
    link->result_start_ = field.separator != kNone ? ToStory(field.separator) + 1 : kNone;
    link->field_end_ = ToStory(field.end) + 1;
    link->end_mark_ = field.separator != kNone ? ToStory(field.separator) : kNone;
    link->nested_ = field.nested_end != kNone && field.nested_end != 0;
  }
  return kOk;
}

QRESULT DWordModel::GetPictureAt(uint32_t story, uint32_t position, uint32_t flag,
                                 DPictureRecord* picture) {
  return FindPicture(story, position, flag, true, picture);
}

// A nonzero flag asks for the picture of an anchored shape, zero for the one named by the
// character's run. Without with_stream the kind and size are still found, but no stream is opened.
QRESULT DWordModel::FindPicture(uint32_t story, uint32_t position, uint32_t flag,
                                bool with_stream, DPictureRecord* picture) {
  if (picture == nullptr) return generalErrInvalidParameter;
  *picture = DPictureRecord{0, 0, 0, 0, nullptr};
  if (pieces_ == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  if (flag != 0) {
    if (shape_anchors_ == nullptr) return docErrNoShape;
    uint32_t offset = 0;
    QRESULT result = shape_anchors_->GetPictureAt(story, position, &offset, &picture->width,
                                                  &picture->height);
    if (result != kOk) return result;
    // The top bit tells this offset, which is into the WordDocument copy, from an offset into the
    // Data stream.
    picture->offset = offset | 0x80000000u;
    // The blip lies in the WordDocument copy (the delay stream).
    uint32_t size = 0;
    DStream* document = GetWordDocumentStream();
    if (document == nullptr || document->GetSize(&size) != kOk) return kOk;
    // The anchor gives just a start, so the stream's size serves as the outer limit.
    return ReadBlip(document, offset, size, with_stream, picture);
  }
  ChpRecord chp;
  QRESULT result = GetRunAt(story, position, nullptr, nullptr, &chp);
  if (result != kOk) return result;
  const uint32_t location = Le32(chp.bytes + kChpPicture);
  IQrnStream* data = GetDataStream();
  uint8_t header[kPicfSize];
  // A picture outside the Data copy is no picture (and no error).
  if (location == 0xFFFFFFFF || !ReadAt(data, location, kPicfSize, header)) return kOk;
  const uint32_t length = Le32(header);
  const uint16_t header_length = Le16(header + 4);
  const int16_t goal_width = static_cast<int16_t>(Le16(header + 28));
  const int16_t goal_height = static_cast<int16_t>(Le16(header + 30));
  const uint16_t scale_x = Le16(header + 32);
  const uint16_t scale_y = Le16(header + 34);
  picture->offset = location;
  // Scales are in thousandths: a goal of 1440 at scale 500 gives 720.
  picture->width = static_cast<int32_t>(int64_t{goal_width} * scale_x / 1000);
  picture->height = static_cast<int32_t>(int64_t{goal_height} * scale_y / 1000);
  // The BLIP record after the header (a shape container may stand before it: its first BLIP).
  uint64_t at = uint64_t{location} + (header_length >= kPicfSize ? header_length : kPicfSize);
  // The length counts from the start of the header: location 1024, header 68 and length 1000 give
  // a walk from 1092 to 2024.
  const uint64_t end = uint64_t{location} + length;
  // Kind 7 stays when no known BLIP turns up; offset and size are reported all the same.
  picture->kind = 7;
  // The cap of 64 steps bounds the work on a long chain of small records.
  for (int guard = 0; guard < 64 && at + 8 <= end; ++guard) {
    uint8_t record[8];
    if (!ReadAt(data, static_cast<uint32_t>(at), 8, record)) break;
    const uint16_t word = Le16(record);
    const uint16_t type = Le16(record + 2);
    const uint32_t size = Le32(record + 4);
    if ((word & 0xF) == 0xF) {
      at += 8;  // a container: its children follow
      continue;
    }
    if (type >= kBlipFirst && type <= kBlipLast) {
      // The position was found through data but is read from streams_[2], so both must present the
      // same bytes.
      return ReadBlip(streams_[2], static_cast<uint32_t>(at), end, with_stream, picture);
    }
    if (type == 0xF007) {
      // A BLIP store entry: 36 bytes, then the BLIP itself.
      at += 8 + 36;
      continue;
    }
    // The 64-bit sum lets an oversized record carry the position past the end, which stops the
    // loop instead of wrapping back.
    at += 8 + uint64_t{size};
  }
  return kOk;
}

QRESULT DWordModel::ReadBlip(DStream* source, uint32_t at, uint64_t end, bool with_stream,
                             DPictureRecord* picture) {
  picture->kind = 7;
  uint8_t record[8];
  if (uint64_t{at} + 8 > end || !ReadAt(source, at, 8, record)) return kOk;
  // The instance is the upper 12 bits of the first word: 0x46B0 gives 0x46B, which matches 0x46A
  // once its lowest bit is masked off and sets two below.
  const uint16_t instance = static_cast<uint16_t>(Le16(record) >> 4);
  const uint16_t type = Le16(record + 2);
  if (type < kBlipFirst || type > kBlipLast) return kOk;
  bool metafile = false;
  switch (instance & 0xFFFE) {
    case 0x542: picture->kind = 1; metafile = true; break;
    case 0x216: picture->kind = 2; metafile = true; break;
    case 0x46A: picture->kind = 3; break;
    case 0x7A8: picture->kind = 4; break;
    case 0x6E0: picture->kind = 5; break;
    case 0x3D4: picture->kind = 6; metafile = true; break;
    default: return kOk;
  }
  if (!with_stream || platform_ == nullptr) return kOk;
  // Identifiers (one, or two with the instance's lowest bit), then a metafile's 34-byte header
  // whose last two bytes are its compression and filter, or a bitmap's tag byte.
  const bool two = (instance & 1) != 0;
  // A metafile skips 16 + 34 = 50 bytes with one identifier and 32 + 34 = 66 with two; a bitmap
  // skips 17 or 33.
  const uint32_t skip = metafile ? (two ? 64 : 48) + 2 : (two ? 33 : 17);
  const uint64_t start = uint64_t{at} + 8 + skip;
  // The picture ends at its record's own length or at the caller's limit, whichever comes first.
  const uint64_t stop = std::min<uint64_t>(uint64_t{at} + 8 + Le32(record + 4), end);
  if (start > stop) return kOk;
  // Metafiles are deflated unless their compression byte says none (0xFE).
  uint8_t compression = 0;
  if (metafile && !ReadAt(source, static_cast<uint32_t>(start - 2), 1, &compression)) return kOk;
  // Compression 0 alone selects inflation; with another value the bytes are handed on as stored.
  return OpenPictureStream(source, static_cast<uint32_t>(start), static_cast<uint32_t>(stop),
                           metafile && compression == 0, &picture->stream);
}

// On success the caller owns the reference in stream, which may still be null, so kOk does not
// promise a stream.
QRESULT DWordModel::OpenPictureStream(DStream* source, uint32_t start, uint32_t end, bool inflate,
                                      IQrnStream** stream) {
  *stream = nullptr;
  IQrnFileStream* file_stream = nullptr;
  // Without the platform's streams the picture is reported without one.
  if (platform_->CreateFileStream(&file_stream) != kOk || file_stream == nullptr) return kOk;
  // Over the session copy's own file (a second handle would be refused while the copy is open
  // for writing): the stream lives while the document is open.
  QRESULT result = source->GetFile()->FlushBuffer();
  // The flush has to come first, because the new stream reads the file itself and would miss bytes
  // still held in the buffer.
  if (result == kOk) result = file_stream->OpenRange(source->GetFile(), start, end, 0);
  if (result != kOk) {
    file_stream->Release();
    return result == vfileErrFileNotFound ? kOk : result;
  }
  DPictureStream* picture = new (std::nothrow) DPictureStream(file_stream);
  // The wrapper keeps its own reference, so the local one is dropped here; if the allocation
  // failed, this same call frees the file stream.
  file_stream->Release();
  if (picture == nullptr) return docErrOutOfMemory;
  if (!inflate) {
    *stream = picture;
    return kOk;
  }
  IQrnInflateStream* inflater = nullptr;
  if (platform_->CreateInflateStream(&inflater) != kOk || inflater == nullptr) {
    picture->Release();
    return kOk;
  }
  result = inflater->SetSource(picture);
  // Dropped on success and failure alike: after SetSource the inflater holds the picture stream,
  // and releasing the inflater is then enough.
  picture->Release();
  if (result != kOk) {
    inflater->Release();
    return result;
  }
  *stream = inflater;
  return kOk;
}

}  // namespace word
