#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ztk::platform {

// The kinds of user interface a device has, with the platform's numbers.
enum class UserInterfaceIdiom : int { Unspecified = -1, Phone = 0, Pad = 1, TV = 2, CarPlay = 3, Mac = 5 };

// A locale's language and region codes, none when the locale does not name them.
struct LocaleCodes {
  std::optional<std::string> languageCode;
  std::optional<std::string> countryCode;
};

// Facts about the device the SDK runs on. Every method may be called from any thread.
class Device {
 public:
  virtual ~Device() = default;

  // The real device: uname and the process environment.
  static std::shared_ptr<Device> current();

  // The hardware name (uname's machine, e.g. "x86_64").
  virtual std::string model() const = 0;
  // The operating system's release (uname's release, e.g. "6.1.0-18-amd64").
  virtual std::string systemVersion() const = 0;
  virtual UserInterfaceIdiom userInterfaceIdiom() const = 0;
  // The current locale, read anew on every call.
  virtual LocaleCodes currentLocale() const = 0;
};

// Reads a POSIX locale name ("de_CH.UTF-8@euro", "fr", "C"). The language is two or three
// ASCII letters, kept in lower case; the region two letters (kept in upper case) or three
// digits; anything else in their place is no code. "C" and "POSIX" are the fixed POSIX
// locale, read as en_US.
LocaleCodes parsePosixLocaleName(const std::string& name);

}  // namespace ztk::platform
