# The logging framework runs on spdlog: one asynchronous spdlog logger whose thread is the
# loggers' serial queue.
target_link_libraries(ZandrelTetherKit PRIVATE spdlog::spdlog)
