// pdf::DStream: finding stream data and building its decoder chain.
#include "pdf/reader/DStream.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/IQrnFileStream.h"
#include "common/IQrnInflateStream.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DAscii85Stream.h"
#include "pdf/reader/DCCITTStream.h"
#include "pdf/reader/DDCTStream.h"
#include "pdf/reader/DEncryptionStream.h"
#include "pdf/reader/DLZWStream.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DBoolean.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/DPredictorStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {

// Finds the bytes of a stream object in the file and stacks decoders over them until the plain
// data can be read. Init parses the dictionary and LocateData fixes the data range; nothing is
// decoded until GetDecodedStream, GetDecodedFile, ReadAt or ParseObjectAt asks for it.
// BuildDecoderChain then opens the raw range, adds decryption if the document needs it, and adds
// one decoder for each filter, with top_ owning the newest layer. InitInline runs the same chain
// for data whose range and filters the caller supplies. The chain and the decoded file are kept
// for later calls until ReleaseChain drops them.
struct FilterName {
  const char* name;
  int32_t number;
};

// Names carry their leading slash, and long and short forms share a number. A number here does not
// mean a decoder exists: PushDecoder has cases for ASCII85, LZW, Flate, CCITTFax and DCT, and
// answers pdfErrNoDecoder for the others.
constexpr FilterName kFilterNames[] = {
    {"/ASCIIHexDecode", DStream::kFilterASCIIHex}, {"/AHx", DStream::kFilterASCIIHex},
    {"/ASCII85Decode", DStream::kFilterASCII85},   {"/A85", DStream::kFilterASCII85},
    {"/LZWDecode", DStream::kFilterLZW},           {"/LZW", DStream::kFilterLZW},
    {"/FlateDecode", DStream::kFilterFlate},       {"/Fl", DStream::kFilterFlate},
    {"/RunLengthDecode", DStream::kFilterRunLength}, {"/RL", DStream::kFilterRunLength},
    {"/CCITTFaxDecode", DStream::kFilterCCITTFax}, {"/CCF", DStream::kFilterCCITTFax},
    {"/JBIG2Decode", DStream::kFilterJBIG2},       {"/DCTDecode", DStream::kFilterDCT},
    {"/DCT", DStream::kFilterDCT},                 {"/JPXDecode", DStream::kFilterJPX},
    {"/Crypt", DStream::kFilterCrypt},
};

// Frees the parameter records whatever the outcome of building the chain.
struct ParamsList {
  std::vector<DStream::FilterParams*> items;
  // Slots that got no record are null, and deleting null does nothing.
  ~ParamsList() {
    for (auto* item : items) delete item;
  }
};

// A missing key leaves the value untouched, so the defaults of a fresh FilterParams stand.
QRESULT ReadUnsigned(DDictionary* dictionary, const char* key, uint32_t* value) {
  uint8_t found = 0;
  uint32_t read = 0;
  QRESULT result = dictionary->GetUInt(key, &read, &found);
  if (result == kOk && found) *value = read;
  return result;
}

// As with ReadUnsigned, the default survives when the key is missing; it also survives when the
// entry is not a boolean.
QRESULT ReadFlag(DDictionary* dictionary, const char* key, uint8_t* value) {
  ObjectRef object;
  QRESULT result = dictionary->Lookup(key, object.Out(), dictionary->GetDecryptFlag());
  if (result == kOk && object.Type() == kTypeBoolean) {
    *value = static_cast<DBoolean*>(object.Get())->GetValue();
  }
  return result;
}

}  // namespace

DStream::DStream()
    : top_(nullptr),
      decoded_(nullptr),
      data_start_(kNotKnown),
      data_end_(kNotKnown),
      stream_end_(kNotKnown),
      inline_(0) {
  type_ = kTypeStream;
}

DStream::~DStream() { ReleaseChain(); }

// Streams and files handed out earlier were lent without a reference of their own, so callers must
// not use them after this. Nulling both members makes a second call harmless and lets
// BuildDecoderChain start again.
void DStream::ReleaseChain() {
  if (top_ != nullptr) top_->Release();
  top_ = nullptr;
  if (decoded_ != nullptr) decoded_->Release();
  decoded_ = nullptr;
}

