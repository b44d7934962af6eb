// Reading extended dialog templates (the RT_DIALOG layout described in winapi/resource.h).
#include <cstring>

#include "standin/resource.h"

namespace {

// Reads little-endian fields in order from a byte buffer and advances pos_ only on success. Each
// reader returns false rather than read past size_, and since pos_ never exceeds size_, the
// subtraction size_ - pos_ cannot wrap.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  bool Word(WORD* out) {
    if (size_ - pos_ < 2) return false;
    *out = static_cast<WORD>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool Dword(DWORD* out) {
    WORD lo, hi;
    if (!Word(&lo) || !Word(&hi)) return false;
    *out = static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
    return true;
  }
  bool Short(short* out) {
    WORD w;
    if (!Word(&w)) return false;
    *out = static_cast<short>(w);
    return true;
  }
  bool Byte(BYTE* out) {
    if (size_ - pos_ < 1) return false;
    *out = data_[pos_++];
    return true;
  }
  // Reads UTF-16 units up to and including a 0 terminator, which is consumed but not stored;
  // running out of data before the terminator fails.
  bool Text(std::u16string* out) {
    out->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (c == 0) return true;
      out->push_back(static_cast<char16_t>(c));
    }
  }
  // A field that is a number (0xFFFF then a WORD) or a text; with noneAllowed, a lone 0 means absent.
  bool Ref(standin::DialogRef* out, bool noneAllowed) {
    *out = standin::DialogRef();
    WORD first;
    if (!Word(&first)) return false;
    if (first == 0xFFFF) {
      out->present = true;
      out->isNumber = true;
      return Word(&out->number);
    }
    if (first == 0 && noneAllowed) return true;
    out->present = true;
    // Rewinds over the first unit so Text reads it as the text's first character. Without
    // noneAllowed, a leading 0 gives a present but empty text.
    pos_ -= 2;
    return Text(&out->text);
  }
  bool Bytes(size_t n, std::vector<BYTE>* out) {
    if (size_ - pos_ < n) return false;
    out->assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  bool AlignDword() {
    // Rounds up to a multiple of 4 counted from the start of data, not from the memory address:
    // pos_ 13 becomes 16, and 16 stays 16.
    size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > size_) return false;
    pos_ = aligned;
    return true;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

namespace standin {

// Resets out and then fills it from a whole template, so a false answer can leave it partly
// filled. The header must carry version 1 and signature 0xFFFF.
bool ReadDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
  if (!data || !out) return false;
  Reader r(static_cast<const unsigned char*>(data), size);
  *out = DialogTemplate();
  WORD version, signature, count;
  if (!r.Word(&version) || !r.Word(&signature) || version != 1 || signature != 0xFFFF) return false;
  if (!r.Dword(&out->helpId) || !r.Dword(&out->exStyle) || !r.Dword(&out->style) || !r.Word(&count)) return false;
  if (!r.Short(&out->x) || !r.Short(&out->y) || !r.Short(&out->cx) || !r.Short(&out->cy)) return false;
  if (!r.Ref(&out->menu, true) || !r.Ref(&out->windowClass, true) || !r.Text(&out->title)) return false;
  // The font fields appear only when style bit 0x40 is set; otherwise hasFont stays false and
  // reading goes straight to the items.
  if (out->style & 0x40) {
    out->hasFont = true;
    if (!r.Word(&out->pointSize) || !r.Word(&out->weight) || !r.Byte(&out->italic) || !r.Byte(&out->charset) ||
        !r.Text(&out->typeface)) {
      return false;
    }
  }
  for (WORD i = 0; i < count; ++i) {
    DialogItem item;
    WORD extra;
    // Each item starts on a 4-byte boundary, and extra gives the number of creation-data bytes
    // that follow its title.
    if (!r.AlignDword() || !r.Dword(&item.helpId) || !r.Dword(&item.exStyle) || !r.Dword(&item.style) ||
        !r.Short(&item.x) || !r.Short(&item.y) || !r.Short(&item.cx) || !r.Short(&item.cy) || !r.Dword(&item.id) ||
        !r.Ref(&item.windowClass, false) || !r.Ref(&item.title, false) || !r.Word(&extra) ||
        !r.Bytes(extra, &item.creationData)) {
      return false;
    }
    out->items.push_back(std::move(item));
  }
  return true;
}

}  // namespace standin
