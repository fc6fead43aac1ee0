/* The message-passing transport: dynamically typed lists, services exported
 * and imported by name and version on the local host, remote procedure calls
 * and the event loop that serves them.
 *
 * Ownership: every object (cell or atom) is plain heap memory made by the
 * constructors below. A list made by the caller is the caller's to release
 * with mpsFree, except what the transport owns: the arguments of a call being
 * served and, once mpsUseGC was called, everything made while a procedure
 * runs (both are reclaimed after the answer is sent, so keep nothing of them
 * across calls). Strings handed in are copied; strings handed out are borrowed
 * from their atom. Handles stay valid until mpsClose or mpscExit.
 *
 * Everything runs on one thread; callbacks are called from emMainLoop one at
 * a time and may call any function here, mpscExit included. */

#ifndef VX_MPS_MPS_H
#define VX_MPS_MPS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lists ---- */

enum mpsType {
  MPS_CELL = 1,         /* u.cell: car is the element, cdr the rest (NULL or a cell) */
  MPS_INT = 2,          /* u.i */
  MPS_DOUBLE = 3,       /* u.d */
  MPS_STRING = 4,       /* u.s, zero-terminated, holds no zero byte */
  MPS_SYMBOL = 5,       /* u.s */
  MPS_INT_ARRAY = 6,    /* u.ia */
  MPS_DOUBLE_ARRAY = 7, /* u.da */
  MPS_BYTE_ARRAY = 8,   /* u.ba */
  MPS_STRING_ARRAY = 9  /* u.sa */
};

/* A cell or an atom. The empty list (nil) is NULL. */
typedef struct mpsObj {
  int type; /* an mpsType */
  union {
    struct {
      struct mpsObj *car;
      struct mpsObj *cdr;
    } cell;
    int i;
    double d;
    char *s;
    struct {
      int n;
      int *v;
    } ia;
    struct {
      int n;
      double *v;
    } da;
    struct {
      int n;
      unsigned char *v;
    } ba;
    struct {
      int n;
      char **v;
    } sa;
  } u;
} mpsObj;

/* Every constructor below gives NULL when memory runs out; the elements
 * handed to it stay the caller's then. */

/* Atoms; strings and arrays are copied. A NULL text gives NULL (nil). */
mpsObj *mpsMakeInt(int value);
mpsObj *mpsMakeDouble(double value);
mpsObj *mpsMakeString(const char *text);
mpsObj *mpsMakeSymbol(const char *name);
mpsObj *mpsMakeIntArray(int n, const int *values);
mpsObj *mpsMakeDoubleArray(int n, const double *values);
mpsObj *mpsMakeByteArray(int n, const unsigned char *bytes);
mpsObj *mpsMakeStringArray(int n, const char *const *texts); /* NULL texts become "" */

/* A new cell holding elem in front of list. */
mpsObj *mpsCons(mpsObj *elem, mpsObj *list);
/* A one-element list. */
mpsObj *mpsNcons(mpsObj *elem);
/* list with elem appended at its end (a one-element list when list is NULL);
 * list as it was when memory runs out. */
mpsObj *mpsTcons(mpsObj *elem, mpsObj *list);

/* A new list with one element per directive of format, directives separated
 * by blanks:
 *   %d  an int, as an integer atom
 *   %s  a const char *, copied into a string atom (NULL gives a nil element)
 *   %S  a const char *, as a symbol (NULL gives a nil element)
 *   %l  an mpsObj * (list, atom or NULL), taken as one element, not copied
 * An unknown directive is reported to the error hook and gives NULL. When
 * memory runs out the atoms made for it are freed and the %l elements stay
 * the caller's. */
mpsObj *mpsListN(const char *format, ...);

/* Releases every cell and atom of obj (NULL does nothing). Parts the
 * transport owns are left to it. A list that shares parts with another must
 * be freed only once. */
void mpsFree(mpsObj *obj);

/* From now on everything made while a procedure runs is reclaimed after its
 * answer is sent, so procedures need not free what they build. */
void mpsUseGC(void);

/* Nonzero when obj is not the empty list. */
int mpsNonnull(const mpsObj *obj);
/* The first element and the rest of a list; NULL for nil and for atoms. */
mpsObj *mpsCar(const mpsObj *list);
mpsObj *mpsCdr(const mpsObj *list);
/* The text of a string or symbol atom (borrowed); NULL for anything else. */
const char *mpsGetString(const mpsObj *obj);

/* The text form: (a b c) for lists, strings in double quotes with \" and \\
 * escapes, integers in decimal, doubles as %g, symbols bare, nil for the
 * empty list, and arrays as #i(1 2), #f(1.5), #b(0 255), #s("a" "b").
 * "(out of memory)" when the text cannot be made. */
void mpsStdoutList(const mpsObj *obj);
/* The text form as a new zero-terminated string; free() it. NULL when
 * memory ran out. */
char *mpsListText(const mpsObj *obj);
/* Reads one value in the text form. On failure gives NULL and, when errorText
 * is not NULL, a new description in *errorText (free() it); *errorText is
 * set to NULL on success (and stays NULL when memory ran out for the
 * description). A number with a point or an exponent is a double,
 * other numbers are integers, other bare words symbols. */
