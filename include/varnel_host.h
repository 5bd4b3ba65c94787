/*
 * varnel_host.h - what a host program needs of libvarnel.so besides the eleven exports of
 * varnel.h: how messages reach the user, and (as the word processor's part) which documents
 * are open.
 *
 * Texts here are UTF-8 and paths are file-system paths. Functions that can fail return 0 on
 * success and a non-zero status otherwise; VarnelHostLastError() then says what went wrong.
 */
#ifndef VARNEL_HOST_H
#define VARNEL_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* How messages and modal windows reach the user: "qt" (real windows: the toolkit is loaded at
 * the first window, and a QApplication started then when the host has none) or "console"
 * (messages on standard error, reports on standard output, questions answered with
 * answer_yes). Returns 0, or 2 for an unknown mode. */
int VarnelHostSetUi(const char* mode, int answer_yes);

/* The text of the last failure of a host function, in UTF-8; empty when there was none.
 * Owned by the library, valid until the next host call. */
const char* VarnelHostLastError(void);

/* Builds a base database from its source folder into out_file (replaced only on success). */
int VarnelHostBuildBaseDatabase(const char* source_dir, const char* out_file);

/* Runs one SQL statement on a built base database; each result row is handed to row() with its
 * column values as UTF-8 text (null as empty). The file's prefix is lifted for the query and
 * always put back. */
int VarnelHostQueryBaseDatabase(const char* file, const char* sql,
                                void (*row)(void* context, int columns, const char* const* values),
                                void* context);

/* The word processor's part. One application per process holds the open documents (.docx
 * packages); the component finds the form's document among them by its window caption, which
 * is the document's file name. */

/* The title prefix of an award type's form, in UTF-8 (empty for a type that has none, or one
 * outside 1..9). The component finds the form's document by the start of its window caption,
 * the file name, so a form's file name must begin with it. Owned by the library. */
const char* VarnelHostTitlePrefix(int award);

/* Opens a document and makes it the active one; a document already open is activated. */
int VarnelHostOpenDocument(const char* path);

/* Makes the open document with this file name (as its caption shows it) the active one. */
int VarnelHostActivateDocument(const char* name);

/* Saves one open document (given by its path) when it changed; atomically. */
int VarnelHostSaveDocument(const char* path);

/* Saves every open document that changed. */
int VarnelHostSaveAllDocuments(void);

/* Closes every open document without saving. */
int VarnelHostCloseAllDocuments(void);

/* The version text the application reports (default "16.0"). */
int VarnelHostSetWordVersion(const char* version);

/* The form's data block as it is stored in the data cell of the active form of award type
 * `award` (UTF-8, without the end-of-cell mark); valid until the next host call. The document
 * is not changed. */
int VarnelHostReadDataBlock(int award, const char** block);

/* Fills the active form of award type `award` from a data block (the format the form stores;
 * its bytes UTF-8 or GBK: a byte-order mark decides, then bytes that are valid UTF-8 holding
 * Chinese are UTF-8 whatever they declare, then the declaration, GB2312 read as GBK): replaces the
 * form's data with it, makes sure the person record exists (giving it a GUID, and each row the
 * person's ZJ_GUID, where the block has none), numbers RZ_NO and CJ_NO 1..n in the block's row
 * order as a save in the window does, writes the printed sections of the expert form (award type 9)
 * and stores the block. RZ_GUID and CJ_GUID are kept as the block gives them (empty when it gives
 * none). base_dir is the folder of base.orv. The store's two settle waits take no time here. A
 * value longer than its field is cut to the field's size, one its field cannot take (a date that is
 * no date) is dropped, and so is a person row after the first. A block that cannot be read or does
 * not parse, one that holds none of the three tables, a failing write or a failed save returns
 * non-zero; the form's data block has not been replaced then, and the host should not save the
 * document. */
int VarnelHostFillForm(const char* base_dir, int award, int year, const char* block);
/* The largest data block, in bytes, that VarnelHostFillForm takes; larger ones are refused. It
 * also refuses a block of more than VARNEL_HOST_MOST_ROWS positions and achievements together. */
#define VARNEL_HOST_LARGEST_DATA_BLOCK (32u << 20)
#define VARNEL_HOST_MOST_ROWS 20000
/* VarnelHostFillForm telling what of the block the form does not take whole: each value cut or
 * dropped, and each row dropped, is handed to lost() (when not NULL) as one line of UTF-8 text,
 * such as "T_ZJ_SPECIALIST row 1, ZJ_BIRTHDAY: '1965-13-45' is not a date (yyyy-MM-dd);
 * dropped". With strict != 0 a block that would lose anything is refused instead: the lines are
 * handed over all the same, and the call returns non-zero with the form's data as it was.
 * lost() is also handed a line when the block's bytes were read in another encoding than its
 * declaration names (not a loss: strict does not refuse it). */
int VarnelHostFillFormReporting(const char* base_dir, int award, int year, const char* block,
                                int strict, void (*lost)(void* context, const char* line),
                                void* context);
/* 1 while the data-entry window that OpenMain opened is open, else 0. A host runs its event
 * loop while it is, and saves the form once it has closed. */
int VarnelHostWindowOpen(void);
/* Runs the Qt event loop until the last window has closed (a host without an event loop of
 * its own calls it after OpenMain). Returns the loop's exit code, or -1 with
 * VarnelHostLastError() when there are no windows to run. */
