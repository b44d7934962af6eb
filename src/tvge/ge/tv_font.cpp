#include "tvge/ge/tv_font.h"

#include <cstring>

#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

// FreeType's close callback of our stream records: the file belongs to the caller.
void FTStreamClose(FT_Stream) {}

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
  FT_StreamRec* record = static_cast<FT_StreamRec*>(TV_Alloc(sizeof(FT_StreamRec), 1, 0));
  if (!record) return false;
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
    TV_Free(record, 0);
    return false;
  }
  if (streamOut) *streamOut = record;
  return true;
}
