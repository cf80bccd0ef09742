#include "Model/ChannelCredentialsWebViewData.h"

namespace ztk::detail {

Json ChannelCredentialsWebViewData::toDictionary() const {
  return Json{{"NavigatedUrls", record::write(NavigatedUrls)},
              {"Cookies", record::write(Cookies)},
              {"Fields", record::write(Fields)},
              {"Extra", record::write(Extra)}};
}

}  // namespace ztk::detail
