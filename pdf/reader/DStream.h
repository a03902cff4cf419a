// pdf::DStream: a stream object: its dictionary, the bounds of its raw data, and the chain of
// decoders named by /Filter and /DecodeParms, built on first use.
#pragma once

#include <vector>

#include "pdf/reader/DDictionary.h"

class IQrnStream;

namespace pdf {

class DStream : public DDictionary {
 public:
  // Filter numbers.
  enum Filter : int32_t {
    kFilterUnknown = 0,
    kFilterASCIIHex = 1,
    kFilterASCII85 = 2,
    kFilterLZW = 3,
    kFilterFlate = 4,
    kFilterRunLength = 5,
    kFilterCCITTFax = 6,
    kFilterJBIG2 = 7,
    kFilterDCT = 8,
    kFilterJPX = 9,
    kFilterCrypt = 10,
  };

  // Decoding parameters of one filter (predictor, CCITT and DCT entries), with their defaults.
  struct FilterParams {
    uint32_t predictor_kind = 0;
    uint32_t colors = 1;
    uint32_t bits_per_component = 8;
    uint32_t columns = 1;
    uint32_t early_change = 1;
    int32_t ccitt_mode = 1;
    uint8_t end_of_line = 0;
    uint8_t encoded_byte_align = 0;
    uint32_t ccitt_columns = 1728;
    uint32_t rows = 0;
    uint8_t end_of_block = 1;
    uint8_t black_is_1 = 0;
    uint32_t damaged_rows_before_error = 0;
    int32_t color_transform = -1;
  };

  DStream();
  ~DStream() override;
  void Reset() override;
  // The position of the last character of "endstream".
  QRESULT GetEndOffset(int32_t* end) override;

  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
               DPDFParser* parser, int32_t position, const uint8_t* lookahead,
               uint32_t lookahead_count, int32_t object_number, int32_t generation,
               uint8_t decrypt);
  // An inline image: filter and parameters given, the chain built at once; its top is
  // borrowed.
  QRESULT InitInline(IQrnClassFactory* factory, IObject* filter, IObject* decode_parms,
                     DPDFFileStream* file, int32_t data_start, int32_t data_end,
                     IQrnStream** top);

  // The top of the decoder chain, borrowed: it lives as long as this object.
  QRESULT GetDecodedStream(IQrnStream** top);
  // Positioned reads and object parsing over the decoded data.
  QRESULT ReadAt(int32_t position, uint32_t count, void* buffer, uint32_t* read);
  QRESULT ParseObjectAt(int32_t position, IObject** object, uint8_t decrypt);
  // The decoded data as a file (made on first use), borrowed.
  QRESULT GetDecodedFile(DPDFFileStream** file);
  QRESULT Decrypt();

  int32_t GetDataStart() const { return data_start_; }
  int32_t GetDataEnd() const { return data_end_; }
  static int32_t SelectFilter(const char* name);

 private:
  QRESULT LocateData();
  QRESULT OpenRawData();
  QRESULT BuildDecoderChain(IObject* filter, IObject* decode_parms);
  QRESULT ReadFilters(IObject* filter, std::vector<int32_t>* filters);
  QRESULT ReadDecodeParms(IObject* decode_parms, const std::vector<int32_t>& filters,
                          std::vector<FilterParams*>* params);
  QRESULT ReadParams(int32_t filter, DDictionary* dictionary, FilterParams** params);
  QRESULT PushDecoder(int32_t filter, const FilterParams& params);
  void ReleaseChain();

  IQrnStream* top_;
  DPDFFileStream* decoded_;
  int32_t data_start_;
  int32_t data_end_;
  int32_t stream_end_;
  uint8_t inline_;
};

}  // namespace pdf
