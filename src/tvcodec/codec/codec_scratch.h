// Working memory of the whole-buffer decoders, kept between decodes on a thread: a stream decoded again and again
// finds its pages already in place instead of having fresh ones faulted in (and zeroed by the system) for every
// decode. Only the decoder's working copy is kept; what a decoder hands out is always a block of its own.
#ifndef TVCODEC_CODEC_CODEC_SCRATCH_H
#define TVCODEC_CODEC_CODEC_SCRATCH_H

#include <cstdint>

class CCodec_Scratch {
 public:
  // Blocks up to this size stay with the thread after use; larger ones are given back.
  static constexpr uint64_t kKeptBytes = uint64_t{16} << 20;
  // The largest block the allocator hands out.
  static constexpr uint64_t kMaxBytes = 0x7FFFFFFFu;

  CCodec_Scratch();
  ~CCodec_Scratch();

  // At least `size` bytes, their contents unspecified: the thread's kept block when it is free (grown when it is
  // smaller), else a block of this object's own. Null when the memory cannot be had.
  uint8_t* Reserve(uint64_t size);
  // Grows the block to at least `size` bytes, keeping its contents. Null (the block unchanged) when the memory
  // cannot be had.
  uint8_t* Grow(uint64_t size);

  // A block that would not be kept after use is handed over rather than copied out of: made `size` bytes long,
  // it is the caller's (freed with TV_Free) and this object is left empty. Null, the block unchanged, when it is
  // the thread's kept block or cannot be made that long.
  uint8_t* Detach(uint64_t size);

  uint8_t* data() const { return m_pData; }
  uint64_t capacity() const { return m_Capacity; }

 private:
  CCodec_Scratch(const CCodec_Scratch&) = delete;
  CCodec_Scratch& operator=(const CCodec_Scratch&) = delete;

  uint8_t* m_pData;
  uint64_t m_Capacity;
  // Whether the block is the thread's kept one.
  bool m_bKept;
};

#endif  // TVCODEC_CODEC_CODEC_SCRATCH_H
