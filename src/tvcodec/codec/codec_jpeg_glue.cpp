/*
 * Adapts libjpeg to the codec: an error manager that silences messages and turns each fatal error
 * into a longjmp with -1 to the jmp_buf in client_data, memory sources that either suspend or hand
 * out an EOI marker when the bytes run out, and caps on memory and scan count. It also reads and
 * writes the APP markers: an ICC profile split over APP2 chunks, Exif data split over APP1
 * markers, and the author-and-time block in APP3. Callers must point client_data at a jmp_buf
 * armed by setjmp before any library call, and the readers see only markers kept earlier by
 * jpeg_save_markers.
 */
#include "tvcodec/codec/codec_jpeg_glue.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcrt/tv_memmgr.h"

namespace {

// An ICC chunk carries this signature, then its sequence number at byte 12 and the chunk count at
// byte 13, then its share of the profile after CODEC_JPEG_ICC_HEADER_SIZE bytes.
constexpr uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr uint8_t kExifSignature[CODEC_JPEG_EXIF_HEADER_SIZE] = {'E', 'x', 'i', 'f', 0, 0};
// The author-and-time block: the author's length, the author, the time block's length, the 20-byte time text.
constexpr uint32_t kApp3Overhead = 22;

// Callers test setjmp for -1, the value every library error arrives with.
[[noreturn]] void Codec_JpegJump(j_common_ptr cinfo) {
  std::longjmp(*static_cast<jmp_buf*>(cinfo->client_data), -1);
}
void Codec_JpegErrorExit(j_common_ptr cinfo) { Codec_JpegJump(cinfo); }
void Codec_JpegEmitMessage(j_common_ptr, int) {}
void Codec_JpegOutputMessage(j_common_ptr) {}
void Codec_JpegFormatMessage(j_common_ptr, char* buffer) {
  if (buffer) buffer[0] = 0;
}
void Codec_JpegResetErrorMgr(j_common_ptr) {}

// A skip past the buffered bytes raises end-of-input without calling fill_input_buffer, so even
// the ending source fails here rather than yielding its EOI.
void Codec_JpegSkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(num_bytes) > src->bytes_in_buffer)
    Codec_JpegRaise(reinterpret_cast<j_common_ptr>(cinfo), JERR_INPUT_EOF);
  src->next_input_byte += num_bytes;
  src->bytes_in_buffer -= static_cast<size_t>(num_bytes);
}

// Caps the work a progressive file can cause: a decompressor reading a scan beyond
// CODEC_JPEG_MAX_SCANS aborts through the error manager.
void Codec_JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > CODEC_JPEG_MAX_SCANS)
    Codec_JpegRaise(cinfo, JERR_NOT_COMPILED);
}

// One Exif or author-and-time marker that jpeg_save_markers kept.
bool IsExif(const jpeg_saved_marker_ptr marker) {
  return marker->marker == JPEG_APP0 + 1 && marker->data_length > CODEC_JPEG_EXIF_HEADER_SIZE &&
         std::memcmp(marker->data, kExifSignature, CODEC_JPEG_EXIF_HEADER_SIZE) == 0;
}

void ReadApp3Marker(const jpeg_saved_marker_ptr marker, CTV_ImageAttribute* attribute) {
  // Example: an author of 3 bytes needs a marker of exactly 25 bytes, 3 + 22; any other length
  // leaves the attribute untouched.
  if (marker->marker != JPEG_APP0 + 3 || marker->data_length < kApp3Overhead) return;
  const uint32_t author_length = marker->data[0];
  if (marker->data_length != author_length + kApp3Overhead) return;
  if (author_length != 0) attribute->m_strAuthor.Load(marker->data + 1, static_cast<int32_t>(author_length));
  // The field is a NUL-terminated text: its last byte stays NUL whatever the file holds.
  std::memcpy(attribute->m_strTime, marker->data + author_length + 2, TV_IMAGE_TIME_SIZE);
  attribute->m_strTime[TV_IMAGE_TIME_SIZE - 1] = 0;
}

}  // namespace

