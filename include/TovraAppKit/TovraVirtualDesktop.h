/*
 * Control API of the virtual desktop: a simulated, deterministic, in-process desktop that
 * libTovraAppKit serves when TOVRA_DESKTOP=virtual. A host's tests describe a desktop, call the
 * library, read back what it did, and inject faults into the platform operations it calls.
 *
 * While the process runs another desktop (TOVRA_DESKTOP unset or naming another), every control
 * function refuses: it changes and reads nothing of the virtual desktop, gives false, 0, NULL or
 * nothing, and TovraVD_LastError says why. So a host's test can never drive the real desktop by
 * accident.
 *
 * Texts returned here are owned by the control library and stay valid until the next call of the
 * same function on the same thread. JSON texts follow the scenario format of
 * docs/VIRTUAL_DESKTOP.md. Control functions may be called from any thread: the desktop's state
 * is guarded inside this library, for its control functions and the library's calls alike. Arm
 * and clear faults while no other thread calls the library.
 */
#ifndef TOVRA_VIRTUAL_DESKTOP_H
#define TOVRA_VIRTUAL_DESKTOP_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define TOVRA_VD_API __attribute__((visibility("default")))
#else
#define TOVRA_VD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The desktop as a whole ---- */

/* Back to the desktop of TOVRA_VIRTUAL_DESKTOP (a scenario file) or else the default desktop;
 * clears records and faults, keeps the log echo setting. */
TOVRA_VD_API void TovraVD_Reset(void);
/* Replaces the desktop with a scenario given as JSON text or as a file; false (desktop unchanged)
 * when it does not parse or describes an impossible desktop. Records and faults are cleared. */
TOVRA_VD_API bool TovraVD_LoadScenario(const char* json);
TOVRA_VD_API bool TovraVD_LoadScenarioFile(const char* path);
/* With TOVRA_VIRTUAL_SESSION set: writes back now what this process changed (as it does at exit);
 * true when saved, when nothing changed and without a session; false, with the reason in
 * TovraVD_LastError, when the changes could not be saved or the session file did not load. */
TOVRA_VD_API bool TovraVD_SaveSession(void);
/* The current desktop as scenario JSON. */
TOVRA_VD_API const char* TovraVD_DescribeDesktop(void);
/* Why the last control call that reports errors failed, "" if none. */
TOVRA_VD_API const char* TovraVD_LastError(void);

/* ---- The diagnostic log and console output ---- */

/* Whether log lines are also written to standard error (default: on). */
TOVRA_VD_API void TovraVD_SetLogEcho(bool echo);
TOVRA_VD_API int TovraVD_LogLineCount(void);
/* Line index in the order logged, or NULL outside the range. */
TOVRA_VD_API const char* TovraVD_LogLine(int index);
TOVRA_VD_API void TovraVD_ClearLog(void);
/* What the library wrote to standard output and standard error since the last reset. */
TOVRA_VD_API const char* TovraVD_StandardOutput(void);
TOVRA_VD_API const char* TovraVD_StandardError(void);

/* ---- Fault injection ---- */

typedef enum TovraVDFault {
    TOVRA_VD_FAULT_NONE = 0,
    TOVRA_VD_FAULT_PLATFORM_EXCEPTION = 1, /* throws the platform exception */
    TOVRA_VD_FAULT_OTHER_EXCEPTION = 2,    /* throws an exception of another kind */
    TOVRA_VD_FAULT_NO_RESULT = 3,          /* gives no result: no list, no mode, no object,
                                              no memory, a refused call */
    TOVRA_VD_FAULT_STATUS = 4,             /* returns the given status */
    TOVRA_VD_FAULT_ALLOCATION = 5          /* throws the allocation failure (std::bad_alloc) */
} TovraVDFault;

/* Arms a fault on a seam operation (names in docs/VIRTUAL_DESKTOP.md): it lets callsToSkip calls
 * pass, then fires on the next `times` calls (-1: on every call from then on). False, nothing
 * armed and the reason in TovraVD_LastError, for a missing operation name and for a fault that
 * throws (either exception kind, the allocation failure) on a release operation (release...):
 * releases cannot fail. */
