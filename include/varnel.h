/*
 * varnel.h - the eleven functions that the form's macros call.
 *
 * Every text crossing this interface is a zero-terminated 8-bit string in the GBK code page.
 * The three arguments most functions share are, in this order:
 *   data   the folder that holds base.orv, without a trailing path separator;
 *   value  the award type, 1 to 9, selecting the kind of form;
 *   val    the year of the nomination: a 32-bit slot of which only the low 16 bits are read,
 *          sign-extended (0x000007DA is 2010, 0x1234FFFF is -1).
 *
 * All functions must be called from one thread, the host's user-interface thread, one at a
 * time. None of them lets an error escape: a failure is shown to the user and the function
 * returns its failure value (0, or nothing).
 */
#ifndef VARNEL_H
#define VARNEL_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VARNEL_STDCALL __stdcall
#else
#define VARNEL_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the modeless data-entry window beside the document (first checking for a newer code
 * database and the regional date formats). A second call while the window exists shows it. */
void VARNEL_STDCALL OpenMain(const char* data, int32_t value, int32_t val);

/* 1 when the data-entry window is open (after telling the user to close it first), else 0. */
int32_t VARNEL_STDCALL CloseMainCheck(void);

/* Checks the form for completeness (and page limits for award types 3 and 4) and shows the
 * report. 1 when nothing was found, 0 otherwise. */
int32_t VARNEL_STDCALL DataCheck(const char* data, int32_t value, int32_t val);

/* The component's version, "38". The text is a constant owned by the library: do not free or
 * change it. */
const char* VARNEL_STDCALL GetVersionID(const char* data, int32_t value, int32_t val);

/* A constant empty text (never a null pointer), owned by the library. All arguments ignored. */
const char* VARNEL_STDCALL GetXMGUID(int32_t a, int32_t b, int32_t c);

/* Applies (protect != 0) or lifts (protect == 0) the document's form protection. */
int32_t VARNEL_STDCALL WordProtect(int32_t value, int32_t protect);

/* Writes the lock marker into the document and locks its free-text sections. The expert form
 * (award type 9) has no lock cells of its own (they are printed fields): it is refused with a
 * message, nothing is written, and 0 is returned. */
int32_t VARNEL_STDCALL WordLock(int32_t value);

/* Checks the lock marker and unlocks the free-text sections. The expert form (award type 9)
 * is refused as WordLock refuses it. */
int32_t VARNEL_STDCALL WordUnLock(const char* data, int32_t value, int32_t val);

/* Keeps a status text in the document (award types 1 to 5; on other forms the status cell
 * is a printed field or not settled: nothing is written, and the user is told why). */
void VARNEL_STDCALL SetStatus(const char* text);

/* Hands back the document's status text through the caller's string variable: *text receives
 * a pointer to a zero-terminated GBK string owned by the library. It stays valid until the next
 * GetStatus call; the caller must not free it. On failure *text receives an empty string. */
void VARNEL_STDCALL GetStatus(const char** text);

/* Opens the form's data, gives it a person record where it has none, and closes the data
 * without saving: the form is not changed. Always 0. */
int32_t VARNEL_STDCALL BuildDataFile(const char* data, int32_t value, int32_t val);

#ifdef __cplusplus
}
#endif

#endif /* VARNEL_H */