void Codec_JpegInitErrorMgr(jpeg_error_mgr* err) {
  jpeg_std_error(err);
  err->error_exit = Codec_JpegErrorExit;
  err->emit_message = Codec_JpegEmitMessage;
  err->output_message = Codec_JpegOutputMessage;
  err->format_message = Codec_JpegFormatMessage;
  err->reset_error_mgr = Codec_JpegResetErrorMgr;
}

// Sets the code and leaves through error_exit, which with the manager above longjmps out of the
// library.
void Codec_JpegRaise(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  cinfo->err->error_exit(cinfo);
  // error_exit never returns; should it ever, the jump still leaves the library call.
  Codec_JpegJump(cinfo);
}

// In libjpeg FALSE means suspend: the read returns without progress, letting a caller supply more
// bytes and retry.
boolean Codec_JpegFillInputBuffer(j_decompress_ptr) { return FALSE; }

namespace {

// The end-of-image marker that the line decoder's source hands out once the data are used up.
const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

// Called again on every underflow, so the library meets an EOI marker however often it reads past
// the end.
boolean Codec_JpegFillEndOfImage(j_decompress_ptr cinfo) {
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = sizeof(kEndOfImage);
  return TRUE;
}

}  // namespace

void Codec_JpegInitEndingSource(jpeg_source_mgr* src, const uint8_t* data, uint32_t size) {
  Codec_JpegInitMemorySource(src, data, size);
  src->fill_input_buffer = Codec_JpegFillEndOfImage;
}
// FALSE tells libjpeg to suspend instead of searching for the next restart marker.
boolean Codec_JpegResyncToRestart(j_decompress_ptr, int) { return FALSE; }
void Codec_JpegNoSourceOp(j_decompress_ptr) {}

void Codec_JpegInitMemorySource(jpeg_source_mgr* src, const uint8_t* data, uint32_t size) {
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
  src->init_source = Codec_JpegNoSourceOp;
  src->fill_input_buffer = Codec_JpegFillInputBuffer;
  src->skip_input_data = Codec_JpegSkipInputData;
  src->resync_to_restart = Codec_JpegResyncToRestart;
  src->term_source = Codec_JpegNoSourceOp;
}

void Codec_JpegSetLimits(j_decompress_ptr cinfo, jpeg_progress_mgr* progress) {
  cinfo->mem->max_memory_to_use = CODEC_JPEG_MAX_MEMORY;
  std::memset(progress, 0, sizeof(*progress));
  progress->progress_monitor = Codec_JpegProgress;
  cinfo->progress = progress;
}

// Leaves data unchanged when no FF D8 pair occurs. Example: three junk bytes before FF D8 move
// data on by 3 and cut size by 3.
void Codec_JpegSkipToSOI(const uint8_t*& data, uint32_t& size) {
  if (!data || size < 2) return;
  for (uint32_t p = 0; p + 1 < size; ++p) {
    if (data[p] == 0xFF && data[p + 1] == 0xD8) {
      data += p;
      size -= p;
      return;
    }
  }
}

