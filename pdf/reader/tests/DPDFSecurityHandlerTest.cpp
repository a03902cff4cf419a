// The standard security handler: the corpus's qpdf-made RC4 files open with the right
// password (asking again after a wrong one), their strings and streams decrypt to what qpdf
// gives, AES and revisions above 4 are refused; key algorithms on their own.
#include "pdf/reader/DPDFSecurityHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "common/DListenerRegistry.h"
#include "common/DPasswordMessage.h"
#include "common/IListener.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DEncryptionStream.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/PDFTestSupport.h"
#include "pdf/reader/tests/TestClassFactory.h"

namespace pdf {
namespace {

// Answers password requests from a list; when the list is used up it cancels (or, with
// stay_silent, leaves the request unanswered).
class PasswordAnswers : public IListener {
 public:
  explicit PasswordAnswers(std::vector<std::string> answers, bool stay_silent = false)
      : answers_(std::move(answers)), stay_silent_(stay_silent) {}
  // Messages on other channels or of other kinds get kOk and are left untouched. The reply travels
  // through the pointers inside the request, not through the return value, so cancelling also
  // returns kOk.
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    if (channel != DPDFSecurityHandler::kPasswordChannel || message->GetType() != DPasswordMessage::kKind) {
      return kOk;
    }
    auto* request = static_cast<DPasswordMessage*>(message);
    // Recorded before any answer is chosen, so a request that ends up cancelled or unanswered is
    // counted too.
    retries.push_back(request->retry);
    if (next_ == answers_.size()) {
      if (!stay_silent_) *request->cancelled = 1;
      return kOk;
    }
    // Each answer is used once. The length is passed along, so an empty string is a real answer
    // and differs from having none left.
    const std::string& text = answers_[next_++];
    QRESULT result = request->password->SetNarrow(text.data(), uint32_t(text.size()), kVStringWindows1252);
    *request->answered = 1;
    return result;
  }
  // One entry per password request: 0 for a first request, 1 for one that follows a wrong
  // password.
  std::vector<uint32_t> retries;

 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
  bool stay_silent_;
};

// A document opened from a path, with all it needs to stay alive. The factory and the registry are
// members, so they are destroyed only after the destructor body has closed and deleted the
// document. Tests read result to learn how far opening got.
struct Opened {
  TestClassFactory factory;
  DListenerRegistry registry;
  DPDFFileStream* file = nullptr;
  DPDFDocument* document = nullptr;
  QRESULT result = kOk;

