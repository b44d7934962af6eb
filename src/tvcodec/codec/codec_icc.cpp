/*
 * Colour management over Little CMS, run in one context whose memory and locks come from the core
 * allocator through two chained plugins. Direct transforms open both profiles, choose pixel
 * formats from the colour spaces and component counts, and return a handle that DestroyTransform
 * releases. CreateTransform instead caches: profiles in m_MapProfile and transforms in
 * m_MapTransform, keyed by byte strings built from each profile's colour space, role, kind and MD5
 * digest followed by the formats, intents and flags, and the destructor frees everything cached.
 * Translate converts one pixel given as floats; TranslateScanline passes packed rows straight to
 * Little CMS.
 */
#include "tvcodec/codec/codec_icc.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <pthread.h>

#include <cstring>
#include <new>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_stream.h"

// The handle of a transform: the Little CMS transform and what Translate needs to know of it.
class CCodec_IccTransform {
 public:
  // Deleted together with the handle, either by DestroyTransform or, for cached transforms, by the
  // module's destructor.
  cmsHTRANSFORM m_hTransform;
  // How many floats Translate reads from the source; it also stops at the component count of the
  // transform's input format.
  uint32_t m_nSrcComponents;
  // How many floats Translate writes; the value 3 takes a reordering path of its own.
  uint32_t m_nDstComponents;
  uint32_t m_bLab;  // the source is Lab
};

namespace {

// Little CMS allocates through the core memory manager. Its own allocator refuses single blocks above 512 MB, a
// bound that a hostile profile must not get past through ours either.
constexpr cmsUInt32Number kMaxIccBlock = 512u * 1024u * 1024u;

void* IccMalloc(cmsContext, cmsUInt32Number size) {
  // Requests above the bound fail like an exhausted allocator; a request for 0 bytes still gets a
  // one-byte block, so success always comes with a real pointer.
  if (size > kMaxIccBlock) return nullptr;
  return TVMem_DefaultAlloc(size ? size : 1, 0);
}

void IccFree(cmsContext, void* pointer) {
  // Freeing null is a no-op.
  if (pointer) TV_Free(pointer, 0);
}

void* IccRealloc(cmsContext, void* pointer, cmsUInt32Number size) {
  // A refused size returns null without passing the old block to the core, so it stays allocated.
  if (size > kMaxIccBlock) return nullptr;
  return TVMem_DefaultRealloc(pointer, size ? size : 1, 0);
}

// Profiles carry a lock of their own, made here from the core's memory. When that memory cannot be had the
// profile goes without a lock (a null lock is never taken); the library's own lock maker would initialise a null
// pointer then.
void* IccCreateMutex(cmsContext) {
  void* block = TV_Alloc(1, sizeof(pthread_mutex_t), 0);
  if (!block) return nullptr;
  pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(block);
  // If the mutex cannot be initialised its memory is returned and null goes back, leaving the
  // profile without a lock.
  if (pthread_mutex_init(mutex, nullptr) != 0) {
    TV_Free(block, 0);
    return nullptr;
  }
  return mutex;
}

void IccDestroyMutex(cmsContext, void* mutex) {
  if (!mutex) return;
  pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
  TV_Free(mutex, 0);
}

cmsBool IccLockMutex(cmsContext, void* mutex) {
  // A null lock counts as taken, so a profile whose lock could not be made still proceeds, just
  // unlocked.
  return !mutex || pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)) == 0;
}

