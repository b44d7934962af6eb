// The JPEG 2000 module over the outside JP2, JPX and raw codestream files and files written here, with the
// decoder library's own decoding as the expected samples.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <openjpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_jpx.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvge/ge/tv_dib.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Load(const std::string& name) {
  Bytes bytes;
  tvtest::ReadFile(tvtest::TestdataDir() + "/jpx/" + name, &bytes);
  return bytes;
}

struct MemoryReader {
  const Bytes* data;
  size_t pos;
};

OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T count, void* user) {
  MemoryReader* reader = static_cast<MemoryReader*>(user);
  if (reader->pos >= reader->data->size()) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min(count, reader->data->size() - reader->pos);
  std::memcpy(buffer, reader->data->data() + reader->pos, n);
  reader->pos += n;
  return n;
}
OPJ_OFF_T SkipMemory(OPJ_OFF_T count, void* user) {
  MemoryReader* reader = static_cast<MemoryReader*>(user);
  reader->pos += static_cast<size_t>(count);
  return count;
}
OPJ_BOOL SeekMemory(OPJ_OFF_T offset, void* user) {
  static_cast<MemoryReader*>(user)->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// A library stream over the reader's bytes.
opj_stream_t* OpenMemoryStream(MemoryReader* reader) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_stream_set_user_data(stream, reader, nullptr);
  opj_stream_set_user_data_length(stream, reader->data->size());
  opj_stream_set_read_function(stream, ReadMemory);
  opj_stream_set_skip_function(stream, SkipMemory);
  opj_stream_set_seek_function(stream, SeekMemory);
  return stream;
}

// The library's decoding: per channel, 8-bit samples of an image without subsampling.
std::vector<Bytes> ReferenceChannels(const Bytes& file, bool jp2, bool raw_components) {
  MemoryReader reader{&file, 0};
  opj_stream_t* stream = OpenMemoryStream(&reader);
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (raw_components) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  opj_setup_decoder(codec, &parameters);
  opj_image_t* image = nullptr;
  std::vector<Bytes> channels;
  if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image)) {
    for (uint32_t c = 0; c < image->numcomps; ++c) {
      const opj_image_comp_t& comp = image->comps[c];
      Bytes samples(static_cast<size_t>(comp.w) * comp.h);
      for (size_t i = 0; i < samples.size(); ++i) {
        int v = comp.data[i] + (comp.sgnd ? 1 << (comp.prec - 1) : 0);
        if (comp.prec > 8) v >>= comp.prec - 8;
        samples[i] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
      }
      channels.push_back(samples);
    }
  }
  if (image) opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return channels;
}

// Decodes with channel i at byte (channels - 1 - i) of each pixel, so that the order is seen to be honoured.
struct Decoded {
  uint32_t width = 0, height = 0, components = 0, space = 99;
  int32_t channels = 0;
  Bytes pixels;
};

class AlwaysPause : public ITV_Pause {
 public:
  bool NeedToPause() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

bool DecodeWith(ICodec_JpxModule* module, const Bytes& file, int32_t flag, int32_t channels, bool pausing,
                Decoded* out, int* pauses = nullptr) {
  CJpxContext* context = module->CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), flag);
  if (!context) return false;
  module->GetImageInfo(context, &out->width, &out->height, &out->components, &out->space, nullptr);
  out->channels = channels;
  const int32_t pitch = static_cast<int32_t>(out->width) * channels + 3;
  out->pixels.assign(static_cast<size_t>(pitch) * out->height, 0);
  std::vector<uint8_t> offsets(channels);
  for (int32_t i = 0; i < channels; ++i) offsets[i] = static_cast<uint8_t>(channels - 1 - i);
  bool ok;
  if (pausing) {
    AlwaysPause pause;
    ok = module->StartDecode(context, out->pixels.data(), pitch, 0, offsets.data());
    int32_t status = CODEC_JPX_PAUSED;
    int steps = 0;
    while (ok && status == CODEC_JPX_PAUSED) {
      status = module->ContinueDecode(context, &pause);
      ++steps;
    }
    ok = ok && status == CODEC_JPX_FINISHED;
    if (pauses) *pauses = steps - 1;
  } else {
    ok = module->Decode(context, out->pixels.data(), pitch, 0, offsets.data());
  }
  module->DestroyDecoder(context);
  // Tight rows for the comparisons.
  Bytes tight;
  for (uint32_t y = 0; y < out->height; ++y)
    tight.insert(tight.end(), out->pixels.begin() + static_cast<size_t>(y) * pitch,
                 out->pixels.begin() + static_cast<size_t>(y) * pitch + out->width * channels);
  out->pixels = tight;
  return ok;
}

void ExpectChannels(const Decoded& decoded, const std::vector<Bytes>& reference) {
  ASSERT_EQ(static_cast<size_t>(decoded.channels), reference.size());
  size_t mismatches = 0;
  for (int32_t c = 0; c < decoded.channels; ++c) {
    ASSERT_EQ(reference[c].size(), static_cast<size_t>(decoded.width) * decoded.height);
    for (size_t i = 0; i < reference[c].size(); ++i)
      mismatches += decoded.pixels[i * decoded.channels + (decoded.channels - 1 - c)] != reference[c][i];
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(JpxModule, ManagerHoldsTheModule) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->m_pJpxModule, nullptr);
  CCodec_ModuleManager::Destroy(manager);
}

TEST(JpxModule, RefusesWhatIsNoJpeg2000) {
  CCodec_JpxModule module;
  const uint8_t signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  EXPECT_EQ(module.CreateDecoder(signature, 11, 0), nullptr);
  EXPECT_EQ(module.CreateDecoder(nullptr, 100, 0), nullptr);
  Bytes junk(300, 0x5A);
  EXPECT_EQ(module.CreateDecoder(junk.data(), static_cast<uint32_t>(junk.size()), 0), nullptr);
  Bytes fake(signature, signature + 12);
  fake.insert(fake.end(), junk.begin(), junk.end());
  EXPECT_EQ(module.CreateDecoder(fake.data(), static_cast<uint32_t>(fake.size()), 0), nullptr);
  module.DestroyDecoder(nullptr);
}

Bytes LoadFixture(const std::string& name) {
  Bytes bytes;
  tvtest::ReadFile(tvtest::FixturesDir() + "/jpx/" + name, &bytes);
  return bytes;
}

