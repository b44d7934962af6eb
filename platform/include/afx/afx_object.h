// The root of the framework's classes: CObject with its run-time class information (the class name, the base
// class and, for dynamically creatable classes, a function that makes a new object).
#ifndef TV_AFX_OBJECT_H
#define TV_AFX_OBJECT_H

#include <windows.h>

#include <cstddef>

class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  // A new object of the class, or null when the class is not dynamically creatable or memory runs out.
  CObject* CreateObject() const;
  // Whether the class is this base class or derives from it.
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

class CObject {
 public:
  static const CRuntimeClass classCObject;
  static CRuntimeClass* GetThisClass() { return RUNTIME_CLASS(CObject); }
  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;

  // Objects of the framework come from the heap without exceptions: a failed allocation gives a null pointer
  // and no object.
  static void* operator new(size_t size) noexcept;
  static void* operator new[](size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  BOOL IsKindOf(const CRuntimeClass* pClass) const;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// Run-time class information: DECLARE_DYNAMIC/IMPLEMENT_DYNAMIC name a class and its base;
// DECLARE_DYNCREATE/IMPLEMENT_DYNCREATE add CreateObject, which makes a new object with the framework's
// operator new (null when memory runs out).
#define DECLARE_DYNAMIC(class_name)                                             \
 public:                                                                        \
  static const CRuntimeClass class##class_name;                                 \
  static CRuntimeClass* GetThisClass() { return RUNTIME_CLASS(class_name); }    \
  virtual CRuntimeClass* GetRuntimeClass() const;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define TV_AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                                 \
  const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), \
                                                       0xFFFF, pfnNew, RUNTIME_CLASS(base_class_name)};   \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  TV_AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                  \
  CObject* class_name::CreateObject() { return new class_name; }          \
  TV_AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)

// The object as the given class when it is one (or derives from it), else null.
#define DYNAMIC_DOWNCAST(class_name, object) \
  (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))
CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);

#endif  // TV_AFX_OBJECT_H
