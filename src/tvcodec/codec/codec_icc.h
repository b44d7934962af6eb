// The ICC module: colour transforms between ICC profiles over Little CMS, applied to single colours and to runs
// of pixels. Profiles and transforms asked for through CreateTransform are cached for the module's life, keyed by
// MD5 digests of the profile bytes; the direct transforms to sRGB or to CMYK belong to their caller.
#ifndef TVCODEC_CODEC_CODEC_ICC_H
#define TVCODEC_CODEC_CODEC_ICC_H

#include <cstdint>

#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"

class ITV_FileRead;

// A transform handed out by the module; callers only pass it back.
class CCodec_IccTransform;

// Colour-space numbers, from a profile header's colour-space signature.
enum {
  CODEC_ICC_CS_UNKNOWN = 0,
  CODEC_ICC_CS_XYZ = 1,
  CODEC_ICC_CS_LAB = 2,
  CODEC_ICC_CS_LUV = 3,
  CODEC_ICC_CS_YCBR = 4,
  CODEC_ICC_CS_YXY = 5,
  CODEC_ICC_CS_HSV = 6,
  CODEC_ICC_CS_HLS = 7,
  CODEC_ICC_CS_GRAY = 8,
  CODEC_ICC_CS_RGB = 9,
  CODEC_ICC_CS_CMYK = 10,
  CODEC_ICC_CS_CMY = 11,
};

// Where a profile of CCodec_IccProfileDesc comes from.
enum {
  CODEC_ICC_PROFILE_NONE = 0,
  CODEC_ICC_PROFILE_DATA = 1,     // profile bytes in memory
  CODEC_ICC_PROFILE_BUILTIN = 2,  // gray from the gamma (colour space 8), otherwise sRGB
};

// Pixel-format flags of a descriptor: the swapped component order, and the colour space of the pixel data in bits
// 16 to 20 (10 for Lab).
#define CODEC_ICC_FORMAT_SWAP 0x400u
#define CODEC_ICC_FORMAT_COLORSPACE(flags) (((flags) >> 16) & 31u)
#define CODEC_ICC_PIXEL_LAB 10u

// One profile of a cached transform.
struct CCodec_IccProfileDesc {
  uint32_t m_dwReserved;  // not read by the module
  uint32_t m_nColorSpace;
  uint32_t m_nKind;
  uint32_t m_dwFormat;
  const uint8_t* m_pProfileData;
  uint32_t m_dwProfileSize;
  double m_Gamma;  // of the built-in gray profile
};

class ICodec_IccModule : public CTV_Object {
 public:
  virtual ~ICodec_IccModule() {}

  // The profile's colour-space number, 0 when it is not recognised or cannot be read.
  virtual uint32_t GetProfileColorSpace(ITV_FileRead* pFile) = 0;
  virtual uint32_t GetProfileColorSpace(const uint8_t* pProfileData, uint32_t dwProfileSize) = 0;

  // A transform from the module's cache (the same handle for the same request); the module keeps it. The
  // proofing descriptor may be null. Null on failure.
  virtual CCodec_IccTransform* CreateTransform(const CCodec_IccProfileDesc* pSrc, const CCodec_IccProfileDesc* pDst,
                                               const CCodec_IccProfileDesc* pProof, uint32_t dwIntent,
                                               uint32_t dwFlags, uint32_t dwProofIntent, uint32_t dwProofFlags) = 0;

  // A new transform to sRGB (B, G, R bytes), owned by the caller; null on failure.
  virtual CCodec_IccTransform* CreateTransform_sRGB(const uint8_t* pProfileData, uint32_t dwProfileSize,
                                                    int32_t nComponents, int32_t intent,
                                                    uint32_t dwSrcFormat) = 0;

