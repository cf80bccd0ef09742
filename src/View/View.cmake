# The e-mail domain under which the platform's private relay hands out addresses that hide
# a user's own; the sign-in screen never fills such an address in. A setting of the build.
set(ZTK_EXCLUDED_EMAIL_DOMAIN "privaterelay.ztk.test" CACHE STRING
  "E-mail domain of private relay addresses, which the sign-in screen never fills in")
if(NOT ZTK_EXCLUDED_EMAIL_DOMAIN MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
  message(FATAL_ERROR "ZTK_EXCLUDED_EMAIL_DOMAIN must be a lower-case domain name")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/View/WebViewControllerFormFields.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ZTK_EXCLUDED_EMAIL_DOMAIN="${ZTK_EXCLUDED_EMAIL_DOMAIN}")
