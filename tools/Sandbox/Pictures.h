#pragma once

#include <string>

namespace ztk::sandbox {

// A PNG picture of `width` x `height` with a colour of its own for each `label` and the label
// written on it. Any thread.
std::string paintPicture(const std::string& label, int width, int height);

}  // namespace ztk::sandbox
