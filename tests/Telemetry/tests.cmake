# The front's export tests run the OTLP receiver of the Otel tests in-process and decode its
# bodies with gzip and protoc against the project's schema.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::HTTPLIB)
target_compile_definitions(${ZTK_TEST_TARGET} PRIVATE
  ZTK_PROTOC="${Protobuf_PROTOC_EXECUTABLE}"
  ZTK_OTEL_PROTO_DIR="${CMAKE_SOURCE_DIR}/src/Platform/Otel/proto")
