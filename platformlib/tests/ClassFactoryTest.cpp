// The library as programs reach it: loaded from the program folder, its factory found by the
// export's name, and every class code answered as it should be before and after SetHost.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnClassFactory.h"
#include "common/IQrnFileStream.h"
#include "common/IQrnFont.h"
#include "common/IQrnFontManager.h"
#include "common/IQrnInflateStream.h"
#include "common/IQrnOleStreamStream.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/TempFolder.h"
#include "platformlib/tests/HostWindow.h"
#include "platformlib/tests/MemoryStream.h"

namespace {

// Loads the built library anew for each test and gets a factory from its export, as a program
// would. Ask checks a class code's result together with the out pointer and hands the untyped
// pointer back; the test casts it and releases it. SetHost divides the tests: before it the canvas
// and font manager codes are refused, after it they answer, while the codes in CheckHostFreeCodes
// must behave alike on both sides. Interfaces have to be released, and the factory deleted, before
// the library is unloaded.
class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBuildProgramFolder();
    module_ = LoadLibraryW(u"QrnPlatformLib.dll");
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
    get_factory_ = reinterpret_cast<QrnGetClassFactoryProc>(
        GetProcAddressW(module_, u"GetClassFactory"));
    ASSERT_NE(get_factory_, nullptr);
    ASSERT_EQ(get_factory_(&factory_), 0u);
    ASSERT_NE(factory_, nullptr);
  }
  // gtest runs this even when an ASSERT in SetUp has failed, so the members start as null and a
  // half-finished start is undone without touching what was not made.
  void TearDown() override {
    // The factory goes before the library, since the code behind it lives in the module that
    // FreeLibrary may unmap. A test that deletes the factory itself must set the member to null
    // first.
    delete factory_;
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Asks for a class code and checks the answer; the object, if any, is the caller's.
  void* Ask(uint32_t code, QRESULT expected) {
    // The out pointer starts as a non-null marker, so a refused code passes the null check below
    // only if CreateInstance itself cleared the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(code, &object), expected) << std::hex << code;
    if (expected != 0) {
      EXPECT_EQ(object, nullptr) << std::hex << code;
    } else {
      EXPECT_NE(object, nullptr) << std::hex << code;
    }
    return object;
  }

  // The codes whose answer does not depend on the host window.
  void CheckHostFreeCodes() {
    auto* file = static_cast<IQrnFileStream*>(Ask(kClassFileStream, 0));
    if (file != nullptr) {
      EXPECT_EQ(file->Release(), 0u);
    }
    auto* inflater = static_cast<IQrnInflateStream*>(Ask(kClassZlibStream, 0));
    if (inflater != nullptr) {
      EXPECT_EQ(inflater->Release(), 0u);
    }
    auto* window = static_cast<IQrnOleStreamStream*>(Ask(kClassOleStreamStream, 0));
    if (window != nullptr) {
      EXPECT_EQ(window->Release(), 0u);
    }
    for (uint32_t code : {kClassCompoundFileCreator, kClassOleStorageCreator}) {
      // For these two codes the answer is the address of a function, not an interface: it is
      // called directly and there is nothing to release.
      auto creator = reinterpret_cast<QrnStorageCreator>(Ask(code, 0));
      if (creator != nullptr) {
      EXPECT_EQ(creator(), generalErrNotImplemented);
    }
    }
    // A well-formed code that names no class and the code 0 get the same refusal.
    Ask(QrnClassCode('a', 'b', 'c', 'd'), generalErrUnknownProc);
    Ask(0, generalErrUnknownProc);
    // The code is a known one here, so the refusal can come only from the null out pointer.
    EXPECT_EQ(factory_->CreateInstance(kClassFileStream, nullptr), generalErrInvalidParameter);
    EXPECT_EQ(factory_->GetInterfaceVersion(), 16u);
  }

  HMODULE module_ = nullptr;
  QrnGetClassFactoryProc get_factory_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
};

