// Windows-style type names used by the kit's public headers and records.
// Written for this kit; sizes follow what the records on the wire and in files need.
#pragma once
// Plain C headers: public headers that use these names may be included from C.
#include <stddef.h>
#include <stdint.h>

#ifndef QEL_WINTYPES_H
#define QEL_WINTYPES_H

/* The Windows-style names are defined once, whichever header brings them in
 * first: an application that has compatible definitions of its own (or the
 * Windows headers) defines QEL_NO_WINDOWS_TYPES before including the kit's
 * headers, and the kit then uses those. */
#if !defined(QEL_NO_WINDOWS_TYPES) && !defined(_WINDEF_) && !defined(_MINWINDEF_)
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef void* HANDLE;
// A GDI colour value: 0x00BBGGRR (red in the low byte).
typedef uint32_t COLORREF;

// Opaque handles. An HWND names a window registered with the platform's window
// registry; an HDC names a drawing context over an RGB32 image.
struct QEL_WINDOW_TAG;
typedef struct QEL_WINDOW_TAG* HWND;
struct QEL_DC_TAG;
typedef struct QEL_DC_TAG* HDC;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct QEL_SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;

typedef struct QEL_RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;

typedef struct QEL_POINT {
  LONG x;
  LONG y;
} POINT;

#endif /* QEL_NO_WINDOWS_TYPES */

#ifdef __cplusplus
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes on the wire");
#else
_Static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes on the wire");
#endif

// Calling convention of every export: stdcall where it exists (32-bit x86), nothing on x86-64.
#if defined(__i386__)
#define QEL_CALL __attribute__((stdcall))
#else
#define QEL_CALL
#endif

#ifdef __cplusplus
#define QEL_EXTERN_C extern "C"
#else
#define QEL_EXTERN_C
#endif
#define QEL_EXPORT QEL_EXTERN_C __attribute__((visibility("default")))

// Infinite wait for Event::Wait and the socket helpers.
#define QEL_INFINITE 0xFFFFFFFFu

#endif /* QEL_WINTYPES_H */
