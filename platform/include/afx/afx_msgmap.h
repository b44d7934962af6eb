// Message maps: each class that handles messages or commands declares a static table of entries (message,
// notification code, command range, handler signature, handler) chained to its base class's table; the
// framework looks a message up from the most derived table to CCmdTarget's and calls the first matching
// handler with the message's parameters unpacked. CCmdTarget is the root of the classes with a message map;
// OnCmdMsg routes commands (WM_COMMAND identifiers and control notifications) through the tables.
#ifndef TV_AFX_MSGMAP_H
#define TV_AFX_MSGMAP_H

#include <windows.h>

#include <type_traits>

#include "afx/afx_object.h"

class CCmdTarget;

// A handler of an entry: a function made for that entry that unpacks the message's parameters, calls the
// member function named in the entry on the target and forms the message's result. `extra` carries the kind of
// control of WM_CTLCOLOR.
typedef LRESULT (*AFX_PMSG)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, UINT extra);

// How an entry is used: a window message, a command (BOOL answer for the _EX forms), a reflected message.
enum AfxSig : UINT_PTR {
  AfxSig_end = 0,
  AfxSig_msg,      // a window message
  AfxSigCmd_v,     // a command or notification: void ()
  AfxSigCmd_b,     // a command or notification: BOOL (); FALSE lets it go on to the next handler
  AfxSig_reflect,  // a message reflected to the control it concerns
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message, or WM_COMMAND / a reflected message
  UINT nCode;     // notification code (commands and reflected notifications)
  UINT nID;       // first command identifier
  UINT nLastID;   // last command identifier
  UINT_PTR nSig;  // AfxSig
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Command codes of OnCmdMsg: a command is WM_COMMAND's notification code (0 for menus, accelerators and
// BN_CLICKED alike).
#define CN_COMMAND 0
// Messages a parent reflects back to the child control they concern are looked up in the child's map as
// WM_REFLECT_BASE + the message; WM_CTLCOLOR stands for every WM_CTLCOLOR* message.
#define WM_REFLECT_BASE 0xBC00
#define WM_CTLCOLOR 0x0019
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Marks a message handler in a class declaration; it adds nothing.
#define afx_msg

#define DECLARE_MESSAGE_MAP()                           \
 protected:                                             \
  static const AFX_MSGMAP* GetThisMessageMap();         \
  virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }    \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                    \
    typedef theClass ThisClass;                                                        \
    typedef baseClass TheBaseClass;                                                    \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                              \
  {0, 0, 0, 0, AfxSig_end, nullptr}                                                    \
  }                                                                                    \
  ;                                                                                    \
  static_assert(sizeof(ThisClass) > 0, "the map's own class");                         \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                  \
  }

// Entries. Each names its handler's signature; a handler of another signature does not compile. The handler
// functions (AfxMsg_*) are defined with CWnd (afx/afx_wnd.h).
#define TV_AFX_ENTRY(message, kind, fn) {message, 0, 0, 0, AfxSig_msg, &AfxMsg_##kind<fn>},

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<WORD>(id), static_cast<WORD>(id), AfxSigCmd_v, &AfxCmd_v<memberFxn>},
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<WORD>(id), static_cast<WORD>(idLast), AfxSigCmd_v, &AfxCmd_v<memberFxn>},
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                              \
  {WM_COMMAND, static_cast<WORD>(wNotifyCode), static_cast<WORD>(id), static_cast<WORD>(id), AfxSigCmd_v, \
   &AfxCmd_v<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

// Notifications a control handles itself, reflected back to it by its parent.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE, static_cast<WORD>(wNotifyCode), 0, 0, AfxSigCmd_v, &AfxCmd_v<memberFxn>},
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE, static_cast<WORD>(wNotifyCode), 0, 0, AfxSigCmd_b, &AfxCmd_b<memberFxn>},
#define ON_WM_CTLCOLOR_REFLECT() \
  {WM_CTLCOLOR + WM_REFLECT_BASE, 0, 0, 0, AfxSig_reflect, &AfxMsg_ctlcolor_reflect<&ThisClass::CtlColor>},
#define ON_WM_DRAWITEM_REFLECT() \
  {WM_DRAWITEM + WM_REFLECT_BASE, 0, 0, 0, AfxSig_reflect, &AfxMsg_drawitem_reflect<&ThisClass::DrawItem>},

#define ON_MESSAGE(msg, memberFxn) TV_AFX_ENTRY(msg, lwl, memberFxn)