TEST_F(ClassFactoryTest, ClassCodesAreTheirFourCharacters) {
  // The first character sits in the highest byte: 'c' 0x63, 'n' 0x6E, 'v' 0x76, 's' 0x73 give
  // 0x636E7673.
  EXPECT_EQ(kClassCanvas, 0x636E7673u);
  EXPECT_EQ(kClassCompoundFileCreator, 0x66636F66u);
  EXPECT_EQ(kClassFileStream, 0x666C7374u);
  EXPECT_EQ(kClassFontManager, 0x666E746Du);
  EXPECT_EQ(kClassOleStorageCreator, 0x666F6F66u);
  EXPECT_EQ(kClassOleStreamStream, 0x6F6C7373u);
  EXPECT_EQ(kClassZlibStream, 0x7A6C7374u);
}

TEST_F(ClassFactoryTest, ExportRefusesANullOutPointer) {
  EXPECT_EQ(get_factory_(nullptr), generalErrInvalidParameter);
}

TEST_F(ClassFactoryTest, BeforeSetHostCanvasAndFontManagerAreRefused) {
  CheckHostFreeCodes();
  Ask(kClassCanvas, generalErrNULLPointer);
  Ask(kClassFontManager, generalErrNULLPointer);
  // CreateCanvas must clear its out pointer on failure just as CreateInstance does, hence the same
  // marker value.
  ICanvas* canvas = reinterpret_cast<ICanvas*>(1);
  QRect bounds{0, 0, 10, 10};
  EXPECT_EQ(factory_->CreateCanvas(&canvas, 1, &bounds), generalErrNULLPointer);
  EXPECT_EQ(canvas, nullptr);
  EXPECT_EQ(factory_->SetHost(nullptr), generalErrInvalidParameter);
  Ask(kClassFontManager, generalErrNULLPointer);  // the null window was not stored
}

TEST_F(ClassFactoryTest, AfterSetHostEveryCodeAnswers) {
  HostWindow window;
  ASSERT_NE(window.Get(), nullptr);
  ASSERT_EQ(factory_->SetHost(window.Get()), 0u);
  CheckHostFreeCodes();

  // Both requests give the same shared object, but each adds a reference, so both have to be
  // released. Release returns 0 both times, even while the second reference is still held: the
  // value is a result code, not a remaining count.
  auto* first = static_cast<IQrnFontManager*>(Ask(kClassFontManager, 0));
  auto* second = static_cast<IQrnFontManager*>(Ask(kClassFontManager, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  uint32_t count = 0;
  EXPECT_EQ(first->GetFontCount(&count), 0u);
  EXPECT_GT(count, 0u);
  // Starts at 7 so that the 0 expected below proves the call writes its out value even when it
  // answers that it is not implemented.
  uint32_t value = 7;
  EXPECT_EQ(first->Unsupported(1, 2, &value), generalErrNotImplemented);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(second->Release(), 0u);

  // A canvas not yet initialised, with the caller's reference; then a ready one.
  auto* bare = static_cast<ICanvas*>(Ask(kClassCanvas, 0));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Release(), 0u);
  ICanvas* canvas = nullptr;
  QRect bounds{0, 0, 64, 32};
  // CreateCanvas does creation and initialisation in one call, so the kind and the size can be
  // read back at once.
  ASSERT_EQ(factory_->CreateCanvas(&canvas, 1, &bounds), 0u);
  ASSERT_NE(canvas, nullptr);
  int32_t kind = -1;
  QRect got{};
  EXPECT_EQ(canvas->GetKind(&kind), 0u);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(canvas->GetBounds(&got), 0u);
  EXPECT_EQ(got.width, 64);
  EXPECT_EQ(got.height, 32);
  EXPECT_EQ(canvas->Release(), 0u);
  EXPECT_EQ(factory_->CreateCanvas(nullptr, 1, &bounds), generalErrInvalidParameter);
}

TEST_F(ClassFactoryTest, InflatingStreamOfTheLibraryReadsWhatZlibWrote) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "Penwickia " + std::to_string(i) + "\n";
  // compressBound gives the worst-case size, which compress2 needs as room. packed_size carries
  // that capacity in and the true length out, and the later resize cuts off the unused tail.
  std::string packed(compressBound(text.size()), '\0');
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
            Z_OK);
  packed.resize(packed_size);
  auto* inflater = static_cast<IQrnInflateStream*>(Ask(kClassZlibStream, 0));
  ASSERT_NE(inflater, nullptr);
  auto* source = new MemoryStream(packed);
  ASSERT_EQ(inflater->SetSource(source), 0u);
  source->Release();  // the inflater keeps its own reference
  // The text is 4090 bytes (10 lines of 12, 90 of 13, 200 of 14), so this asks for 4100. Read must
  // succeed although the data ends early, and report 4090.
  std::string out(text.size() + 10, '\0');
  uint32_t read = 0;
  ASSERT_EQ(inflater->Read(static_cast<uint32_t>(out.size()), out.data(), &read), 0u);
  EXPECT_EQ(out.substr(0, read), text);
  uint32_t size = 0;
  EXPECT_EQ(inflater->GetSize(&size), 0u);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(inflater->Release(), 0u);
}

