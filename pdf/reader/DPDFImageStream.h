// DPDFImageStream: an image of a page as the page engine and the picture code take it: its
// description and the stream of its samples (the mask pair is never set by the reader).
#pragma once

#include <cstdint>

#include "common/IPDFImageStream.h"

namespace pdf {

class DPDFFileStream;

class DPDFImageStream : public IPDFImageStream {
 public:
  DPDFImageStream();
  DPDFImageStream(const DPDFImageStream&) = delete;
  DPDFImageStream& operator=(const DPDFImageStream&) = delete;
  ~DPDFImageStream() override;

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT GetImageInfo(PDFImageInfo* info) override;
  QRESULT GetMaskInfo(PDFImageInfo* info) override;
  QRESULT SetOrientation(uint32_t flag) override;
  uint32_t GetOrientation() override;
  QRESULT ReadMask(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT WriteMask(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT SeekMask(int32_t offset, uint32_t origin) override;
  QRESULT TellMask(uint32_t* position) override;
  QRESULT GetMaskSize(uint32_t* size) override;
  QRESULT SetMaskSize(uint32_t size) override;
  QRESULT SetPaintColor(const uint8_t color[4]) override;

  // Copies the description, taking over its decode array and palette (new[]), and takes a
  // reference to the sample stream.
  QRESULT SetImage(const PDFImageInfo* info, IQrnStream* samples);
  // Takes a reference to the file that the sample stream reads (an inline image's page
  // content), so that it outlives the page.
  void HoldFile(DPDFFileStream* file);

 private:
  static void FreeTables(PDFImageInfo* info);

  uint32_t reference_count_ = 1;
  uint8_t orientation_ = 0;
  uint8_t mask_present_ = 0;
  PDFImageInfo image_{};
  PDFImageInfo mask_{};
  IQrnStream* samples_ = nullptr;
  IQrnStream* mask_samples_ = nullptr;
  DPDFFileStream* file_ = nullptr;
};

}  // namespace pdf
