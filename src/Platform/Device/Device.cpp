#include "Platform/Device/Device.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ztk::platform {

namespace {

bool allOf(const std::string& text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [test](unsigned char c) { return c < 0x80 && test(c) != 0; });
}

std::string mapped(std::string text, int (*change)(int)) {
  std::transform(text.begin(), text.end(), text.begin(), [change](unsigned char c) { return char(change(c)); });
  return text;
}

// The desktop process's device: uname for the hardware and system, the environment for
// the locale. A Linux desktop has none of the idioms of the table.
class LinuxDevice final : public Device {
 public:
  std::string model() const override { return uname().machine; }
  std::string systemVersion() const override { return uname().release; }
  UserInterfaceIdiom userInterfaceIdiom() const override { return UserInterfaceIdiom::Unspecified; }

  // The locale of the process's messages, chosen as the C library does: LC_ALL, then
  // LC_MESSAGES, then LANG; the first that is set and not empty wins. None set: "C".
  LocaleCodes currentLocale() const override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (value && *value) return parsePosixLocaleName(value);
    }
    return parsePosixLocaleName("C");
  }

 private:
  struct Names {
    std::string machine, release;
  };
  static Names uname() {
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return {u.machine, u.release};
  }
};

}  // namespace

std::shared_ptr<Device> Device::current() {
  static const std::shared_ptr<Device> device = std::make_shared<LinuxDevice>();
  return device;
}

LocaleCodes parsePosixLocaleName(const std::string& name) {
  if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return {"en", "US"};
  // language[_territory][.codeset][@modifier]
  std::string base = name.substr(0, name.find_first_of(".@"));
  std::string language = base.substr(0, base.find('_'));
  std::optional<std::string> territory;
  if (auto underscore = base.find('_'); underscore != std::string::npos) territory = base.substr(underscore + 1);

  LocaleCodes codes;
  if ((language.size() == 2 || language.size() == 3) && allOf(language, std::isalpha))
    codes.languageCode = mapped(language, std::tolower);
  if (territory) {
    if (territory->size() == 2 && allOf(*territory, std::isalpha))
      codes.countryCode = mapped(*territory, std::toupper);
    else if (territory->size() == 3 && allOf(*territory, std::isdigit))
      codes.countryCode = *territory;
  }
  return codes;
}

}  // namespace ztk::platform
