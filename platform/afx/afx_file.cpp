// CFile over the Win32 file handles.
#include <algorithm>

#include "afx_state.h"

// The run-time class records let IsKindOf walk from CFile or CFileException up to CObject.
IMPLEMENT_DYNAMIC(CFileException, CObject)
IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

// Maps a Win32 error code to a CFileException cause; any code not listed becomes genericException.
int CauseOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return CFileException::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return CFileException::badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return CFileException::tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return CFileException::accessDenied;
    case ERROR_INVALID_HANDLE:
      return CFileException::invalidFile;
    case ERROR_SHARING_VIOLATION:
      return CFileException::sharingViolation;
    case ERROR_DISK_FULL:
      return CFileException::diskFull;
    case ERROR_NEGATIVE_SEEK:
      return CFileException::badSeek;
    default:
      return CFileException::genericException;
  }
}

}  // namespace

// Only an open handle is closed, so destroying a file that was never opened, or was already
// closed, makes no system call.
CFile::~CFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) Close();
}

// pError is reset first, so after a failure it reports that failure alone; its m_lOsError stays -1
// when the call is refused before the system is asked.
BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (pError != nullptr) {
    pError->m_cause = CFileException::none;
    pError->m_lOsError = -1;
    pError->m_strFileName = lpszFileName;
  }
  DWORD access = 0;
  // The low two bits choose the access; any other value leaves access at 0, which refuses the open
  // below.
  switch (nOpenFlags & 3) {
    case modeRead:
      access = GENERIC_READ;
      break;
    case modeWrite:
      access = GENERIC_WRITE;
      break;
    case modeReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      break;
  }
  DWORD share = 0;
  // The bits under 0x70 choose what other openers may share; an unknown value clears access, so it
  // too makes the open fail with genericException.
  switch (nOpenFlags & 0x70) {
    case shareCompat:
    case shareExclusive:
      share = 0;
      break;
    case shareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case shareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case shareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:
      access = 0;
      break;
  }
  // Reopening an open CFile is refused rather than replacing its handle.
  if (m_hFile != INVALID_HANDLE_VALUE || lpszFileName == nullptr || access == 0) {
    if (pError != nullptr) pError->m_cause = CFileException::genericException;
    return FALSE;
  }
  DWORD disposition = OPEN_EXISTING;
  // Without modeCreate the file must exist; modeCreate alone truncates or creates it, and adding
  // modeNoTruncate keeps any content already there.
  if (nOpenFlags & modeCreate) disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  HANDLE h = ::CreateFileW(lpszFileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (pError != nullptr) {
      DWORD error = ::GetLastError();
      pError->m_lOsError = static_cast<LONG>(error);
      pError->m_cause = CauseOf(error);
    }
    return FALSE;
  }
  // The handle and name are stored only on success, so a failed Open leaves the object closed.
  m_hFile = h;
  m_strFileName = lpszFileName;
  return TRUE;
}

// Returns the count of bytes actually read; a closed file, a null buffer, a zero count and a
// failed read all give 0, the same as end of file.
UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (m_hFile == INVALID_HANDLE_VALUE || lpBuf == nullptr || nCount == 0) return 0;
  DWORD read = 0;
  if (!::ReadFile(m_hFile, lpBuf, nCount, &read, nullptr)) return 0;
  return read;
}

// A zero count succeeds even with a null buffer; a write that stores fewer than nCount bytes
// counts as a failure.
BOOL CFile::Write(const void* lpBuf, UINT nCount) {
  if (m_hFile == INVALID_HANDLE_VALUE || (lpBuf == nullptr && nCount != 0)) return FALSE;
  if (nCount == 0) return TRUE;
  DWORD written = 0;
  return ::WriteFile(m_hFile, lpBuf, nCount, &written, nullptr) && written == nCount;
}

// nFrom is handed to SetFilePointerEx as its move method; an out-of-range origin or a failed move,
// such as one before the start, leaves the pointer where it was and returns that position.
ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  if (m_hFile == INVALID_HANDLE_VALUE || nFrom > end) return GetPosition();
  LARGE_INTEGER distance;
  distance.QuadPart = lOff;
  LARGE_INTEGER at;
  if (!::SetFilePointerEx(m_hFile, distance, &at, nFrom)) return GetPosition();
  return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::SeekToEnd() { return Seek(0, end); }

void CFile::SeekToBegin() { Seek(0, begin); }

// A zero-distance move from FILE_CURRENT reads the pointer without moving it; 0 stands for both a
// closed file and a failure.
ULONGLONG CFile::GetPosition() const {
  if (m_hFile == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  if (!::SetFilePointerEx(m_hFile, zero, &at, FILE_CURRENT)) return 0;
  return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (m_hFile == INVALID_HANDLE_VALUE || !::GetFileSizeEx(m_hFile, &size)) return 0;
  return static_cast<ULONGLONG>(size.QuadPart);
}

// Lengths above INT64_MAX cannot be expressed as the signed offset SetFilePointerEx takes, so they
// are refused. The result reports only the resize; for example, with the pointer at 500 and a new
// length of 200, the file ends at 200 and the pointer is put back at 200.
BOOL CFile::SetLength(ULONGLONG dwNewLen) {
  if (m_hFile == INVALID_HANDLE_VALUE || dwNewLen > static_cast<ULONGLONG>(INT64_MAX)) return FALSE;
  ULONGLONG position = GetPosition();
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(dwNewLen);
  BOOL done = ::SetFilePointerEx(m_hFile, to, nullptr, FILE_BEGIN) && ::SetEndOfFile(m_hFile);
  // The position stays where it was (as far as the new length allows).
  to.QuadPart = static_cast<LONGLONG>(position < dwNewLen ? position : dwNewLen);
  ::SetFilePointerEx(m_hFile, to, nullptr, FILE_BEGIN);
  return done;
}

void CFile::Flush() {
  if (m_hFile != INVALID_HANDLE_VALUE) ::FlushFileBuffers(m_hFile);
}

// After the first call the handle is already invalid, so a second Close only clears the fields
// again.
void CFile::Close() {
  if (m_hFile != INVALID_HANDLE_VALUE) ::CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName.Empty();
}

void CFile::Abort() { Close(); }

CString CFile::GetFilePath() const { return m_strFileName; }

// Cuts after the later of the last '/' and the last '\\': "C:\dir/a.txt" gives index 6 and
// "a.txt"; with neither, cut is -1 and the whole path is returned.
CString CFile::GetFileName() const {
  int cut = std::max(m_strFileName.ReverseFind(u'/'), m_strFileName.ReverseFind(u'\\'));
  return m_strFileName.Mid(cut + 1);
}
