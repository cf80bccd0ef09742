# The OTLP tests run a receiver in-process and decode its bodies with gzip and protoc against
# the project's schema; the restart test runs a helper program twice over one queue folder.
add_executable(ztk_otel_queue_helper ${CMAKE_CURRENT_LIST_DIR}/QueueHelper.cc)
target_link_libraries(ztk_otel_queue_helper PRIVATE ztk_internal ztk_warnings)
add_dependencies(${ZTK_TEST_TARGET} ztk_otel_queue_helper)
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::HTTPLIB)
target_compile_definitions(${ZTK_TEST_TARGET} PRIVATE
  ZTK_PROTOC="${Protobuf_PROTOC_EXECUTABLE}"
  ZTK_OTEL_PROTO_DIR="${CMAKE_SOURCE_DIR}/src/Platform/Otel/proto"
  ZTK_OTEL_QUEUE_HELPER="$<TARGET_FILE:ztk_otel_queue_helper>")
