#include "ZandrelTetherKit/Version.h"

namespace ztk {

int versionMajor() noexcept { return ZTK_VERSION_MAJOR; }
int versionMinor() noexcept { return ZTK_VERSION_MINOR; }
int versionPatch() noexcept { return ZTK_VERSION_PATCH; }
const char* versionString() noexcept { return ZTK_VERSION_STRING; }

}  // namespace ztk