  // A new transform to a 4-component destination profile, owned by the caller; null on failure.
  virtual CCodec_IccTransform* CreateTransform_CMYK(const uint8_t* pSrcProfileData, uint32_t dwSrcProfileSize,
                                                    int32_t nSrcComponents, const uint8_t* pDstProfileData,
                                                    uint32_t dwDstProfileSize, int32_t intent,
                                                    uint32_t dwSrcFormat, uint32_t dwDstFormat) = 0;

  // Frees a transform of CreateTransform_sRGB or CreateTransform_CMYK; null does nothing.
  virtual void DestroyTransform(CCodec_IccTransform* pTransform) = 0;

  // One colour: source components as floats in 0 to 1 (Lab values in their own units), destination components
  // written as floats in 0 to 1.
  virtual void Translate(CCodec_IccTransform* pTransform, const float* pSrcValues, float* pDestValues) = 0;

  // A run of pixels in the transform's input layout into its output layout; in place when pDest == pSrc. A null
  // transform does nothing.
  virtual void TranslateScanline(CCodec_IccTransform* pTransform, uint8_t* pDest, const uint8_t* pSrc,
                                 int32_t pixels) = 0;
};

class CCodec_IccModule : public ICodec_IccModule {
 public:
  CCodec_IccModule();
  ~CCodec_IccModule() override;

  uint32_t GetProfileColorSpace(ITV_FileRead* pFile) override;
  uint32_t GetProfileColorSpace(const uint8_t* pProfileData, uint32_t dwProfileSize) override;
  CCodec_IccTransform* CreateTransform(const CCodec_IccProfileDesc* pSrc, const CCodec_IccProfileDesc* pDst,
                                       const CCodec_IccProfileDesc* pProof, uint32_t dwIntent, uint32_t dwFlags,
                                       uint32_t dwProofIntent, uint32_t dwProofFlags) override;
  CCodec_IccTransform* CreateTransform_sRGB(const uint8_t* pProfileData, uint32_t dwProfileSize,
                                            int32_t nComponents, int32_t intent, uint32_t dwSrcFormat) override;
  CCodec_IccTransform* CreateTransform_CMYK(const uint8_t* pSrcProfileData, uint32_t dwSrcProfileSize,
                                            int32_t nSrcComponents, const uint8_t* pDstProfileData,
                                            uint32_t dwDstProfileSize, int32_t intent, uint32_t dwSrcFormat,
                                            uint32_t dwDstFormat) override;
  void DestroyTransform(CCodec_IccTransform* pTransform) override;
  void Translate(CCodec_IccTransform* pTransform, const float* pSrcValues, float* pDestValues) override;
  void TranslateScanline(CCodec_IccTransform* pTransform, uint8_t* pDest, const uint8_t* pSrc,
                         int32_t pixels) override;

  // The number of profiles in the cache, opened or not (for tests of the cache).
  int32_t GetCachedProfileCount() const { return m_MapProfile.GetCount(); }

 private:
  CCodec_IccModule(const CCodec_IccModule&) = delete;
  CCodec_IccModule& operator=(const CCodec_IccModule&) = delete;

  // The profile of one descriptor through the profile cache, or null; appends its key to the key buffer.
  void* GetProfile(const CCodec_IccProfileDesc* pDesc, uint32_t role, uint8_t* pKey, uint32_t& keyLength);
  CCodec_IccTransform* CreateDirectTransform(const uint8_t* pSrcProfileData, uint32_t dwSrcProfileSize,
                                             int32_t nSrcComponents, const uint8_t* pDstProfileData,
                                             uint32_t dwDstProfileSize, int32_t nDstComponents, int32_t intent,
                                             uint32_t dwSrcFormat, uint32_t dwDstFormat);

  CTV_MapByteStringToPtr m_MapTransform;  // transform key -> transform entry
  CTV_MapByteStringToPtr m_MapProfile;    // profile key -> profile entry
  void* m_pContext;                       // the Little CMS context whose memory comes from the core
};

#endif  // TVCODEC_CODEC_CODEC_ICC_H
