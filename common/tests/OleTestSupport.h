// Helpers for the compound-file tests, the fuzz target and the benchmark: paths between the
// host layer's form and Linux's, temporary files, and a walk that reads every stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/Sha256.h"

// "/a/b" <-> u"\\a\\b".
inline std::u16string OleWidePath(const std::string& path) {
  std::u16string out;
  for (char c : path) out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<uint8_t>(c));
  return out;
}

inline std::string OleLinuxPath(const WCHAR* path) {
  std::string out;
  for (; *path != 0; path++) out += *path == u'\\' ? '/' : static_cast<char>(*path);
  return out;
}

// Writes bytes into a new temporary file and leaves it open read/write at position 0.
inline QRESULT OleTempFileWith(VFile* file, const void* bytes, uint32_t count) {
  QRESULT rc = file->OpenTemp();
  if (rc == kOk && count > 0) rc = file->Write(count, bytes, nullptr);
  if (rc == kOk) rc = file->Seek(0, 0);
  return rc;
}

struct OleStreamDigest {
  std::string path;  // names from the root, joined by '/'
  uint32_t index;
  uint32_t size;
  uint32_t hashed;  // bytes the reader delivered (and that were hashed), up to the limit
  QRESULT result;   // of the reads
  std::string sha256;
};

// How many bytes of a stream to read; by default all of them.
typedef uint32_t (*OleDigestLimit)(const OleDirEntry& entry, void* context);

// Reads every stream below storage in 64 KB reads, hashing the bytes the reader delivers (the
// zeros it hands out past the end of a short chain or file are left out), at most limit bytes
// of each; storages met twice are not entered again.  A stream whose reads fail is still listed,
// with the bytes it delivered before the failure.  Returns the first failure.
inline QRESULT OleDigestStreams(OleStorage storage, const std::string& prefix,
                                std::vector<OleStreamDigest>* out, std::set<uint32_t>* seen,
                                OleDigestLimit limit = nullptr, void* context = nullptr) {
  uint32_t count = 0;
  QRESULT rc = OleGetChildCount(storage, &count);
  if (rc != kOk) return rc;
  QRESULT first = kOk;
  std::vector<uint8_t> buffer(65536);
  for (uint32_t i = 0; i < count; i++) {
    OleDirEntry entry;
    rc = OleGetChildEntry(storage, i, &entry);
    if (rc == kOk && entry.type == kOleTypeStream) {
      OleStream stream = nullptr;
      rc = OleOpenStreamFromEntry(storage, 0, &entry, &stream);
      OleStreamDigest digest{prefix + entry.name, entry.index, entry.size, 0, rc, ""};
      Sha256 hash;
      uint32_t remaining = limit != nullptr ? limit(entry, context) : entry.size;
      while (rc == kOk && remaining > 0) {
        uint32_t want = remaining < buffer.size() ? remaining : uint32_t(buffer.size());
        uint32_t got = 0;
        rc = OleReadStream(stream, want, buffer.data(), &got);
        hash.Update(buffer.data(), got);
        digest.hashed += got;
        remaining -= want;
        if (got < want) break;
      }
      if (stream != nullptr) OleCloseStream(stream);
      digest.result = rc;
      digest.sha256 = hash.HexDigest();
      out->push_back(digest);
    } else if (rc == kOk && entry.type == kOleTypeStorage && seen->insert(entry.index).second) {
      OleStorage sub = nullptr;
      rc = OleOpenSubStorage(storage, &entry, &sub);
      if (rc == kOk) {
        rc = OleDigestStreams(sub, prefix + entry.name + "/", out, seen, limit, context);
        OleCloseStorage(sub);
      }
    }
    if (rc != kOk && first == kOk) first = rc;
  }
  return first;
}

// Runs a command and gives its standard output.
inline bool OleRunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output->append(chunk, n);
  return pclose(pipe) == 0;
}

inline bool OleHaveOlefile() {
  std::string ignored;
  return OleRunCommand("/usr/bin/python3 -c 'import olefile' 2>/dev/null", &ignored);
}

inline std::string OleShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