  // The listener is not owned. Tests declare it before the Opened object, so it is still there
  // when the document closes.
  Opened(const std::string& path, IListener* listener, uint32_t flags = 0) {
    if (listener != nullptr) registry.Add(DPDFSecurityHandler::kPasswordChannel, listener);
    VFile source;
    std::u16string wide(path.begin(), path.end());
    source.SetPath(reinterpret_cast<const WCHAR*>(wide.c_str()));
    file = new DPDFFileStream();
    result = file->Attach(&source);
    // document stays null here, and the destructor then only releases the file.
    if (result != kOk) return;
    document = new DPDFDocument();
    result = document->Open(file, &factory, &registry, flags);
  }
  // The document is closed, lets go of its parser and is deleted before the file reference is
  // given up, because it was opened on that file.
  ~Opened() {
    if (document != nullptr) {
      document->Close();
      document->ReleaseParser();
      delete document;
    }
    if (file != nullptr) file->Release();
  }
};

// An empty string means the file is absent, which callers turn into a skipped test.
std::string EncryptedPath(const std::string& name) {
  std::filesystem::path path = pdftest::CorpusPath() / "encrypted" / name;
  return std::filesystem::exists(path) ? path.string() : std::string();
}

// The retries column shows when the viewer is asked. Files with an empty user password open
// without a request, and the AES files are refused before one is made. {"wrong", "user1"} gives
// {0, 1}: a first request, then a repeated one. An empty answer counts as a wrong password, the
// owner password opens a file as well as the user password does, and the 32-character answer ends
// the opening after a single request.
TEST(DPDFSecurityHandlerTest, PasswordsOfTheQpdfFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    QRESULT result;
    std::vector<uint32_t> retries;  // the requests the viewer saw
  } cases[] = {
      {"rc4-40-empty-user.pdf", {}, kOk, {}},
      {"rc4-128-v4-empty-user.pdf", {}, kOk, {}},
      {"rc4-40-user1.pdf", {"user1"}, kOk, {0}},
      {"rc4-40-user1.pdf", {"wrong", "user1"}, kOk, {0, 1}},
      {"rc4-40-user1.pdf", {"owner1"}, kOk, {0}},
      {"rc4-40-user1.pdf", {"wrong"}, pdfErrPasswordCancelled, {0, 1}},
      {"rc4-128-r3-user1.pdf", {"", "user1"}, kOk, {0, 1}},
      {"rc4-128-r3-user1.pdf", {"owner1"}, kOk, {0}},
      {"rc4-128-r3-user1.pdf", {std::string(32, 'x')}, 0x07370609, {0}},
      {"aes-128-user1.pdf", {"user1"}, pdfErrEncryption, {}},
      {"aes-256-user1.pdf", {"user1"}, pdfErrEncryption, {}},
  };
  for (const Case& c : cases) {
    std::string path = EncryptedPath(c.name);
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    // A fresh list for each case, since answers are used up and retries add up.
    PasswordAnswers answers(c.answers);
    Opened opened(path, &answers);
    EXPECT_EQ(opened.result, c.result) << c.name << " " << c.answers.size();
    EXPECT_EQ(answers.retries, c.retries) << c.name;
  }
  // Nobody answers: refused.
  PasswordAnswers silent({}, true);
  Opened opened(EncryptedPath("rc4-40-user1.pdf"), &silent);
  EXPECT_EQ(opened.result, pdfErrEncryption);
  // Open flag bit 0 refuses every encrypted file, also one the empty password opens.
  PasswordAnswers none({});
  Opened refused(EncryptedPath("rc4-40-empty-user.pdf"), &none, DPDFXRefManager::kRefuseEncrypted);
  EXPECT_EQ(refused.result, pdfErrEncryption);
  EXPECT_TRUE(none.retries.empty());
}

// Every string of an object and of the dictionaries and arrays written inside it (those of
// the same object number); referenced objects are visited as objects of their own.
void CollectStrings(IObject* object, int32_t number, std::vector<std::string>* out, int depth = 0) {
  // The depth limit ends the walk for containers that lead back to themselves; what lies deeper is
  // left out without an error.
  if (object == nullptr || depth > 8) return;
  if (object->GetType() == kTypeLiteralString) {
    auto* s = static_cast<DLiteralString*>(object);
    out->emplace_back(reinterpret_cast<const char*>(s->GetBytes()), s->GetLength());
  } else if (object->GetType() == kTypeHexadecimalString) {
    auto* s = static_cast<DHexadecimalString*>(object);
    out->emplace_back(reinterpret_cast<const char*>(s->GetBytes()), s->GetLength());
  } else if (object->GetType() == kTypeArray) {
    auto* array = static_cast<DArray*>(object);
    for (int32_t i = 0; i < array->GetCount(); ++i) {
      ObjectRef item;
      // An item that cannot be read is passed over, so this walk alone does not prove that every
      // item is readable.
      if (array->GetItem(i, item.Out()) == kOk) CollectStrings(item.Get(), number, out, depth + 1);
    }
  } else if (object->GetType() == kTypeDictionary || object->GetType() == kTypeStream) {
    auto* dictionary = static_cast<DDictionary*>(object);
    // Callers start with -1, and the first dictionary on the way down supplies the number. The
    // parameter is a copy, so two dictionaries in a top-level array each take their own number.
    if (number < 0) number = dictionary->GetObjectNumber();  // the object's own (or its stream's)
    // A different number means the dictionary was reached through a reference. Leaving it out
    // keeps its strings from being looked for in the wrong object's output.
    if (dictionary->GetObjectNumber() != number) return;
    int32_t count = 0;
    dictionary->GetCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      ObjectRef value;
      // The dictionary's own decrypt flag is passed on, so its values are read under the same
      // setting as the dictionary.
      if (dictionary->GetValueAt(i, value.Out(), dictionary->GetDecryptFlag()) == kOk) {
        CollectStrings(value.Get(), number, out, depth + 1);
      }
    }
  }
}

