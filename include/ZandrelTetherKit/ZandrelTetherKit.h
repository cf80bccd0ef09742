#pragma once

// The whole public API of ZandrelTetherKit: a host may include this header alone. It also
// brings the SDK's version (ZandrelTetherKit/Version.h: ZTK_VERSION_MAJOR, _MINOR, _PATCH,
// ZTK_VERSION_STRING, and ztk::versionString() for the library the process runs with).
// The headers are C++20: compiled with an older standard, this one stops at once with a
// message that says so, rather than deep inside a header at the first name that C++20 brought.
#if !defined(__cplusplus) || __cplusplus < 202002L
#error "ZandrelTetherKit needs C++20: compile with -std=c++20 (or a later standard)"
#endif

#include "ZandrelTetherKit/CancellableTask.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Connect.h"
#include "ZandrelTetherKit/ConnectOptions.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/Exception.h"
#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/FetchContentCategoryResult.h"
#include "ZandrelTetherKit/FetchContentCategoryServiceResult.h"
#include "ZandrelTetherKit/HostInfo.h"
#include "ZandrelTetherKit/Json.h"
#include "ZandrelTetherKit/LogDelegate.h"
#include "ZandrelTetherKit/MainQueue.h"
#include "ZandrelTetherKit/OperationCanceledException.h"
#include "ZandrelTetherKit/SearchContentServiceResult.h"
#include "ZandrelTetherKit/StreamingCategories.h"
#include "ZandrelTetherKit/StreamingCategory.h"
#include "ZandrelTetherKit/StreamingContent.h"
#include "ZandrelTetherKit/StreamingContentDetails.h"
#include "ZandrelTetherKit/StreamingService.h"
#include "ZandrelTetherKit/StreamingServiceLink.h"
#include "ZandrelTetherKit/TokenDelegate.h"
#include "ZandrelTetherKit/UrlErrors.h"
#include "ZandrelTetherKit/Version.h"
