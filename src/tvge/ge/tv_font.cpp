#include "tvge/ge/tv_font.h"

#include <cstring>
#include <type_traits>

#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

// FreeType reads a face in many small pieces (a table's header, an index's offsets, a glyph's program), each of
// which would otherwise be a positioned read of the file. A stream record made by LoadFileFace keeps windows of the
// file: a piece inside one of them is copied from it, a piece outside all of them refills the window used least
// lately and is copied from there, and a piece as large as a window is read from the file directly. The bytes are
// those of the file either way. A window's bytes are allocated when it is first filled, so that a face read in a
// few places holds little; there are enough windows for the glyphs of a TrueType font, whose composite glyphs
// read the outlines they are made of from all over the font, to be read without filling a window again for each.
constexpr uint32_t kStreamWindows = 16;
constexpr uint32_t kStreamWindowBytes = 16 * 1024;
constexpr uint64_t kStreamWindowAlign = 4 * 1024;

struct StreamWindow {
  uint64_t start;
  uint32_t size;   // bytes held; 0 while empty
  uint8_t* bytes;  // kStreamWindowBytes, allocated at the first fill
};

struct WindowedStream {
  FT_StreamRec record;  // first, so that FreeType and the font see the record alone
  // The windows from the one used most lately to the one used least lately: most pieces lie in one of the first
  // few, and the last is the one to fill again.
  uint8_t order[kStreamWindows];
  StreamWindow windows[kStreamWindows];
};
static_assert(std::is_standard_layout<WindowedStream>::value, "the stream record starts the windowed record");

// FreeType's close callback of our stream records, called when the face is done with the stream (and when a face
// cannot be opened): the windows' bytes go; the file belongs to the caller, and the record to whoever made it.
void FTStreamClose(FT_Stream stream) {
  WindowedStream* windowed = reinterpret_cast<WindowedStream*>(stream);
  for (StreamWindow& window : windowed->windows) {
    TV_Free(window.bytes, 0);
    window.bytes = nullptr;
    window.size = 0;
  }
}

// The windowed record of a stream record that LoadFileFace made (those close with FTStreamClose); null for any
// other record.
WindowedStream* WindowsOf(FT_Stream stream) {
  return stream->close == FTStreamClose ? reinterpret_cast<WindowedStream*>(stream) : nullptr;
}

// Copies `count` bytes at `offset` of the file through the windows; false when the window they need cannot be
// filled.
bool ReadThroughWindows(WindowedStream* stream, ITV_FileRead* file, uint64_t offset, unsigned char* buffer,
                        uint32_t count) {
  uint8_t* order = stream->order;
  uint32_t rank = 0;
  for (; rank < kStreamWindows; ++rank) {
    const StreamWindow& window = stream->windows[order[rank]];
    if (window.size >= count && offset >= window.start && offset - window.start <= window.size - count) break;
  }
  const bool held = rank < kStreamWindows;
  if (!held) rank = kStreamWindows - 1;
  // The window goes first in the order.
  const uint8_t index = order[rank];
  if (rank > 0) {
    std::memmove(order + 1, order, rank);
    order[0] = index;
  }
  StreamWindow* window = &stream->windows[index];
  if (!held) {
    // A window from a little before the piece, as far as the file goes.
    const uint64_t fileSize = stream->record.size;
    uint64_t start = offset - offset % kStreamWindowAlign;
    if (offset + count > start + kStreamWindowBytes) start = offset;
    const uint64_t size = fileSize - start < kStreamWindowBytes ? fileSize - start : kStreamWindowBytes;
    window->size = 0;
    if (!window->bytes) window->bytes = static_cast<uint8_t*>(TV_Alloc(kStreamWindowBytes, 1, 0));
    if (!window->bytes) return false;
    if (!file->ReadBlock(window->bytes, static_cast<int64_t>(start), static_cast<size_t>(size))) return false;
    window->start = start;
    window->size = static_cast<uint32_t>(size);
  }
  std::memcpy(buffer, window->bytes + (offset - window->start), count);
  return true;
}

ITV_FontExtension* FontExtension() {
  CTV_GEModule* module = CTV_GEModule::Get();
  return module ? module->GetFontExtension() : nullptr;
}

}  // namespace

CTV_FontSubstitute::CTV_FontSubstitute()
    : m_hFont(0),
      m_Charset(0),
      m_SubstFlags(0),
      m_Weight(0),
      m_ItalicAngle(0),
      m_bSubstOfCJK(0),
      m_WeightCJK(0),
      m_bItalicCJK(0),
      m_Scale(0.0f) {}

CTV_Font::CTV_Font()
    : face(nullptr),
      substitute(nullptr),
      fontData(nullptr),
      fontDataSize(0),
      otfBuffer(nullptr),
      embedded(0),
      vertical(0),
      sharedFace(0),
      stream(nullptr),
      cachedFace(0),
      extraData(nullptr) {}

CTV_Font::~CTV_Font() {
  delete substitute;
  substitute = nullptr;
  if (sharedFace) {
    // Face and data belong to another font.
    otfBuffer.DetachBuffer();
    return;
  }
  TV_Free(extraData, 0);
  extraData = nullptr;
  if (face) {
    CTV_FontMgr* mgr = CTV_GEModule::Get() ? CTV_GEModule::Get()->GetFontMgr() : nullptr;
    if (!embedded && cachedFace) {
      // The manager's cache owns the face (without a manager it went with the manager's library).
      if (mgr) mgr->ReleaseFace(face);
      face = nullptr;
    } else {
      CTV_AutoLock hold(TV_GetEngineLock());
      DeleteFace();
    }
  }
  // The stream record outlives the face that reads through it.
  TV_Free(stream, 0);
  stream = nullptr;
  TV_Free(fontData, 0);
  fontData = nullptr;
}