void IccUnlockMutex(cmsContext, void* mutex) {
  if (mutex) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

// The plugins are written for Little CMS 2.6 and later.
constexpr cmsUInt32Number kPluginVersion = 2060;

// The lock plugin ends the chain: its next pointer is null, and it is reached only through the
// memory plugin's next pointer.
cmsPluginMutex g_IccMutexPlugin = {
    {cmsPluginMagicNumber, kPluginVersion, cmsPluginMutexSig, nullptr},
    IccCreateMutex,
    IccDestroyMutex,
    IccLockMutex,
    IccUnlockMutex,
};

// The plugins of the module's context: its memory, then its locks.
cmsPluginMemHandler g_IccMemoryPlugin = {
    {cmsPluginMagicNumber, kPluginVersion, cmsPluginMemHandlerSig, reinterpret_cast<cmsPluginBase*>(&g_IccMutexPlugin)},
    IccMalloc,
    IccFree,
    IccRealloc,
    nullptr,
    nullptr,
    nullptr,
};

// A cached profile (null when it could not be opened) and a cached transform with its handle.
struct CCodec_IccProfileEntry : public CTV_Object {
  cmsHPROFILE m_hProfile;
};

// Owns both the Little CMS transform and the handle over it; the destructor deletes the first and
// frees the second.
struct CCodec_IccTransformEntry : public CTV_Object {
  cmsHTRANSFORM m_hTransform;
  CCodec_IccTransform* m_pHandle;
};

// The profile key (colour space, role and kind, 16-byte digest) and the seven numbers of the transform key.
constexpr uint32_t kProfileKeySize = 24;
// 3 profile keys (source, destination, proof) of 24 bytes plus 7 four-byte numbers: 72 + 28 = 100
// bytes.
constexpr uint32_t kTransformKeySize = 3 * kProfileKeySize + 7 * 4;

void PutLE32(uint8_t* p, uint32_t value) {
  // Fixed little-endian order keeps key bytes independent of the host: 0x01020304 is stored as 04
  // 03 02 01.
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// A profile's colour-space signature, taken as a number: a hostile profile may hold any value there.
uint32_t SignatureOf(cmsHPROFILE profile) { return static_cast<uint32_t>(cmsGetColorSpace(profile)); }

uint32_t ColorSpaceNumber(uint32_t signature) {
  // Signatures outside this list, including values a hostile profile makes up, map to
  // CODEC_ICC_CS_UNKNOWN.
  switch (signature) {
    case cmsSigXYZData:
      return CODEC_ICC_CS_XYZ;
    case cmsSigLabData:
      return CODEC_ICC_CS_LAB;
    case cmsSigLuvData:
      return CODEC_ICC_CS_LUV;
    case cmsSigYCbCrData:
      return CODEC_ICC_CS_YCBR;
    case cmsSigYxyData:
      return CODEC_ICC_CS_YXY;
    case cmsSigHsvData:
      return CODEC_ICC_CS_HSV;
    case cmsSigHlsData:
      return CODEC_ICC_CS_HLS;
    case cmsSigGrayData:
      return CODEC_ICC_CS_GRAY;
    case cmsSigRgbData:
      return CODEC_ICC_CS_RGB;
    case cmsSigCmykData:
      return CODEC_ICC_CS_CMYK;
    case cmsSigCmyData:
      return CODEC_ICC_CS_CMY;
    default:
      return CODEC_ICC_CS_UNKNOWN;
  }
}

// Whether a profile of this colour space can serve with this many components on the given side of a direct
// transform.
bool CheckComponents(uint32_t space, int32_t components, bool source) {
  // Only 1 to 15 components pass. Examples: a CMYK destination needs exactly 4, a gray source 1 or
  // 2, a Lab side at least 3, and any unlisted space exactly 3 on either side.
  if (components < 1 || components > 15) return false;
  switch (space) {
    case cmsSigCmykData:
      return source || components == 4;
    case cmsSigGrayData:
      return source ? components <= 2 : components == 1;
    case cmsSigLabData:
      return components >= 3;
    case cmsSigRgbData:
      return source || components == 3;
    default:
      return components == 3;
  }
}

// The pixel format of a cached transform's side, from the profile's colour space and the descriptor's flags; 0
// when the colour space has none.
cmsUInt32Number CachedFormat(uint32_t space, uint32_t flags) {
  // The swap flag chooses the reversed byte order, RGB instead of BGR and KYMC instead of CMYK;
  // spaces without a reversed format ignore it.
  const bool swap = (flags & CODEC_ICC_FORMAT_SWAP) != 0;
  switch (space) {
    case cmsSigRgbData:
      return swap ? TYPE_RGB_8 : TYPE_BGR_8;
    case cmsSigGrayData:
      return TYPE_GRAY_8;
    case cmsSigCmykData:
      return swap ? TYPE_KYMC_8 : TYPE_CMYK_8;
    case cmsSigCmyData:
      return TYPE_CMY_8;
    case cmsSigLabData:
      // Lab is carried as doubles; XYZ and Yxy as 16-bit words; every other listed space as bytes.
      return TYPE_Lab_DBL;
    case cmsSigXYZData:
      return TYPE_XYZ_16;
    case cmsSigYxyData:
      return TYPE_Yxy_16;
    case cmsSigYCbCrData:
      return TYPE_YCbCr_8;
    case cmsSigLuvData:
      return TYPE_YUV_8;
    case cmsSigHsvData:
      return TYPE_HSV_8;
    case cmsSigHlsData:
      return TYPE_HLS_8;
    case cmsSigMCH5Data:
      return swap ? TYPE_KYMC5_8 : TYPE_CMYK5_8;
    case cmsSigMCH6Data:
      return TYPE_CMYK6_8;
    case cmsSigMCH7Data:
      return swap ? TYPE_KYMC7_8 : TYPE_CMYK7_8;
    case cmsSigMCH8Data:
      return swap ? TYPE_KYMC8_8 : TYPE_CMYK8_8;
    case cmsSigMCH9Data:
      return swap ? TYPE_KYMC9_8 : TYPE_CMYK9_8;
    case cmsSigMCHAData:
      return swap ? TYPE_KYMC10_8 : TYPE_CMYK10_8;
    case cmsSigMCHBData:
      return swap ? TYPE_KYMC11_8 : TYPE_CMYK11_8;
    case cmsSigMCHCData:
      return swap ? TYPE_KYMC12_8 : TYPE_CMYK12_8;
    default:
      return 0;
  }
}

// The MD5 digest of a byte run, through Little CMS's own MD5.
bool Md5Digest(cmsContext context, const void* data, uint32_t size, uint8_t digest[16]) {
  cmsHANDLE md5 = cmsMD5alloc(context);
  // A failed allocation reports failure and the digest is left untouched.
  if (!md5) return false;
  // Null or empty data still gives a digest, that of no bytes.
  if (data && size) cmsMD5add(md5, static_cast<const cmsUInt8Number*>(data), size);
  cmsProfileID id;
  cmsMD5finish(&id, md5);
  std::memcpy(digest, id.ID8, 16);
  return true;
}

// A gray profile with a 6504 K white point and the given gamma; null on failure.
cmsHPROFILE Codec_IccCreateGrayProfile(cmsContext context, double gamma) {
  cmsCIExyY whitePoint;
  if (!cmsWhitePointFromTemp(&whitePoint, 6504)) return nullptr;
  cmsToneCurve* curve = cmsBuildGamma(context, gamma);
  if (!curve) return nullptr;
  cmsHPROFILE profile = cmsCreateGrayProfileTHR(context, &whitePoint, curve);
  // The curve is freed here whether or not the profile was made.
  cmsFreeToneCurve(curve);
  return profile;
}

cmsHPROFILE OpenProfile(cmsContext context, const uint8_t* data, uint32_t size) {
  // Null or empty data never reaches Little CMS.
  if (!data || size == 0) return nullptr;
  return cmsOpenProfileFromMemTHR(context, data, size);
}

// A new handle over a transform; null when it cannot be allocated.
CCodec_IccTransform* NewHandle(cmsHTRANSFORM transform, uint32_t srcComponents, uint32_t dstComponents, bool lab) {
  void* block = TV_Alloc(1, sizeof(CCodec_IccTransform), 0);
  if (!block) return nullptr;
  // Placement construction into core memory, which is why handles are released with TV_Free rather
  // than delete.
  return new (block) CCodec_IccTransform{transform, srcComponents, dstComponents, lab ? 1u : 0u};
}

// Stores value under key; false (nothing stored) when the map cannot grow.
bool Insert(CTV_MapByteStringToPtr& map, const CTV_ByteStringC& key, void* value) {
  // Assignment can fail to grow the map without reporting it, so the lookup confirms that this
  // exact value was stored.
  map[key] = value;
  void* stored = nullptr;
  return map.Lookup(key, stored) && stored == value;
}

// The component count of a pixel format, extra channels included, and the bytes of one component.
uint32_t FormatComponents(cmsUInt32Number format) { return T_CHANNELS(format) + T_EXTRA(format); }
uint32_t FormatBytes(cmsUInt32Number format) {
  const uint32_t bytes = T_BYTES(format);
  // In Little CMS format words a byte count of 0 denotes doubles, so it is treated as 8 bytes.
  return bytes == 0 ? 8 : bytes;
}

// Room for one pixel of any format Little CMS describes (at most 15 channels and 7 extra, 8 bytes each).
union IccPixel {
  // 22 × 8 = 176 bytes; each view fills the same space, holding 22 doubles, 44 floats or 88 words.
  uint8_t bytes[22 * 8];
  uint16_t words[22 * 4];
  float floats[22 * 2];
  double doubles[22];
};

uint8_t FloatToByte(float value) {
  // Values above 1 saturate; values below 0 and NaN, which fails both comparisons, give 0.
  // Example: 0.5 × 255 = 127.5, truncated to 127.
  if (value > 1.0f) return 255;
  if (value >= 0.0f) return static_cast<uint8_t>(value * 255.0f);
  return 0;  // below 0, and not a number
}

uint16_t FloatToWord(float value) {
  // Same clamping at 16 bits: 0.5 becomes 32767.
  if (value > 1.0f) return 65535;
  if (value >= 0.0f) return static_cast<uint16_t>(value * 65535.0f);
  return 0;
}

float ComponentAt(const IccPixel& pixel, cmsUInt32Number format, uint32_t index) {
  // The index is read in the format's own width, and each result is scaled back to 0..1 for
  // integer formats: byte 255 gives 1.0.
  switch (FormatBytes(format)) {
    case 1:
      return pixel.bytes[index] / 255.0f;
    case 2:
      return pixel.words[index] / 65535.0f;
    case 4:
      return pixel.floats[index];
    default:
      return static_cast<float>(pixel.doubles[index]);
  }
}

}  // namespace

CCodec_IccModule::CCodec_IccModule() : m_MapTransform(10), m_MapProfile(10), m_pContext(nullptr) {
  // A context that cannot be made stays null; the public methods that check m_pContext then return
  // null or unknown.
  m_pContext = cmsCreateContext(&g_IccMemoryPlugin, nullptr);
}

CCodec_IccModule::~CCodec_IccModule() {
  // Cached profiles are closed first, then cached transforms are deleted and their handles freed;
  // both maps are emptied only after every entry is released.
  TV_POSITION pos = m_MapProfile.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_MapProfile.GetNextAssoc(pos, key, value);
    CCodec_IccProfileEntry* entry = static_cast<CCodec_IccProfileEntry*>(value);
    if (entry->m_hProfile) cmsCloseProfile(entry->m_hProfile);
    delete entry;
  }
  pos = m_MapTransform.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_MapTransform.GetNextAssoc(pos, key, value);
    CCodec_IccTransformEntry* entry = static_cast<CCodec_IccTransformEntry*>(value);
    cmsDeleteTransform(entry->m_hTransform);
    TV_Free(entry->m_pHandle, 0);
    delete entry;
  }
  m_MapProfile.RemoveAll();
  m_MapTransform.RemoveAll();
  // The context goes last, after every object allocated through its memory plugin has been
  // released.
  if (m_pContext) cmsDeleteContext(static_cast<cmsContext>(m_pContext));
}