void Codec_JpegLoadAttribute(j_decompress_ptr cinfo, CTV_ImageAttribute* attribute) {
  if (!cinfo || !attribute) return;
  attribute->m_nXDPI = cinfo->X_density;
  attribute->m_nYDPI = cinfo->Y_density;
  attribute->m_wDPIUnit = cinfo->density_unit;

  // The Exif data of a file may span several APP1 markers; their bytes behind the signature join in file order.
  uint64_t exif_length = 0;
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
    if (IsExif(marker)) exif_length += marker->data_length - CODEC_JPEG_EXIF_HEADER_SIZE;
  }
  // The Exif size goes with the Exif data: a store holds both or neither.
  CTV_ExifInfo* exif = attribute->m_pExifInfo;
  bool exif_stored = true;
  // Without an Exif object, or above 2^31-1 bytes, nothing is stored and the APP3 block is still
  // read. Example: APP1 markers of 106 and 56 bytes each lose the 6-byte signature, giving 150.
  if (exif_length > 0 && exif && exif_length <= 0x7FFFFFFF) {
    exif->Clear();
    exif->m_dwExifDataLen = 0;
    uint8_t* copy = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(exif_length), 1, 0));
    if (copy) {
      uint32_t offset = 0;
      for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
        if (!IsExif(marker)) continue;
        const uint32_t piece = marker->data_length - CODEC_JPEG_EXIF_HEADER_SIZE;
        std::memcpy(copy + offset, marker->data + CODEC_JPEG_EXIF_HEADER_SIZE, piece);
        offset += piece;
      }
      exif->m_pExifData = copy;
      exif->m_dwExifDataLen = static_cast<uint32_t>(exif_length);
    } else {
      // A failed allocation leaves the Exif object cleared with length 0 and ends the load, so the
      // author and time are not read either.
      exif_stored = false;
    }
  }
  if (!exif_stored) return;
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next)
    ReadApp3Marker(marker, attribute);
}

// The author is emptied first, so a file without a valid APP3 block yields an empty author; later
// valid blocks overwrite the time, and the author when theirs is non-empty.
void Codec_JpegReadApp3(j_decompress_ptr cinfo, CTV_ImageAttribute* attribute) {
  if (!cinfo || !attribute) return;
  attribute->m_strAuthor.Empty();
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next)
    ReadApp3Marker(marker, attribute);
}

bool Codec_JpegLoadIccProfile(j_decompress_ptr cinfo, uint8_t** buffer, uint32_t* length) {
  *buffer = nullptr;
  *length = 0;
  // Sequence and count are single bytes, so 256 slots index any sequence from 1 to 255 directly.
  jpeg_saved_marker_ptr by_sequence[256] = {};
  uint32_t count = 0;
  uint32_t found = 0;
  uint64_t total = 0;
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 2 || marker->data_length < CODEC_JPEG_ICC_HEADER_SIZE ||
        std::memcmp(marker->data, kIccSignature, sizeof(kIccSignature)) != 0)
      continue;
    const uint32_t sequence = marker->data[12];
    const uint32_t chunk_count = marker->data[13];
    if (found == 0) count = chunk_count;
    // All chunks must agree on the count; a sequence seen twice, zero or above the count makes the
    // whole profile unusable.
    if (chunk_count != count || sequence < 1 || sequence > count || by_sequence[sequence]) return false;
    by_sequence[sequence] = marker;
    ++found;
    total += marker->data_length - CODEC_JPEG_ICC_HEADER_SIZE;
  }
  if (found == 0) return true;
  // Missing chunks fail here: count 3 with only sequences 1 and 3 gives found 2. Chunks stored as
  // 2, 1, 3 still join as 1, 2, 3 below.
  if (found != count || total == 0) return false;
  uint8_t* profile = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(total), 1, 0));
  if (!profile) return false;
  uint32_t offset = 0;
  for (uint32_t sequence = 1; sequence <= count; ++sequence) {
    const jpeg_saved_marker_ptr marker = by_sequence[sequence];
    const uint32_t piece = marker->data_length - CODEC_JPEG_ICC_HEADER_SIZE;
    std::memcpy(profile + offset, marker->data + CODEC_JPEG_ICC_HEADER_SIZE, piece);
    offset += piece;
  }
  *buffer = profile;
  *length = offset;
  return true;
}

