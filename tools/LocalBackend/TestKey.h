#pragma once

namespace ztk::backend {

// The PEM text of the test back-end's private key (tests/keys), built into the program when
// the build uses the test key set, so that the back-end reads credential bodies wherever it
// runs.
const char* backendTestKeyPem();

}  // namespace ztk::backend