void DStream::Reset() {
  DDictionary::Reset();
  ReleaseChain();
  data_start_ = kNotKnown;
  data_end_ = kNotKnown;
  stream_end_ = kNotKnown;
  inline_ = 0;
}

// The offset is that of the last letter of "endstream", or kNotKnown until LocateData has
// succeeded.
QRESULT DStream::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = stream_end_;
  return kOk;
}

// The comparison is exact, including case and the slash. Null and unlisted names both give
// kFilterUnknown, which is left for ReadParams to deal with.
int32_t DStream::SelectFilter(const char* name) {
  if (name == nullptr) return kFilterUnknown;
  for (const FilterName& entry : kFilterNames) {
    if (std::strcmp(entry.name, name) == 0) return entry.number;
  }
  return kFilterUnknown;
}

QRESULT DStream::Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
                      DPDFParser* parser, int32_t position, const uint8_t*, uint32_t,
                      int32_t object_number, int32_t generation, uint8_t decrypt) {
  // The dictionary has to be parsed first, because the lookups of /F and /Length below read its
  // entries.
  QRESULT result = DDictionary::Init(factory, file, xref, parser, position, 0, object_number,
                                     generation, decrypt);
  if (result != kOk) return result;
  ObjectRef external;
  if ((result = Lookup("/F", external.Out(), decrypt_)) != kOk) return result;
  // Data kept in another file is not supported, so the presence of /F is enough to refuse the
  // stream.
  if (external) return pdfErrExternalStream;
  return LocateData();
}

// Works out data_start_, data_end_ and stream_end_ from /Length and the two keywords around the
// data. /Length is required and must be a number. The range is accepted only if "endstream"
// follows it, directly or after white space, so a wrong length gives a syntax error instead of a
// search for the real end.
QRESULT DStream::LocateData() {
  ObjectRef length;
  QRESULT result = Lookup("/Length", length.Out(), decrypt_);
  if (result != kOk) return result;
  if (!length || length.Type() == kTypeNull) return pdfErrNoLength;
  if (length.Type() != kTypeNumber) return pdfErrSyntax;
  uint32_t count = 0;
  if ((result = static_cast<DNumber*>(length.Get())->GetUInt(&count)) != kOk) return result;
  int32_t end = 0;
  // The base class version is named on purpose: it gives the end of the dictionary, while this
  // class's own GetEndOffset would still return kNotKnown.
  if ((result = DDictionary::GetEndOffset(&end)) != kOk) return result;
  uint8_t b = 0;
  int32_t at = 0;
  uint8_t match = 0;
  if ((result = file_->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &b, &at)) != kOk ||
      (result = file_->MatchAt(at, "stream", &match)) != kOk) {
    return result;
  }
  if (!match) return pdfErrSyntax;
  int32_t white = 0;
  int32_t start = 0;
  // The data start on the line after the keyword, so the search first leaves the word "stream" and
  // then moves past the line break.
  if ((result = file_->SkipToClass(DPDFFileStream::kClassWhite, 0, at, &white)) != kOk ||
      (result = file_->NextLineStart(white, &start)) != kOk) {
    return result;
  }
  // A /Length that runs past the data cannot be right.
  int64_t data_end = int64_t{start} + count;
  // The sum is 64-bit because a count near 4294967295 would overflow an int32_t. Passing this test
  // is also what allows the cast to 32 bits below.
  if (data_end > file_->GetDataSize()) return pdfErrSyntax;
  data_start_ = start;
  data_end_ = static_cast<int32_t>(data_end);
  if ((result = file_->MatchAt(data_end_, "endstream", &match)) != kOk) return result;
  at = data_end_;
  // Writers commonly put a line break between the data and the keyword without counting it in
  // /Length, so white space is skipped once before giving up.
  if (!match) {
    result = file_->ReadToken(DPDFFileStream::kClassNotWhite, 0, data_end_, &b, &at);
    if (result == kOk) result = file_->MatchAt(at, "endstream", &match);
    if (result != kOk) return result;
    if (!match) return pdfErrSyntax;
  }
  // "endstream" has nine letters, so a keyword at 500 ends at 508.
  stream_end_ = at + 8;
  return kOk;
}