void PutBe32(Bytes* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A JP2 file around a codestream: signature, file type, a header with the image header and an sRGB colour
// box, and the codestream box.
Bytes WrapInJp2(const Bytes& codestream, uint32_t width, uint32_t height, uint16_t components) {
  Bytes file = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A,
                0x00, 0x00, 0x00, 0x14, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ',
                0x00, 0x00, 0x00, 0x2D, 'j', 'p', '2', 'h',
                0x00, 0x00, 0x00, 0x16, 'i', 'h', 'd', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 0, 0,
                0x00, 0x00, 0x00, 0x0F, 'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 16};
  PutBe32(&file, 48, height);
  PutBe32(&file, 52, width);
  file[56] = static_cast<uint8_t>(components >> 8);
  file[57] = static_cast<uint8_t>(components);
  const size_t box = file.size();
  file.insert(file.end(), {0, 0, 0, 0, 'j', 'p', '2', 'c'});
  PutBe32(&file, box, static_cast<uint32_t>(8 + codestream.size()));
  file.insert(file.end(), codestream.begin(), codestream.end());
  return file;
}

// Codestreams of about a hundred bytes whose size marker declares tens of thousands of tiles times components
// (tiny tiles over a tall image) are refused before the decoding library sets up state for each of them, which
// took seconds and up to gigabytes; so are the same codestreams inside a JP2 file. The limit is generous: the
// library's own header read of such a file takes several seconds.
TEST(JpxModule, RefusesCodestreamsDeclaringTooManyTiles) {
  const struct {
    const char* name;
    uint32_t width, height;
    uint16_t components;
  } kCases[] = {
      {"tiles-20x12-of-20x655360-c4.j2k", 20, 655360, 4},
      {"tiles-1x1-of-1x65535-c4.j2k", 1, 65535, 4},
      {"tiles-1x1-of-1x65535-c16.j2k", 1, 65535, 16},
  };
  CCodec_JpxModule module;
  for (const auto& c : kCases) {
    const Bytes codestream = LoadFixture(c.name);
    ASSERT_GT(codestream.size(), 42u) << c.name;
    const Bytes jp2 = WrapInJp2(codestream, c.width, c.height, c.components);
    for (const Bytes* file : {&codestream, &jp2}) {
      const auto start = std::chrono::steady_clock::now();
      CJpxContext* context = module.CreateDecoder(file->data(), static_cast<uint32_t>(file->size()), 0);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(context, nullptr) << c.name << (file == &jp2 ? " in a JP2 file" : "");
      EXPECT_LT(seconds, 3.0) << c.name << (file == &jp2 ? " in a JP2 file" : "");
      module.DestroyDecoder(context);
    }
  }
}

// One-pixel tiles down a one-pixel-wide image of four components: 1024 rows (4096 tile-components) open, one
// row past the bound (16,388) does not.
TEST(JpxModule, TileComponentBoundKeepsModestTilings) {
  Bytes codestream = LoadFixture("tiles-1x1-of-1x65535-c4.j2k");
  ASSERT_GT(codestream.size(), 42u);
  CCodec_JpxModule module;
  PutBe32(&codestream, 12, 1024);
  CJpxContext* context = module.CreateDecoder(codestream.data(), static_cast<uint32_t>(codestream.size()), 0);
  ASSERT_NE(context, nullptr);
  uint32_t width = 0, height = 0, components = 0;
  module.GetImageInfo(context, &width, &height, &components, nullptr, nullptr);
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(height, 1024u);
  EXPECT_EQ(components, 4u);
  module.DestroyDecoder(context);
  PutBe32(&codestream, 12, 4097);
  EXPECT_EQ(module.CreateDecoder(codestream.data(), static_cast<uint32_t>(codestream.size()), 0), nullptr);
}

TEST(JpxModule, RawCodestreamMatchesTheLibrary) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpxModule module;
  const Bytes file = Load("goodstuff.j2k");
  Decoded decoded;
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, false, &decoded));
  EXPECT_EQ(decoded.width, 480u);
  EXPECT_EQ(decoded.height, 800u);
  EXPECT_EQ(decoded.components, 3u);
  EXPECT_EQ(decoded.space, 0u);
  ExpectChannels(decoded, ReferenceChannels(file, false, false));

  // A raw codestream leaves the attribute alone.
  CJpxContext* context = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 0);
  ASSERT_NE(context, nullptr);
  CTV_ImageAttribute attribute;
  attribute.m_fAspectRatio = 3.5f;
  module.GetImageInfo(context, nullptr, nullptr, nullptr, nullptr, &attribute);
  EXPECT_EQ(attribute.m_fAspectRatio, 3.5f);
  module.DestroyDecoder(context);
}

TEST(JpxModule, Jp2FileMatchesTheLibrary) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpxModule module;
  const Bytes file = Load("nemo.jp2");
  Decoded decoded;
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, false, &decoded));
  EXPECT_EQ(decoded.width, 2592u);
  EXPECT_EQ(decoded.height, 1456u);
  EXPECT_EQ(decoded.space, static_cast<uint32_t>(CODEC_JPX_SPACE_SRGB));
  ExpectChannels(decoded, ReferenceChannels(file, true, false));
}

// The JPX file's header maps its one component through a palette onto three channels; with the colour-space
// flag the component comes as it stands.
TEST(JpxModule, PaletteMappingAndRawComponents) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpxModule module;
  const Bytes file = Load("heliov.jpx");
  Decoded mapped;
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, false, &mapped));
  // The channels that StartDecode delivers, as GetImageInfo reports them.
  EXPECT_EQ(mapped.components, 3u);
  EXPECT_EQ(mapped.space, static_cast<uint32_t>(CODEC_JPX_SPACE_SRGB));
  ExpectChannels(mapped, ReferenceChannels(file, true, false));
  Decoded raw;
  ASSERT_TRUE(DecodeWith(&module, file, 1, 1, false, &raw));
  EXPECT_EQ(raw.components, 1u);
  ExpectChannels(raw, ReferenceChannels(file, true, true));
}

TEST(JpxModule, PausingAfterEveryStepStillFinishes) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpxModule module;
  const Bytes file = Load("goodstuff.j2k");
  Decoded whole, stepped;
  int pauses = 0;
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, false, &whole));
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, true, &stepped, &pauses));
  EXPECT_GT(pauses, 5);
  EXPECT_TRUE(whole.pixels == stepped.pixels);
}

// A codestream cut short after its header fails its decode and leaves the destination white.
TEST(JpxModule, CorruptCodestreamLeavesTheDestinationWhite) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpxModule module;
  const Bytes file = Load("goodstuff.j2k");
  Bytes cut(file.begin(), file.begin() + 600);
  CJpxContext* context = module.CreateDecoder(cut.data(), static_cast<uint32_t>(cut.size()), 0);
  ASSERT_NE(context, nullptr);
  Bytes out(480 * 3 * 800, 7);
  const uint8_t offsets[3] = {0, 1, 2};
  ASSERT_TRUE(module.StartDecode(context, out.data(), 480 * 3, 0, offsets));
  EXPECT_EQ(module.ContinueDecode(context, nullptr), CODEC_JPX_FAILED);
  EXPECT_EQ(module.ContinueDecode(context, nullptr), CODEC_JPX_FAILED);
  EXPECT_EQ(std::count(out.begin(), out.end(), 255), static_cast<long>(out.size()));
  module.DestroyDecoder(context);
}

struct MemoryWriter {
  Bytes data;
  size_t pos = 0;
};
OPJ_SIZE_T WriteMemory(void* buffer, OPJ_SIZE_T count, void* user) {
  MemoryWriter* out = static_cast<MemoryWriter*>(user);
  if (out->data.size() < out->pos + count) out->data.resize(out->pos + count);
  std::memcpy(out->data.data() + out->pos, buffer, count);
  out->pos += count;
  return count;
}
OPJ_OFF_T SkipWrite(OPJ_OFF_T count, void* user) {
  static_cast<MemoryWriter*>(user)->pos += static_cast<size_t>(count);
  return count;
}
OPJ_BOOL SeekWrite(OPJ_OFF_T offset, void* user) {
  static_cast<MemoryWriter*>(user)->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// A lossless JP2 file (or raw codestream) of planes of `prec`-bit samples whose header names the colour space,
// in three resolutions unless `adjust` changes the coding parameters.
Bytes WriteJp2(const std::vector<std::vector<int32_t>>& planes, uint32_t width, uint32_t height, OPJ_COLOR_SPACE space,
               uint32_t prec = 8, OPJ_CODEC_FORMAT format = OPJ_CODEC_JP2,
               const std::function<void(opj_cparameters_t*)>& adjust = nullptr) {
  std::vector<opj_image_cmptparm_t> parameters(planes.size());
  for (auto& p : parameters) {
    std::memset(&p, 0, sizeof(p));
    p.dx = p.dy = 1;
    p.w = width;
    p.h = height;
    p.prec = prec;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(planes.size()), parameters.data(), space);
  image->x1 = width;
  image->y1 = height;
  for (size_t c = 0; c < planes.size(); ++c)
    for (size_t i = 0; i < planes[c].size(); ++i) image->comps[c].data[i] = planes[c][i];
  opj_cparameters_t cparameters;
  opj_set_default_encoder_parameters(&cparameters);
  cparameters.numresolution = 3;
  if (adjust) adjust(&cparameters);
  opj_codec_t* codec = opj_create_compress(format);
  opj_setup_encoder(codec, &cparameters, image);
  MemoryWriter file;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &file, nullptr);
  opj_stream_set_write_function(stream, WriteMemory);
  opj_stream_set_skip_function(stream, SkipWrite);
  opj_stream_set_seek_function(stream, SeekWrite);
  const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? file.data : Bytes();
}