TOVRA_VD_API bool TovraVD_InjectFault(const char* operation, TovraVDFault fault, int status,
                                      int callsToSkip, int times);
TOVRA_VD_API void TovraVD_ClearFaults(void);
/* How often the library called a seam operation since the reset (0 for one never called), and
 * every operation called as a JSON object {"operation": calls, ...}. Calls count whether or not
 * a fault fired; clearing the faults keeps the counts. */
TOVRA_VD_API int TovraVD_OperationCallCount(const char* operation);
TOVRA_VD_API const char* TovraVD_OperationCalls(void);

/* ---- Displays ---- */

typedef struct TovraVDMode {
    uint32_t pixelWidth;
    uint32_t pixelHeight;
    uint32_t width; /* points */
    uint32_t height;
    double refreshRate;
} TovraVDMode;

/* The display's current public mode; false when it has none or does not exist. */
TOVRA_VD_API bool TovraVD_CurrentMode(uint32_t display, TovraVDMode* mode);
/* Index of the current public mode in the display's list, -1 if none. */
TOVRA_VD_API int TovraVD_CurrentModeIndex(uint32_t display);
/* Index of the current entry of the display's private mode table, -1 if none. */
TOVRA_VD_API int TovraVD_CurrentTableEntry(uint32_t display);
TOVRA_VD_API double TovraVD_Rotation(uint32_t display);
TOVRA_VD_API void TovraVD_SetRotation(uint32_t display, double degrees);
/* Seconds after a rotation request until it shows; -1: it never shows. Default 0. */
TOVRA_VD_API void TovraVD_SetRotationDelay(uint32_t display, int seconds);
/* Whether the platform gives a display object (for rotation requests) for this display. */
TOVRA_VD_API void TovraVD_SetDisplayObjectAvailable(uint32_t display, bool available);
/* The display this one mirrors, 0 if none. */
TOVRA_VD_API uint32_t TovraVD_MirrorMaster(uint32_t display);
/* Whether the platform gives no screen object at this index of the screen list (its frame then
 * reads as zeros). */
TOVRA_VD_API void TovraVD_SetScreenObjectMissing(int index, bool missing);
/* Overrides the number of entries the private table reports (any value, negative too); pass
 * INT32_MIN to report the real number again. */
TOVRA_VD_API void TovraVD_SetTableCountOverride(uint32_t display, int count);

/* Every configuration transaction since the reset, as JSON:
 * [{"begin_status":0,"operations":[{"op":"mode","display":1,"mode_index":3}, ...],
 *   "completed":true,"option":2,"status":0}, ...]
 * ops: "mode" (mode_index), "mirror" (master), "table_entry" (mode_number). */
TOVRA_VD_API const char* TovraVD_Transactions(void);
TOVRA_VD_API int TovraVD_TransactionCount(void);
/* Rotation requests made through display objects, as JSON [{"display":1,"degrees":90}, ...]. */
TOVRA_VD_API const char* TovraVD_RotationRequests(void);

/* Copies and releases of platform objects since the reset. Copies are numbered 0, 1, ... in the
 * order made; a release count other than 1 for a copy is a leak or a double release. */
TOVRA_VD_API int TovraVD_ModeListCopies(void);
TOVRA_VD_API int TovraVD_ModeListReleases(int copy);
TOVRA_VD_API int TovraVD_ModeCopies(void);
TOVRA_VD_API int TovraVD_ModeReleases(int copy);
TOVRA_VD_API int TovraVD_DisplayObjectCopies(void);
TOVRA_VD_API int TovraVD_DisplayObjectReleases(int copy);
/* Platform objects of any kind (mode lists, modes, display objects, icons and bitmaps, events,
 * scripts) handed out and not yet released. */
TOVRA_VD_API int TovraVD_OutstandingObjects(void);

/* ---- Resolution switching and the private mode table ---- */

/* One entry of a display's private mode table. Its description carries these fields at their
 * offsets and recognisable filler in every other byte. */