uint32_t CCodec_IccModule::GetProfileColorSpace(ITV_FileRead* pFile) {
  if (!pFile) return CODEC_ICC_CS_UNKNOWN;
  const int64_t size = pFile->GetSize();
  // Empty files and files of 2 GiB or more are refused, so the size fits the 32-bit length read
  // below.
  if (size <= 0 || size > 0x7FFFFFFF) return CODEC_ICC_CS_UNKNOWN;
  const uint32_t length = static_cast<uint32_t>(size);
  uint8_t* buffer = static_cast<uint8_t*>(TV_Alloc(length, 1, 0));
  if (!buffer) return CODEC_ICC_CS_UNKNOWN;
  uint32_t space = CODEC_ICC_CS_UNKNOWN;
  // A failed read reports unknown, like a profile that cannot be parsed.
  if (pFile->ReadBlock(buffer, 0, length)) space = GetProfileColorSpace(buffer, length);
  TV_Free(buffer, 0);
  return space;
}

uint32_t CCodec_IccModule::GetProfileColorSpace(const uint8_t* pProfileData, uint32_t dwProfileSize) {
  if (!m_pContext) return CODEC_ICC_CS_UNKNOWN;
  cmsHPROFILE profile = OpenProfile(static_cast<cmsContext>(m_pContext), pProfileData, dwProfileSize);
  if (!profile) return CODEC_ICC_CS_UNKNOWN;
  // The profile is opened only to read its colour space and is closed right away.
  const uint32_t space = ColorSpaceNumber(SignatureOf(profile));
  cmsCloseProfile(profile);
  return space;
}