// Makes the lowest layer of the chain, a window on the file limited to the stream's own bytes. Its
// single reference passes to top_ on success; on failure it is released here and top_ stays null.
QRESULT DStream::OpenRawData() {
  if (factory_ == nullptr) return generalErrNULLPointer;
  void* object = nullptr;
  QRESULT result = factory_->CreateInstance(kClassFileStream, &object);
  if (result != kOk) return result;
  auto* window = static_cast<IQrnFileStream*>(object);
  if (window == nullptr) return generalErrMemoryError;
  int32_t header = 0;
  result = file_->FindHeader(&header);
  if (result == kOk) {
    // Stream offsets count from the PDF header, while the window wants offsets in the file itself.
    // With the header at 20, data from 100 to 150 is opened as 120 to 170.
    result = window->OpenRange(file_, static_cast<uint32_t>(header + data_start_),
                               static_cast<uint32_t>(header + data_end_), 0);
  }
  if (result != kOk) {
    window->Release();
    return result;
  }
  top_ = window;
  return kOk;
}

// Puts an RC4 layer over the raw data, keyed by the object's number and generation. It must come
// before the filters, since PDF encrypts the data after they have been encoded.
QRESULT DStream::Decrypt() {
  if (xref_ == nullptr || top_ == nullptr) return generalErrNULLPointer;
  uint8_t key[16];
  uint32_t key_length = 0;
  xref_->GetSecurityHandler().GetObjectKey(object_number_, generation_, key, &key_length);
  auto* decrypting = new (std::nothrow) DEncryptionStream();
  if (decrypting == nullptr) return generalErrMemoryError;
  QRESULT result = decrypting->Init(top_, DEncryptionStream::kModeRC4, key, key_length);
  // The new layer replaces top_ even when its Init failed, so that ReleaseChain finds and frees
  // it.
  top_->Release();
  top_ = decrypting;
  return result;
}

QRESULT DStream::ReadFilters(IObject* filter, std::vector<int32_t>* filters) {
  filters->clear();
  ObjectRef looked_up;
  // For inline data a null filter means there is none; inline_ prevents a lookup in the
  // dictionary, which does not describe that data.
  if (filter == nullptr && !inline_) {
    QRESULT result = Lookup("/Filter", looked_up.Out(), decrypt_);
    if (result != kOk) return result;
    filter = looked_up.Get();
  }
  // An empty list is a valid result: the raw or decrypted bytes are then the decoded data.
  if (filter == nullptr || filter->GetType() == kTypeNull) return kOk;
  if (filter->GetType() == kTypeName) {
    filters->push_back(SelectFilter(static_cast<DName*>(filter)->GetText()));
    return kOk;
  }
  if (filter->GetType() != kTypeArray) return pdfErrSyntax;
  auto* array = static_cast<DArray*>(filter);
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    ObjectRef item;
    QRESULT result = array->GetItem(i, item.Out());
    if (result != kOk) return result;
    // An entry that is not a name still takes a slot, so that filter i and /DecodeParms entry i
    // stay paired.
    filters->push_back(item.Type() == kTypeName
                           ? SelectFilter(static_cast<DName*>(item.Get())->GetText())
                           : kFilterUnknown);
  }
  return kOk;
}

