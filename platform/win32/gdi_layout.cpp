// The right-to-left layout of device contexts: SetLayout and the mirroring of every drawing call's horizontal
// coordinates.
#include <algorithm>
#include <cstdint>

#include "gdi_blit.h"
#include "gdi_dc.h"
#include "winapi/error.h"
#include "winapi/gdi_draw.h"

namespace gdi {

bool Mirrored(const DC& dc) { return (dc.state.layout & LAYOUT_RTL) != 0 && dc.TargetShape() != nullptr; }

int MirrorLeft(const DC& dc, int x, int width) {
  if (!Mirrored(dc)) return x;
  const int64_t left = int64_t(dc.TargetShape()->width) - x - width;
  return gdi::ClampToInt(left);
}

BlitRequest ForLayout(const DC& dc, const BlitRequest& request) {
  BlitRequest rq = request;
  const bool keepImage =
      (rq.rop & NOMIRRORBITMAP) != 0 || (dc.state.layout & LAYOUT_BITMAPORIENTATIONPRESERVED) != 0;
  rq.rop &= ~NOMIRRORBITMAP;
  if (!Mirrored(dc)) return rq;
  const int64_t width = dc.TargetShape()->width;
  if (keepImage || rq.source == nullptr) {
    // [dx, dx + dw) lands on [W - dx - dw, W - dx), drawn the same way round.
    rq.dx = gdi::ClampToInt(width - rq.dx - rq.dw);
  } else {
    // The same span, with the image turned round: a negative width runs from the right edge leftwards.
    rq.dx = gdi::ClampToInt(width - rq.dx);
    rq.dw = gdi::ClampToInt(-int64_t(rq.dw));
  }
  return rq;
}

}  // namespace gdi

DWORD WINAPI SetLayout(HDC hdc, DWORD layout) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  dc->Trace("SetLayout(0x%x)", static_cast<unsigned>(layout));
  const DWORD previous = dc->state.layout;
  dc->state.layout = layout & (LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
  return previous;
}

DWORD WINAPI GetLayout(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  return dc->state.layout;
}
