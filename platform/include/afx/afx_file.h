// CFile: a file opened by path over the Win32 file handles, read and written at its position. The framework's errors are results here: Open
// answers FALSE (and fills the CFileException given), Read answers the bytes read (0 on failure), Write answers
// whether every byte was written, Seek answers the new position (or the old one when it failed).
#ifndef TV_AFX_FILE_H
#define TV_AFX_FILE_H

#include <windows.h>

#include "afx/afx_object.h"
#include "afx/afx_string.h"

class CFileException : public CObject {
  DECLARE_DYNAMIC(CFileException)

 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };
  CFileException() = default;
  int m_cause = none;
  LONG m_lOsError = -1;  // the Win32 error of the failed call
  CString m_strFileName;
};

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)

 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };
  static const HANDLE hFileNull;

  HANDLE m_hFile = INVALID_HANDLE_VALUE;

  CFile() = default;
  // Closes the file when it is open.
  virtual ~CFile();

  // modeCreate makes the file (and empties it unless modeNoTruncate); modeRead, modeWrite and modeReadWrite
  // choose the access; the share flags say what other opens of the file may do meanwhile.
  virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual BOOL Write(const void* lpBuf, UINT nCount);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  ULONGLONG SeekToEnd();
  void SeekToBegin();
  virtual ULONGLONG GetPosition() const;
  // The size in bytes; 0 when no file is open.
  virtual ULONGLONG GetLength() const;
  virtual BOOL SetLength(ULONGLONG dwNewLen);
  virtual void Flush();
  virtual void Close();
  virtual void Abort();
  virtual CString GetFilePath() const;
  virtual CString GetFileName() const;
  operator HANDLE() const { return m_hFile; }  // NOLINT

 private:
  CString m_strFileName;
};

#endif  // TV_AFX_FILE_H