// Fills one record for one filter, reading just the keys that filter uses. A null dictionary gives
// a record with its defaults, and a filter number outside the known range is refused before
// anything is allocated.
QRESULT DStream::ReadParams(int32_t filter, DDictionary* dictionary, FilterParams** params) {
  if (filter < kFilterASCIIHex || filter > kFilterCrypt) return pdfErrNoDecoder;
  auto* record = new (std::nothrow) FilterParams();
  if (record == nullptr) return generalErrMemoryError;
  *params = record;
  // The caller's slot is already set at this point, so ParamsList frees the record even if a read
  // below fails.
  if (dictionary == nullptr) return kOk;
  QRESULT result = kOk;
  if (filter == kFilterLZW || filter == kFilterFlate) {
    uint32_t predictor = 0;
    if ((result = ReadUnsigned(dictionary, "/Predictor", &predictor)) != kOk) return result;
    // The LZW decoder needs /EarlyChange whether or not a predictor follows.
    if ((result = ReadUnsigned(dictionary, "/EarlyChange", &record->early_change)) != kOk) {
      return result;
    }
    // Values from 10 up mean PNG, where each row names its own filter, so 12 and 15 are treated
    // alike. 2 means TIFF; the rest, such as 0 and 1, mean no predictor.
    record->predictor_kind = predictor >= 10 ? DPredictorStream::kKindPng
                             : predictor == 2 ? DPredictorStream::kKindTiff
                                              : DPredictorStream::kKindNone;
    // Without a predictor the row shape is not needed, and DPredictorStream::Init does not check
    // it for that kind.
    if (record->predictor_kind == DPredictorStream::kKindNone) return kOk;
    if ((result = ReadUnsigned(dictionary, "/Colors", &record->colors)) != kOk ||
        (result = ReadUnsigned(dictionary, "/BitsPerComponent", &record->bits_per_component)) !=
            kOk ||
        (result = ReadUnsigned(dictionary, "/Columns", &record->columns)) != kOk) {
      return result;
    }
  } else if (filter == kFilterCCITTFax) {
    int32_t k = 0;
    uint8_t found = 0;
    if ((result = dictionary->GetInt("/K", &k, &found)) != kOk) return result;
    // Only the sign of /K counts: -1 gives mode 0, 0 gives mode 1 and 4 gives mode 2. Without /K
    // the record's default mode stands.
    if (found) record->ccitt_mode = k < 0 ? 0 : k == 0 ? 1 : 2;
    if ((result = ReadFlag(dictionary, "/EndOfLine", &record->end_of_line)) != kOk ||
        (result = ReadFlag(dictionary, "/EncodedByteAlign", &record->encoded_byte_align)) !=
            kOk ||
        (result = ReadFlag(dictionary, "/EndOfBlock", &record->end_of_block)) != kOk ||
        (result = ReadFlag(dictionary, "/BlackIs1", &record->black_is_1)) != kOk ||
        (result = ReadUnsigned(dictionary, "/Columns", &record->ccitt_columns)) != kOk ||
        (result = ReadUnsigned(dictionary, "/Rows", &record->rows)) != kOk ||
        (result = ReadUnsigned(dictionary, "/DamagedRowsBeforeError",
                               &record->damaged_rows_before_error)) != kOk) {
      return result;
    }
  } else if (filter == kFilterDCT) {
    uint8_t found = 0;
    int32_t transform = 0;
    if ((result = dictionary->GetInt("/ColorTransform", &transform, &found)) != kOk) {
      return result;
    }
    if (found) record->color_transform = transform;
  }
  return kOk;
}