// How qpdf shows a string: (text) when printable, else <hex>.
std::string QpdfForm(const std::string& s) {
  // One unprintable byte, parenthesis or backslash turns the whole string to hex: ab gives (ab),
  // but a(b gives <612862>. An empty string counts as printable and gives ().
  bool printable = true;
  for (unsigned char c : s) printable = printable && c >= 0x20 && c < 0x7F && c != '(' && c != ')' && c != '\\';
  if (printable) return "(" + s + ")";
  std::string hex = "<";
  char buffer[3];
  // Read as unsigned char, a byte such as 0xE9 prints as e9; a negative char would be widened to
  // more than two digits. The buffer holds two digits and the terminator.
  for (unsigned char c : s) {
    std::snprintf(buffer, sizeof buffer, "%02x", c);
    hex += buffer;
  }
  return hex + ">";
}

// Every object in qpdf's cross-reference list is looked up through the reader as well. Its strings
// are searched for in qpdf's printed form of the object, and its decoded stream is compared byte
// for byte with qpdf's output.
TEST(DPDFSecurityHandlerTest, ObjectsAndStreamsMatchQpdf) {
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
  struct Case {
    const char* name;
    const char* password;
  } cases[] = {{"rc4-40-empty-user.pdf", ""},
               {"rc4-40-user1.pdf", "user1"},
               {"rc4-128-r3-user1.pdf", "user1"},
               {"rc4-128-v4-empty-user.pdf", ""},
               // Strings inside an encrypted object stream are not encrypted on their own.
               {"rc4-128-objstm-user1.pdf", "user1"}};
  for (const Case& c : cases) {
    std::string path = std::string(c.name) == "rc4-128-objstm-user1.pdf"
                           ? pdftest::DataPath("security/rc4-128-objstm-user1.pdf").string()
                           : EncryptedPath(c.name);
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    PasswordAnswers answers({c.password});
    Opened opened(path, &answers);
    ASSERT_EQ(opened.result, kOk) << c.name;
    std::string qpdf = std::string("qpdf --password=") + c.password + " ";
    auto xref = pdftest::RunCommand(qpdf + "--show-xref " + pdftest::Quote(path));
    ASSERT_EQ(xref.status, 0) << c.name;
    // qpdf's view of every object, decrypted.
    std::string everything =
        pdftest::RunCommand(qpdf + "--qdf --object-streams=disable --decrypt " + pdftest::Quote(path) + " -").output;
    int streams = 0, strings = 0;
    std::istringstream lines(xref.output);
    std::string line;
    while (std::getline(lines, line)) {
      int number = 0, generation = 0;
      // Object lines begin like "12/0:", giving number 12 and generation 0. Any line that does not
      // yield both numbers is ignored.
      if (std::sscanf(line.c_str(), "%d/%d:", &number, &generation) != 2) continue;
      std::string object = " --show-object=" + std::to_string(number) + "," + std::to_string(generation) + " ";
      ObjectRef ours;
      ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(number, generation, ours.Out(), 1), kOk);
      // The lookup can succeed without an object, and then there is nothing to compare.
      if (!ours) continue;
      std::string shown = pdftest::RunCommand(qpdf + object + pdftest::Quote(path)).output;
      // The encryption dictionary and cross-reference streams are never encrypted; the
      // reader reads them without decryption, never as objects of the document.
      if (shown.find("/Filter /Standard") != std::string::npos ||
          shown.find("/Type /XRef") != std::string::npos) {
        continue;
      }
      std::vector<std::string> found;
      // -1 makes the walk take the number from the object itself.
      CollectStrings(ours.Get(), -1, &found);
      for (const std::string& s : found) {
        // In an object stream every object carries the stream's number, so the strings of
        // objects it refers to may come along: those must be in qpdf's view of the file.
        EXPECT_TRUE(shown.find(QpdfForm(s)) != std::string::npos ||
                    everything.find(QpdfForm(s)) != std::string::npos)
            << c.name << " object " << number << " " << QpdfForm(s);
        ++strings;
      }
      // Streams with DCTDecode take no part in the byte comparison; the strings of their
      // dictionaries have already been checked above.
      if (ours.Type() != kTypeStream || shown.find("/DCTDecode") != std::string::npos) continue;
      IQrnStream* top = nullptr;
      ASSERT_EQ(static_cast<DStream*>(ours.Get())->GetDecodedStream(&top), kOk) << number;
      QRESULT result;
      auto decoded = test::ReadAll(top, &result, 4096);
      EXPECT_EQ(result, kOk);
      std::string expected = pdftest::RunCommand(qpdf + object + "--filtered-stream-data " + pdftest::Quote(path)).output;
      // Compared inside EXPECT_TRUE, so a mismatch reports the file and object number instead of
      // printing both byte strings.
      EXPECT_TRUE(std::string(decoded.begin(), decoded.end()) == expected) << c.name << " stream " << number;
      ++streams;
    }
    // Without these counts the test would pass even if no cross-reference line had been parsed and
    // nothing compared.
    EXPECT_GT(streams, 0) << c.name;
    if (std::string(c.name).find("user1") != std::string::npos &&
        std::string(c.name) != "rc4-128-r3-user1.pdf") {  // those with strings outside streams
      EXPECT_GT(strings, 0) << c.name;
    }
  }
}

