# The URL session runs on libcurl (one multi handle on one worker thread).
target_link_libraries(ZandrelTetherKit PRIVATE CURL::libcurl)