CCodec_IccTransform* CCodec_IccModule::CreateDirectTransform(const uint8_t* pSrcProfileData,
                                                             uint32_t dwSrcProfileSize, int32_t nSrcComponents,
                                                             const uint8_t* pDstProfileData,
                                                             uint32_t dwDstProfileSize, int32_t nDstComponents,
                                                             int32_t intent, uint32_t dwSrcFormat,
                                                             uint32_t dwDstFormat) {
  cmsContext context = static_cast<cmsContext>(m_pContext);
  if (!context) return nullptr;
  cmsHPROFILE src = OpenProfile(context, pSrcProfileData, dwSrcProfileSize);
  if (!src) return nullptr;
  cmsHPROFILE dst = nullptr;
  // Only a null destination with size 0 and 3 components selects the built-in sRGB profile;
  // anything else goes through OpenProfile, where null or empty data fails.
  if (!pDstProfileData && dwDstProfileSize == 0 && nDstComponents == 3)
    dst = cmsCreate_sRGBProfileTHR(context);
  else
    dst = OpenProfile(context, pDstProfileData, dwDstProfileSize);
  if (!dst) {
    cmsCloseProfile(src);
    return nullptr;
  }

  const uint32_t srcSpace = SignatureOf(src);
  const uint32_t dstSpace = SignatureOf(dst);
  cmsUInt32Number inputFormat = 0;
  cmsUInt32Number outputFormat = 0;
  // An unusable component count leaves outputFormat at 0, so no transform is attempted and both
  // profiles are still closed below.
  if (CheckComponents(srcSpace, nSrcComponents, true) && CheckComponents(dstSpace, nDstComponents, false)) {
    // The input format names the profile's colour space: without it Little CMS runs every pixel through the
    // profiles' full pipeline instead of the table it otherwise precomputes, several times slower for CMYK and
    // gray sources.
    const cmsUInt32Number channels = CHANNELS_SH(static_cast<cmsUInt32Number>(nSrcComponents));
    // Only the colour-space bits of the profile's own format are kept; the channel count is the
    // caller's. Example: a CMYK source with 4 components gets PT_CMYK, 4 channels, 1 byte each.
    const cmsUInt32Number space = COLORSPACE_SH(T_COLORSPACE(cmsFormatterForColorspaceOfProfile(src, 1, FALSE)));
    // A Lab source is read as doubles: FLOAT_SH with a byte count of 0.
    if (srcSpace == cmsSigLabData)
      inputFormat = FLOAT_SH(1) | COLORSPACE_SH(PT_Lab) | channels | BYTES_SH(0);
    else if (srcSpace == cmsSigRgbData)
      inputFormat = space | channels | BYTES_SH(1) | DOSWAP_SH((dwSrcFormat & CODEC_ICC_FORMAT_SWAP) ? 1 : 0);
    else
      inputFormat = space | channels | BYTES_SH(1);

    // Only CMYK, gray and RGB destinations get a format; a Lab or other destination that passed
    // CheckComponents still ends with no transform. RGB output is always BGR order, whatever
    // dwDstFormat holds.
    if (dstSpace == cmsSigCmykData)
      outputFormat = (dwDstFormat & CODEC_ICC_FORMAT_SWAP) ? TYPE_KYMC_8 : TYPE_CMYK_8;
    else if (dstSpace == cmsSigGrayData)
      outputFormat = TYPE_GRAY_8;
    else if (dstSpace == cmsSigRgbData)
      outputFormat = TYPE_BGR_8;
  }
  cmsHTRANSFORM transform = nullptr;
  if (outputFormat) {
    // The intent is passed as given, with no transform flags.
    transform = cmsCreateTransformTHR(context, src, inputFormat, dst, outputFormat,
                                      static_cast<cmsUInt32Number>(intent), 0);
  }
  // The transform has been built by this point, so both profiles are closed whether or not that
  // succeeded.
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  if (!transform) return nullptr;

  CCodec_IccTransform* handle = NewHandle(transform, static_cast<uint32_t>(nSrcComponents),
                                          static_cast<uint32_t>(nDstComponents), srcSpace == cmsSigLabData);
  // If the handle cannot be allocated the transform is deleted so nothing leaks, and null is
  // returned.
  if (!handle) cmsDeleteTransform(transform);
  return handle;
}