// Fills one slot per filter. Missing or null parameters give each filter its defaults, a single
// dictionary goes to the first filter, and an array is matched entry by entry. Slots not reached
// stay null, and BuildDecoderChain rejects those with generalErrIndexOutOfRange.
QRESULT DStream::ReadDecodeParms(IObject* decode_parms, const std::vector<int32_t>& filters,
                                 std::vector<FilterParams*>* params) {
  params->assign(filters.size(), nullptr);
  ObjectRef looked_up;
  if (decode_parms == nullptr && !inline_) {
    QRESULT result = Lookup("/DecodeParms", looked_up.Out(), decrypt_);
    if (result != kOk) return result;
    decode_parms = looked_up.Get();
  }
  if (decode_parms == nullptr || decode_parms->GetType() == kTypeNull) {
    for (size_t i = 0; i < filters.size(); ++i) {
      QRESULT result = ReadParams(filters[i], nullptr, &(*params)[i]);
      if (result != kOk) return result;
    }
    return kOk;
  }
  int32_t type = decode_parms->GetType();
  // A stream is accepted too, because DStream is itself a DDictionary and can be read as one.
  if (type == kTypeDictionary || type == kTypeStream) {
    if (filters.empty()) return generalErrIndexOutOfRange;
    return ReadParams(filters[0], static_cast<DDictionary*>(decode_parms), &(*params)[0]);
  }
  if (type != kTypeArray) return pdfErrSyntax;
  auto* array = static_cast<DArray*>(decode_parms);
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    // An array longer than the filter list is an error, even if the extra entries are null; this
    // also keeps filters[i] in range.
    if (static_cast<size_t>(i) >= filters.size()) return generalErrIndexOutOfRange;
    ObjectRef item;
    QRESULT result = array->GetItem(i, item.Out());
    if (result != kOk) return result;
    if (item.Type() == kTypeDictionary || item.Type() == kTypeStream) {
      result = ReadParams(filters[i], static_cast<DDictionary*>(item.Get()), &(*params)[i]);
    } else if (!item || item.Type() == kTypeNull) {
      result = ReadParams(filters[i], nullptr, &(*params)[i]);
    } else {
      result = pdfErrSyntax;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// Adds one decoder that reads from the current top_, which must not be null. If the decoder cannot
// be created, top_ is left as it was; once created, the decoder becomes top_ whatever its setup
// returned, so ReleaseChain can free it.
QRESULT DStream::PushDecoder(int32_t filter, const FilterParams& params) {
  IQrnStream* decoder = nullptr;
  QRESULT result = kOk;
  switch (filter) {
    case kFilterASCII85: {
      auto* ascii85 = new (std::nothrow) DAscii85Stream();
      if (ascii85 == nullptr) return generalErrMemoryError;
      result = ascii85->SetSource(top_);
      decoder = ascii85;
      break;
    }
    case kFilterLZW: {
      auto* lzw = new (std::nothrow) DLZWStream();
      if (lzw == nullptr) return generalErrMemoryError;
      // Set before the source, so that the decoder has the right code-width rule before it can
      // read any data.
      lzw->SetEarlyChange(params.early_change);
      result = lzw->SetSource(top_);
      decoder = lzw;
      break;
    }
    case kFilterFlate: {
      void* object = nullptr;
      result = factory_->CreateInstance(kClassZlibStream, &object);
      if (result != kOk) return result;
      auto* inflater = static_cast<IQrnInflateStream*>(object);
      if (inflater == nullptr) return generalErrMemoryError;
      result = inflater->SetSource(top_);
      decoder = inflater;
      break;
    }
    case kFilterCCITTFax: {
      auto* fax = new (std::nothrow) DCCITTStream();
      if (fax == nullptr) return generalErrMemoryError;
      result = fax->Init(top_, uint32_t(params.ccitt_mode), params.end_of_line != 0,
                         params.encoded_byte_align != 0, params.ccitt_columns, params.rows,
                         params.end_of_block != 0, params.black_is_1 != 0,
                         params.damaged_rows_before_error);
      decoder = fax;
      break;
    }
    case kFilterDCT: {
      auto* dct = new (std::nothrow) DDCTStream();
      if (dct == nullptr) return generalErrMemoryError;
      result = dct->Init(top_, params.color_transform);
      decoder = dct;
      break;
    }
    default:
      return pdfErrNoDecoder;
  }
  // Gives up the chain's own reference to the lower layer; from here on the chain is owned through
  // the new decoder.
  top_->Release();
  top_ = decoder;
  if (result != kOk) return result;
  // LZW and Flate are the filters that take a predictor. The predictor layer is added even for
  // kind 0, where it passes the bytes through unchanged.
  if (filter != kFilterLZW && filter != kFilterFlate) return kOk;
  auto* predictor = new (std::nothrow) DPredictorStream();
  if (predictor == nullptr) return generalErrMemoryError;
  result = predictor->Init(top_, params.predictor_kind, params.colors, params.bits_per_component,
                           params.columns, params.early_change);
  top_->Release();
  top_ = predictor;
  return result;
}

QRESULT DStream::BuildDecoderChain(IObject* filter, IObject* decode_parms) {
  // An existing chain is reused and both arguments are ignored, so a caller with new data must
  // call ReleaseChain first.
  if (top_ != nullptr) return kOk;
  QRESULT result = OpenRawData();
  if (result != kOk) return result;
  // All three conditions are needed: decryption was asked for, an xref manager exists to supply
  // the key, and the document is encrypted.
  if (decrypt_ && xref_ != nullptr && xref_->IsEncrypted() && (result = Decrypt()) != kOk) {
    return result;
  }
  std::vector<int32_t> filters;
  ParamsList params;
  if ((result = ReadFilters(filter, &filters)) != kOk) return result;
  if (filters.empty()) return kOk;
  if ((result = ReadDecodeParms(decode_parms, filters, &params.items)) != kOk) return result;
  // The first filter listed sits closest to the raw data. For [/ASCII85Decode /FlateDecode] the
  // order from the bottom is raw window, ASCII85, inflate, predictor, and readers take from the
  // predictor.
  for (size_t i = 0; i < filters.size(); ++i) {
    if (params.items[i] == nullptr) return generalErrIndexOutOfRange;
    if ((result = PushDecoder(filters[i], *params.items[i])) != kOk) return result;
  }
  return kOk;
}

// The stream is lent: no reference is added, and it stays owned by this object. Repeated calls
// return the same stream, so its users share one read position.
QRESULT DStream::GetDecodedStream(IQrnStream** top) {
  if (top == nullptr) return generalErrInvalidParameter;
  *top = nullptr;
  QRESULT result = BuildDecoderChain(nullptr, nullptr);
  // A chain that failed half-way is not handed out, nor kept for the next request.
  if (result != kOk) {
    ReleaseChain();
    return result;
  }
  *top = top_;
  return kOk;
}

// Wraps the decoded stream in a file object once and lends the same one to later callers. If
// wrapping fails, decoded_ stays null and the next call tries again.
QRESULT DStream::GetDecodedFile(DPDFFileStream** file) {
  if (file == nullptr) return generalErrInvalidParameter;
  *file = nullptr;
  if (decoded_ == nullptr) {
    IQrnStream* top = nullptr;
    QRESULT result = GetDecodedStream(&top);
    if (result != kOk) return result;
    auto* decoded = new (std::nothrow) DPDFFileStream();
    if (decoded == nullptr) return generalErrMemoryError;
    result = decoded->CreateFromStream(top);
    if (result != kOk) {
      decoded->Release();
      return result;
    }
    decoded_ = decoded;
  }
  *file = decoded_;
  return kOk;
}

// The position counts in the decoded data, not in the PDF file.
QRESULT DStream::ReadAt(int32_t position, uint32_t count, void* buffer, uint32_t* read) {
  if (buffer == nullptr || read == nullptr) return generalErrInvalidParameter;
  *read = 0;
  DPDFFileStream* decoded = nullptr;
  QRESULT result = GetDecodedFile(&decoded);
  if (result != kOk) return result;
  return decoded->ReadAt(position, count, buffer, read);
}

// Parses an object out of the decoded data, as is needed for object streams. The parser gets this
// stream's own object number and generation, and parser_ must be set, which InitInline does not
// do.
QRESULT DStream::ParseObjectAt(int32_t position, IObject** object, uint8_t decrypt) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  DPDFFileStream* decoded = nullptr;
  QRESULT result = GetDecodedFile(&decoded);
  if (result != kOk) return result;
  return parser_->ReadObject(position, decoded, object, 0, 0, nullptr, 0, object_number_,
                             generation_, decrypt);
}

// The caller gives the data range, counted from the header like data_start_ in LocateData, and the
// filter objects. The returned stream is lent and lasts until ReleaseChain, Reset, another
// InitInline or the end of this object.
QRESULT DStream::InitInline(IQrnClassFactory* factory, IObject* filter, IObject* decode_parms,
                            DPDFFileStream* file, int32_t data_start, int32_t data_end,
                            IQrnStream** top) {
  if (file == nullptr || top == nullptr) return generalErrInvalidParameter;
  *top = nullptr;
  ReleaseChain();
  // Taken before the old file is released, because both may be the same object and the release
  // could drop its last reference.
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  factory_ = factory;
  data_start_ = data_start;
  data_end_ = data_end;
  inline_ = 1;
  QRESULT result = BuildDecoderChain(filter, decode_parms);
  // Cleared whatever the outcome, so that later chains look up /Filter and /DecodeParms in the
  // dictionary again.
  inline_ = 0;
  if (result != kOk) {
    ReleaseChain();
    return result;
  }
  *top = top_;
  return kOk;
}

}  // namespace pdf