mpsObj *mpsParseText(const char *text, char **errorText);

/* ---- Transport ---- */

/* Error texts of the transport (a refused client, an unusable names
 * directory, a broken message) go here; by default to standard error. */
typedef void (*mpsErrorHookFn)(const char *text);
void mpsRegErrorHook(mpsErrorHookFn hook);

/* Initialises the transport. The command line is taken for the program name
 * used in error texts; no argument is consumed. Gives 0. */
int mpscInit(int *argc, char **argv);
/* Closes every service and connection (their sockets are removed), drops the
 * timers, procedures and hooks; emMainLoop then returns. Handles given out
 * before become invalid. mpscInit may be called again afterwards. */
void mpscExit(void);

typedef struct mpsHandle mpsHandle;

/* A procedure gets the argument count and vector and gives its result.
 * Without mpsUseGC the result stays the procedure's (the transport only
 * encodes it); with it, whatever the procedure made is reclaimed. */
typedef mpsObj *(*mpsProcedureFn)(int argc, mpsObj **argv);

/* Defines a procedure that exported services may offer. Calls with fewer than
 * minArgs or more than maxArgs arguments, or whose arguments do not match
 * types, get an error answer and do not run it. types holds one letter per
 * argument (arguments beyond its end are not checked):
 *   t  a string          l  a list (nil included)   g  anything
 *   x  an integer        f  a double                s  a symbol
 * Gives 0, or -1 (reported to the error hook) for a bad name, a bad letter or
 * counts out of order. Defining a name again replaces it. */
int mpsDefineProcedure(const char *name, mpsProcedureFn fn, int minArgs, int maxArgs, const char *types);

/* Services are named by service and version, each made of letters, digits
 * and "._+-". They live as sockets in the names directory: $MPS_DIR when set,
 * else mps-<uid> under ${TMPDIR:-/tmp}, created with mode 0700 and refused
 * when it is a link, not a directory or not owned by the user.
 * instance must be NULL or equal to service (one instance per service) and
 * host NULL or "" (only the local host is served); reserved is NULL. */

/* Connects to the service; NULL when nothing serves it (silently) or on a
 * failure (reported to the error hook). */
mpsHandle *mpsImport(const char *service, const char *instance, const char *version, const char *host,
                     const void *reserved);

/* Serves the procedures named in procedures (a list of symbols or strings,
 * each a defined procedure; the list stays the caller's) from emMainLoop.
 * Only clients running under our own user id are accepted. A socket left by
 * a dead server is replaced; a live server makes the export fail. options and
 * reserved are 0. NULL on failure, reported to the error hook.
 * Memory running out while a call is read, run or answered never ends the
 * server: the call gets an error answer instead of an incomplete one (or,
 * when not even that can be made, its client is closed). */
mpsHandle *mpsExport(const char *service, const char *instance, const char *version, const mpsObj *procedures,
                     int options, int reserved);

/* Closes an imported or exported handle; an exported service's socket is
 * removed and its clients are dropped without exit callbacks. NULL does
 * nothing. */
void mpsClose(mpsHandle *handle);

/* Called when a client of the exported service goes away, with the client's
 * number (given in order of arrival, from 1) and a flag that is nonzero when
 * no client is left. Replaces an earlier callback; NULL removes it. */
typedef void (*mpsClientExitFn)(int client, int noClientLeft);
int mpsRegClientExitCB(mpsHandle *service, mpsClientExitFn fn);

/* Results of mpsCall. */
enum mpsCallStatus {
  MPS_CALL_ANSWER = 0, /* *result holds the answer (the caller's to free) */
  MPS_CALL_ERROR = 1,  /* the server answered with an error text */
  MPS_CALL_FAILED = -1 /* no answer: the call could not be encoded (the handle
                          stays usable) or the connection broke (it does not) */
};

/* Calls procedure with the elements of args (the list stays the caller's) and
 * waits for the answer. On MPS_CALL_ERROR and MPS_CALL_FAILED *errorText is a
 * new description (free() it; NULL when memory ran out for it) and *result is
 * NULL; on an answer *errorText is NULL. Memory running out for the answer
 * gives MPS_CALL_FAILED. Either pointer may be NULL when the caller does not want it. */
int mpsCall(mpsHandle *imported, const char *procedure, const mpsObj *args, mpsObj **result,
            char **errorText);

/* ---- Event loop ---- */

typedef unsigned long emTimerId;
typedef void (*emTimeoutFn)(void *data);

/* Calls fn(data) once, from emMainLoop, after the given number of whole
 * seconds (0 or less: at the next turn of the loop). Timers due at the same
 * moment run in the order they were added. The timer's number is stored in
 * *timer when timer is not NULL. Gives 0, or -1 when fn is NULL or memory
 * ran out (reported to the error hook). */
int emAddTimeout(emTimerId *timer, int seconds, emTimeoutFn fn, void *data);

/* Serves the exported services, their clients and the timers, until nothing
 * of them is left (after mpscExit, or when every service was closed and every
 * timer ran). Gives 0, or -1 when waiting failed. */
int emMainLoop(void);

#ifdef __cplusplus
}
#endif

#endif