// A JP2 file in sYCC is delivered in sRGB; with the colour-space flag its three components come unconverted.
TEST(JpxModule, SyccBecomesRgbUnlessTheFlagAsksForComponents) {
  const uint32_t width = 40, height = 24;
  std::vector<Bytes> rgb(3, Bytes(width * height)), ycc(3, Bytes(width * height));
  for (uint32_t i = 0; i < width * height; ++i) {
    const double r = (i * 7) % 200 + 20, g = (i / width) * 9 % 220 + 10, b = (i * 3 + 50) % 230 + 5;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = 128 + (b - y) / 1.772, cr = 128 + (r - y) / 1.402;
    ycc[0][i] = static_cast<uint8_t>(y + 0.5);
    ycc[1][i] = static_cast<uint8_t>(cb + 0.5);
    ycc[2][i] = static_cast<uint8_t>(cr + 0.5);
    rgb[0][i] = static_cast<uint8_t>(r);
    rgb[1][i] = static_cast<uint8_t>(g);
    rgb[2][i] = static_cast<uint8_t>(b);
  }
  std::vector<std::vector<int32_t>> planes;
  for (const Bytes& plane : ycc) planes.emplace_back(plane.begin(), plane.end());
  const Bytes file = WriteJp2(planes, width, height, OPJ_CLRSPC_SYCC);
  ASSERT_FALSE(file.empty());
  CCodec_JpxModule module;
  Decoded converted, components;
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, false, &converted));
  EXPECT_EQ(converted.space, static_cast<uint32_t>(CODEC_JPX_SPACE_SYCC));
  ASSERT_TRUE(DecodeWith(&module, file, 1, 3, false, &components));
  int worst = 0;
  for (uint32_t i = 0; i < width * height; ++i)
    for (int c = 0; c < 3; ++c) {
      // Channel c sits at byte 2 - c of each pixel.
      worst = std::max(worst, std::abs(converted.pixels[i * 3 + 2 - c] - rgb[c][i]));
      EXPECT_EQ(components.pixels[i * 3 + 2 - c], ycc[c][i]);
    }
  EXPECT_LE(worst, 2);
}

void PutBe(Bytes* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t ReadBe16(const Bytes& bytes, size_t at) { return static_cast<uint32_t>(bytes[at]) << 8 | bytes[at + 1]; }

void PutBox(Bytes* out, const char* type, const Bytes& content) {
  PutBe(out, static_cast<uint32_t>(content.size() + 8), 4);
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), content.begin(), content.end());
}

// A JP2 file around a raw codestream, with the given colour box (colr) contents.
Bytes WrapJp2(const Bytes& codestream, uint32_t width, uint32_t height, uint16_t components, uint32_t prec,
              const Bytes& colour) {
  Bytes file = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  PutBox(&file, "ftyp", Bytes{'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  Bytes header, ihdr;
  PutBe(&ihdr, height, 4);
  PutBe(&ihdr, width, 4);
  PutBe(&ihdr, components, 2);
  ihdr.push_back(static_cast<uint8_t>(prec - 1));
  ihdr.push_back(7);
  ihdr.push_back(0);
  ihdr.push_back(0);
  PutBox(&header, "ihdr", ihdr);
  PutBox(&header, "colr", colour);
  PutBox(&file, "jp2h", header);
  PutBox(&file, "jp2c", codestream);
  return file;
}

// Colours of sRGB in bytes: ramps of every primary and secondary, grays, and some in between.
std::vector<Bytes> TestColours(uint32_t count) {
  std::vector<Bytes> rgb(3, Bytes(count));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t level = (i * 37) % 256, kind = i % 8;
    rgb[0][i] = static_cast<uint8_t>(kind & 1 ? level : kind == 7 ? (i * 91) % 256 : 0);
    rgb[1][i] = static_cast<uint8_t>(kind & 2 ? level : kind == 7 ? (i * 53) % 256 : 0);
    rgb[2][i] = static_cast<uint8_t>(kind & 4 ? level : kind == 7 ? (i * 17) % 256 : 0);
  }
  return rgb;
}

// The colours in CIELab (D50), as Little CMS computes them.
std::vector<cmsCIELab> ToLab(const std::vector<Bytes>& rgb) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<cmsCIELab> out(rgb[0].size());
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t pixel[3] = {rgb[0][i], rgb[1][i], rgb[2][i]};
    cmsDoTransform(transform, pixel, &out[i], 1);
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return out;
}

// Decodes a three-channel file and gives the largest and the mean difference from the expected sRGB colours.
void CompareRgb(const Bytes& file, const std::vector<Bytes>& rgb, int* worst, double* mean) {
  CCodec_JpxModule module;
  Decoded decoded;
  ASSERT_TRUE(DecodeWith(&module, file, 0, 3, false, &decoded));
  ASSERT_EQ(3u, decoded.components);
  *worst = 0;
  double sum = 0;
  for (size_t i = 0; i < rgb[0].size(); ++i)
    for (int c = 0; c < 3; ++c) {
      // Channel c sits at byte 2 - c of each pixel.
      const int d = std::abs(decoded.pixels[i * 3 + 2 - c] - rgb[c][i]);
      *worst = std::max(*worst, d);
      sum += d;
    }
  *mean = sum / (rgb[0].size() * 3);
}