typedef struct TovraVDTableEntry {
    int32_t modeNumber; /* selects the entry; -1 marks one that must never be selected */
    uint32_t width;
    uint32_t height;
    uint16_t refresh; /* whole hertz */
    float extraFloat;
} TovraVDTableEntry;

/* Replaces the display's public mode list with count modes; current indexes it (-1: none). False,
 * and nothing changes, when the display does not exist, count is negative or current is outside
 * the list. */
TOVRA_VD_API bool TovraVD_SetModes(uint32_t display, const TovraVDMode* modes, int count,
                                   int current);
/* Replaces the display's private mode table the same way; a count override stays as set. */
TOVRA_VD_API bool TovraVD_SetTable(uint32_t display, const TovraVDTableEntry* entries, int count,
                                   int current);

/* ---- Arrangement and rotation ---- */

/* Sleeps the library took (the rotation wait pauses between polls) since the reset: how many, and
 * the milliseconds asked by sleep index, or -1 outside the range. */
TOVRA_VD_API int TovraVD_SleepCount(void);
TOVRA_VD_API int TovraVD_SleepMilliseconds(int index);

/* ---- The wall clock ---- */

/* The virtual wall clock advances only when the library sleeps or a test moves it. */
TOVRA_VD_API int64_t TovraVD_ClockMilliseconds(void);
TOVRA_VD_API void TovraVD_SetClockMilliseconds(int64_t milliseconds);
/* Advances (or, negative, steps back) the clock. */
TOVRA_VD_API void TovraVD_AdvanceClock(int64_t milliseconds);
/* Moves the clock by this much whenever the library reads it (0: never), for waits that poll. */
TOVRA_VD_API void TovraVD_SetClockStepPerRead(int64_t milliseconds);

/* ---- Clipboard ---- */

/* The types the library reads and writes; items may carry any others. A URL the library writes
 * carries TOVRA_VD_TYPE_URL and, for a file URL, TOVRA_VD_TYPE_FILE_URL, each with the URL text. */
#define TOVRA_VD_TYPE_STRING "public.utf8-plain-text"
#define TOVRA_VD_TYPE_FILE_URL "public.file-url"
#define TOVRA_VD_TYPE_URL "public.url"

/* Replaces the clipboard's contents as another application's copy would, and counts one change.
 * Items as JSON, each an object of type: value (strings), e.g.
 *   [{"public.utf8-plain-text":"hello","com.example.note":"a note"},
 *    {"public.file-url":"file:///tmp/a%20b"}]
 * false (clipboard unchanged) when the text is not such a list; TovraVD_LastError says why. */
TOVRA_VD_API bool TovraVD_CopyToClipboard(const char* itemsJson);
/* The clipboard's items in the same form, types in the order they were written (a scenario's and
 * the session file's too). */
TOVRA_VD_API const char* TovraVD_ClipboardItems(void);
/* Goes up by one whenever the contents are replaced: a clear, or a copy made here. */
TOVRA_VD_API int64_t TovraVD_ClipboardChangeCount(void);
/* While on, the clipboard refuses writes: setting a string or writing URLs puts nothing on it and
 * reports failure to the library; clearing still works. Also clipboard.refuses_writes of a
 * scenario. */
TOVRA_VD_API void TovraVD_SetClipboardRefusesWrites(bool refuses);

/* ---- Applications ---- */

/* Replaces the running applications (in the workspace's order) and the frontmost one with a JSON
 * array in the format of the scenario's "applications" member; false (unchanged, reason in
 * TovraVD_LastError) when it does not parse. Switches and records are kept. */
TOVRA_VD_API bool TovraVD_SetApplications(const char* json);

/* The steps of the icon pipeline, in order. */
typedef enum TovraVDIconStep {
    TOVRA_VD_ICON_STEP_ICON = 0,       /* the application's icon */
    TOVRA_VD_ICON_STEP_IMAGE_DATA = 1, /* the icon's image data */
    TOVRA_VD_ICON_STEP_BITMAP = 2,     /* a bitmap made from the image data */
    TOVRA_VD_ICON_STEP_PNG = 3         /* the bitmap's PNG data */
} TovraVDIconStep;

