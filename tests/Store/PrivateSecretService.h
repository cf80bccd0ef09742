#pragma once

namespace ztk::test {

// Set only inside the private session bus that tests.cmake starts for the Secret Service
// tests, so that they never run against the user's own keyring.
inline constexpr const char* PrivateSessionVariable = "ZTK_TEST_PRIVATE_SECRET_SERVICE";

}  // namespace ztk::test
