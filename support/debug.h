// Debug levels of the client library: one signed level per traced area,
// all 0 at start. Traces are plain prints to standard output made when an
// area's level exceeds the threshold its code chooses. The single global
// `vxdebug` is the table; `DebugNames` gives the area names in index order.

#ifndef VX_SUPPORT_DEBUG_H
#define VX_SUPPORT_DEBUG_H

enum VXDebugLevel {
  DT_DB,
  DT_DBMAP,
  DT_DIFF,
  DT_DM,
  DT_HANDLE,
  DT_INDEX,
  DT_LBR,
  DT_MAP,
  DT_NET,
  DT_RCS,
  DT_RECORDS,
  DT_RPC,
  DT_SERVER,
  DT_SPEC,
  DT_FTP,
  DT_PROC,
  DT_APP,
  DT_WG,
  DT_LAST
};

extern const char *const DebugNames[DT_LAST];

class VXDebug {
 public:
  // Sets every level.
  void SetLevel(int level);
  // "name=N" sets every level whose name begins with "name" to N; a text
  // without "=" sets every level to the number it holds. Not a number: 0.
  void SetLevel(const char *text);
  // Makes standard output unbuffered so traces interleave with other output.
  void Unbuffer();

  int GetLevel(VXDebugLevel area) const { return levels[area]; }
  int operator[](VXDebugLevel area) const { return levels[area]; }

 private:
  int levels[DT_LAST] = {};
};

extern VXDebug vxdebug;

#endif