CCodec_IccTransform* CCodec_IccModule::CreateTransform_sRGB(const uint8_t* pProfileData, uint32_t dwProfileSize,
                                                            int32_t nComponents, int32_t intent,
                                                            uint32_t dwSrcFormat) {
  // Null destination data, size 0 and 3 components together select the built-in sRGB profile; the
  // destination format flags are 0.
  return CreateDirectTransform(pProfileData, dwProfileSize, nComponents, nullptr, 0, 3, intent, dwSrcFormat, 0);
}

CCodec_IccTransform* CCodec_IccModule::CreateTransform_CMYK(const uint8_t* pSrcProfileData,
                                                            uint32_t dwSrcProfileSize, int32_t nSrcComponents,
                                                            const uint8_t* pDstProfileData,
                                                            uint32_t dwDstProfileSize, int32_t intent,
                                                            uint32_t dwSrcFormat, uint32_t dwDstFormat) {
  // The destination must be a CMYK profile for 4 components to pass CheckComponents.
  return CreateDirectTransform(pSrcProfileData, dwSrcProfileSize, nSrcComponents, pDstProfileData,
                               dwDstProfileSize, 4, intent, dwSrcFormat, dwDstFormat);
}

void* CCodec_IccModule::GetProfile(const CCodec_IccProfileDesc* pDesc, uint32_t role, uint8_t* pKey,
                                   uint32_t& keyLength) {
  cmsContext context = static_cast<cmsContext>(m_pContext);
  const uint32_t kind = pDesc->m_nKind;
  // Other kinds fail before anything is appended, so keyLength is unchanged.
  if (kind != CODEC_ICC_PROFILE_DATA && kind != CODEC_ICC_PROFILE_BUILTIN) return nullptr;
  const bool gray = pDesc->m_nColorSpace == CODEC_ICC_CS_GRAY;

  // The 24 bytes are appended at pKey + keyLength; the caller must leave that much room. Example:
  // role 1 (destination) stores 0x100 | kind in bytes 4..7.
  uint8_t* key = pKey + keyLength;
  PutLE32(key, pDesc->m_nColorSpace);
  PutLE32(key + 4, role << 8 | kind);
  uint8_t* digest = key + 8;
  if (kind == CODEC_ICC_PROFILE_DATA) {
    if (!Md5Digest(context, pDesc->m_pProfileData, pDesc->m_dwProfileSize, digest)) return nullptr;
  } else if (gray) {
    CTV_ByteString gamma;
    // The gamma is hashed as text so equal values give equal keys: 2.2 is formatted as 2.200000.
    gamma.Format("%lf", pDesc->m_Gamma);
    if (gamma.IsEmpty() || !Md5Digest(context, gamma.GetPtr(), static_cast<uint32_t>(gamma.GetLength()), digest))
      return nullptr;
  } else {
    std::memset(digest, 0, 16);
  }
  // keyLength advances before the lookup and stays advanced even when a later step fails.
  keyLength += kProfileKeySize;

  const CTV_ByteStringC profileKey(key, static_cast<int32_t>(kProfileKeySize));
  void* found = nullptr;
  // A hit may return null: a profile that failed to open is cached as null, so later requests
  // neither reopen it nor succeed.
  if (m_MapProfile.Lookup(profileKey, found)) return static_cast<CCodec_IccProfileEntry*>(found)->m_hProfile;

  cmsHPROFILE profile = nullptr;
  if (kind == CODEC_ICC_PROFILE_DATA)
    profile = OpenProfile(context, pDesc->m_pProfileData, pDesc->m_dwProfileSize);
  else if (gray)
    profile = Codec_IccCreateGrayProfile(context, pDesc->m_Gamma);
  else
    profile = cmsCreate_sRGBProfileTHR(context);
  // An entry is stored even when the profile is null; if storing fails, the entry and any profile
  // are released.
  CCodec_IccProfileEntry* entry = new CCodec_IccProfileEntry;
  if (!entry || !Insert(m_MapProfile, profileKey, entry)) {
    delete entry;
    if (profile) cmsCloseProfile(profile);
    return nullptr;
  }
  entry->m_hProfile = profile;
  return profile;
}