// CIELab with the default ranges (L* 0 to 100 over the samples, a* -85 to 85 about half, b* -75 to 125) comes
// out as the sRGB colours it was made from; with the colour-space flag the samples come as they are.
TEST(JpxModule, CieLabWithDefaultRangesBecomesSrgb) {
  const uint32_t width = 32, height = 16;
  const std::vector<Bytes> rgb = TestColours(width * height);
  const std::vector<cmsCIELab> lab = ToLab(rgb);
  std::vector<std::vector<int32_t>> planes(3, std::vector<int32_t>(width * height));
  auto quantise = [](double v) { return static_cast<int32_t>(std::lround(std::min(255.0, std::max(0.0, v)))); };
  for (size_t i = 0; i < lab.size(); ++i) {
    planes[0][i] = quantise(lab[i].L * 255 / 100);
    planes[1][i] = quantise(lab[i].a * 255 / 170 + 128);
    planes[2][i] = quantise(lab[i].b * 255 / 200 + 96);
  }
  const Bytes codestream = WriteJp2(planes, width, height, OPJ_CLRSPC_UNKNOWN, 8, OPJ_CODEC_J2K);
  ASSERT_FALSE(codestream.empty());
  const Bytes file = WrapJp2(codestream, width, height, 3, 8, Bytes{1, 0, 0, 0, 0, 0, 14});
  // The samples read with the default ranges, made sRGB by the colour management library.
  std::vector<cmsCIELab> read(lab.size());
  for (size_t i = 0; i < lab.size(); ++i) {
    read[i].L = planes[0][i] * 100.0 / 255;
    read[i].a = (planes[1][i] - 128) * 170.0 / 255;
    read[i].b = (planes[2][i] - 96) * 200.0 / 255;
  }
  cmsHPROFILE lab_profile = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(lab_profile, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<Bytes> expected(3, Bytes(lab.size()));
  for (size_t i = 0; i < lab.size(); ++i) {
    uint8_t out[3];
    cmsDoTransform(transform, &read[i], out, 1);
    for (int c = 0; c < 3; ++c) expected[c][i] = out[c];
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab_profile);
  int worst = 0;
  double mean = 0;
  CompareRgb(file, expected, &worst, &mean);
  EXPECT_LE(worst, 2);
  EXPECT_LT(mean, 0.3);
  CCodec_JpxModule module;

  Decoded raw;
  ASSERT_TRUE(DecodeWith(&module, file, 1, 3, false, &raw));
  EXPECT_EQ(static_cast<uint32_t>(CODEC_JPX_SPACE_CIELAB), raw.space);
  for (size_t i = 0; i < lab.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(planes[c][i], raw.pixels[i * 3 + 2 - c]);
}

// CIELab with its ranges and offsets stated in the colour box, at 16 bits.
TEST(JpxModule, CieLabWithStatedRangesBecomesSrgb) {
  const uint32_t width = 32, height = 16;
  const std::vector<Bytes> rgb = TestColours(width * height);
  const std::vector<cmsCIELab> lab = ToLab(rgb);
  const uint32_t range[3] = {100, 260, 280}, offset[3] = {0, 30000, 26000};
  std::vector<std::vector<int32_t>> planes(3, std::vector<int32_t>(width * height));
  for (size_t i = 0; i < lab.size(); ++i) {
    const double values[3] = {lab[i].L, lab[i].a, lab[i].b};
    for (int c = 0; c < 3; ++c)
      planes[c][i] = static_cast<int32_t>(std::lround(values[c] * 65535 / range[c] + offset[c]));
  }
  const Bytes codestream = WriteJp2(planes, width, height, OPJ_CLRSPC_UNKNOWN, 16, OPJ_CODEC_J2K);
  ASSERT_FALSE(codestream.empty());
  Bytes colour = {1, 0, 0, 0, 0, 0, 14};
  for (int c = 0; c < 3; ++c) {
    PutBe(&colour, range[c], 4);
    PutBe(&colour, offset[c], 4);
  }
  PutBe(&colour, 0x00443530, 4);  // D50
  int worst = 0;
  double mean = 0;
  CompareRgb(WrapJp2(codestream, width, height, 3, 16, colour), rgb, &worst, &mean);
  EXPECT_LE(worst, 1);
  EXPECT_LT(mean, 0.2);
}

// An embedded ICC profile (here RGB with the primaries of Adobe RGB and gamma 2.2) makes the samples sRGB as the
// colour management library converts them.
TEST(JpxModule, IccProfileBecomesSrgb) {
  const uint32_t width = 32, height = 16;
  const std::vector<Bytes> samples = TestColours(width * height);
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE adobe = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(adobe, nullptr, &size);
  Bytes profile(size);
  cmsSaveProfileToMem(adobe, profile.data(), &size);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(adobe, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<Bytes> expected(3, Bytes(width * height));
  for (uint32_t i = 0; i < width * height; ++i) {
    const uint8_t in[3] = {samples[0][i], samples[1][i], samples[2][i]};
    uint8_t out[3];
    cmsDoTransform(transform, in, out, 1);
    for (int c = 0; c < 3; ++c) expected[c][i] = out[c];
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);
  cmsFreeToneCurve(gamma);

  std::vector<std::vector<int32_t>> planes;
  for (const Bytes& plane : samples) planes.emplace_back(plane.begin(), plane.end());
  const Bytes codestream = WriteJp2(planes, width, height, OPJ_CLRSPC_UNKNOWN, 8, OPJ_CODEC_J2K);
  Bytes colour = {2, 0, 0};
  colour.insert(colour.end(), profile.begin(), profile.end());
  int worst = 0;
  double mean = 0;
  CompareRgb(WrapJp2(codestream, width, height, 3, 8, colour), expected, &worst, &mean);
  EXPECT_LE(worst, 1);
  // The colours do change: Adobe RGB's green is greener than sRGB can show.
  EXPECT_NE(expected, samples);
}

// Each channel's offset must lie within the pixel of the channel count that GetImageInfo reports.
TEST(JpxModule, ChannelOffsetsStayWithinThePixel) {
  const uint32_t width = 8, height = 4;
  std::vector<std::vector<int32_t>> planes(3, std::vector<int32_t>(width * height, 7));
  const Bytes file = WriteJp2(planes, width, height, OPJ_CLRSPC_SRGB);
  CCodec_JpxModule module;
  CJpxContext* context = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 0);
  ASSERT_NE(context, nullptr);
  uint32_t components = 0;
  module.GetImageInfo(context, nullptr, nullptr, &components, nullptr, nullptr);
  ASSERT_EQ(3u, components);
  Bytes out(width * 3 * height + 16, 0);
  const uint8_t beyond[3] = {0, 1, 3};
  EXPECT_FALSE(module.StartDecode(context, out.data(), static_cast<int32_t>(width * 3), 0, beyond));
  const uint8_t within[3] = {2, 0, 1};
  EXPECT_TRUE(module.StartDecode(context, out.data(), static_cast<int32_t>(width * 3), 0, within));
  module.DestroyDecoder(context);
}

// Where the decoding library refuses a file, the decode fails cleanly and its message is the module's last-error
// text: here a tile-part numbered 1 where the library expects the tile's first part to be numbered 0.
TEST(JpxModule, TheLibrarysRefusalIsTheLastError) {
  const uint32_t width = 16, height = 16;
  std::vector<std::vector<int32_t>> planes(1, std::vector<int32_t>(width * height));
  for (uint32_t i = 0; i < width * height; ++i) planes[0][i] = static_cast<int32_t>(i % 256);
  Bytes codestream = WriteJp2(planes, width, height, OPJ_CLRSPC_GRAY, 8, OPJ_CODEC_J2K);
  // The start-of-tile-part marker: FF 90, its length, the tile, the part's length, then its index.
  size_t sot = 0;
  for (size_t i = 0; i + 1 < codestream.size(); ++i)
    if (codestream[i] == 0xFF && codestream[i + 1] == 0x90) {
      sot = i;
      break;
    }
  ASSERT_NE(0u, sot);
  codestream[sot + 10] = 1;
  CCodec_JpxModule module;
  EXPECT_STREQ("", module.GetLastError());
  CJpxContext* context = module.CreateDecoder(codestream.data(), static_cast<uint32_t>(codestream.size()), 0);
  ASSERT_NE(context, nullptr);
  Bytes out(width * height, 7);
  const uint8_t offset = 0;
  ASSERT_TRUE(module.StartDecode(context, out.data(), static_cast<int32_t>(width), 0, &offset));
  EXPECT_EQ(CODEC_JPX_FAILED, module.ContinueDecode(context, nullptr));
  EXPECT_EQ(std::count(out.begin(), out.end(), 255), static_cast<long>(out.size()));
  EXPECT_STREQ("Invalid tile part index for tile number 0. Got 1, expected 0", module.GetLastError());
  module.DestroyDecoder(context);
  // A header the library cannot read gives no decoder, and its message.
  Bytes broken = codestream;
  broken.resize(40);
  EXPECT_EQ(module.CreateDecoder(broken.data(), static_cast<uint32_t>(broken.size()), 0), nullptr);
  EXPECT_STRNE("Invalid tile part index for tile number 0. Got 1, expected 0", module.GetLastError());
  EXPECT_STRNE("", module.GetLastError());
}

TEST(JpxModule, DamagedFilesFailCleanly) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpxModule module;
  const Bytes file = Load("goodstuff.j2k");
  for (size_t i = 0; i < 4000; i += 97) {
    Bytes damaged(file.begin(), file.begin() + std::min<size_t>(file.size(), 6000 + i * 3));
    damaged[i % damaged.size()] ^= 0x5C;
    Decoded decoded;
    DecodeWith(&module, damaged, static_cast<int32_t>(i & 1), 3, false, &decoded);
  }
}

// A codestream of an across x down image of `components` 8-bit components in tiles of tile x tile pixels: the
// start marker, `between`, the image and tile size marker, a coding style and a quantisation marker, then one
// empty tile-part and the end marker.
Bytes TiledCodestream(uint32_t across, uint32_t down, uint16_t components, const Bytes& between = {},
                      uint32_t tile = 1) {
  Bytes out = {0xFF, 0x4F};
  out.insert(out.end(), between.begin(), between.end());
  out.insert(out.end(), {0xFF, 0x51});
  PutBe(&out, 38u + 3u * components, 2);
  PutBe(&out, 0, 2);
  for (uint32_t v : {across * tile, down * tile, 0u, 0u, tile, tile, 0u, 0u}) PutBe(&out, v, 4);
  PutBe(&out, components, 2);
  for (uint16_t c = 0; c < components; ++c) out.insert(out.end(), {7, 1, 1});
  out.insert(out.end(), {0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x04, 0x00,
                         0x01, 0xFF, 0x5C, 0x00, 0x04, 0x40, 0x40, 0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x0E, 0x00, 0x01, 0xFF, 0x93, 0x00, 0x00, 0xFF, 0xD9});
  return out;
}

// How a codestream reaches the decoding library: on its own or in a JP2 file's codestream box whose header states
// a length (kOwnLength: the box's own; 1: the XLBox follows), with bytes between its start and size markers.
constexpr uint64_t kOwnLength = ~uint64_t{0};
struct CodestreamShape {
  const char* name;
  bool jp2;
  uint64_t box_length;
  uint64_t xl_box;
  Bytes between;
  // Whether the module opens the shape when its tiling is modest.
  bool opens;
};
const CodestreamShape kShapes[] = {
    {"a raw codestream", false, 0, 0, {}, true},
    {"a JP2 file", true, kOwnLength, 0, {}, true},
    {"a JP2 file whose codestream box runs to the end", true, 0, 0, {}, true},
    {"a JP2 file whose codestream box says 4 bytes", true, 4, 0, {}, true},
    {"a JP2 file whose codestream box says 7 bytes", true, 7, 0, {}, true},
    {"a JP2 file whose codestream box ends within the size marker", true, 20, 0, {}, true},
    {"a JP2 file whose codestream box reaches past the end", true, 1u << 30, 0, {}, true},
    {"a JP2 file whose codestream box's XLBox says 0", true, 1, 0, {}, true},
    {"a JP2 file whose codestream box's XLBox says 8", true, 1, 8, {}, true},
    {"a JP2 file whose codestream box's XLBox says 15", true, 1, 15, {}, true},
    {"a raw codestream with an unknown marker segment before its size marker",
     false,
     0,
     0,
     {0xFF, 0x99, 0x00, 0x04, 0xAB, 0xCD},
     false},
    {"a raw codestream with a delimiting marker before its size marker", false, 0, 0, {0xFF, 0x30}, false},
    {"a raw codestream with fill bytes before its size marker", false, 0, 0, {0xFF, 0xFF}, false},
    {"a raw codestream with a second start marker", false, 0, 0, {0xFF, 0x4F}, false},
    {"a JP2 file with an unknown marker segment before the size marker",
     true,
     kOwnLength,
     0,
     {0xFF, 0x99, 0x00, 0x04, 0xAB, 0xCD},
     false},
    {"a JP2 file with a delimiting marker before the size marker, in a box of 4 bytes",
     true,
     4,
     0,
     {0xFF, 0x30},
     false},
};

Bytes Shaped(const CodestreamShape& shape, uint32_t across, uint32_t down, uint16_t components) {
  const Bytes codestream = TiledCodestream(across, down, components, shape.between);
  if (!shape.jp2) return codestream;
  Bytes file = WrapInJp2(codestream, across, down, components);
  const size_t box = file.size() - codestream.size() - 8;
  if (shape.box_length == kOwnLength) return file;
  PutBe32(&file, box, static_cast<uint32_t>(shape.box_length));
  if (shape.box_length == 1) {
    Bytes xl;
    PutBe(&xl, static_cast<uint32_t>(shape.xl_box >> 32), 4);
    PutBe(&xl, static_cast<uint32_t>(shape.xl_box), 4);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(box + 8), xl.begin(), xl.end());
  }
  return file;
}