// The corpus's other encrypted files: opened with the empty password where it works, refused
// with the encryption code where the handler does not support them.
TEST(DPDFSecurityHandlerTest, OtherEncryptedFilesOfTheCorpus) {
  struct Case {
    const char* name;
    QRESULT result;
  } cases[] = {{"bug900822.pdf", kOk},      {"issue17215.pdf", kOk},
               {"bug1782186.pdf", pdfErrEncryption},  // AES (revision 4)
               {"issue6010_1.pdf", pdfErrEncryption},  // revision 6
               {"issue21579.pdf", pdfErrEncryption}, {"saslprep-r6.pdf", pdfErrEncryption}};
  for (const Case& c : cases) {
    std::filesystem::path path = pdftest::CorpusPath() / c.name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    // With no answers to give, any password request is cancelled and ends in another code. So kOk
    // proves that the empty password was enough, and pdfErrEncryption that the handler itself
    // refused the file.
    PasswordAnswers none({});
    Opened opened(path.string(), &none);
    EXPECT_EQ(opened.result, c.result) << c.name;
  }
}

// Key algorithms on values qpdf computes: the file keys it shows with --show-encryption-key.
TEST(DPDFSecurityHandlerTest, KeysAndPaddingOnTheirOwn) {
  uint8_t padded[32];
  DPDFSecurityHandler::PadPassword(reinterpret_cast<const uint8_t*>("user1"), 5, padded);
  EXPECT_EQ(std::memcmp(padded, "user1", 5), 0);
  EXPECT_EQ(padded[5], 0x28);
  EXPECT_EQ(padded[31], 0xA9);
  // A longer password is cut at 32 bytes and gets no padding, so the last byte is still an a. The
  // temporary string lives until the call has returned.
  DPDFSecurityHandler::PadPassword(reinterpret_cast<const uint8_t*>(std::string(40, 'a').data()), 40, padded);
  EXPECT_EQ(padded[31], 'a');

  // A revision 3 handler with a 16-byte key gives 16-byte object keys; 5 bytes give 10.
  DPDFSecurityHandler handler;
  uint8_t zeros[32] = {};
  handler.SetValues(3, 16, zeros, zeros, -4, nullptr, 0);
  uint8_t key[16];
  uint32_t length = 0;
  // An object key is five bytes longer than the file key but at most 16: 16 + 5 is held to 16, and
  // 5 + 5 gives 10. Only the lengths are checked here, not the key bytes.
  handler.GetObjectKey(7, 0, key, &length);
  EXPECT_EQ(length, 16u);
  // The same handler is set again, so the second SetValues has to replace the earlier revision and
  // key length completely.
  handler.SetValues(2, 5, zeros, zeros, -4, nullptr, 0);
  handler.GetObjectKey(7, 0, key, &length);
  EXPECT_EQ(length, 10u);
}

