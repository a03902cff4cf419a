// The names of result codes: the shared families in ErrorNameTextBase, the presentation
// program's four in ErrorNameText.
#include "slides/app/LanternsetErrorNames.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace slides {
namespace {

// Turns a result code into a short text, by exact lookup first and by code family when the lookup
// finds nothing. ErrorNameText searches the presentation program's table, answers itself for
// unlisted data manager codes and hands the rest to ErrorNameTextBase. That function searches the
// shared table, then falls back on a family title or a Windows error number. Both write into the
// caller's buffer, which must hold kErrorNameTextSize characters, and do nothing when it is null.
// The tables are constant and no state is kept between calls.
struct CodeName {
  QRESULT code;
  const char* name;
};

// Apart from zero, a code has 0x0737 in its upper half, then a family byte and a number byte:
// 0x07370103 is family 1, number 3. The zero entry makes success read NO_ERROR; without it, zero
// would come out as Windows Error (0). The order of the entries does not affect the result as long
// as each code is listed once, since a second entry with the same code would never be reached.
const CodeName kBaseNames[] = {
    {0x00000000, "NO_ERROR"},
    {0x07370001, "generalErrMemoryError"},
    {0x07370002, "generalErrUnknownProc"},
    {0x07370003, "generalErrNULLPointer"},
    {0x07370004, "generalErrInvalidParameter"},
    {0x07370005, "generalErrIndexOutOfRange"},
    {0x07370006, "generalErrBufferTooSmall"},
    {0x07370007, "generalErrItemNotFound"},
    {0x07370008, "generalErrItemAlreadyExists"},
    {0x07370009, "generalErrNotInitialized"},
    {0x0737000A, "generalErrCanceled"},
    {0x073700FE, "generalErrNotImplemented"},
    {0x073700FF, "generalErrUnknownError"},
    {0x07370101, "vfileErrInitError"},
    {0x07370102, "vfileErrMemoryError"},
    {0x07370103, "vfileErrFileNotFound"},
    {0x07370104, "vfileErrEOF"},
    {0x07370105, "vfileErrInvalidOpenMode"},
    {0x07370106, "vfileErrInvalidSeekMode"},
    {0x07370107, "vfileErrOutOfStorageSpace"},
    {0x07370108, "vfileErrReadOnly"},
    {0x07370109, "vfileErrCantCreateFile"},
    {0x0737010A, "vfileErrFileAlreadyOpen"},
    {0x0737010B, "vfileErrFileAccesDenied"},
    {0x073701FF, "vfileErrUnknown"},
    {0x07370201, "oleErrCorruptFile"},
    {0x07370202, "oleErrUnexpectedEOF"},
    {0x07370203, "oleErrOpenMode"},
    {0x07370204, "oleErrNotAStream"},
    {0x07370205, "oleErrEOF"},
    {0x07370206, "oleErrSeekBounds"},
    {0x07370207, "oleErrNotAStorage"},
    {0x07370208, "oleErrMemoryAllocationErr"},
    {0x0737027E, "oleErrNotFound"},
    {0x0737027F, "oleErrDifChainNotSupported"},
    {0x07370280, "oleErrNoDirChain"},
    {0x07370281, "oleErrStreamWithSameNameExists"},
    {0x073702FE, "oleErrInternal"},
    {0x073702FF, "oleErrNotImplemented"},
    {0x07370601, "vstringErrMemoryError"},
    {0x07370602, "vstringErrWrongEncodingUsed"},
    {0x07370603, "vstringErrUnsupportedMBEncoding"},
    {0x07370604, "vstringErrWideToMBConversionErr"},
    {0x07370605, "vstringErrMBToWideConversionErr"},
    {0x07370606, "vstringErrSizeComputationErr"},
    {0x07370607, "vstringErrNoCodePageForEncoding"},
    {0x07370608, "vstringErrNoConversionPath"},
    {0x07370609, "vstringErrBufferTooSmall"},
    {0x0737060A, "vstringErrInvalidParam"},
    {0x0737060B, "vstringErrInvalidMBSequence"},
    {0x0737060C, "vstringErrIncompleteMBSequence"},
    {0x073706FF, "vstringErrUnknown"},
    {0x07371201, "fontErrInitError"},
    {0x07371202, "fontErrNoActiveFont"},
    {0x07371203, "fontErrFontMapFailed"},
    {0x07371204, "fontErrFontLoadFailed"},
    {0x073712FF, "fontErrUnknownError"},
    {0x07371301, "graphicsErrMemoryError"},
    {0x07371302, "graphicsErrInitError"},
    {0x07371303, "graphicsErrUnsupportedDepth"},
    {0x07371304, "graphicsErrScreenDrawError"},
    {0x07371305, "graphicsErrOutOfBounds"},
    {0x07371306, "graphicsErrStateStackError"},
    {0x07371307, "graphicsJPGLibError"},
    {0x07371308, "graphicsErrUnsupportedColorSpace"},
    {0x07371309, "graphicsErrUnsupportedFormat"},
    {0x0737130A, "graphicsErrPictUnknownOpcode"},
    {0x073713FF, "graphicsErrUnknownError"},
    {0x07371401, "toolbarErrMemoryError"},
    {0x07371402, "toolbarErrInvalidParam"},
    {0x07371403, "toolbarErrButtonNotFound"},
    {0x07371404, "toolbarErrCanvasNotSet"},
    {0x07371405, "toolbarErrButtonsDoNotFit"},
    {0x07371406, "toolbarErrButtonNotSet"},
    {0x07371407, "toolbarErrItemDoesNotFitOnScreen"},
    {0x07371408, "toolbarErrPopListEmpty"},
    {0x07371409, "toolbarErrGroupButtonEmpty"},
    {0x0737140A, "toolbarErrIllegalFunctionCalled"},
    {0x07371501, "timerErrMemoryError"},
    {0x07371502, "timerErrInvalidParam"},
    {0x07371503, "timerErrCouldNotCreate"},
    {0x07371504, "timerErrCouldNotStart"},
    {0x07371505, "timerErrCouldNotStop"},
    {0x07371506, "timerErrTooManyTimers"},
    {0x07371B01, "zlibErrMemoryError"},
    {0x07371B02, "zlibErrInitError"},
    {0x07371B03, "zlibErrInflateError"},
    {0x07371B09, "zlibErrNotInitialized"},
    {0x07371BFE, "zlibErrNotImplemented"},
    {0x07371BFF, "zlibErrUnknownError"},
    {0x07371E01, "canvasErrMemoryError"},
    {0x07371E02, "canvasErrBadCanvasType"},
    {0x07371E04, "canvasErrInvalidParameter"},
    {0x07371EFE, "canvasErrNotImplemented"},
    {0x07371EFF, "canvasErrUnknownError"},
    {0x07372101, "fileDBErrMemoryError"},
    {0x07372102, "fileDBErrInvalidParam"},
    {0x07372103, "fileDBErrNotInitialized"},
    {0x07372104, "fileDBErrFileAlreadyExists"},
    {0x07372105, "fileDBErrIndexOutOfRange"},
    {0x07372106, "fileDBErrCorruptDatabase"},
    {0x07372108, "fileDBErrStringError"},
    {0x07372109, "fileDBErrStorageError"},
    {0x073721FE, "fileDBErrWrongVersion"},
    {0x073721FF, "fileDBErrUnknownError"},
    {0x07372301, "lzwErrMemoryError"},
    {0x07372302, "lzwErrExpandError"},
    {0x07372303, "lzwErrGoingBackwards"},
    {0x073723FE, "lzwErrNotImplemented"},
    {0x07372401, "ascii85ErrMemoryError"},
    {0x07372402, "ascii85ErrExpandError"},
    {0x07372403, "ascii85ErrGoingBackwards"},
    {0x073724FE, "ascii85ErrNotImplemented"},
    {0x07373001, "dbIsNotReadyError"},
    {0x07373002, "dbRecordIDLimitReachedError"},
    {0x07373003, "dbRecordAlreadyExistsError"},
    {0x07373004, "dbFieldSerialzeOutError"},
    {0x07373005, "dbFieldSerialzeInError"},
    {0x07373006, "dbFieldInvalidTypeError"},
    {0x07373007, "dbErrDatabaseAlreadyOpen"},
    {0x07373008, "dbVariableSizeHeaderSerializeInError"},
    {0x0737FFFF, "customErrUnknown"},
};

// Holds families 0x28, 0x29, 0x2A and 0x2C. None of them occurs in kBaseNames, so searching this
// table first cannot hide a shared name. An unlisted code of family 0x2C gets its own text in
// ErrorNameText; one of the other three ends in the default case of ErrorNameTextBase.
const CodeName kProgramNames[] = {
    {0x07372801, "lnPlatformExtenderErrMemoryError"},
    {0x07372802, "lnPlatformExtenderErrInvalidParam"},
    {0x07372803, "lnPlatformExtenderErrNotImplemented"},
    {0x07372805, "lnPlatformExtenderErrInvalidWorkingPath"},
    {0x07372901, "lnResourcesErrMemoryError"},
    {0x07372902, "lnResourcesErrInvalidParam"},
    {0x07372903, "lnResourcesErrFailedToLoad"},
    {0x07372904, "lnResourcesErrUserCancelled"},
    {0x07372A01, "lnViewErrMemoryError"},
    {0x07372A02, "lnViewErrInvalidParam"},
    {0x07372A03, "lnViewErrTooManyBlocks"},
    {0x07372A04, "lnViewErrBlockNotInList"},
    {0x07372A05, "lnViewErrCannotRenderLine"},
    {0x07372A06, "lnViewErrIndexOutOfRange"},
    {0x07372A07, "lnViewErrOffscreenWinTooSmall"},
    {0x07372A08, "lnViewErrRedrawEndedAboveWindow"},
    {0x07372AFF, "lnViewErrUnknown"},
    {0x07372C01, "lndmErrFileNotRecognized"},
    {0x07372C02, "lndmErrInvalidSlideIndex"},
    {0x07372C03, "lndmErrInvalidFontIndex"},
    {0x07372C04, "lndmErrInvalidPictureIndex"},
    {0x07372C05, "lndmErrInvalidStyleIndex"},
    {0x07372C06, "lndmErrInvalidTextBlockIndex"},
    {0x07372C07, "lndmErrSlideNotFound"},
    {0x07372C08, "lndmErrTextBlockNotFound"},
    {0x07372C09, "lndmErrBadContainerLength"},
    {0x07372C0A, "lndmErrInvalidTextLength"},
    {0x07372C0B, "lndmErrNoSlidePersistInfo"},
    {0x07372C0C, "lndmErrCorruptPersistDirectory"},
    {0x07372C0D, "lndmErrUnsupportedSelectionType"},
    {0x07372C0E, "lndmErrUnsupportedAttributeFlags"},
    {0x07372C0F, "lndmErrNoTrackedRecord"},
    {0x07372C10, "lndmErrInvalidChangeData"},
    {0x07372C11, "lndmErrSelectionOutOfRange"},
    {0x07372C12, "lndmErrNoteNotFound"},
    {0x07372C13, "lndmErrNoNotePersistInfo"},
    {0x07372C14, "lndmErrCantDeleteSlide"},
    {0x07372C15, "lndmErrPasswordProtected"},
    {0x07372C16, "lndmErrLowStorageCannotSave"},
    {0x07372C17, "lndmErrWorkingFileIsTooNew"},
    {0x07372C18, "lndmErrInvalidXml"},
    {0x07372C19, "lndmErrXmlRelationshipNotFound"},
    {0x07372C1A, "lndmErrXmlNoShapeDimensions"},
    {0x07372C1B, "lndmErrXmlShapeNotFound"},
    {0x07372C1C, "lndmErrXmlMissingShapeProperties"},
    {0x07372CF7, "lndmErrOpenErrorAlreadyHandled"},
    {0x07372CF8, "lndmErrNotImplemented"},
    {0x07372CF9, "lndmErrBadSnapshotsNotFound"},
    {0x07372CFA, "lndmErrBadSnapshotLengths"},
    {0x07372CFB, "lndmErrBadSnapshotData"},
    {0x07372CFC, "lndmErrBufferTooSmall"},
    {0x07372CFD, "lndmErrNULLPointer"},
    {0x07372CFE, "lndmErrMemoryError"},
    {0x07372CFF, "lndmErrUnknownError"},
};

// Taking the table as a reference to an array lets the compiler supply N, so a table can grow
// without a count to update. A plain pointer would not compile here.
template <size_t N>
const char* FindName(const CodeName (&table)[N], QRESULT code) {
  for (const CodeName& entry : table) {
    // The whole code must match, family and number together. The result points to a string
    // literal, so it stays valid for the whole run and must not be freed.
    if (entry.code == code) return entry.name;
  }
  // Null means the code is not listed; the callers take it as the sign to build a text from the
  // family.
  return nullptr;
}

// The caller chooses how much of the code goes into number: the low byte when the title already
// names the family, the low 16 bits when it does not.
void WriteUndefined(char* buffer, const char* title, uint32_t number) {
  // snprintf cuts a text that is too long and still ends it with a zero, but it relies on the
  // buffer really having kErrorNameTextSize characters. Title OLE with number 9 gives "Undefined
  // OLE Error (9)".
  snprintf(buffer, kErrorNameTextSize, "Undefined %s Error (%u)", title, number);
}

}  // namespace

