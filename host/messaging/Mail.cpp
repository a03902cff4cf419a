// The mail composer's stand-in: the message goes into Application Data/Outbox/Mail as a .eml
// file (multipart/mixed: a text part, then each attachment in base64).  Header texts that come
// from the caller are encoded (RFC 2047 words, RFC 2231 file names), so no text can end a
// header line or add one.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "host/files/Files.h"
#include "host/files/PathMapping.h"
#include "host/messaging/Messaging.h"
#include "host/modules/ModuleText.h"
#include "host/shell/Shell.h"

namespace {

// Builds a complete MIME message in memory from a compose record and stores it as a new file in
// the mail outbox. MailComposeMessage first reads the attachments, then writes the headers, the
// body part and the attachment parts, and only then touches the outbox. The helpers above it each
// turn one kind of input into a form that fits its place: header text, file name parameter, body
// or base64 data. The finished message is written under a temporary name and linked to its final
// one, so a reader never sees half a message under the .eml name.
std::string Base64(const std::string& data, size_t line_length) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(data.size() / 3 * 4 + data.size() / 54 * 2 + 8);
  size_t column = 0;
  for (size_t i = 0; i < data.size(); i += 3) {
    // Three bytes fill 24 bits, cut into four 6-bit digits; missing bytes count as zero and their
    // digits become "=". "Ma" is 0x4D6100, giving 19, 22, 4 and padding: "TWE=".
    unsigned value = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) value |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) value |= static_cast<unsigned char>(data[i + 2]);
    out += kDigits[(value >> 18) & 63];
    out += kDigits[(value >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(value >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kDigits[value & 63] : '=';
    column += 4;
    if (line_length != 0 && column >= line_length) {
      out += "\r\n";
      column = 0;
    }
  }
  // Ends a last, shorter line; a full one was already ended in the loop. A line_length of 0 means
  // no breaks, as encoded words need.
  if (line_length != 0 && column != 0) out += "\r\n";
  return out;
}

bool PlainHeaderText(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  // Plain text holding "=?" could be read as an encoded word, so it must be encoded too.
  return text.find("=?") == std::string::npos;
}

// A header value: as it is when plain printable ASCII, else RFC 2047 encoded words of UTF-8
// (each at most 75 characters, never splitting a character), folded onto lines of their own.
std::string HeaderText(const std::string& text) {
  if (PlainHeaderText(text)) return text;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // 45 bytes become 60 base64 digits, and with the 12 characters of framing a word is 72 long,
    // under the limit of 75. The end then moves back off UTF-8 continuation bytes so each word
    // decodes by itself.
    size_t end = std::min(text.size(), start + 45);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(start, end - start), 0) + "?=";
    start = end;
  }
  return out;
}