void Codec_JpegEmbedIccProfile(j_compress_ptr cinfo, const uint8_t* icc, uint32_t length) {
  if (!icc || length == 0) return;
  // Example: a profile shorter than CODEC_JPEG_ICC_CHUNK_DATA gives one chunk marked 1 of 1. The
  // count must fit byte 13, so a profile needing over 255 chunks is not embedded.
  const uint32_t chunks = length / CODEC_JPEG_ICC_CHUNK_DATA + 1;
  if (chunks > 255) return;
  // One buffer sized for the largest piece serves every chunk; signature and count stay, and only
  // byte 12 and the data change.
  uint8_t* chunk = static_cast<uint8_t*>(
      TV_Alloc(CODEC_JPEG_ICC_HEADER_SIZE + std::min(length, CODEC_JPEG_ICC_CHUNK_DATA), 1, 0));
  if (!chunk) return;
  std::memcpy(chunk, kIccSignature, sizeof(kIccSignature));
  chunk[13] = static_cast<uint8_t>(chunks);
  uint32_t offset = 0;
  for (uint32_t sequence = 1; sequence <= chunks; ++sequence) {
    const uint32_t piece = std::min(length - offset, CODEC_JPEG_ICC_CHUNK_DATA);
    chunk[12] = static_cast<uint8_t>(sequence);
    std::memcpy(chunk + CODEC_JPEG_ICC_HEADER_SIZE, icc + offset, piece);
    jpeg_write_marker(cinfo, JPEG_APP0 + 2, chunk, CODEC_JPEG_ICC_HEADER_SIZE + piece);
    offset += piece;
  }
  TV_Free(chunk, 0);
}

void Codec_JpegWriteExif(j_compress_ptr cinfo, CTV_ImageAttribute* attribute) {
  if (!attribute || !attribute->m_pExifInfo || !attribute->m_pExifInfo->m_pExifData) return;
  const CTV_ExifInfo* exif = attribute->m_pExifInfo;
  uint8_t* marker = static_cast<uint8_t*>(
      TV_Alloc(CODEC_JPEG_EXIF_HEADER_SIZE + std::min(exif->m_dwExifDataLen, CODEC_JPEG_EXIF_PIECE), 1, 0));
  if (!marker) return;
  std::memcpy(marker, kExifSignature, CODEC_JPEG_EXIF_HEADER_SIZE);
  // Each piece repeats the Exif signature, so Codec_JpegLoadAttribute strips it from every APP1
  // marker and rejoins the pieces in file order.
  for (uint32_t offset = 0; offset < exif->m_dwExifDataLen;) {
    const uint32_t piece = std::min(exif->m_dwExifDataLen - offset, CODEC_JPEG_EXIF_PIECE);
    std::memcpy(marker + CODEC_JPEG_EXIF_HEADER_SIZE, exif->m_pExifData + offset, piece);
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, marker, CODEC_JPEG_EXIF_HEADER_SIZE + piece);
    offset += piece;
  }
  TV_Free(marker, 0);
}

void Codec_JpegWriteApp3(j_compress_ptr cinfo, CTV_ImageAttribute* attribute) {
  if (!attribute) return;
  // The length travels in one byte, so a longer author is cut to 255 bytes.
  const uint32_t author_length = std::min<uint32_t>(static_cast<uint32_t>(attribute->m_strAuthor.GetLength()), 255);
  uint8_t* block = static_cast<uint8_t*>(TV_Alloc(author_length + kApp3Overhead, 1, 0));
  if (!block) return;
  std::memset(block, 0, author_length + kApp3Overhead);
  block[0] = static_cast<uint8_t>(author_length);
  if (author_length) std::memcpy(block + 1, attribute->m_strAuthor.GetPtr(), author_length);
  // The layout ReadApp3Marker checks: length byte, author, time length, time text; the time length
  // byte is written though the reader never looks at it.
  block[author_length + 1] = TV_IMAGE_TIME_SIZE;
  std::memcpy(block + author_length + 2, attribute->m_strTime, TV_IMAGE_TIME_SIZE);
  jpeg_write_marker(cinfo, JPEG_APP0 + 3, block, author_length + kApp3Overhead);
  TV_Free(block, 0);
}
