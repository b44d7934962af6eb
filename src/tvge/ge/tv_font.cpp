#include "tvge/ge/tv_font.h"

#include <cstring>
#include <type_traits>

#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

// FreeType reads a face in many small pieces (a table's header, an index's offsets, a glyph's program and its
// metrics), each of which would otherwise be a positioned read of the file. A stream record made by LoadFileFace
// keeps the file's bytes in blocks: a block is read from the file the first time a piece needs it and held from then
// on, and a piece is copied from the one or two blocks it lies in. A file of up to kStreamPlaces blocks (16 MB) has
// a place for each of its blocks, so that its glyphs, in whatever order they are asked for, read each part of the
// file once; a larger file (a big CJK font, or a size no font has) shares kStreamPlaces places among its blocks,
// block b in place b mod kStreamPlaces, so that what a face holds stays bounded. A block's bytes are allocated when
// it is first read, so that a face read in a few places holds little. A piece larger than a block is read from the
// file directly.
constexpr uint32_t kStreamBlockBytes = 4096;
constexpr uint32_t kStreamPlaces = 4096;  // a power of two
constexpr uint64_t kStreamNoBlock = UINT64_MAX;

struct StreamPlace {
  uint64_t block;  // the number of the block held, or kStreamNoBlock
  uint8_t* bytes;  // kStreamBlockBytes, allocated at the first read; kept while the place changes blocks
};

struct BlockedStream {
  FT_StreamRec record;  // first, so that FreeType and the font see the record alone
  uint64_t places;      // places that follow the record: one per block of the file, at most kStreamPlaces
  int failed;           // a read of the file failed since FTStreamTakeFailure last looked
  // The places follow.
};
static_assert(std::is_standard_layout<BlockedStream>::value, "the stream record starts the blocked record");
static_assert(sizeof(BlockedStream) % alignof(StreamPlace) == 0, "the places follow the record aligned");

StreamPlace* PlacesOf(BlockedStream* stream) { return reinterpret_cast<StreamPlace*>(stream + 1); }

// FreeType's close callback of our stream records, called when the face is done with the stream (and when a face
// cannot be opened): the blocks' bytes go; the file belongs to the caller, and the record to whoever made it.
void FTStreamClose(FT_Stream stream) {
  BlockedStream* blocked = reinterpret_cast<BlockedStream*>(stream);
  StreamPlace* places = PlacesOf(blocked);
  for (uint64_t i = 0; i < blocked->places; ++i) {
    TV_Free(places[i].bytes, 0);
    places[i].bytes = nullptr;
    places[i].block = kStreamNoBlock;
  }
}

// The blocked record of a stream record that LoadFileFace made (those close with FTStreamClose); null for any
// other record.
BlockedStream* BlocksOf(FT_Stream stream) {
  return stream->close == FTStreamClose ? reinterpret_cast<BlockedStream*>(stream) : nullptr;
}

// The bytes of block `block` of the file, read now unless its place holds them already; null when they cannot be
// read (a file cut short since it was opened) or memory runs out.
const uint8_t* HeldBlock(BlockedStream* stream, ITV_FileRead* file, uint64_t block) {
  // A file of no more blocks than places has block b in place b.
  StreamPlace& place = PlacesOf(stream)[block & (kStreamPlaces - 1)];
  if (place.block == block) return place.bytes;
  place.block = kStreamNoBlock;
  if (!place.bytes) place.bytes = static_cast<uint8_t*>(TV_Alloc(kStreamBlockBytes, 1, TV_ALLOC_MAYFAIL));
  if (!place.bytes) return nullptr;
  const uint64_t start = block * kStreamBlockBytes;
  const uint64_t left = stream->record.size - start;
  const size_t size = static_cast<size_t>(left < kStreamBlockBytes ? left : kStreamBlockBytes);
  if (!file->ReadBlock(place.bytes, static_cast<int64_t>(start), size)) return nullptr;
  place.block = block;
  return place.bytes;
}

// Copies `count` bytes (at most a block's) at `offset` of the file, which lie inside the file as it was opened,
// from the blocks; false when a block they need cannot be read.
bool ReadThroughBlocks(BlockedStream* stream, ITV_FileRead* file, uint64_t offset, unsigned char* buffer,
                       uint32_t count) {
  const uint64_t block = offset / kStreamBlockBytes;
  const uint32_t at = static_cast<uint32_t>(offset % kStreamBlockBytes);
  const uint8_t* bytes = HeldBlock(stream, file, block);
  if (!bytes) return false;
  const uint32_t first = count < kStreamBlockBytes - at ? count : kStreamBlockBytes - at;
  std::memcpy(buffer, bytes + at, first);
  if (first == count) return true;
  // The rest lies at the start of the next block.
  bytes = HeldBlock(stream, file, block + 1);
  if (!bytes) return false;
  std::memcpy(buffer + first, bytes, count - first);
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
  BlockedStream* blocked = BlocksOf(stream);
  // Pieces inside the file that a block can hold go through the blocks; a block that cannot be read (the file
  // became shorter) leaves the piece to a read of its own.
  if (file && blocked && count <= kStreamBlockBytes && offset < stream->size && count <= stream->size - offset &&
      ReadThroughBlocks(blocked, file, offset, buffer, static_cast<uint32_t>(count)))
    return count;
  if (file && offset <= static_cast<unsigned long>(INT64_MAX) &&
      file->ReadBlock(buffer, static_cast<int64_t>(offset), static_cast<size_t>(count)))
    return count;
  if (blocked) blocked->failed = 1;
  return 0;
}

bool FTStreamTakeFailure(FT_Stream stream) {
  BlockedStream* blocked = stream ? BlocksOf(stream) : nullptr;
  if (!blocked || !blocked->failed) return false;
  blocked->failed = 0;
  return true;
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
  // The record with its places, all empty; it is freed as the stream record it starts with.
  const uint64_t blocks = static_cast<uint64_t>(size) / kStreamBlockBytes + (size % kStreamBlockBytes != 0);
  const uint64_t places = blocks < kStreamPlaces ? blocks : kStreamPlaces;
  BlockedStream* blocked = static_cast<BlockedStream*>(
      TV_Alloc(static_cast<uint32_t>(sizeof(BlockedStream) + places * sizeof(StreamPlace)), 1, TV_ALLOC_MAYFAIL));
  if (!blocked) return false;
  blocked->places = places;
  blocked->failed = 0;
  for (uint64_t i = 0; i < places; ++i) {
    PlacesOf(blocked)[i].block = kStreamNoBlock;
    PlacesOf(blocked)[i].bytes = nullptr;
  }
  FT_StreamRec* record = &blocked->record;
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
    // FreeType has closed the stream; the blocks are gone in any case.
    FTStreamClose(record);
    TV_Free(record, 0);
    return false;
  }
  if (streamOut) *streamOut = record;
  return true;
}
