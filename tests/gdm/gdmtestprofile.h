// The plug-in's profile, for tests that drive the shared DM logic directly.
#ifndef VX_TESTS_GDM_GDMTESTPROFILE_H
#define VX_TESTS_GDM_GDMTESTPROFILE_H

#include "gdm/xxxServer.h"

namespace gdmtest {

inline const XxxProfile kPluginProfile = {0,       true, nullptr, nullptr, nullptr,
                                          nullptr, true, true,    false,   true};

}  // namespace gdmtest

#endif
