// What the JPEG module's line decoder, information reader, encoder and pull-style context share over the JPEG
// library: the error manager that jumps back to the entry point in progress, the memory source, the limits on
// hostile input, the search for the start of the image, and the ICC, Exif and author-and-time markers.
#ifndef TVCODEC_CODEC_CODEC_JPEG_GLUE_H
#define TVCODEC_CODEC_CODEC_JPEG_GLUE_H

// The JPEG library's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstdint>

#include <jpeglib.h>
#include <jerror.h>

struct CTV_ImageAttribute;

// The most memory that one image's whole-image buffers may take (progressive and multi-scan images keep all their
// coefficients); an image that needs more fails as it would without a backing store.
#define CODEC_JPEG_MAX_MEMORY (512L << 20)
// The most scans that one image may have: every scan is a pass over the whole coefficient buffer.
#define CODEC_JPEG_MAX_SCANS 500

// The marker data of an APP2 ICC chunk and of an APP1 Exif block begin with these.
#define CODEC_JPEG_ICC_HEADER_SIZE 14
#define CODEC_JPEG_ICC_CHUNK_DATA 65519u
#define CODEC_JPEG_EXIF_HEADER_SIZE 6
#define CODEC_JPEG_EXIF_PIECE 65527u

// An error manager whose error_exit jumps with -1 to the jmp_buf at the start of what the structure's client
// data points at; every other method does nothing.
void Codec_JpegInitErrorMgr(jpeg_error_mgr* err);
// Ends the library call in progress through the error manager.
[[noreturn]] void Codec_JpegRaise(j_common_ptr cinfo, int code);

// A source over bytes in memory: no further data exist beyond them, and a skip past their end is an error.
void Codec_JpegInitMemorySource(jpeg_source_mgr* src, const uint8_t* data, uint32_t size);
// A source over bytes in memory that, once they are used up, hands out an end-of-image marker whenever it is
// asked for more: data cut short end as if they had ended properly, and the bytes themselves are never touched.
void Codec_JpegInitEndingSource(jpeg_source_mgr* src, const uint8_t* data, uint32_t size);
// A fill_input_buffer and resync_to_restart that both answer that no more data are at hand.
boolean Codec_JpegFillInputBuffer(j_decompress_ptr cinfo);
boolean Codec_JpegResyncToRestart(j_decompress_ptr cinfo, int desired);
void Codec_JpegNoSourceOp(j_decompress_ptr cinfo);

// Bounds what one decompressor may spend: the whole-image memory and the number of scans (the progress monitor,
// which the caller keeps alive as long as the decompressor).
void Codec_JpegSetLimits(j_decompress_ptr cinfo, jpeg_progress_mgr* progress);

// Moves the data to the first FF D8 pair when there is one; otherwise leaves them as they are.
void Codec_JpegSkipToSOI(const uint8_t*& data, uint32_t& size);

// Resolution from the JFIF densities, then the Exif data of the saved APP1 markers and the author and time of the
// saved APP3 markers.
void Codec_JpegLoadAttribute(j_decompress_ptr cinfo, CTV_ImageAttribute* attribute);
// Empties the author, then reads the saved APP3 markers again; the last one wins.
void Codec_JpegReadApp3(j_decompress_ptr cinfo, CTV_ImageAttribute* attribute);
// The profile joined from the saved "ICC_PROFILE" APP2 chunks, in a block from TV_Alloc; false, with no profile,
// when the chunks do not fit together or carry no bytes. No chunk at all is a success without profile.
bool Codec_JpegLoadIccProfile(j_decompress_ptr cinfo, uint8_t** buffer, uint32_t* length);

// The markers that the encoder writes after jpeg_start_compress.
void Codec_JpegEmbedIccProfile(j_compress_ptr cinfo, const uint8_t* icc, uint32_t length);
void Codec_JpegWriteExif(j_compress_ptr cinfo, CTV_ImageAttribute* attribute);
void Codec_JpegWriteApp3(j_compress_ptr cinfo, CTV_ImageAttribute* attribute);

#endif  // TVCODEC_CODEC_CODEC_JPEG_GLUE_H
