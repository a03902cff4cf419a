// MetafileBuilder: hand-built WMF and EMF pictures for tests, record by record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace metafile_test {

// Builds metafiles as byte strings, low byte first whatever the host's byte order. Record works
// out the size field from its parameters, while RawRecord takes the bytes as they are, so a test
// can give a size that is not true. Both builders gather records in a body, and Finish puts the
// header before it and the end record after it, from totals kept along the way.
inline void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A WMF: records of 16-bit parameters; Finish writes the header with the largest record and
// the end record.
class WmfBuilder {
 public:
  void Record(uint16_t function, std::initializer_list<int> words) {
    std::string r;
    // The size counts 16-bit words, with three for the size and function themselves: four
    // parameters give 7.
    Put32(&r, 3 + static_cast<uint32_t>(words.size()));
    Put16(&r, function);
    for (int w : words) Put16(&r, static_cast<uint16_t>(w));
    RawRecord(r);
  }
  void RawRecord(const std::string& r) {
    // Measured from the bytes given, not from the size they claim.
    if (r.size() / 2 > largest_) largest_ = static_cast<uint32_t>(r.size() / 2);
    body_ += r;
  }
  std::string Finish(bool placeable = false, uint16_t objects = 4) const {
    std::string out;
    if (placeable) {
      Put32(&out, 0x9AC6CDD7);
      out.append(18, '\0');
    }
    Put16(&out, 1);
    Put16(&out, 9);
    Put16(&out, 0x300);
    // In words: 18 header bytes, the body and 6 for the end record. A body of 14 bytes gives 38 /
    // 2 = 19; the 22 placeable bytes are left out.
    Put32(&out, static_cast<uint32_t>((18 + body_.size() + 6) / 2));
    Put16(&out, objects);
    Put32(&out, largest_ < 3 ? 3 : largest_);
    Put16(&out, 0);
    out += body_;
    Put32(&out, 3);
    Put16(&out, 0);
    return out;
  }

 private:
  std::string body_;
  uint32_t largest_ = 3;
};

// An EMF: 32-bit fields after type and size; the header names a frame and a device.
class EmfBuilder {
 public:
  EmfBuilder(int frame_right = 1000, int frame_bottom = 500, int device_w = 100, int device_h = 100,
             int mm_w = 10, int mm_h = 10)
      : frame_right_(frame_right), frame_bottom_(frame_bottom), device_w_(device_w),
        device_h_(device_h), mm_w_(mm_w), mm_h_(mm_h) {}
  void Record(uint32_t type, std::initializer_list<uint32_t> fields) {
    std::string r;
    Put32(&r, type);
    // Here the size is in bytes: four fields give 8 + 16 = 24.
    Put32(&r, 8 + 4 * static_cast<uint32_t>(fields.size()));
    for (uint32_t f : fields) Put32(&r, f);
    body_ += r;
    ++records_;
  }
  void RawRecord(const std::string& r) {
    body_ += r;
    ++records_;
  }
  std::string Finish(uint32_t signature = 0x464D4520, bool with_eof = true) const {
    std::string out;
    Put32(&out, 1);
    // The header is 22 fields of four bytes; adding one means changing this size.
    Put32(&out, 88);
    // The bounds are inclusive, so a device 100 pixels wide ends at 99.
    for (int v : {0, 0, device_w_ - 1, device_h_ - 1}) Put32(&out, v);
    for (int v : {0, 0, frame_right_, frame_bottom_}) Put32(&out, v);
    Put32(&out, signature);
    Put32(&out, 0x10000);
    Put32(&out, 0);  // total size, not checked
    // The header counts as a record, and so does the end record when there is one.
    Put32(&out, records_ + (with_eof ? 2 : 1));
    Put32(&out, 1);  // handles, reserved
    Put32(&out, 0);
    Put32(&out, 0);
    Put32(&out, 0);
    Put32(&out, device_w_);
    Put32(&out, device_h_);
    Put32(&out, mm_w_);
    Put32(&out, mm_h_);
    out += body_;
    if (with_eof) {
      Put32(&out, 14);
      Put32(&out, 20);
      Put32(&out, 0);
      Put32(&out, 16);
      // The end record repeats its size of 20 in its last field.
      Put32(&out, 20);
    }
    return out;
  }

 private:
  std::string body_;
  uint32_t records_ = 0;
  int frame_right_, frame_bottom_, device_w_, device_h_, mm_w_, mm_h_;
};

}  // namespace metafile_test