// A file name parameter: a quoted string when plain, else RFC 2231 percent-encoded UTF-8.
std::string FileNameParameter(const char* name, const std::string& file_name) {
  bool plain = PlainHeaderText(file_name);
  for (char c : file_name) {
    // A quote or backslash would need escaping inside a quoted string, so such names take the
    // percent-encoded form.
    if (c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(name) + "=\"" + file_name + "\"";
  static const char kHex[] = "0123456789ABCDEF";
  // The star after the parameter name marks the encoded form: "é.txt" becomes
  // name*=UTF-8''%C3%A9.txt.
  std::string out = std::string(name) + "*=UTF-8''";
  for (unsigned char c : file_name) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    if (safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Text of the record as UTF-8 ("" for null).
std::string Field(LPCWSTR text) {
  if (text == nullptr) return std::string();
  std::u16string_view view(text);
  return host::modules::Utf8(view);
}

// Body text with CR LF line ends.
std::string BodyText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Attachment {
  std::string name;  // UTF-8 file name
  std::string data;
};

// Reads the whole file into memory and returns a Win32 error code, ERROR_SUCCESS when the end was
// reached. On a failed read the data so far stays in the record, so the caller must check the
// result.
DWORD ReadAttachment(LPCWSTR path, Attachment* attachment) {
  if (path == nullptr || path[0] == 0) return ERROR_INVALID_PARAMETER;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      error = GetLastError();
      break;
    }
    if (read == 0) break;
    attachment->data.append(buffer, read);
  }
  CloseHandle(file);
  std::u16string_view whole(path);
  // Both separators count, and only the last part of the path goes into the message, not the
  // sender's folders.
  size_t slash = whole.find_last_of(u"\\/");
  attachment->name = host::modules::Utf8(slash == std::u16string_view::npos ? whole
                                                                            : whole.substr(slash + 1));
  return error;
}

// The underscore is not a base64 digit, and the body and attachments are all base64, so the
// boundary cannot occur inside a part.
std::string Boundary(unsigned serial) {
  char text[64];
  std::snprintf(text, sizeof text, "=_penwick_%ld_%d_%u", static_cast<long>(::time(nullptr)),
                static_cast<int>(::getpid()), serial);
  return text;
}

std::string DateHeader() {
  char text[64];
  time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  ::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
  return text;
}

// write() may take only part of the data, so the loop goes on from where it stopped; an error or a
// zero count ends it as a failure.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields) {
  if (fields == nullptr || fields->cbSize != sizeof(MAILCOMPOSEFIELDS) ||
      (fields->cAttachments != 0 && fields->ppszAttachments == nullptr)) {
    return E_INVALIDARG;
  }
  std::vector<Attachment> attachments(fields->cAttachments);
  // The first attachment that fails ends the call before the outbox is touched.
  for (DWORD i = 0; i < fields->cAttachments; ++i) {
    DWORD error = ReadAttachment(fields->ppszAttachments[i], &attachments[i]);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  }
  static std::atomic<unsigned> serial{0};
  // Gives each call in this process its own number, which keeps boundaries and file names apart
  // when two threads compose in the same second.
  unsigned number = ++serial;
  std::string boundary = Boundary(number);

  std::string message;
  // Line breaks and other control characters mean nothing in an address or a subject: each
  // becomes a space, so the text stays on its header.
  auto header = [&message](const char* name, std::string value) {
    for (char& c : value) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    // An empty or null field leaves its header out altogether.
    if (!value.empty()) message += std::string(name) + ": " + HeaderText(value) + "\r\n";
  };
  header("To", Field(fields->pszTo));
  header("Cc", Field(fields->pszCc));
  header("Bcc", Field(fields->pszBcc));
  header("Subject", Field(fields->pszSubject));
  message += "Date: " + DateHeader() + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  // Mail programs that know this header open the message as a draft still to be sent.
  message += "X-Unsent: 1\r\n";
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  message += "--" + boundary + "\r\n";
  message += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  // 76 digits a line is the MIME limit and a multiple of 4, so each full line holds 57 bytes.
  message += Base64(BodyText(Field(fields->pszBody)), 76);
  for (const Attachment& attachment : attachments) {
    message += "\r\n--" + boundary + "\r\n";
    message += "Content-Type: application/octet-stream; " +
               FileNameParameter("name", attachment.name) + "\r\n";
    message += "Content-Disposition: attachment; " +
               FileNameParameter("filename", attachment.name) + "\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n";
    message += Base64(attachment.data, 76);
  }
  // The two dashes after the boundary mark the end of the last part.
  message += "\r\n--" + boundary + "--\r\n";

  std::string folder = host::ApplicationDataSubfolder("Outbox/Mail");
  if (folder.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  char stamp[32];
  time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  ::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[96];
    std::snprintf(name, sizeof name, "%s-%d-%u-%d.eml", stamp, static_cast<int>(::getpid()),
                  number, attempt);
    std::string target = folder + "/" + name;
    std::string partial = target + ".part";
    // O_EXCL refuses a leftover partial file of the same name; any failure to open moves on to the
    // next attempt number, and after 1000 the call gives E_FAIL.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // The data is flushed before the final name appears, so that name stands for a complete file.
    bool written = WriteAll(fd, message) && ::fsync(fd) == 0;
    // close() comes first in the expression so that it runs even after a failed write; its own
    // failure counts as well.
    written = ::close(fd) == 0 && written;
    // link() refuses an existing name, so a message is never written over.
    if (written && ::link(partial.c_str(), target.c_str()) == 0) {
      ::unlink(partial.c_str());
      return S_OK;
    }
    ::unlink(partial.c_str());
    // A failed write ends the call, while a message that was written but could not be linked is
    // tried again under the next name.
    if (!written) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  }
  return E_FAIL;
}