// The decoding library's own count of tiles across and down and of components after it read the header, through
// its public interface; false when it refuses the header.
bool LibraryTiling(const Bytes& file, bool jp2, uint32_t* across, uint32_t* down, uint32_t* components) {
  MemoryReader reader{&file, 0};
  opj_stream_t* stream = OpenMemoryStream(&reader);
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  opj_image_t* image = nullptr;
  const bool ok = opj_read_header(stream, codec, &image);
  if (ok) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    *across = info->tw;
    *down = info->th;
    *components = info->nbcomps;
    opj_destroy_cstr_info(&info);
  }
  if (image) opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return ok;
}

// The growth of the process's resident memory at its peak while body runs, in bytes; -1 where the peak cannot be
// reset.
int64_t PeakGrowth(const std::function<void()>& body) {
  auto field = [](const char* name) -> int64_t {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    int64_t kb = -1;
    while (std::fgets(line, sizeof(line), status))
      if (std::strncmp(line, name, std::strlen(name)) == 0) kb = std::atoll(line + std::strlen(name));
    std::fclose(status);
    return kb;
  };
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  const bool reset = clear && std::fputs("5", clear) >= 0;
  if (clear && std::fclose(clear) != 0) return -1;
  const int64_t before = field("VmRSS:");
  body();
  const int64_t peak = field("VmHWM:");
  if (!reset || before < 0 || peak < 0) return -1;
  return (peak - before) * 1024;
}

// Every shape is one the decoding library reads: its own header read gives the tiling the codestream declares.
TEST(JpxModule, TheLibraryReadsTheTilingOfEveryShape) {
  for (const CodestreamShape& shape : kShapes) {
    uint32_t across = 0, down = 0, components = 0;
    ASSERT_TRUE(LibraryTiling(Shaped(shape, 6, 5, 3), shape.jp2, &across, &down, &components)) << shape.name;
    EXPECT_EQ(6u, across) << shape.name;
    EXPECT_EQ(5u, down) << shape.name;
    EXPECT_EQ(3u, components) << shape.name;
  }
}