TEST(DPDFSecurityHandlerTest, FileKeysMatchQpdf) {
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
  for (const char* name : {"rc4-40-user1.pdf", "rc4-128-r3-user1.pdf"}) {
    std::string path = EncryptedPath(name);
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    auto shown = pdftest::RunCommand("qpdf --password=user1 --show-encryption-key --show-encryption " +
                                     pdftest::Quote(path));
    size_t at = shown.output.find("Encryption key = ");
    ASSERT_NE(at, std::string::npos);
    // The label is 17 characters long, so the key runs from at + 17 to the end of that line.
    std::string expected = shown.output.substr(at + 17, shown.output.find('\n', at) - at - 17);
    PasswordAnswers answers({"user1"});
    Opened opened(path, &answers);
    ASSERT_EQ(opened.result, kOk);
    // Room for the longest key used here, 16 bytes; the 40-bit file fills only the first five, and
    // length says how many to print.
    uint8_t key[16];
    uint32_t length = 0;
    ASSERT_EQ(opened.document->GetXRefManager()->GetSecurityHandler().GetFileKey(key, &length), kOk);
    std::string hex;
    char buffer[3];
    for (uint32_t i = 0; i < length; ++i) {
      std::snprintf(buffer, sizeof buffer, "%02x", key[i]);
      hex += buffer;
    }
    EXPECT_EQ(hex, expected) << name;
  }
}

TEST(DEncryptionStreamTest, GoingBackAndFarForward) {
  std::vector<uint8_t> plain(5000);
  // The values step by 7 modulo 256 and repeat only every 256 bytes, so output shifted by a few
  // bytes cannot pass as correct.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
  const uint8_t key[] = {1, 2, 3, 4, 5};
  // RC4 combines the data with a key stream by exclusive or, so the same routine encrypts and
  // decrypts. The state moves on with each byte, which is why a fresh one is made from the key.
  std::vector<uint8_t> cipher = plain;
  RC4State state;
  RC4Init(key, 5, &state);
  RC4Crypt(cipher.data(), int32_t(cipher.size()), &state);
  auto* source = new test::MemoryStream(cipher, 700);
  auto* stream = new DEncryptionStream();
  // An unknown mode is refused, and the stream can still be initialised properly afterwards.
  EXPECT_EQ(stream->Init(source, 2, key, 5), generalErrNotImplemented);
  ASSERT_EQ(stream->Init(source, DEncryptionStream::kModeRC4, key, 5), kOk);
  // The stream holds its own reference from Init on, which keeps source usable for the SetSource
  // call further down.
  source->Release();
  QRESULT result;
  EXPECT_EQ(test::ReadAll(stream, &result, 333), plain);
  // The key stream runs only forwards, so going back to the start means setting up the cipher
  // again from the key. A state left at byte 5000 would turn the second reading into garbage.
  ASSERT_EQ(stream->Seek(0, 0), kOk);
  EXPECT_EQ(test::ReadAll(stream, &result, 5000), plain);
  ASSERT_EQ(stream->Seek(0, 0), kOk);
  // Counted from the current position, which is 0. The 4000 skipped bytes must still use up key
  // stream, or the ten bytes read next would be decrypted with the wrong part of it.
  ASSERT_EQ(stream->Seek(4000, 1), kOk);
  uint8_t piece[10];
  uint32_t got = 0;
  ASSERT_EQ(stream->Read(10, piece, &got), kOk);
  EXPECT_TRUE(std::equal(piece, piece + 10, plain.begin() + 4000));
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, 5000u);
  // Only seeks from the start (0) and from the current position (1) are used with success here;
  // one from the end (2) is refused.
  EXPECT_EQ(stream->Seek(0, 2), generalErrNotImplemented);
  EXPECT_EQ(stream->SetSource(source), generalErrNotImplemented);
  stream->Release();
}

}  // namespace
}  // namespace pdf