CCodec_IccTransform* CCodec_IccModule::CreateTransform(const CCodec_IccProfileDesc* pSrc,
                                                       const CCodec_IccProfileDesc* pDst,
                                                       const CCodec_IccProfileDesc* pProof, uint32_t dwIntent,
                                                       uint32_t dwFlags, uint32_t dwProofIntent,
                                                       uint32_t dwProofFlags) {
  cmsContext context = static_cast<cmsContext>(m_pContext);
  if (!context || !pSrc || !pDst) return nullptr;
  // 100 bytes holds the key at its longest, with a proof: 3 × 24 + 7 × 4.
  uint8_t key[kTransformKeySize];
  uint32_t keyLength = 0;
  cmsHPROFILE src = GetProfile(pSrc, 0, key, keyLength);
  if (!src) return nullptr;
  cmsHPROFILE dst = GetProfile(pDst, 1, key, keyLength);
  if (!dst) return nullptr;
  // A proof that yields no profile gives an ordinary transform, recorded as 0 in the fifth number
  // of the key.
  cmsHPROFILE proof = pProof ? GetProfile(pProof, 2, key, keyLength) : nullptr;

  const cmsUInt32Number srcFormat = CachedFormat(SignatureOf(src), pSrc->m_dwFormat);
  const cmsUInt32Number dstFormat = CachedFormat(SignatureOf(dst), pDst->m_dwFormat);
  // A colour space with no cached format, such as an unknown signature, fails here.
  if (!srcFormat || !dstFormat) return nullptr;
  // Without a proof whose key bytes were appended the key is 2 × 24 + 28 = 76 bytes; with one it
  // is 100.
  const uint32_t numbers[7] = {srcFormat, dstFormat, dwIntent, dwFlags, proof ? 1u : 0u, dwProofIntent,
                               dwProofFlags};
  for (uint32_t number : numbers) {
    PutLE32(key + keyLength, number);
    keyLength += 4;
  }
  const CTV_ByteStringC transformKey(key, static_cast<int32_t>(keyLength));
  void* found = nullptr;
  // Identical requests get the same handle back, owned by the cache.
  if (m_MapTransform.Lookup(transformKey, found)) return static_cast<CCodec_IccTransformEntry*>(found)->m_pHandle;

  // The proofing call takes the proof intent and proof flags; dwFlags is passed only to the
  // ordinary transform.
  cmsHTRANSFORM transform =
      proof ? cmsCreateProofingTransformTHR(context, src, srcFormat, dst, dstFormat, proof, dwIntent, dwProofIntent,
                                            dwProofFlags)
            : cmsCreateTransformTHR(context, src, srcFormat, dst, dstFormat, dwIntent, dwFlags);
  if (!transform) return nullptr;
  CCodec_IccTransform* handle =
      NewHandle(transform, T_CHANNELS(srcFormat), T_CHANNELS(dstFormat),
                CODEC_ICC_FORMAT_COLORSPACE(pSrc->m_dwFormat) == CODEC_ICC_PIXEL_LAB);
  CCodec_IccTransformEntry* entry = handle ? new CCodec_IccTransformEntry : nullptr;
  // Any failure undoes all three allocations, so the cache holds only complete entries.
  if (!entry || !Insert(m_MapTransform, transformKey, entry)) {
    delete entry;
    TV_Free(handle, 0);
    cmsDeleteTransform(transform);
    return nullptr;
  }
  entry->m_hTransform = transform;
  entry->m_pHandle = handle;
  return handle;
}

