// What the PNG module's decoder, encoder and push decoding share over libpng: structures whose memory comes from
// the core memory manager, the error hook that records a message and jumps back to the entry point in progress,
// the stream callbacks, the file gamma and the loading of the image attribute.
#ifndef TVCODEC_CODEC_CODEC_PNG_GLUE_H
#define TVCODEC_CODEC_CODEC_PNG_GLUE_H

#include <png.h>

#include <cstdint>

class ITV_FileRead;
struct CTV_ImageAttribute;

// The gamma of a file without its own: that of sRGB.
#define CODEC_PNG_DEFAULT_FILE_GAMMA 0.45455

// The read callback's source: the stream and where the next read from it starts.
struct CCodec_PngReadSource {
  uint32_t m_Offset;
  ITV_FileRead* m_pFile;
};

// libpng structures allocating through the core memory manager, with warnings dropped and no error hook yet;
// null on failure.
png_structp Codec_PngCreateReadStruct();
png_structp Codec_PngCreateWriteStruct();

// Copies at most 255 characters of the message into a 256-byte last-error text.
void Codec_PngSetError(char* text, const char* message);

// The error hook: records the message in the text given as libpng's error pointer, then jumps back to the
// recovery point of the entry point in progress.
PNG_NORETURN void Codec_PngError(png_structp png, png_const_charp message);
// Warnings are dropped.
void Codec_PngWarning(png_structp png, png_const_charp message);

// Stream callbacks: the read side takes a CCodec_PngReadSource, the write side an ITV_FileWrite.
void Codec_PngReadData(png_structp png, png_bytep data, size_t length);
void Codec_PngWriteData(png_structp png, png_bytep data, size_t length);
void Codec_PngFlushData(png_structp png);

// The file gamma: that of sRGB for a file with an sRGB chunk, else its gAMA value, else that of sRGB.
double Codec_PngFileGamma(png_structp png, png_infop info);

// An 8-bit screen level of a gray sample of `depth` bits in a file of the given gamma, gamma-corrected as libpng
// does (no change when the two gammas cancel out within libpng's threshold).
png_uint_16 Codec_PngScreenLevel(png_uint_16 value, int depth, double file_gamma, double screen_gamma);

// Fills the attribute's resolution, time and author from the chunks read so far.
void Codec_PngLoadAttribute(png_structp png, png_infop info, CTV_ImageAttribute* attribute);

#endif  // TVCODEC_CODEC_CODEC_PNG_GLUE_H