/* Makes a step of the icon pipeline yield nothing for every application (or yield again). */
TOVRA_VD_API void TovraVD_SetIconStepYieldsNothing(TovraVDIconStep step, bool yieldsNothing);
/* Makes the JSON writer report an error, giving no text, on every call (or write again). */
TOVRA_VD_API void TovraVD_SetJsonWriterFails(bool fails);

/* Icons and bitmaps handed to the library and not yet released. */
TOVRA_VD_API int TovraVD_OutstandingIconObjects(void);
/* Releases of icons or bitmaps that were never handed out or were already released. */
TOVRA_VD_API int TovraVD_StrayIconReleases(void);
/* Calls of the workspace's atomic file write since the reset. */
TOVRA_VD_API int TovraVD_FileWriteCount(void);

/* ---- Input, scripts and power ---- */

/* An event the library posted, with every field it was built with. */
typedef struct TovraVDEvent {
    uint64_t type;
    double x; /* location */
    double y;
    uint64_t modifierFlags;
    double timestamp;
    int64_t windowNumber;
    bool hasContext;
    int16_t subtype;
    int64_t data1;
    int64_t data2;
    int tapLocation; /* where it was posted */
} TovraVDEvent;

/* Events posted since the reset, in order; false for an index outside the range. */
TOVRA_VD_API int TovraVD_PostedEventCount(void);
TOVRA_VD_API bool TovraVD_PostedEvent(int index, TovraVDEvent* event);
/* Events created, posted or not, numbered 0, 1, ... in the order made, and their release counts
 * (-1 outside the range). */
TOVRA_VD_API int TovraVD_EventCopies(void);
TOVRA_VD_API int TovraVD_EventReleases(int copy);
/* Whether events have a low-level form, which posting needs (default: true). */
TOVRA_VD_API void TovraVD_SetLowLevelEventsAvailable(bool available);

typedef enum TovraVDScriptOutcome {
    TOVRA_VD_SCRIPT_SUCCESS = 0,
    TOVRA_VD_SCRIPT_COMPILE_ERROR = 1,
    TOVRA_VD_SCRIPT_RUN_ERROR = 2
} TovraVDScriptOutcome;

/* How every script run answers from now on (default: success). errorInformation is the
 * description of the error information a failing run gives; NULL: the platform's usual text for
 * the kind of failure. */
TOVRA_VD_API void TovraVD_SetScriptOutcome(TovraVDScriptOutcome outcome,
                                           const char* errorInformation);
/* The description a failing run gives under the current outcome, "" for success. */
TOVRA_VD_API const char* TovraVD_ScriptErrorInformation(void);
/* Scripts created since the reset, in order: source text (NULL outside the range), number of
 * runs and release count (-1 outside the range). */
TOVRA_VD_API int TovraVD_ScriptCount(void);
TOVRA_VD_API const char* TovraVD_ScriptSource(int index);
TOVRA_VD_API int TovraVD_ScriptExecutions(int index);
TOVRA_VD_API int TovraVD_ScriptReleases(int index);

/* The shell runs nothing: it records each command line and answers this status as system()
 * would report it, wait status and all (default 0). */
TOVRA_VD_API void TovraVD_SetShellStatus(int status);
TOVRA_VD_API int TovraVD_ShellCommandCount(void);
TOVRA_VD_API const char* TovraVD_ShellCommand(int index); /* NULL outside the range */

/* The idle clock: time since the last input, on the virtual wall clock, so it grows as the clock
 * advances; a posted event sets it to 0. Negative values stand for input in the future. */
TOVRA_VD_API void TovraVD_SetIdleMilliseconds(int64_t milliseconds);
TOVRA_VD_API int64_t TovraVD_IdleMilliseconds(void);
/* Every reading of the idle clock as JSON [{"source_state":1,"event_type":4294967295}, ...]. */
TOVRA_VD_API const char* TovraVD_IdleQueries(void);

/* Forgets the input records above and the released events and scripts (for long runs). */
TOVRA_VD_API void TovraVD_ClearInputRecords(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRA_VIRTUAL_DESKTOP_H */
