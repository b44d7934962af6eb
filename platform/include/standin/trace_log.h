// The record of calls that the stand-ins keep for tests to read (standin::DCTrace, standin::GdiplusTrace). A call
// is kept as its printf-style format, a string literal kept by address, and the values of its arguments; it is
// turned into text only when the record is read, so that a call costs a look at its format rather than its
// formatting.
#ifndef TV_STANDIN_TRACE_LOG_H
#define TV_STANDIN_TRACE_LOG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

class TraceLog {
 public:
  // Keeps the latest `limit` calls; each reads as at most `width` - 1 characters (the rest is cut off).
  TraceLog(size_t limit, size_t width);
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Records a call. The format takes the conversions d, i, u, o, x, X and c (with the length modifiers hh, h, l,
  // ll, j, z and t), f, e, g and a (either case), s, p and %%, with flags, widths and precisions written out; a
  // status other than 0 is read after the text as "=status".
  void Add(int status, const char* format, va_list args);

  // The calls as text, oldest first.
  std::vector<std::string> Lines() const;
  void Clear();
  size_t Size() const { return m_Count; }

 private:
  size_t m_Limit;
  size_t m_Width;
  size_t m_Count = 0;
  // The records one after another from m_First on: the format's address, then the status in the low half of a
  // word whose high half counts the record's words, then one word per argument (a string: its length, then its
  // bytes). Words before m_First belong to records that fell off; they are dropped once they are the most.
  std::vector<uint64_t> m_Words;
  size_t m_First = 0;
  // The arguments of the formats recorded lately, worked out once per format (made on the first call).
  struct Signature;
  std::unique_ptr<Signature[]> m_Signatures;
  static void WorkOut(const char* format, Signature* signature);
};

}  // namespace standin

#endif  // TV_STANDIN_TRACE_LOG_H