void CCodec_IccModule::DestroyTransform(CCodec_IccTransform* pTransform) {
  // Null is ignored.
  if (!pTransform) return;
  cmsDeleteTransform(pTransform->m_hTransform);
  TV_Free(pTransform, 0);
}

void CCodec_IccModule::Translate(CCodec_IccTransform* pTransform, const float* pSrcValues, float* pDestValues) {
  if (!pTransform) return;
  // Formats are read back from the transform itself, so one path serves both direct and cached
  // handles.
  const cmsUInt32Number inputFormat = cmsGetTransformInputFormat(pTransform->m_hTransform);
  const cmsUInt32Number outputFormat = cmsGetTransformOutputFormat(pTransform->m_hTransform);

  // The source in the transform's own component width: Lab (and other floating) values as they stand, others
  // clamped to 0..1 and scaled to the integer range.
  IccPixel input;
  // Zeroing the pixel leaves components past the loaded count at 0.
  std::memset(&input, 0, sizeof(input));
  const uint32_t srcComponents = pTransform->m_nSrcComponents;
  // Loads at most the smaller of the handle's count and the format's count. Example: byte format,
  // 0.5 stored as 127.
  for (uint32_t i = 0; i < srcComponents && i < FormatComponents(inputFormat); ++i) {
    switch (FormatBytes(inputFormat)) {
      case 1:
        input.bytes[i] = FloatToByte(pSrcValues[i]);
        break;
      case 2:
        input.words[i] = FloatToWord(pSrcValues[i]);
        break;
      case 4:
        input.floats[i] = pSrcValues[i];
        break;
      default:
        input.doubles[i] = pSrcValues[i];
        break;
    }
  }

  IccPixel output;
  std::memset(&output, 0, sizeof(output));
  cmsDoTransform(pTransform->m_hTransform, &input, &output, 1);

  const uint32_t dstComponents = pTransform->m_nDstComponents;
  // With three destination components, output component 2 becomes the first value and component 0
  // the third.
  if (dstComponents == 3) {
    // B, G, R out of the transform become R, G, B.
    pDestValues[0] = ComponentAt(output, outputFormat, 2);
    pDestValues[1] = ComponentAt(output, outputFormat, 1);
    pDestValues[2] = ComponentAt(output, outputFormat, 0);
    return;
  }
  // Any other count is copied in order, scaled to 0..1 for integer formats and limited to the
  // format's component count.
  for (uint32_t i = 0; i < dstComponents && i < FormatComponents(outputFormat); ++i)
    pDestValues[i] = ComponentAt(output, outputFormat, i);
}

void CCodec_IccModule::TranslateScanline(CCodec_IccTransform* pTransform, uint8_t* pDest, const uint8_t* pSrc,
                                         int32_t pixels) {
  // A null handle or a non-positive count does nothing; otherwise both rows must hold that many
  // pixels in the transform's input and output formats.
  if (!pTransform || pixels <= 0) return;
  cmsDoTransform(pTransform->m_hTransform, pSrc, pDest, static_cast<cmsUInt32Number>(pixels));
}