TEST_F(ClassFactoryTest, FontManagerOutlivesTheFactoryWhileHeld) {
  HostWindow window;
  ASSERT_EQ(factory_->SetHost(window.Get()), 0u);
  auto* manager = static_cast<IQrnFontManager*>(Ask(kClassFontManager, 0));
  ASSERT_NE(manager, nullptr);
  delete factory_;
  // Keeps TearDown from deleting the factory a second time. The library stays loaded, so the
  // manager's code is still there to be called.
  factory_ = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(manager->GetFontCount(&count), 0u);
  EXPECT_GT(count, 0u);
  EXPECT_EQ(manager->Release(), 0u);

  // A new factory of the same process starts a new shared manager.
  ASSERT_EQ(get_factory_(&factory_), 0u);
  // The host window belongs to a factory, not to the process: the new one has to be given it again
  // before it can answer for the font manager.
  ASSERT_EQ(factory_->SetHost(window.Get()), 0u);
  auto* again = static_cast<IQrnFontManager*>(Ask(kClassFontManager, 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Release(), 0u);
}

TEST_F(ClassFactoryTest, AFailedStartIsReportedOnceAndTheManagerStaysShared) {
  // A private font file that is not a font: the manager's start reports the system's error.
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // manager looks for it.
  std::ofstream(folder.Native("cumbr.ttf")) << "not a font";
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  std::string build_folder = getenv("PENWICK_PROGRAM_DIR");
  setenv("PENWICK_PROGRAM_DIR", folder.Native().c_str(), 1);
  HostWindow window;
  ASSERT_EQ(factory_->SetHost(window.Get()), 0u);
  // The manager starts on this first request, so the folder had to be switched before it. Ask also
  // checks that no object is handed out with the error.
  Ask(kClassFontManager, static_cast<QRESULT>(ERROR_INVALID_DATA));
  setenv("PENWICK_PROGRAM_DIR", build_folder.c_str(), 1);
  auto* manager = static_cast<IQrnFontManager*>(Ask(kClassFontManager, 0));
  ASSERT_NE(manager, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(manager->GetFontCount(&count), 0u);
  EXPECT_GT(count, 0u);  // the faces were listed all the same
  EXPECT_EQ(manager->Release(), 0u);
}

TEST_F(ClassFactoryTest, DisplayDpiReachesTheFontManager) {
  HostWindow window;
  ASSERT_EQ(factory_->SetHost(window.Get()), 0u);
  // Set before the manager is first asked for. At 96 dots per inch the em would be about 13
  // pixels, so the lower bound of 20 below shows that 144 arrived.
  factory_->SetDisplayDpi(144);
  auto* manager = static_cast<IQrnFontManager*>(Ask(kClassFontManager, 0));
  ASSERT_NE(manager, nullptr);
  uint32_t index = 0;
  uint8_t exact = 0;
  DFontSpec request{nullptr, 1, kFontFamilySansSerif, 200, 0, 0, 1.0f};
  ASSERT_EQ(manager->FindFont(&request, &index, &exact), 0u);
  IQrnFont* font = nullptr;
  ASSERT_EQ(manager->GetFont(index, &font), 0u);
  ASSERT_EQ(font->SetSize(10), 0u);
  uint16_t height = 0;
  ASSERT_EQ(font->GetHeight(&height), 0u);
  // 10 points at 144 dots per inch: an em of 20 pixels, the cell a little taller.
  EXPECT_GE(height, 20);
  EXPECT_LE(height, 26);
  EXPECT_EQ(font->Release(), 0u);
  EXPECT_EQ(manager->Release(), 0u);
}

}  // namespace