void ErrorNameTextBase(char* buffer, QRESULT code) {
  // Checked here as well as in ErrorNameText, because this function can be called directly.
  if (buffer == nullptr) return;
  const char* name = FindName(kBaseNames, code);
  if (name != nullptr) {
    // The name goes in as an argument, not as the format, so a percent sign in a name would be
    // printed as it stands.
    snprintf(buffer, kErrorNameTextSize, "%s", name);
    return;
  }
  if ((code >> 16) == 0x0737) {
    // Clearing the low byte leaves the family. The unlisted code 0x07370155 becomes 0x07370100 and
    // gives the VFile text with number 85. Each case returns, so none of these codes reaches the
    // Windows text below.
    switch (code & 0xFFFFFF00u) {
      case 0x07370000: return WriteUndefined(buffer, "General", code & 0xFF);
      case 0x07370100: return WriteUndefined(buffer, "VFile", code & 0xFF);
      case 0x07370200: return WriteUndefined(buffer, "OLE", code & 0xFF);
      case 0x07370600: return WriteUndefined(buffer, "VString", code & 0xFF);
      case 0x0737F000: return WriteUndefined(buffer, "Custom", code & 0xFF);
      // Families without a title of their own print the low 16 bits, so that the family can still
      // be read from the number: 0x07371207 prints 4615, which is 0x12 * 256 + 7.
      default: return WriteUndefined(buffer, "Korvenel", code & 0xFFFF);
    }
  }
  // Reached by codes whose upper half is not 0x0737. The cast to signed prints a code with the top
  // bit set as a negative number: 0x80004005 becomes -2147467259, while 5 stays 5.
  snprintf(buffer, kErrorNameTextSize, "Windows Error (%d)", static_cast<int32_t>(code));
}

// The entry point that knows both tables; calling ErrorNameTextBase directly would give the
// program's own codes just a number.
void ErrorNameText(char* buffer, QRESULT code) {
  if (buffer == nullptr) return;
  const char* name = FindName(kProgramNames, code);
  if (name != nullptr) {
    snprintf(buffer, kErrorNameTextSize, "%s", name);
  } else if ((code >> 8) == 0x07372C) {
    // The condition compares the upper 24 bits, so this covers the whole 0x2C family once the
    // table has failed: 0x07372C20 prints number 32. Without this branch the code would get the
    // default text of ErrorNameTextBase.
    WriteUndefined(buffer, "Lanternset Data Manager", code & 0xFF);
  } else {
    // Takes shared codes, Windows codes and the unlisted codes of families 0x28, 0x29 and 0x2A.
    // For example, 0x07372A09 is in neither table and prints 10761, its low 16 bits.
    ErrorNameTextBase(buffer, code);
  }
}

}  // namespace slides