#define ON_WM_CREATE() TV_AFX_ENTRY(WM_CREATE, create, &ThisClass::OnCreate)
#define ON_WM_NCCREATE() TV_AFX_ENTRY(WM_NCCREATE, nccreate, &ThisClass::OnNcCreate)
#define ON_WM_DESTROY() TV_AFX_ENTRY(WM_DESTROY, void, &ThisClass::OnDestroy)
#define ON_WM_NCDESTROY() TV_AFX_ENTRY(WM_NCDESTROY, void, &ThisClass::OnNcDestroy)
#define ON_WM_CLOSE() TV_AFX_ENTRY(WM_CLOSE, void, &ThisClass::OnClose)
#define ON_WM_PAINT() TV_AFX_ENTRY(WM_PAINT, void, &ThisClass::OnPaint)
#define ON_WM_ERASEBKGND() TV_AFX_ENTRY(WM_ERASEBKGND, erasebkgnd, &ThisClass::OnEraseBkgnd)
#define ON_WM_CTLCOLOR() TV_AFX_ENTRY(WM_CTLCOLOR, ctlcolor, &ThisClass::OnCtlColor)
#define ON_WM_DRAWITEM() TV_AFX_ENTRY(WM_DRAWITEM, drawitem, &ThisClass::OnDrawItem)
#define ON_WM_SIZE() TV_AFX_ENTRY(WM_SIZE, size, &ThisClass::OnSize)
#define ON_WM_SHOWWINDOW() TV_AFX_ENTRY(WM_SHOWWINDOW, showwindow, &ThisClass::OnShowWindow)
#define ON_WM_SETFOCUS() TV_AFX_ENTRY(WM_SETFOCUS, focus, &ThisClass::OnSetFocus)
#define ON_WM_KILLFOCUS() TV_AFX_ENTRY(WM_KILLFOCUS, focus, &ThisClass::OnKillFocus)
#define ON_WM_SETCURSOR() TV_AFX_ENTRY(WM_SETCURSOR, setcursor, &ThisClass::OnSetCursor)
#define ON_WM_MOUSEMOVE() TV_AFX_ENTRY(WM_MOUSEMOVE, mouse, &ThisClass::OnMouseMove)
#define ON_WM_LBUTTONDOWN() TV_AFX_ENTRY(WM_LBUTTONDOWN, mouse, &ThisClass::OnLButtonDown)
#define ON_WM_LBUTTONUP() TV_AFX_ENTRY(WM_LBUTTONUP, mouse, &ThisClass::OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() TV_AFX_ENTRY(WM_LBUTTONDBLCLK, mouse, &ThisClass::OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() TV_AFX_ENTRY(WM_RBUTTONDOWN, mouse, &ThisClass::OnRButtonDown)
#define ON_WM_RBUTTONUP() TV_AFX_ENTRY(WM_RBUTTONUP, mouse, &ThisClass::OnRButtonUp)
#define ON_WM_MOUSEHOVER() TV_AFX_ENTRY(WM_MOUSEHOVER, mouse, &ThisClass::OnMouseHover)
#define ON_WM_MOUSELEAVE() TV_AFX_ENTRY(WM_MOUSELEAVE, void, &ThisClass::OnMouseLeave)
#define ON_WM_CHAR() TV_AFX_ENTRY(WM_CHAR, key, &ThisClass::OnChar)
#define ON_WM_KEYDOWN() TV_AFX_ENTRY(WM_KEYDOWN, key, &ThisClass::OnKeyDown)
#define ON_WM_KEYUP() TV_AFX_ENTRY(WM_KEYUP, key, &ThisClass::OnKeyUp)
#define ON_WM_TIMER() TV_AFX_ENTRY(WM_TIMER, timer, &ThisClass::OnTimer)

// Commands: void () or, for the _EX forms, BOOL (), on any class of the map's chain.
template <class>
struct AfxMemberOf;
template <class C, class R, class... A>
struct AfxMemberOf<R (C::*)(A...)> {
  typedef C Class;
  typedef R (*Signature)(A...);
};

template <auto F>
LRESULT AfxCmd_v(CCmdTarget* target, WPARAM, LPARAM, UINT) {
  typedef typename AfxMemberOf<decltype(F)>::Class C;
  static_assert(std::is_same<decltype(F), void (C::*)()>::value, "a command handler is void ()");
  (static_cast<C*>(target)->*F)();
  return TRUE;
}

template <auto F>
LRESULT AfxCmd_b(CCmdTarget* target, WPARAM, LPARAM, UINT) {
  typedef typename AfxMemberOf<decltype(F)>::Class C;
  static_assert(std::is_same<decltype(F), BOOL (C::*)()>::value, "an _EX notification handler is BOOL ()");
  return (static_cast<C*>(target)->*F)();
}

// The root of the classes that take part in command routing.
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  CCmdTarget() = default;

  // Looks a command up in this object's message map chain and calls its handler; TRUE when one handled it.
  // nCode is the notification code (CN_COMMAND for plain commands).
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  // The first entry of the chain for this message, code and identifier, or null.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

#endif  // TV_AFX_MSGMAP_H