bool CTV_Font::LoadFile(ITV_FileRead* file, int faceIndex, int* faceCount) {
  embedded = 0;
  if (!file || face) return false;
  CTV_GEModule* module = CTV_GEModule::Get();
  CTV_FontMgr* mgr = module ? module->GetFontMgr() : nullptr;
  if (!mgr) return false;
  CTV_AutoLock hold(TV_GetEngineLock());
  if (!mgr->InitFTLibrary()) return false;
  if (!LoadFileFace(mgr->GetFTLibrary(), &face, file, &stream, faceIndex)) {
    face = nullptr;
    return false;
  }
  if (faceCount) *faceCount = static_cast<int>(face->num_faces);
  FT_Set_Pixel_Sizes(face, 0, 64);
  return true;
}

void CTV_Font::DeleteFace() {
  if (!face) return;
  FT_Done_Face(face);
  face = nullptr;
}

bool CTV_Font::IsTTFont() const { return face && (face->face_flags & FT_FACE_FLAG_SFNT) != 0; }

bool CTV_Font::IsItalic() const {
  if (!face) {
    ITV_FontExtension* extension = FontExtension();
    return extension ? extension->IsItalic(this) : false;
  }
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) return true;
  CTV_ByteString style(face->style_name ? face->style_name : "");
  style.MakeLower();
  return style.Find("italic") >= 0;
}

bool CTV_Font::IsBold() const {
  if (!face) {
    ITV_FontExtension* extension = FontExtension();
    return extension ? extension->IsBold(this) : false;
  }
  return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

int CTV_Font::IsFixedWidth() const {
  if (!face) return 0;
  return static_cast<int>(face->face_flags & FT_FACE_FLAG_FIXED_WIDTH);
}

CTV_ByteString CTV_Font::GetFamilyName() const {
  if (face) return CTV_ByteString(face->family_name ? face->family_name : "");
  if (substitute) return substitute->m_Family;
  return CTV_ByteString();
}

unsigned long FTStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  // A count of 0 is FreeType's way of asking for a seek: nothing to read.
  if (count == 0) return 0;
  ITV_FileRead* file = static_cast<ITV_FileRead*>(stream->descriptor.pointer);
  if (!file || offset > static_cast<unsigned long>(INT64_MAX)) return 0;
  WindowedStream* windowed = WindowsOf(stream);
  // Pieces inside the file that a window can hold go through the windows; a refill that fails (a file that became
  // shorter) leaves the piece to a read of its own.
  if (windowed && count < kStreamWindowBytes && offset < stream->size && count <= stream->size - offset &&
      ReadThroughWindows(windowed, file, offset, buffer, static_cast<uint32_t>(count)))
    return count;
  return file->ReadBlock(buffer, static_cast<int64_t>(offset), static_cast<size_t>(count)) ? count : 0;
}

bool LoadFileFace(FT_Library library, FT_Face* face, ITV_FileRead* file, FT_StreamRec** streamOut, int faceIndex) {
  if (!library || !face || !file) return false;
  const int64_t size = file->GetSize();
  if (size <= 0) return false;
  // FreeType takes a block of the size a PFB file's first segment header gives before it reads the segment
  // through the stream: a header that promises more than the file holds is refused here.
  uint8_t head[6];
  if (size >= 6 && file->ReadBlock(head, 0, sizeof(head)) && head[0] == 0x80 && head[1] == 0x01) {
    const uint32_t length = uint32_t(head[2]) | (uint32_t(head[3]) << 8) | (uint32_t(head[4]) << 16) |
                            (uint32_t(head[5]) << 24);
    if (length > static_cast<uint64_t>(size) - 6) return false;
  }
  // The record with its windows, all empty; it is freed as the stream record it starts with.
  WindowedStream* windowed = static_cast<WindowedStream*>(TV_Alloc(sizeof(WindowedStream), 1, 0));
  if (!windowed) return false;
  for (uint32_t i = 0; i < kStreamWindows; ++i) {
    windowed->order[i] = static_cast<uint8_t>(i);
    windowed->windows[i].start = 0;
    windowed->windows[i].size = 0;
    windowed->windows[i].bytes = nullptr;
  }
  FT_StreamRec* record = &windowed->record;
  std::memset(record, 0, sizeof(FT_StreamRec));
  record->base = nullptr;
  record->size = static_cast<unsigned long>(size);
  record->pos = 0;
  record->descriptor.pointer = file;
  record->read = FTStreamRead;
  record->close = FTStreamClose;
  FT_Open_Args args;
  std::memset(&args, 0, sizeof(args));
  args.flags = FT_OPEN_STREAM;
  args.stream = record;
  if (FT_Open_Face(library, &args, faceIndex, face) != 0) {
    *face = nullptr;
    // FreeType has closed the stream; the windows are gone in any case.
    FTStreamClose(record);
    TV_Free(record, 0);
    return false;
  }
  if (streamOut) *streamOut = record;
  return true;
}
