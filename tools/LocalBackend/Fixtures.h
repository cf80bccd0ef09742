#pragma once

#include <map>
#include <string>

namespace ztk::backend {

// The JSON texts of tools/LocalBackend/fixtures, by file name without ".json"; built into
// the program so that the back-end needs no files at run time.
const std::map<std::string, std::string>& fixtureTexts();

}  // namespace ztk::backend
