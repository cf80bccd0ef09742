#include "Done/InvariantLocale.h"

namespace ztk::done {

const std::locale InvariantLocale = std::locale::classic();

}  // namespace ztk::done