int VarnelHostRunEventLoop(void);
/* Whether the last job export (DataCheck, WordUnLock, BuildDataFile) ran to its end (1): its
 * data store opened, its work finished and the store was closed without a failure, with saving
 * where the export saves (DataCheck writes the data block back, passed or not). 0 when it did
 * not: the store did not open (the form's data or base.orv could not be read), a failure
 * stopped it, the window was open, or no job export ran. A host saves the document after such
 * an export only when it ran to its end. */
int VarnelHostLastJobRanToEnd(void);
/* 1 when the last data-entry window closed because the person chose to type a section in the
 * word processor: the host should open the saved form there. */
int VarnelHostWordProcessorWanted(void);
/* Whether the active document is protected (1) or not (0); -1 when there is none. */
int VarnelHostIsProtected(void);
/* Shows a message (UTF-8) the way the user interface chosen with VarnelHostSetUi shows them:
 * a message box, or on standard error. Returns 0. */
int VarnelHostShowMessage(const char* caption, const char* text);
/* While the data-entry window is open on the document at `path` (UTF-8; NULL or empty: no
 * longer), the window keeps it: every save command in the window saves the document
 * (atomically), what is typed and not yet saved goes within seconds to the form's recovery
 * file (VarnelHostRecoveryFile), which the next window on that form offers back, and the
 * window's closing saves the document a last time and then removes the recovery file. A form
 * that cannot be saved is said in the window when it opens; a save that fails at closing
 * offers to retry or to save a copy. Returns 0, or 3 when the path is no path. */
int VarnelHostKeepForm(const char* path);
/* The recovery file of the form at `path`: $XDG_DATA_HOME/varnel (else ~/.local/share/varnel)
 * and a name made of the form's name and a checksum of its full path. Valid until the next
 * call; empty for an empty path. */
const char* VarnelHostRecoveryFile(const char* path);
/* Batch runs: with on != 0 the fixed settle waits of the exports (300 ms before and after the
 * data block is stored, for an outside word processor to settle) take no time; 0 restores
 * them. Returns 0. */
int VarnelHostSetBatchWaits(int on);
/* Where page numbers (the page-limit check) come from: "libreoffice" (LibreOffice lays the
 * document out; soffice and pdfinfo must be installed), "estimate" (the built-in estimate from
 * page geometry, the document grid, styles, font sizes and explicit breaks) or "auto" (the estimate
 * where every page break that decides an answer lies farther than a few lines from where it puts
 * the text, else LibreOffice when installed). Returns 0, 1 when LibreOffice was asked for and is
 * missing, 2 for an unknown kind. */
int VarnelHostSetPageLayout(const char* kind);
/* Which layout gave the last page number, in UTF-8 (with the reason when LibreOffice was
 * asked but the estimate answered); valid until the next host call. */
const char* VarnelHostPageLayoutAnswer(void);
/* Runs the code database update check of OpenMain on its own: asks the update endpoint for
 * the current version of base.orv and, when it differs from the installed one (registry value
 * editAbout), downloads, checks and installs the new base.orv in base_dir (the current folder
 * when NULL or empty). endpoint is the endpoint's full address, or NULL for the configured one
 * (value updateHost under HKEY_USERS\.DEFAULT\Software\Corvane\qtr).
 * Returns 0 when no update was needed or the update was installed; *summary (when summary is
 * not NULL) then says which, in UTF-8, valid until the next host call. Returns 1 when the check
 * failed; VarnelHostLastError() says why, and base.orv and the registry are as they were. */
int VarnelHostCheckForUpdate(const char* base_dir, const char* endpoint, const char** summary);
/* What came of the update check that the last OpenMain ran before its window: 0 when it ran
 * (no update needed, or installed), 1 when it failed or ran out of time (the window then opens
 * with base.orv as it was), 2 when none ran (no update server configured, or no OpenMain yet).
 * *summary (when not NULL) says what happened, in UTF-8, valid until the next OpenMain. */
int VarnelHostLastOpenUpdate(const char** summary);

/* Collects forms into one table: every .docx under the paths (forms, and folders searched
 * recursively; names beginning with "." or "~$" passed over) is read without being written or
 * locked, its award type (3, 4 or 9) recognised from its cover, its data block's tables, its
 * completeness and page verdicts (check != 0, with the page layout VarnelHostSetPageLayout chose)
 * and its SHA-256 taken, and forms that share an identity number or a person's GUID marked.
 * out ends in .xlsx (a sheet per table and one of forms), .sqlite (likewise tables) or .csv
 * (out holds the forms; each data table goes beside it, out's name with the table's inserted;
 * UTF-8 with a byte-order mark). A form's own base.orv serves its reading, else the one in
 * default_base. jobs readers work at once (0: one per processor); progress() (when not NULL)
 * is told the forms done of the total after each. Returns 0 when every form was read, 1 when
 * some could not be (they are rows with their error), 2 when out ends in none of those three
 * (nothing is read), 3 when nothing could be collected or
 * the output not written (VarnelHostLastError() says why; no output is left then). *summary
 * (when not NULL) says in UTF-8 how many forms, unreadable, duplicates and not passed; valid
 * until the next host call. */
int VarnelHostCollect(const char* const* paths, int count, const char* out,
                      const char* default_base, int jobs, int check, int year,
                      void (*progress)(void* context, int done, int total), void* context,
                      const char** summary);

#ifdef __cplusplus
}
#endif

#endif /* VARNEL_HOST_H */
