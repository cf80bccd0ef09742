# The URL benchmark compares with libcurl's URL API.
target_link_libraries(${ZTK_BENCH_TARGET} PRIVATE CURL::libcurl)
