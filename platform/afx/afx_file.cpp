// CFile over the file system's descriptors. Paths reach it as UTF-8.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "afx_state.h"
#include "text_utf.h"

IMPLEMENT_DYNAMIC(CFileException, CObject)
IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = nullptr;

namespace {

// Descriptors are kept in the handle as descriptor + 1, so that descriptor 0 is not the null handle.
int Descriptor(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)) - 1; }
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

int CauseOf(int error) {
  switch (error) {
    case ENOENT:
      return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return CFileException::badPath;
    case EMFILE:
    case ENFILE:
      return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return CFileException::accessDenied;
    case ENOSPC:
      return CFileException::diskFull;
    case EIO:
      return CFileException::hardIO;
    default:
      return CFileException::genericException;
  }
}

}  // namespace

CFile::~CFile() {
  if (m_hFile != hFileNull) Close();
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (pError != nullptr) {
    pError->m_cause = CFileException::none;
    pError->m_lOsError = -1;
    pError->m_strFileName = lpszFileName;
  }
  if (m_hFile != hFileNull || lpszFileName == nullptr) {
    if (pError != nullptr) pError->m_cause = CFileException::genericException;
    return FALSE;
  }
  int flags = O_CLOEXEC;
  switch (nOpenFlags & 3) {
    case modeRead:
      flags |= O_RDONLY;
      break;
    case modeWrite:
      flags |= O_WRONLY;
      break;
    case modeReadWrite:
      flags |= O_RDWR;
      break;
    default:
      if (pError != nullptr) pError->m_cause = CFileException::genericException;
      return FALSE;
  }
  if (nOpenFlags & modeCreate) {
    flags |= O_CREAT;
    if (!(nOpenFlags & modeNoTruncate)) flags |= O_TRUNC;
  }
  int fd = ::open(standin_internal::Utf16ToUtf8(lpszFileName).c_str(), flags, 0666);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
  }
  if (fd < 0) {
    if (pError != nullptr) {
      pError->m_lOsError = errno;
      pError->m_cause = CauseOf(errno);
    }
    return FALSE;
  }
  m_hFile = HandleOf(fd);
  m_strFileName = lpszFileName;
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (m_hFile == hFileNull || lpBuf == nullptr) return 0;
  UINT done = 0;
  while (done < nCount) {
    ssize_t n = ::read(Descriptor(m_hFile), static_cast<char*>(lpBuf) + done, nCount - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

BOOL CFile::Write(const void* lpBuf, UINT nCount) {
  if (m_hFile == hFileNull || (lpBuf == nullptr && nCount != 0)) return FALSE;
  UINT done = 0;
  while (done < nCount) {
    ssize_t n = ::write(Descriptor(m_hFile), static_cast<const char*>(lpBuf) + done, nCount - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FALSE;
    done += static_cast<UINT>(n);
  }
  return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : -1;
  if (m_hFile == hFileNull || whence < 0) return GetPosition();
  off_t at = ::lseek(Descriptor(m_hFile), static_cast<off_t>(lOff), whence);
  return at < 0 ? GetPosition() : static_cast<ULONGLONG>(at);
}

ULONGLONG CFile::SeekToEnd() { return Seek(0, end); }

void CFile::SeekToBegin() { Seek(0, begin); }

ULONGLONG CFile::GetPosition() const {
  if (m_hFile == hFileNull) return 0;
  off_t at = ::lseek(Descriptor(m_hFile), 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<ULONGLONG>(at);
}

ULONGLONG CFile::GetLength() const {
  struct stat st;
  if (m_hFile == hFileNull || ::fstat(Descriptor(m_hFile), &st) != 0) return 0;
  return static_cast<ULONGLONG>(st.st_size);
}

BOOL CFile::SetLength(ULONGLONG dwNewLen) {
  if (m_hFile == hFileNull || dwNewLen > static_cast<ULONGLONG>(INT64_MAX)) return FALSE;
  return ::ftruncate(Descriptor(m_hFile), static_cast<off_t>(dwNewLen)) == 0;
}

void CFile::Flush() {
  if (m_hFile != hFileNull) ::fsync(Descriptor(m_hFile));
}

void CFile::Close() {
  if (m_hFile != hFileNull) ::close(Descriptor(m_hFile));
  m_hFile = hFileNull;
  m_strFileName.Empty();
}

void CFile::Abort() { Close(); }

CString CFile::GetFilePath() const { return m_strFileName; }

CString CFile::GetFileName() const {
  int cut = std::max(m_strFileName.ReverseFind(u'/'), m_strFileName.ReverseFind(u'\\'));
  return m_strFileName.Mid(cut + 1);
}
