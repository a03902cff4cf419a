// Result-code names of the error box: every named code of every family, unnamed codes of the
// program's and the shared families, and system error numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/GeneralErrors.h"
#include "common/OleErrors.h"
#include "common/TimerErrors.h"
#include "common/VFileErrors.h"
#include "common/VStringErrors.h"
#include "pdf/reader/FilterErrors.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/FontErrors.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/ZlibErrors.h"
#include "slides/app/LanternsetErrorNames.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ViewEngineErrors.h"
#include "slides/pptx/DXmlModelTables.h"

namespace slides {
namespace {

// Pairs a result code with the exact text expected for it. Both the table of declared constants
// and the mixed case list of the last test use it. The text is compared as a string, so a
// difference of a single letter fails.
struct Named {
  QRESULT code;
  const char* name;
};

// The constants the code declares for named codes, each with the name it is declared under:
// the error box must give that name.
#define NAMED(constant) Named{constant, #constant}
// The # operator takes the argument as spelled in the source, so the expected text follows the
// constant: NAMED(oleErrNotFound) becomes {oleErrNotFound, "oleErrNotFound"}. Renaming a constant
// therefore also changes the name the error box must give. Families without an entry here, such as
// toolbarErr and fileDBErr, are checked by prefix and count through kFamilies.
const Named kDeclared[] = {
    NAMED(generalErrMemoryError),
    NAMED(generalErrUnknownProc),
    NAMED(generalErrNULLPointer),
    NAMED(generalErrInvalidParameter),
    NAMED(generalErrIndexOutOfRange),
    NAMED(generalErrBufferTooSmall),
    NAMED(generalErrItemNotFound),
    NAMED(generalErrItemAlreadyExists),
    NAMED(generalErrNotInitialized),
    NAMED(generalErrCanceled),
    NAMED(generalErrNotImplemented),
    NAMED(generalErrUnknownError),
    NAMED(vfileErrInitError),
    NAMED(vfileErrMemoryError),
    NAMED(vfileErrFileNotFound),
    NAMED(vfileErrEOF),
    NAMED(vfileErrInvalidOpenMode),
    NAMED(vfileErrInvalidSeekMode),
    NAMED(vfileErrOutOfStorageSpace),
    NAMED(vfileErrReadOnly),
    NAMED(vfileErrCantCreateFile),
    NAMED(vfileErrFileAlreadyOpen),
    NAMED(vfileErrFileAccesDenied),
    NAMED(vfileErrUnknown),
    NAMED(oleErrCorruptFile),
    NAMED(oleErrUnexpectedEOF),
    NAMED(oleErrOpenMode),
    NAMED(oleErrNotAStream),
    NAMED(oleErrSeekBounds),
    NAMED(oleErrMemoryAllocationErr),
    NAMED(oleErrNotFound),
    NAMED(oleErrNoDirChain),
    NAMED(oleErrStreamWithSameNameExists),
    NAMED(oleErrInternal),
    NAMED(vstringErrMemoryError),
    NAMED(vstringErrWrongEncodingUsed),
    NAMED(vstringErrUnsupportedMBEncoding),
    NAMED(vstringErrWideToMBConversionErr),
    NAMED(vstringErrMBToWideConversionErr),
    NAMED(vstringErrSizeComputationErr),
    NAMED(vstringErrNoCodePageForEncoding),
    NAMED(vstringErrNoConversionPath),
    NAMED(vstringErrBufferTooSmall),
    NAMED(vstringErrInvalidParam),
    NAMED(vstringErrInvalidMBSequence),
    NAMED(vstringErrIncompleteMBSequence),
    NAMED(vstringErrUnknown),
    NAMED(timerErrMemoryError),
    NAMED(timerErrInvalidParam),
    NAMED(timerErrCouldNotCreate),
    NAMED(timerErrCouldNotStart),
    NAMED(timerErrCouldNotStop),
    NAMED(timerErrTooManyTimers),
    NAMED(fontErrInitError),
    NAMED(fontErrFontMapFailed),
    NAMED(graphicsErrMemoryError),
    NAMED(graphicsErrUnsupportedDepth),
    NAMED(graphicsErrOutOfBounds),
    NAMED(graphicsErrUnsupportedColorSpace),
    NAMED(graphicsErrPictUnknownOpcode),
    NAMED(graphicsErrUnknownError),
    NAMED(zlibErrMemoryError),
    NAMED(zlibErrInitError),
    NAMED(zlibErrInflateError),
    NAMED(zlibErrNotImplemented),
    NAMED(zlibErrUnknownError),
    NAMED(canvasErrMemoryError),
    NAMED(canvasErrInvalidParameter),
    NAMED(canvasErrNotImplemented),
    NAMED(ascii85ErrMemoryError),
    NAMED(ascii85ErrExpandError),
    NAMED(ascii85ErrNotImplemented),
    NAMED(lzwErrMemoryError),
    NAMED(lzwErrNotImplemented),
    NAMED(lnPlatformExtenderErrMemoryError),
    NAMED(lnPlatformExtenderErrInvalidParam),
    NAMED(lnResourcesErrMemoryError),
    NAMED(lnResourcesErrInvalidParam),
    NAMED(lnViewErrMemoryError),
    NAMED(lnViewErrInvalidParam),
    NAMED(lnViewErrIndexOutOfRange),
    NAMED(lnViewErrRedrawEndedAboveWindow),
    NAMED(lndmErrFileNotRecognized),
    NAMED(lndmErrInvalidSlideIndex),
    NAMED(lndmErrInvalidFontIndex),
    NAMED(lndmErrInvalidPictureIndex),
    NAMED(lndmErrInvalidStyleIndex),
    NAMED(lndmErrInvalidTextBlockIndex),
    NAMED(lndmErrSlideNotFound),
    NAMED(lndmErrTextBlockNotFound),
    NAMED(lndmErrBadContainerLength),
    NAMED(lndmErrInvalidTextLength),
    NAMED(lndmErrNoSlidePersistInfo),
    NAMED(lndmErrCorruptPersistDirectory),
    NAMED(lndmErrUnsupportedSelectionType),
    NAMED(lndmErrUnsupportedAttributeFlags),
    NAMED(lndmErrNoTrackedRecord),
    NAMED(lndmErrInvalidChangeData),
    NAMED(lndmErrSelectionOutOfRange),
    NAMED(lndmErrNoteNotFound),
    NAMED(lndmErrNoNotePersistInfo),
    NAMED(lndmErrPasswordProtected),
    NAMED(lndmErrLowStorageCannotSave),
    NAMED(lndmErrWorkingFileIsTooNew),
    NAMED(lndmErrInvalidXml),
    NAMED(lndmErrXmlRelationshipNotFound),
    NAMED(lndmErrXmlShapeNotFound),
    NAMED(lndmErrXmlMissingShapeProperties),
    NAMED(lndmErrNotImplemented),
    NAMED(lndmErrBufferTooSmall),
    NAMED(lndmErrNULLPointer),
    NAMED(lndmErrMemoryError),
};
#undef NAMED

// The families the error box names: their first three bytes, the prefix every name of the
// family carries and how many codes of the family have names.
struct Family {
  // The upper 24 bits of a code; the low byte numbers the code inside the family. 0x073701 with
  // low byte 0x0B makes 0x0737010B, the code of vfileErrFileAccesDenied.
  uint32_t high;
  // Must stand at the very start of each name in the family.
  const char* prefix;
  // Counts the low bytes that have a name, not the highest one in use. Naming a further code means
  // raising this number and the total at the end of EachFamilyNamesItsCodesOnce.
  int named;
};
// The counts add up to 175, the total the family test expects. A family missing from this table is
// not walked by that test, so a new family needs a row here as well as its names.
const Family kFamilies[] = {
    {0x073700, "generalErr", 12}, {0x073701, "vfileErr", 12},
    {0x073702, "oleErr", 14},     {0x073706, "vstringErr", 13},
    {0x073712, "fontErr", 5},     {0x073713, "graphics", 11},
    {0x073714, "toolbarErr", 10}, {0x073715, "timerErr", 6},
    {0x07371B, "zlibErr", 6},     {0x07371E, "canvasErr", 5},
    {0x073721, "fileDBErr", 10},  {0x073723, "lzwErr", 4},
    {0x073724, "ascii85Err", 4},  {0x073728, "lnPlatformExtenderErr", 4},
    {0x073729, "lnResourcesErr", 4}, {0x07372A, "lnViewErr", 9},
    {0x07372C, "lndmErr", 37},    {0x073730, "db", 8},
    {0x0737FF, "customErr", 1},
};

// Gets the text for a code through a buffer of exactly the size that callers are promised to be
// enough, and returns it as a string that the tests can compare, search and keep in a set.
std::string NameOf(QRESULT code) {
  char buffer[kErrorNameTextSize];
  // Filling the buffer with a letter makes a missing end mark visible: on zeroed memory, the check
  // below would find a zero byte even if ErrorNameText had written none.
  std::memset(buffer, 'x', sizeof buffer);
  ErrorNameText(buffer, code);
  EXPECT_NE(std::memchr(buffer, 0, sizeof buffer), nullptr) << std::hex << code;
  return buffer;
}

TEST(ErrorNames, DeclaredCodesHaveTheirDeclaredNames) {
  // EXPECT lets the loop go on after a mismatch, so one run reports each wrong name along with its
  // code in hex.
  for (const Named& n : kDeclared) EXPECT_EQ(NameOf(n.code), n.name) << std::hex << n.code;
}

// Every code of every family: a name carries its family's prefix and is given once; the
// family has as many names as it should, the rest read as undefined.
TEST(ErrorNames, EachFamilyNamesItsCodesOnce) {
  // Shared by all families, so a name that turns up in two different families is caught too, not
  // just a repeat inside one.
  std::set<std::string> names;
  int total = 0;
  for (const Family& f : kFamilies) {
    int named = 0;
    // The counter is wider than a byte so that it can reach 0x100 and end the loop after 0xFF.
    for (uint32_t low = 0; low < 0x100; ++low) {
      const QRESULT code = (f.high << 8) | low;
      const std::string name = NameOf(code);
      // Searching backwards from position 0 can only match at the start, so this is a starts-with
      // test. Unnamed codes are skipped before the prefix check, which their text would fail.
      if (name.rfind("Undefined ", 0) == 0) continue;
      EXPECT_EQ(name.rfind(f.prefix, 0), 0u) << std::hex << code << " " << name;
      // The second member of the insert result is false when the name was already in the set.
      EXPECT_TRUE(names.insert(name).second) << name << " given twice";
      ++named;
    }
    EXPECT_EQ(named, f.named) << f.prefix;
    total += named;
  }
  // Code 0 lies outside the families walked above, so its name is checked separately and is not
  // part of the total.
  EXPECT_EQ(NameOf(0), "NO_ERROR");
  // A second guard beside the per-family counts: it also fails when a row is added to or dropped
  // from kFamilies without this number being changed.
  EXPECT_EQ(total, 175);
}

// The base function knows the shared families but not the program's own ones, and must give a
// fallback text for those instead of a name.
TEST(ErrorNames, BaseNamesTheSharedFamiliesOnly) {
  char buffer[kErrorNameTextSize];
  ErrorNameTextBase(buffer, 0x0737010B);
  EXPECT_STREQ(buffer, "vfileErrFileAccesDenied");
  // The program's own families are unknown to the base: the title of other suite codes.
  ErrorNameTextBase(buffer, 0x07372C16);
  // In this fallback the number is the low 16 bits of the code, family byte included: 0x2C16 is 44
  // * 256 + 22 = 11286.
  EXPECT_STREQ(buffer, "Undefined Korvenel Error (11286)");
  ErrorNameTextBase(buffer, 0x07372A01);
  EXPECT_STREQ(buffer, "Undefined Korvenel Error (10753)");
}

// Three ways of numbering are covered. A family with a title of its own shows the low byte, so
// 0x07372C20 gives 32. Other codes starting with 0x0737 show the low 16 bits, so 0x07372A09 gives
// 10761, even though that family has named codes. Anything else is shown as a system error in
// signed decimal, so 0xFFFFFFFF gives -1. 0x07360001 and 0x07380001 sit on either side of the
// 0x0737 range and pin down its edges.
TEST(ErrorNames, UnnamedCodesAndSystemErrors) {
  const Named cases[] = {
      {0, "NO_ERROR"},
      {0x07372C20, "Undefined Lanternset Data Manager Error (32)"},
      {0x07372CF6, "Undefined Lanternset Data Manager Error (246)"},
      {0x07372C2D, "Undefined Lanternset Data Manager Error (45)"},
      {0x07370010, "Undefined General Error (16)"},
      {0x073701FE, "Undefined VFile Error (254)"},
      {0x07370299, "Undefined OLE Error (153)"},
      {0x07370600, "Undefined VString Error (0)"},
      {0x07372A09, "Undefined Korvenel Error (10761)"},
      {0x07372B01, "Undefined Korvenel Error (11009)"},
      {0x07372804, "Undefined Korvenel Error (10244)"},
      {0x0737F001, "Undefined Custom Error (1)"},
      {0x0737F0FF, "Undefined Custom Error (255)"},
      {0x0737FF01, "Undefined Korvenel Error (65281)"},
      {0x0737FFFE, "Undefined Korvenel Error (65534)"},
      {14, "Windows Error (14)"},
      {112, "Windows Error (112)"},
      {0x80070005, "Windows Error (-2147024891)"},
      {0x80000000, "Windows Error (-2147483648)"},
      {0xFFFFFFFF, "Windows Error (-1)"},
      {0x07380001, "Windows Error (121110529)"},
      {0x07360001, "Windows Error (120979457)"},
  };
  for (const Named& c : cases) EXPECT_EQ(NameOf(c.code), c.name) << std::hex << c.code;
}

}  // namespace
}  // namespace slides
