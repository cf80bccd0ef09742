# The SDK's reverse-domain identifier: the public error domain, from which the internal
# domain and the logger's name are derived.
set(ZTK_ERROR_DOMAIN "com.zandrel.tetherkit" CACHE STRING "Reverse-domain identifier of the SDK (public error domain)")
target_compile_definitions(ZandrelTetherKit PRIVATE ZTK_ERROR_DOMAIN="${ZTK_ERROR_DOMAIN}")
