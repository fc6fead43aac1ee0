// Path utilities of the DM logic: base names, joining, changing folder,
// resolving real paths and finding the archive root that governs a work file
// through a "CRCSROOT" marker. Results of xxxBasename and xxxCatPaths are new
// strings the caller frees; output buffers are the caller's.
#ifndef VX_GDM_XXXPATH_H
#define VX_GDM_XXXPATH_H

// Size of the output buffers of xxxGetRealPath and xxxGetCrcsroot.
constexpr int kPathBuf = 1025;

// The last component; "." for NULL or "".
char *xxxBasename(const char *path);
// Joins count components (NULL or "" skipped) with single slashes.
char *xxxCatPaths(int count, ...);
// 1 when the current folder was changed, else 0.
int xxxSetCwd(const char *dir);
// Resolves path (links and all) into out (kPathBuf bytes); NULL on failure.
// The current folder is the same afterwards.
char *xxxGetRealPath(const char *path, char *out);
// Opens path read-only without ever waiting on it: a FIFO or device put where
// a workspace, marker or archive file belongs must not stop the caller, nor
// be opened at all. -1 when it cannot be opened (errno says why) or is not a
// regular file, when looked at or once opened (errno EINVAL).
int xxxOpenRegular(const char *path);
// Searches from path upward for a regular file "CRCSROOT" and reads the
// archive root from its first line. On success fills the three buffers
// (kPathBuf bytes each) and returns 1; else 0 with the buffers unchanged.
// A marker that is found but cannot be used (unreadable, empty, a first line
// too long or holding a NUL, naming a folder that does not exist) also sets
// the error slot with the marker's path and the reason; no marker at all
// sets nothing.
int xxxGetCrcsroot(const char *path, char *markerDir, char *archiveRoot, char *relPath);

#endif