// Whatever boxes and markers lead to it, a codestream declaring 255 x 255 tiles of 16 components (the library's
// header read of it took a minute and 1.6 GB) is refused at once, before the library reads it, and says why. A
// modest tiling opens where the size marker follows the start; where anything else comes between them, the
// codestream is refused whatever it declares.
TEST(JpxModule, TooManyTilesAreRefusedWhateverLeadsToThem) {
  CCodec_JpxModule module;
  for (const CodestreamShape& shape : kShapes) {
    const Bytes bomb = Shaped(shape, 255, 255, 16);
    CJpxContext* context = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int64_t growth =
        PeakGrowth([&] { context = module.CreateDecoder(bomb.data(), static_cast<uint32_t>(bomb.size()), 0); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(context, nullptr) << shape.name;
    module.DestroyDecoder(context);
    EXPECT_LT(seconds, 0.25) << shape.name;
    if (growth >= 0) {
      EXPECT_LT(growth, 8 << 20) << shape.name;
    }
    const std::string why = module.GetLastError();
    if (shape.opens) {
      EXPECT_EQ("the codestream declares 255 x 255 tiles of 16 components, more than 16384 tile-components", why)
          << shape.name;
    } else {
      EXPECT_EQ("the image and tile size marker does not follow the start of the codestream", why) << shape.name;
    }

    const Bytes modest = Shaped(shape, 6, 5, 3);
    context = module.CreateDecoder(modest.data(), static_cast<uint32_t>(modest.size()), 0);
    EXPECT_EQ(shape.opens, context != nullptr) << shape.name;
    if (context) {
      uint32_t width = 0, height = 0, components = 0;
      module.GetImageInfo(context, &width, &height, &components, nullptr, nullptr);
      EXPECT_EQ(6u, width) << shape.name;
      EXPECT_EQ(5u, height) << shape.name;
      EXPECT_EQ(3u, components) << shape.name;
    }
    module.DestroyDecoder(context);
  }
}

// Where a codestream states the coding that asks for much: in the main header's coding style (COD); in a component
// coding style (COC) beside a main coding style of as many layers; in the first tile-part's COD, or its COC beside
// such a main COD, over a plain main header; or the same in a tile's second tile-part.
enum class CodingIn {
  kMainHeader,
  kComponentStyle,
  kTilePartHeader,
  kTilePartComponentStyle,
  kLaterTilePart,
  kLaterTilePartComponentStyle
};

// The coding of a COD or COC segment: layers (COD only), decomposition levels, the code-blocks' size exponent and
// every resolution's precinct size exponent (-1: none stated; resolutions above the lowest take at least 1).
struct Coding {
  uint16_t layers = 1;
  uint8_t levels = 0;
  uint8_t block = 4;
  int precinct = -1;
};

// The part of a COD (after its style and progression) or a COC (after its component and style) from the levels on,
// reversible filter.
Bytes CodingTail(const Coding& c) {
  Bytes out = {c.levels, static_cast<uint8_t>(c.block - 2), static_cast<uint8_t>(c.block - 2), 0x00, 0x01};
  for (int r = 0; c.precinct >= 0 && r <= c.levels; ++r) {
    const uint8_t e = static_cast<uint8_t>(r && c.precinct < 1 ? 1 : c.precinct);
    out.push_back(static_cast<uint8_t>(e | e << 4));
  }
  return out;
}

// A marker segment: the marker, its length and its contents.
Bytes Segment(uint16_t marker, const Bytes& contents) {
  Bytes out;
  PutBe(&out, marker, 2);
  PutBe(&out, static_cast<uint32_t>(contents.size() + 2), 2);
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// COD: precincts stated or not, layer progression, the layers, no component transform.
Bytes Cod(const Coding& c) {
  Bytes contents = {static_cast<uint8_t>(c.precinct >= 0 ? 1 : 0), 0x00};
  PutBe(&contents, c.layers, 2);
  contents.push_back(0x00);
  const Bytes tail = CodingTail(c);
  contents.insert(contents.end(), tail.begin(), tail.end());
  return Segment(0xFF52, contents);
}

// COC of component 0 (of fewer than 257).
Bytes Coc(const Coding& c) {
  Bytes contents = {0x00, static_cast<uint8_t>(c.precinct >= 0 ? 1 : 0)};
  const Bytes tail = CodingTail(c);
  contents.insert(contents.end(), tail.begin(), tail.end());
  return Segment(0xFF53, contents);
}

// A codestream of a size x size image of 8-bit components in tiles of tile x tile (0: one tile), with `data` bytes of
// packet data (empty packets) in each tile-part: the coding given stands where `where` says, a plain coding of one
// layer in 16 x 16 code-blocks elsewhere. No quantisation, two guard bits.
struct Shape {
  uint32_t size = 128;
  uint32_t tile = 0;
  uint16_t components = 1;
  Coding coding;
  size_t data = 100;
  CodingIn where = CodingIn::kMainHeader;
  // Stands in a tile-part instead of the coding's own segment, where given.
  Bytes segment;
  // Stand right before the stated segment, where given; in the main header a plain COD comes first.
  Bytes before;
};

Bytes CodedCodestream(const Shape& shape) {
  const uint32_t tile = shape.tile ? shape.tile : shape.size;
  Bytes out = {0xFF, 0x4F};
  Bytes size = {0x00, 0x00};
  for (uint32_t v : {shape.size, shape.size, 0u, 0u, tile, tile, 0u, 0u}) PutBe(&size, v, 4);
  PutBe(&size, shape.components, 2);
  for (uint16_t c = 0; c < shape.components; ++c) size.insert(size.end(), {0x07, 0x01, 0x01});
  const Bytes siz = Segment(0xFF51, size);
  out.insert(out.end(), siz.begin(), siz.end());
  const CodingIn where = shape.where;
  const bool component_style = where == CodingIn::kComponentStyle || where == CodingIn::kTilePartComponentStyle ||
                               where == CodingIn::kLaterTilePartComponentStyle;
  Coding plain;
  plain.levels = shape.coding.levels;
  if (component_style) plain.layers = shape.coding.layers;
  Bytes stated = shape.before;
  const Bytes own = !shape.segment.empty() ? shape.segment : component_style ? Coc(shape.coding) : Cod(shape.coding);
  stated.insert(stated.end(), own.begin(), own.end());
  Bytes main = where == CodingIn::kMainHeader && shape.before.empty() ? Bytes() : Cod(plain);
  if (where == CodingIn::kMainHeader) main.insert(main.end(), stated.begin(), stated.end());
  out.insert(out.end(), main.begin(), main.end());
  if (where == CodingIn::kComponentStyle) out.insert(out.end(), stated.begin(), stated.end());
  const Bytes qcd = Segment(0xFF5C, Bytes(2 + 3 * shape.coding.levels, 0x40));
  out.insert(out.end(), qcd.begin(), qcd.end());
  const bool first = where == CodingIn::kTilePartHeader || where == CodingIn::kTilePartComponentStyle;
  const bool later = where == CodingIn::kLaterTilePart || where == CodingIn::kLaterTilePartComponentStyle;
  const uint32_t across = (shape.size + tile - 1) / tile;
  for (uint32_t t = 0; t < across * across; ++t) {
    const uint8_t parts = t == 0 && later ? 2 : 1;
    for (uint8_t part = 0; part < parts; ++part) {
      const bool here = t == 0 && (part == 0 ? first : later);
      const Bytes header = here ? stated : Bytes();
      out.insert(out.end(), {0xFF, 0x90, 0x00, 0x0A});
      PutBe(&out, t, 2);
      PutBe(&out, static_cast<uint32_t>(12 + header.size() + 2 + shape.data), 4);
      out.insert(out.end(), {part, parts});
      out.insert(out.end(), header.begin(), header.end());
      out.insert(out.end(), {0xFF, 0x93});
      out.insert(out.end(), shape.data, 0x00);
    }
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A codestream of a size x size image of one 8-bit component in one tile, without decomposition levels, coded in
// `layers` layers over precincts of 2^precinct x 2^precinct samples, with `data` bytes of packet data (empty
// packets) in its one tile-part.
Bytes LayeredCodestream(uint32_t size, uint16_t layers, uint8_t precinct, size_t data, CodingIn where) {
  Shape shape;
  shape.size = size;
  shape.coding.layers = layers;
  shape.coding.precinct = precinct;
  shape.data = data;
  shape.where = where;
  return CodedCodestream(shape);
}

// A header of a few bytes that declares thousands of layers over thousands of precincts is refused before the
// decoding library visits every packet it declares (minutes and a gigabyte for the first, whatever data follow),
// wherever the coding style that declares them stands, and says why; one within the bound opens. The bound
// grows with the codestream's length, as a whole codestream holds at least a byte a packet.
TEST(JpxModule, RefusesCodestreamsDeclaringMorePacketsThanTheyCanHold) {
  const struct {
    const char* name;
    uint32_t size;
    uint16_t layers;
    uint8_t precinct;
    size_t data;
    CodingIn where;
    const char* why;  // null: opens
  } kCases[] = {
      {"30000 layers of 128 x 128 one-sample precincts", 128, 30000, 0, 100, CodingIn::kMainHeader,
       "the codestream declares 491520000 packets (layers by precincts by components of every tile), more than its "
       "182 bytes can hold (at most 1054400)"},
      {"4000 layers of 256 x 256 one-sample precincts", 256, 4000, 0, 100, CodingIn::kMainHeader,
       "the codestream declares 262144000 packets (layers by precincts by components of every tile), more than its "
       "182 bytes can hold (at most 1054400)"},
      {"the layers in the tile-part header", 128, 30000, 0, 100, CodingIn::kTilePartHeader,
       "the codestream declares 491520000 packets (layers by precincts by components of every tile), more than its "
       "196 bytes can hold (at most 1054848)"},
      {"the precincts in a component coding style", 128, 30000, 0, 100, CodingIn::kComponentStyle,
       "the codestream declares 491520000 packets (layers by precincts by components of every tile), more than its "
       "193 bytes can hold (at most 1054752)"},
      {"64 layers of 16384 precincts", 128, 64, 0, 100, CodingIn::kMainHeader, nullptr},
      {"65 layers of 16384 precincts", 128, 65, 0, 100, CodingIn::kMainHeader,
       "the codestream declares 1064960 packets (layers by precincts by components of every tile), more than its "
       "182 bytes can hold (at most 1054400)"},
      {"65 layers of 16384 precincts in a longer codestream", 128, 65, 0, 600, CodingIn::kMainHeader, nullptr},
      {"30000 layers of one precinct", 128, 30000, 15, 100, CodingIn::kMainHeader, nullptr},
      {"30000 layers of 64 x 64 precincts", 128, 30000, 6, 100, CodingIn::kMainHeader, nullptr},
  };
  for (const auto& c : kCases) {
    const Bytes codestream = LayeredCodestream(c.size, c.layers, c.precinct, c.data, c.where);
    CCodec_JpxModule module;
    CJpxContext* context = module.CreateDecoder(codestream.data(), static_cast<uint32_t>(codestream.size()), 0);
    if (c.why) {
      EXPECT_EQ(nullptr, context) << c.name;
      EXPECT_STREQ(c.why, module.GetLastError()) << c.name;
    } else {
      EXPECT_NE(nullptr, context) << c.name << ": " << module.GetLastError();
    }
    module.DestroyDecoder(context);
  }
  // The first is the codestream of 182 bytes.
  EXPECT_EQ(182u, LayeredCodestream(128, 30000, 0, 100, CodingIn::kMainHeader).size());
}

// The refusal of a codestream declaring too many code-blocks, with the count, the samples and the limit.
std::string TooManyCodeBlocks(uint64_t declared, uint64_t samples, uint64_t limit) {
  return "the codestream declares " + std::to_string(declared) +
         " code-blocks (of every band, resolution, component and tile) for " + std::to_string(samples) +
         " samples, more than the decoding library's structures for them may take (at most " + std::to_string(limit) +
         ")";
}

// A codestream whose coding asks for 30000 layers over one-sample precincts, or for code-blocks of 4 x 4 samples
// over a large image, is refused at once with the count it declares, wherever the coding stands: in the main
// header's COD, in a COC beside it, in the COD or COC of a tile's first tile-part, spread over tiles or components.
// In a tile's later tile-part, where the decoding library would still take it, such a marker is refused for
// standing there, as are the quantisation and region-of-interest markers. Each ends within 2 s and 200 MB.
TEST(JpxModule, ManyPacketsOrCodeBlocksAreRefusedWhereverTheirCodingStands) {
  const char* const kPackets = "the codestream declares ";
  Coding layers;
  layers.layers = 30000;
  layers.precinct = 0;
  Coding blocks;
  blocks.levels = 5;
  blocks.block = 2;
  auto shape = [](const Coding& coding, CodingIn where, uint32_t size, uint32_t tile = 0, uint16_t components = 1,
                  const Bytes& segment = {}, const Bytes& before = {}) {
    Shape s;
    s.coding = coding;
    s.where = where;
    s.size = size;
    s.tile = tile;
    s.components = components;
    s.segment = segment;
    s.before = before;
    return s;
  };
  // A marker the decoding library does not know, stating a length past the end: in the main header the library
  // looks on from it two bytes at a time for a marker it knows (in a tile-part header it refuses it).
  const Bytes unknown = {0xFF, 0x99, 0x50, 0x00};
  // The same, then the start of the codestream, of a tile-part's data or the end of the codestream, each stating a
  // length past the end: the library looks on past them too.
  auto unknown_then = [](uint8_t marker) { return Bytes{0xFF, 0x99, 0xFF, marker, 0x50, 0x00}; };
  const struct {
    const char* name;
    Shape shape;
    std::string why;
  } kCases[] = {
      {"layers in the main header", shape(layers, CodingIn::kMainHeader, 128),
       std::string(kPackets) + "491520000 packets"},
      {"precincts in a COC beside the layers", shape(layers, CodingIn::kComponentStyle, 128),
       std::string(kPackets) + "491520000 packets"},
      {"layers in the first tile-part", shape(layers, CodingIn::kTilePartHeader, 128),
       std::string(kPackets) + "491520000 packets"},
      {"precincts in the first tile-part's COC", shape(layers, CodingIn::kTilePartComponentStyle, 128),
       std::string(kPackets) + "491520000 packets"},
      {"layers behind an unknown marker in the main header",
       shape(layers, CodingIn::kMainHeader, 128, 0, 1, {}, unknown), std::string(kPackets) + "491520000 packets"},
      {"layers behind an unknown marker and a start of the codestream in the main header",
       shape(layers, CodingIn::kMainHeader, 128, 0, 1, {}, unknown_then(0x4F)),
       std::string(kPackets) + "491520000 packets"},
      {"layers behind an unknown marker and a start of data in the main header",
       shape(layers, CodingIn::kMainHeader, 128, 0, 1, {}, unknown_then(0x93)),
       std::string(kPackets) + "491520000 packets"},
      {"layers behind an unknown marker and an end of the codestream in the main header",
       shape(layers, CodingIn::kMainHeader, 128, 0, 1, {}, unknown_then(0xD9)),
       std::string(kPackets) + "491520000 packets"},
      {"layers behind an unknown marker in the first tile-part",
       shape(layers, CodingIn::kTilePartHeader, 128, 0, 1, {}, unknown), std::string(kPackets) + "491520000 packets"},
      {"layers behind an unknown marker in the second tile-part",
       shape(layers, CodingIn::kLaterTilePart, 128, 0, 1, {}, unknown),
       "tile-part 1 of tile 0 holds a COD marker, which only the main header and a tile's first tile-part may hold"},
      {"layers in the second tile-part", shape(layers, CodingIn::kLaterTilePart, 128),
       "tile-part 1 of tile 0 holds a COD marker, which only the main header and a tile's first tile-part may hold"},
      {"precincts in the second tile-part's COC", shape(layers, CodingIn::kLaterTilePartComponentStyle, 128),
       "tile-part 1 of tile 0 holds a COC marker, which only the main header and a tile's first tile-part may hold"},
      {"code-blocks in the main header", shape(blocks, CodingIn::kMainHeader, 8192),
       TooManyCodeBlocks(4194304, 67108864, 74898)},
      {"code-blocks in a COC", shape(blocks, CodingIn::kComponentStyle, 8192),
       TooManyCodeBlocks(4194304, 67108864, 74898)},
      {"code-blocks in the first tile-part", shape(blocks, CodingIn::kTilePartHeader, 8192),
       TooManyCodeBlocks(4194304, 67108864, 74898)},
      {"code-blocks in the first tile-part's COC", shape(blocks, CodingIn::kTilePartComponentStyle, 8192),
       TooManyCodeBlocks(4194304, 67108864, 74898)},
      {"code-blocks over four tiles", shape(blocks, CodingIn::kMainHeader, 4096, 2048),
       TooManyCodeBlocks(1048576, 16777216, 65536)},
      {"code-blocks over four components", shape(blocks, CodingIn::kMainHeader, 2048, 0, 4),
       TooManyCodeBlocks(1048576, 16777216, 65536)},
      {"code-blocks in the second tile-part", shape(blocks, CodingIn::kLaterTilePart, 8192),
       "tile-part 1 of tile 0 holds a COD marker, which only the main header and a tile's first tile-part may hold"},
      {"a QCD in the second tile-part",
       shape(Coding(), CodingIn::kLaterTilePart, 128, 0, 1, Segment(0xFF5C, {0x40, 0x40})),
       "tile-part 1 of tile 0 holds a QCD marker, which only the main header and a tile's first tile-part may hold"},
      {"a QCC in the second tile-part",
       shape(Coding(), CodingIn::kLaterTilePart, 128, 0, 1, Segment(0xFF5D, {0x00, 0x40, 0x40})),
       "tile-part 1 of tile 0 holds a QCC marker, which only the main header and a tile's first tile-part may hold"},
      {"an RGN in the second tile-part",
       shape(Coding(), CodingIn::kLaterTilePart, 128, 0, 1, Segment(0xFF5E, {0x00, 0x00, 0x03})),
       "tile-part 1 of tile 0 holds a RGN marker, which only the main header and a tile's first tile-part may hold"},
  };
  for (const auto& c : kCases) {
    const Bytes codestream = CodedCodestream(c.shape);
    CCodec_JpxModule module;
    bool decoded = false;
    const std::clock_t start = std::clock();
    // Whatever gets through is decoded, as a caller would.
    const int64_t growth = PeakGrowth([&] {
      Decoded out;
      decoded = DecodeWith(&module, codestream, 0, c.shape.components, false, &out);
    });
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_FALSE(decoded) << c.name;
    EXPECT_EQ(0u, std::string(module.GetLastError()).find(c.why)) << c.name << ": " << module.GetLastError();
    EXPECT_LT(seconds, 2.0) << c.name;
    if (growth >= 0) {
      EXPECT_LT(growth, 200 << 20) << c.name;
    }
  }
}

// A real picture coded by the library as a raw codestream, 64 x 64 in two decomposition levels and code-blocks of
// 4 x 4, each resolution in a tile-part of its own, with its main header's COD restated where the standard lets a
// coding stand: as a COD or a COC in the main header or in the tile's first tile-part. Each decodes as the library
// decodes it. Restated in a later tile-part it is refused.
TEST(JpxModule, OrdinaryCodingDecodesWhereverTheStandardLetsItStand) {
  const uint32_t side = 64;
  std::vector<int32_t> plane(side * side);
  for (uint32_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<int32_t>((i * 7 + (i / side) * 13) % 256);
  const Bytes coded = WriteJp2({plane}, side, side, OPJ_CLRSPC_GRAY, 8, OPJ_CODEC_J2K, [](opj_cparameters_t* p) {
    p->cblockw_init = p->cblockh_init = 4;
    p->tp_on = 1;
    p->tp_flag = 'R';
  });
  ASSERT_FALSE(coded.empty());
  // The main COD (right after the size marker) and its tail, the coding from the levels on.
  const size_t cod = 4 + ReadBe16(coded, 4);
  ASSERT_EQ(0xFF52u, ReadBe16(coded, cod));
  const Bytes cod_segment(coded.begin() + cod, coded.begin() + cod + 2 + ReadBe16(coded, cod + 2));
  Bytes coc_contents = {0x00, static_cast<uint8_t>(cod_segment[4] & 1)};
  coc_contents.insert(coc_contents.end(), cod_segment.begin() + 9, cod_segment.end());
  const Bytes coc_segment = Segment(0xFF53, coc_contents);
  // Inserts a segment after the main COD, or after the SOT of tile-part `part` (adding to its length).
  auto insert = [&](const Bytes& segment, int part) {
    Bytes out = coded;
    size_t at = cod + cod_segment.size();
    if (part >= 0) {
      for (at = cod; ReadBe16(out, at) != 0xFF90; at += 2 + ReadBe16(out, at + 2)) {
      }
      for (int p = 0; p < part; ++p) at += (static_cast<size_t>(ReadBe16(out, at + 6)) << 16) + ReadBe16(out, at + 8);
      EXPECT_EQ(static_cast<uint8_t>(part), out[at + 10]);
      PutBe32(&out, at + 6,
              (static_cast<uint32_t>(ReadBe16(out, at + 6)) << 16 | ReadBe16(out, at + 8)) +
                  static_cast<uint32_t>(segment.size()));
      at += 12;
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
    return out;
  };
  // The COD behind a marker the library does not know, whose length the library does not read in a main header
  // (in a tile-part header it refuses such a marker).
  Bytes hidden = {0xFF, 0x99, 0x00, 0x00};
  hidden.insert(hidden.end(), cod_segment.begin(), cod_segment.end());
  const struct {
    const char* name;
    Bytes file;
    bool opens;
  } kCases[] = {
      {"the main header's COD", coded, true},
      {"a COC in the main header", insert(coc_segment, -1), true},
      {"a COD in the first tile-part", insert(cod_segment, 0), true},
      {"a COD behind a marker the library does not know in the main header", insert(hidden, -1), true},
      {"a COC in the first tile-part", insert(coc_segment, 0), true},
      {"a COD in the second tile-part", insert(cod_segment, 1), false},
      {"a COC in the third tile-part", insert(coc_segment, 2), false},
  };
  const std::vector<Bytes> reference = ReferenceChannels(coded, false, false);
  ASSERT_EQ(1u, reference.size());
  for (const auto& c : kCases) {
    CCodec_JpxModule module;
    Decoded decoded;
    EXPECT_EQ(c.opens, DecodeWith(&module, c.file, 0, 1, false, &decoded)) << c.name << ": " << module.GetLastError();
    if (c.opens) {
      ExpectChannels(decoded, reference);
      EXPECT_TRUE(ReferenceChannels(c.file, false, false) == reference) << c.name;
    } else {
      EXPECT_NE(nullptr, std::strstr(module.GetLastError(), "first tile-part may hold")) << c.name;
    }
  }
}

// The limit of 2^28 samples counts the samples the image has: an image of 16384 x 16384 samples is delivered,
// one row or column more is not.
TEST(JpxModule, TheSizeLimitCountsTheImagesSamples) {
  const struct {
    uint32_t width, height;
    bool delivered;
  } kCases[] = {{16384, 16384, true}, {16385, 16384, false}, {16384, 16385, false}, {8192, 32768, true}};
  for (const auto& c : kCases) {
    Bytes codestream = TiledCodestream(1, 1, 1, {}, std::max(c.width, c.height));
    PutBe32(&codestream, 8, c.width);
    PutBe32(&codestream, 12, c.height);
    CCodec_JpxModule module;
    CJpxContext* context = module.CreateDecoder(codestream.data(), static_cast<uint32_t>(codestream.size()), 0);
    ASSERT_NE(nullptr, context) << c.width << " x " << c.height;
    // The destination is never written unless the decode goes on.
    std::unique_ptr<uint8_t[]> destination(new uint8_t[static_cast<size_t>(c.width) * c.height]);
    const uint8_t offset = 0;
    EXPECT_EQ(c.delivered, module.StartDecode(context, destination.get(), static_cast<int32_t>(c.width), 0, &offset))
        << c.width << " x " << c.height << ": " << module.GetLastError();
    module.DestroyDecoder(context);
  }
}

// The code-block limit, one code-block per 896 samples and at least 65,536, at its edge for small and large images
// and over the largest image delivered: one tile, code-blocks of 2^width x 2^height samples in `levels`
// decomposition levels. Just inside the limit opens; one code-block more (a row more) is refused, with the count,
// the samples and the limit. Small images are held to the floor, also over four components; 224 samples wide in
// code-blocks of 256 x 4, each code-block covers 896 samples, the limit of large images. An image of 16384 x 16384
// opens in code-blocks of 64 x 64 (the encoders' usual size) and 32 x 32 in five levels, not in code-blocks of
// 16 x 16; the 4 x 4 code-blocks of images of ten million samples are refused.
TEST(JpxModule, TheCodeBlockLimitHoldsAtItsEdge) {
  const struct {
    uint32_t width, height, components, block_width, block_height, levels;
    // 0: opens; else the code-blocks and samples the refusal states, and the limit.
    uint64_t refused, samples, limit;
  } kCases[] = {
      {4, 262144, 1, 2, 2, 0, 0, 0, 0},
      {4, 262145, 1, 2, 2, 0, 65537, 1048580, 65536},
      {4, 65536, 4, 2, 2, 0, 0, 0, 0},
      {4, 65537, 4, 2, 2, 0, 65540, 1048592, 65536},
      {224, 299592, 1, 8, 2, 0, 0, 0, 0},
      {224, 299593, 1, 8, 2, 0, 74899, 67108832, 74898},
      {224, 1198368, 1, 8, 2, 0, 0, 0, 0},
      {224, 1198369, 1, 8, 2, 0, 299593, 268434656, 299592},
      {4, 2684352, 1, 2, 2, 0, 671088, 10737408, 65536},
      {4, 671088, 4, 2, 2, 0, 671088, 10737408, 65536},
      {3276, 3276, 1, 2, 2, 0, 670761, 10732176, 65536},
      {16384, 16384, 1, 6, 6, 5, 0, 0, 0},
      {16384, 16384, 1, 5, 5, 5, 0, 0, 0},
      {16384, 16384, 1, 4, 4, 5, 1048576, 268435456, 299593},
  };
  for (const auto& c : kCases) {
    Bytes codestream = TiledCodestream(1, 1, static_cast<uint16_t>(c.components), {}, std::max(c.width, c.height));
    PutBe32(&codestream, 8, c.width);
    PutBe32(&codestream, 12, c.height);
    const size_t cod = 4 + ReadBe16(codestream, 4);
    ASSERT_EQ(0xFF52u, ReadBe16(codestream, cod));
    codestream[cod + 9] = static_cast<uint8_t>(c.levels);
    codestream[cod + 10] = static_cast<uint8_t>(c.block_width - 2);
    codestream[cod + 11] = static_cast<uint8_t>(c.block_height - 2);
    CCodec_JpxModule module;
    CJpxContext* context = module.CreateDecoder(codestream.data(), static_cast<uint32_t>(codestream.size()), 0);
    const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                             std::to_string(c.components) + " in code-blocks of 2^" + std::to_string(c.block_width) +
                             " x 2^" + std::to_string(c.block_height) + ", " + std::to_string(c.levels) + " levels";
    if (c.refused) {
      EXPECT_EQ(nullptr, context) << name;
      EXPECT_EQ(TooManyCodeBlocks(c.refused, c.samples, c.limit), std::string(module.GetLastError())) << name;
    } else {
      EXPECT_NE(nullptr, context) << name << ": " << module.GetLastError();
    }
    module.DestroyDecoder(context);
  }
}

// Every refusal leaves its own reason as the last-error text, in a fresh module and after another failure.
TEST(JpxModule, EveryRefusalSaysWhy) {
  const Bytes small = TiledCodestream(6, 5, 3);
  // One tile of 20000 x 20000 pixels: the header opens, the image is too large to deliver.
  const Bytes large = TiledCodestream(1, 1, 1, {}, 20000);
  const Bytes no_codestream = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A,
                               0x00, 0x00, 0x00, 0x0C, 'x',  'm',  'l',  ' ',  'a',  'b',  'c',  'd'};
  const Bytes tiles = TiledCodestream(255, 255, 16);
  const Bytes fill = TiledCodestream(6, 5, 3, {0xFF, 0xFF});
  struct Case {
    const char* name;
    const Bytes* file;
    // How StartDecode is asked: the pitch, and the offset of the first channel; none: only CreateDecoder.
    int32_t pitch;
    uint8_t offset;
    const char* why;
  };
  const Case kCases[] = {
      {"too many tiles", &tiles, 0, 0,
       "the codestream declares 255 x 255 tiles of 16 components, more than 16384 tile-components"},
      {"fill bytes before the size marker", &fill, 0, 0,
       "the image and tile size marker does not follow the start of the codestream"},
      {"no codestream box", &no_codestream, 0, 0, "no contiguous codestream box"},
      {"too few bytes", &fill, -1, 0, "fewer than 12 bytes of data"},
      {"an image too large", &large, 60000, 0,
       "the image of 20000 x 20000 pixels is too large to deliver (at most 268435456 samples)"},
      {"an offset outside the pixel", &small, 18, 3, "the offset 3 of channel 0 lies outside a pixel of 3 bytes"},
      {"a pitch too short", &small, 17, 0, "a row of 6 pixels of 3 bytes is longer than the pitch of 17 bytes"},
  };
  CCodec_JpxModule shared;
  for (const Case& c : kCases) {
    CCodec_JpxModule fresh;
    for (CCodec_JpxModule* module : {&fresh, &shared}) {
      const uint32_t size = c.pitch < 0 ? 11 : static_cast<uint32_t>(c.file->size());
      CJpxContext* context = module->CreateDecoder(c.file->data(), size, 0);
      if (c.pitch > 0) {
        ASSERT_NE(context, nullptr) << c.name;
        Bytes destination(static_cast<size_t>(c.pitch) * 5);
        const uint8_t offsets[3] = {c.offset, 1, 2};
        EXPECT_FALSE(module->StartDecode(context, destination.data(), c.pitch, 0, offsets)) << c.name;
      } else {
        EXPECT_EQ(context, nullptr) << c.name;
      }
      module->DestroyDecoder(context);
      EXPECT_STREQ(c.why, module->GetLastError()) << c.name << (module == &fresh ? " in a fresh module" : "");
    }
  }
}

}  // namespace
